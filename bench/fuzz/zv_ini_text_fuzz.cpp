// The settings store's text-file reader on any bytes. The first byte picks the layout (one
// level of keys or a tree) and the marks (division and comment characters); the rest is the file.
// Reading never fails; a text the store wrote reads back into a store that writes the very same
// text, and every value reads back as it was.

#include "ZeVido/zv_ini_file.h"
#include "bench/fuzz/fuzz_input.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Each value's text, key by key, in the store's order. A bare line's value is named after its line
// number, which moves when lines before it come and go: only its text counts.
void Collect(TZvIniFile& ini, const std::string& path, std::vector<std::string>& out) {
  for (const std::string& name : ini.EnumValues(path)) {
    std::string text = "<missing>";
    FUZZ_CHECK(ini.ReadString(path, name, text));
    // Names count as lookups compare them: trimmed.
    std::string_view shown = name;
    while (!shown.empty() && static_cast<unsigned char>(shown.front()) <= ' ') shown.remove_prefix(1);
    while (!shown.empty() && static_cast<unsigned char>(shown.back()) <= ' ') shown.remove_suffix(1);
    if (!shown.empty() && shown[0] == '#') shown = "#";
    out.push_back(path + "|" + std::string(shown) + "=" + text);
  }
  for (const std::string& key : ini.EnumSubKeys(path)) Collect(ini, path + "\\" + key, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto configure = [mode](TZvIniFile& ini) {
    ini.SetSimple(mode & 1);
    if (mode & 2) ini.DivChar = ':';
    if (mode & 4) ini.Comment = "#";
    if (mode & 8) ini.WarningMessage.clear();
  };
  TZvIniFile first;
  configure(first);
  first.LoadFromText(text);
  const std::string saved = first.SaveToText();
  std::vector<std::string> values;
  if (!(mode & 1)) Collect(first, "", values);

  TZvIniFile second;
  configure(second);
  second.LoadFromText(saved);
  FUZZ_CHECK(second.SaveToText() == saved);
  if (!(mode & 1)) {
    std::vector<std::string> again;
    Collect(second, "", again);
    FUZZ_CHECK(again == values);
  }
  return 0;
}
