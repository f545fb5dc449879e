/*
 * Generates a shell script that plays back prepared answers and logs its calls. Answer stores each
 * reply's output in numbered files, Program turns the replies into branches of a shell case, and
 * Calls parses the log the script leaves. Key and the script's own loop must build the same
 * bracketed text, or no branch matches.
 */
#include "tests/platform/desktop/stub_nmcli.h"

#include <fstream>

namespace {

// One call's arguments as one line: each argument in brackets.
std::string Key(const std::vector<std::string>& arguments) {
  std::string key;
  for (const std::string& a : arguments) key += "[" + a + "]";
  return key;
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

void StubNmcli::Answer(const std::vector<std::string>& arguments, int exitCode, const std::string& out,
                       const std::string& err) {
  // Taken before push_back, so it equals the reply's index, which Program uses to find the files
  // again.
  const std::string n = std::to_string(m_replies.size());
  WriteFile(m_dir / ("nmcli.out." + n), out);
  WriteFile(m_dir / ("nmcli.err." + n), err);
  m_replies.push_back({Key(arguments), exitCode});
}

std::string StubNmcli::Program() const {
  const std::filesystem::path script = m_dir / "nmcli";
  // The call is logged before the case is tried, so unmatched calls are recorded too.
  std::string text = "#!/bin/sh\nd='" + m_dir.string() + "'\nline=''\n"
                     "for a in \"$@\"; do line=\"$line[$a]\"; done\n"
                     "printf '%s\\n' \"$line\" >> \"$d/nmcli.calls\"\n"
                     "case \"$line\" in\n";
  for (std::size_t i = 0; i < m_replies.size(); ++i) {
    const std::string n = std::to_string(i);
    // The quotes make the shell take the brackets literally, not as a pattern. The first match
    // exits, so an earlier answer beats a later duplicate.
    text += "  '" + m_replies[i].key + "') cat \"$d/nmcli.out." + n + "\"; cat \"$d/nmcli.err." + n +
            "\" >&2; exit " + std::to_string(m_replies[i].exitCode) + ";;\n";
  }
  text += "esac\necho 'Error: argument not understood' >&2\nexit 2\n";
  WriteFile(script, text);
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script.string();
}

std::vector<std::vector<std::string>> StubNmcli::Calls() const {
  std::vector<std::vector<std::string>> calls;
  // Before the first call there is no log, and the result is empty.
  std::ifstream in(m_dir / "nmcli.calls");
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> arguments;
    // For [a][b], open 0 and close 2 give a; the search resumes at 2 and finds the next bracket at
    // 3.
    for (std::size_t open = line.find('['); open != std::string::npos; open = line.find('[', open)) {
      const std::size_t close = line.find(']', open);
      arguments.push_back(line.substr(open + 1, close - open - 1));
      open = close;
    }
    calls.push_back(arguments);
  }
  return calls;
}
