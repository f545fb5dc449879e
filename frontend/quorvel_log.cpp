/*
 * Turns the end of Quorvel's log into a message for the user. ReadLogTail supplies the text,
 * LastStartErrors picks the error lines of the last run, and StartFailedText builds the Russian
 * sentence from them. The errors travel between the last two as one string with '\n' between
 * lines, so StartFailedText needs the non-empty result of LastStartErrors.
 */
#include "frontend/quorvel_log.h"

#include "gui/code_page.h"

#include <fstream>
#include <vector>

namespace tessaly {

namespace {

// Quorvel's line start: "[2026/12/14 15:06:48.123] ".
std::string_view Message(std::string_view line) {
  // Without this, "Started\r" from a CR LF log would not equal "Started" below.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!line.empty() && line.front() == '[') {
    const size_t close = line.find("] ");
    if (close != std::string_view::npos) line.remove_prefix(close + 2);
  }
  return line;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<std::string> LastStartErrors(std::string_view log) {
  // The last run begins at its version line.
  std::vector<std::string_view> run;
  bool found = false;
  size_t pos = 0;
  while (pos < log.size()) {
    size_t end = log.find('\n', pos);
    if (end == std::string_view::npos) end = log.size();
    const std::string_view message = Message(log.substr(pos, end - pos));
    if (StartsWith(message, "Quorvel version ")) {
      // Each version line drops what was gathered before it, so only the last run stays. Lines
      // ahead of the first version line are skipped, which also covers a line cut in half at the
      // start of a tail.
      run.clear();
      found = true;
    } else if (found) {
      run.push_back(message);
    }
    pos = end + 1;
  }
  if (!found) return std::nullopt;
  std::string errors;
  for (const std::string_view message : run) {
    if (message == "Started") return std::nullopt;
    // 7 is the length of "Error: ", so "Error: local proxy failed" adds "local proxy failed".
    if (StartsWith(message, "Error: ")) errors += std::string(message.substr(7)) + "\n";
  }
  if (errors.empty()) return std::nullopt;
  errors.pop_back();
  return errors;
}

std::u16string StartFailedText(const std::string& errors) {
  // Quorvel's own lines are the reason; its proxy's line, when one failed, is the cause.
  std::string cause = errors.substr(0, errors.find('\n'));
  // The first line starting with "local proxy " wins even when other errors precede it; otherwise
  // the first error line stays the cause.
  for (size_t pos = 0; pos < errors.size();) {
    size_t end = errors.find('\n', pos);
    if (end == std::string::npos) end = errors.size();
    const std::string line = errors.substr(pos, end - pos);
    if (StartsWith(line, "local proxy ")) {
      return u"Velotra не подключен: кэширующий прокси squid не заработал. Причина: " + gui::AnsiToWide(line) +
             u". Подробности в журнале (кнопка «Посмотреть LOG»).";
    }
    pos = end + 1;
  }
  return u"Velotra не подключен: программа quorvel не запустилась. Причина: " + gui::AnsiToWide(cause) +
         u". Подробности в журнале (кнопка «Посмотреть LOG»).";
}

std::string ReadLogTail(const std::string& path, size_t tailBytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in.is_open()) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  // With the default 65536, a 100000-byte file is read from offset 34464; a shorter file from 0.
  const std::streamoff start = size > static_cast<std::streamoff>(tailBytes) ? size - static_cast<std::streamoff>(tailBytes) : 0;
  in.seekg(start);
  std::string text(static_cast<size_t>(size - start), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A short read must not leave zero bytes at the end.
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

}  // namespace tessaly
