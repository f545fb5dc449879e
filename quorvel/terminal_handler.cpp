/*
 * Trims a console line and splits it into words, giving the first one in lower case as the
 * command.
 */
#include "quorvel/terminal_handler.h"

std::string TrimTerminalBlanks(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsTerminalBlank(text[begin])) ++begin;
  while (end > begin && IsTerminalBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool ParseTerminalCommand(const std::string& line, std::vector<std::string>& words, std::string& command) {
  words.clear();
  command.clear();
  const std::string trimmed = TrimTerminalBlanks(line);
  if (trimmed.empty()) return false;
  std::string word;
  for (const char c : trimmed) {
    if (IsTerminalBlank(c)) {
      // Every blank ends a word, so two in a row leave an empty one between them: "Get  x" gives
      // "Get", "" and "x", with the command "get".
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  words.push_back(word);
  command = words.front();
  // ASCII only: the console's bytes above 0x7F are blanks and never reach a word.
  for (char& c : command)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return true;
}
