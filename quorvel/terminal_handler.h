#pragma once
// What the console server asks of the application: its prompt, and the execution of one line.
// The server knows no commands; the client object implements this interface with its command set.
//
// Both calls run on the I/O worker, one at a time per console connection. The variable map is the
// connection's own: it starts empty, lives as long as the connection and is handed to every call.

#include <map>
#include <string>
#include <vector>

using TerminalVariables = std::map<std::string, std::string>;

class TerminalHandler {
 public:
  // Called after the connection was accepted and after every reply. Fills `prompt`; may request
  // the end of the connection (after the prompt is written). false: write no prompt and go on
  // reading lines.
  virtual bool GetPrompt(std::string& prompt, bool& close, TerminalVariables& vars) = 0;
  // Called with one received line, without its '\n' (a CR before it is still there) and cut at
  // its first NUL byte. Fills `reply` and may request the end of the connection (after the reply
  // is written). false: no reply and no prompt; the next line is read at once.
  virtual bool ProcessCommand(const char* line, std::string& reply, bool& close, TerminalVariables& vars) = 0;

 protected:
  ~TerminalHandler() = default;
};

// A console blank: any byte that is 32 or less as a signed 8-bit number, so control characters,
// the space and every byte from 0x80 up.
inline bool IsTerminalBlank(char c) { return static_cast<signed char>(c) <= 32; }

// `text` without blanks at either end.
std::string TrimTerminalBlanks(const std::string& text);

// Splits a console line into words: trims blanks at both ends, then cuts at every single blank
// (two blanks in a row leave an empty word between them). false when no word is left; otherwise
// `command` is the first word in ASCII lower case.
bool ParseTerminalCommand(const std::string& line, std::vector<std::string>& words, std::string& command);
