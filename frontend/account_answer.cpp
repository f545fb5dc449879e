/*
 * Turns a received body into text that can be searched: CutLines splits it, JoinLines rebuilds it
 * with uniform CR LF ends, and HoldsRefusal and GetTagValue search the joined result. The
 * functions share no state, and the text they return is copied, so it outlives the body.
 */
#include "frontend/account_answer.h"

namespace tessaly {

std::vector<std::string> CutLines(std::string_view body) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t end = body.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      lines.emplace_back(body.substr(pos));
      break;
    }
    lines.emplace_back(body.substr(pos, end - pos));
    // Steps over the line end: in "a\r\nb" end is 1 and pos becomes 3, while in "a\n\nb" the
    // second LF gives an empty line.
    pos = end + (body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) {
    joined += line;
    joined += "\r\n";
  }
  return joined;
}

bool HoldsRefusal(std::string_view joined) {
  return joined.find("wrong login or password") != std::string_view::npos;
}

static std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string GetTagValue(std::string_view joined, std::string_view name) {
  const std::string lower = AsciiLower(joined);
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const size_t start = lower.find(open);
  const size_t end = lower.find(close);
  if (start == std::string::npos || end == std::string::npos) return {};
  const size_t valueStart = start + open.size();
  // Both tags are searched from the front, so a closing tag may precede the opening one; without
  // this test the unsigned length below would wrap.
  if (end < valueStart) return {};
  return std::string(joined.substr(valueStart, end - valueStart));
}

std::string TrimValue(std::string_view value) {
  const char* blanks = " \t\r\n";
  const size_t first = value.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const size_t last = value.find_last_not_of(blanks);
  return std::string(value.substr(first, last - first + 1));
}

}  // namespace tessaly
