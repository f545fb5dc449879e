/*
 * Runs nmcli and cuts its text output into lines and fields. Run passes on the exit code and both
 * output streams; callers check the code before giving the output to Lines and TerseFields.
 */
#include "platform/desktop/nmcli_command.h"

#include "platform/command_runner.h"

namespace desktop {

std::string NmcliCommand::Result::Reason() const {
  std::string text = err;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (!text.empty()) return text;
  return "nmcli ended with code " + std::to_string(exitCode);
}

NmcliCommand::Result NmcliCommand::Run(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{m_program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  Result result;
  result.exitCode = platform::RunCommand(argv, &result.out, &result.err);
  return result;
}

// Also takes a last line without a newline: "a\n\nb" gives "a" and "b".
std::vector<std::string> NmcliCommand::Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    if (end > start) lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The line "a\:b:gsm" gives "a:b" and "gsm". An empty line still gives one empty field, and a lone
// backslash at the end is kept.
std::vector<std::string> NmcliCommand::TerseFields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      fields.back() += line[++i];
    } else if (line[i] == ':') {
      fields.emplace_back();
    } else {
      fields.back() += line[i];
    }
  }
  return fields;
}

}  // namespace desktop
