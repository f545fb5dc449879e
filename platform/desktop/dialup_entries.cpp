/*
 * Lists dial-up connection names, asking NetworkManager first and reading the pppd peers folder
 * only when nmcli fails. A successful answer is final even when it holds no dial-up entry.
 */
#include "platform/desktop/dialup_entries.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

namespace desktop {

namespace {

constexpr std::array<std::string_view, 4> kDialupTypes = {"gsm", "cdma", "pppoe", "bluetooth"};

}  // namespace

std::vector<std::string> DialupEntries::List() const {
  const NmcliCommand::Result answer = m_nmcli.Run({"-t", "-f", "NAME,TYPE", "connection", "show"});
  std::vector<std::string> names;
  if (answer.Ok()) {
    for (const std::string& line : NmcliCommand::Lines(answer.out)) {
      const auto fields = NmcliCommand::TerseFields(line);
      // A line such as "Work:gsm" gives two fields and is kept as "Work"; "Home:vpn" is dropped
      // because its type is not listed.
      if (fields.size() == 2 && std::find(kDialupTypes.begin(), kDialupTypes.end(), fields[1]) != kDialupTypes.end())
        names.push_back(fields[0]);
    }
    return names;
  }

  std::error_code error;
  std::filesystem::directory_iterator entry(m_peersDirectory, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    std::error_code typeError;
    if (name.empty() || name[0] == '.' || !entry->is_regular_file(typeError)) continue;
    names.push_back(name);
  }
  // An error part way through the folder discards the names gathered so far, so a partial list is
  // not returned.
  if (error) return {};
  // Directory iteration has no defined order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace desktop
