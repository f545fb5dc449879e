/*
 * Redirects log output into temporary files and reads it back for tests. LogCapture works on the
 * global log, StderrCapture on file descriptor 2 itself; both set up the redirection in the
 * constructor and undo it in the destructor. Their text is read afresh from the file on every
 * call, so a test can look at it between writes.
 */
#include "tests/support/log_capture.h"

#include "support/logfile.h"

#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

LogCapture::LogCapture() : m_path(m_dir.File("capture.log")) {
  g_logfile.SetDailyRotation(false, 10);
  g_logfile.SetMilliseconds(true);
  g_logfile.SetMaxLevel(0xFFFFFFFF);
  if (!g_logfile.Open(m_path.c_str())) throw std::runtime_error("cannot open capture log " + m_path);
}

LogCapture::~LogCapture() {
  g_logfile.Close();
  g_logfile.SetMilliseconds(false);
  g_logfile.SetMaxLevel(0xFFFFFFFF);
}

std::string LogCapture::Text() const { return ReadFileText(m_path); }

std::vector<std::string> LogCapture::Lines() const {
  std::vector<std::string> lines = SplitLines(Text());
  // A message with a line break of its own yields several entries here.
  for (std::string& line : lines) line = StripLogPrefix(line);
  return lines;
}

std::vector<std::string> LogCapture::LinesWith(const std::string& part) const {
  std::vector<std::string> out;
  for (const std::string& line : Lines())
    if (line.find(part) != std::string::npos) out.push_back(line);
  return out;
}

StderrCapture::StderrCapture() : m_path(m_dir.File("stderr.txt")) {
  // Text still buffered belongs to the old target and must go there before the descriptor changes.
  std::fflush(stderr);
  int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + m_path);
  m_savedFd = ::dup(2);
  if (m_savedFd < 0 || ::dup2(fd, 2) < 0) {
    ::close(fd);
    throw std::runtime_error("cannot redirect standard error");
  }
  ::close(fd);
}

StderrCapture::~StderrCapture() {
  // Flushed while descriptor 2 still points at the file, or the rest would end up on the restored
  // stream.
  std::fflush(stderr);
  ::dup2(m_savedFd, 2);
  ::close(m_savedFd);
}

std::string StderrCapture::Text() const {
  std::fflush(stderr);
  return ReadFileText(m_path);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // Skips the line break, so "a\n" gives one line and "a\n\nb" gives three, the middle one
    // empty.
    start = end + 1;
  }
  return lines;
}

std::string StripLogPrefix(const std::string& line) {
  // "[2026/03/07 09:05:03] " is 22 characters, with ".mmm" 26.
  auto isPrefix = [&](size_t length) {
    // The size is checked first, as the other tests index up to `length - 1`.
    if (line.size() < length || line[0] != '[' || line[length - 2] != ']' || line[length - 1] != ' ') return false;
    for (size_t i = 1; i < length - 2; ++i) {
      const char c = line[i];
      const bool digit = c >= '0' && c <= '9';
      if (!digit && c != '/' && c != ':' && c != '.' && c != ' ') return false;
    }
    return true;
  };
  // The two forms cannot be confused: the short one has its bracket at index 20, where the long
  // form only allows digits and separators.
  if (isPrefix(26)) return line.substr(26);
  if (isPrefix(22)) return line.substr(22);
  return line;
}
