#pragma once
// Test helpers that capture what the log writes.

#include "tests/support/temp_dir.h"

#include <string>
#include <vector>

// For its lifetime the global log writes every level, with milliseconds, to a file of its own.
// The destructor closes the log and puts back the start settings (no file: standard error).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The whole file, time prefixes included.
  std::string Text() const;
  // The messages written so far, one per line, without the time prefix.
  std::vector<std::string> Lines() const;
  // The messages that contain `part`, in order.
  std::vector<std::string> LinesWith(const std::string& part) const;
  // Whether some message contains `part`.
  bool Contains(const std::string& part) const { return !LinesWith(part).empty(); }

 private:
  TempDir m_dir;
  std::string m_path;
};

// Points file descriptor 2 at a temporary file for its lifetime, so that whatever is written to
// standard error (by stdio, iostreams or write(2)) can be read back.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string Text() const;

 private:
  TempDir m_dir;
  std::string m_path;
  int m_savedFd = -1;
};

// Splits text into lines (a final line without "\n" counts).
std::vector<std::string> SplitLines(const std::string& text);

// The line without a leading log prefix "[YYYY/MM/DD hh:mm:ss] " or "[YYYY/MM/DD hh:mm:ss.mmm] ";
// a line without one is returned as it is.
std::string StripLogPrefix(const std::string& line);
