/*
 * Turns a failed check into a one-line text and, when a log path is set, an appended report. The
 * Boost handler and ReportAssertion each capture the stack and pass it to Report, which builds the
 * message and has AppendReport write it; the handler then throws that message, while
 * ReportAssertion returns it. Exceptions from the writer are swallowed, so the caller still gets
 * the message.
 */
#include "support/assertion.h"

#include "support/stack_trace.h"

#include <boost/stacktrace.hpp>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>

namespace {
std::mutex g_pathMutex;
std::string g_stackLogPath;

// One report at a time, so that reports of two failing threads never interleave in the file.
std::mutex g_reportMutex;

// Set while this thread writes a report: an assertion inside the writer must not recurse.
thread_local bool t_inReport = false;

void AppendReport(const std::string& message, const boost::stacktrace::stacktrace& frames) {
  // Copied under g_pathMutex before g_reportMutex is taken, so a slow file write does not hold up
  // SetStackLogPath.
  const std::string path = GetStackLogPath();
  if (path.empty()) return;
  std::lock_guard<std::mutex> lock(g_reportMutex);
  std::FILE* out = std::fopen(path.c_str(), "a");
  if (!out) return;
  std::time_t now = std::time(nullptr);
  char when[32] = "";
  // ctime_r ends its text with a newline, so the message starts on a line of its own.
  if (!ctime_r(&now, when)) when[0] = '\0';
  std::fputs(when, out);
  std::fputs(message.c_str(), out);
  std::fputc('\n', out);
  WriteStackTrace(frames, out);
  std::fputc('\n', out);
  std::fclose(out);
}

std::string Report(const char* expr, const char* function, const char* file, long line,
                   const boost::stacktrace::stacktrace& frames) noexcept {
  std::string message;
  try {
    message = FormatAssertionMessage(expr, function, file, line);
    if (!t_inReport) {
      t_inReport = true;
      try {
        AppendReport(message, frames);
      } catch (...) {
        // The report is a diagnostic; losing it must not hide the assertion itself.
      }
      t_inReport = false;
    }
  } catch (...) {
  }
  return message;
}
}  // namespace

void SetStackLogPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  g_stackLogPath = path;
}

std::string GetStackLogPath() {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  return g_stackLogPath;
}

// For "n > 0", "f", "a.cpp" and 12 the result is "n > 0|f()|a.cpp:12"; a null string counts as
// empty.
std::string FormatAssertionMessage(const char* expr, const char* function, const char* file, long line) {
  std::string message;
  message += expr ? expr : "";
  message += "|";
  message += function ? function : "";
  message += "()|";
  message += file ? file : "";
  message += ":";
  message += std::to_string(line);
  return message;
}

std::string ReportAssertion(const char* expr, const char* function, const char* file, long line) noexcept {
  boost::stacktrace::stacktrace frames;
  return Report(expr, function, file, line, frames);
}

namespace boost {

void assertion_failed(char const* expr, char const* function, char const* file, long line) {
  // Inside a report this thread may already hold g_reportMutex, so a second report could deadlock;
  // the throw ends in Report's inner catch.
  if (t_inReport) throw std::runtime_error(FormatAssertionMessage(expr, function, file, line));
  boost::stacktrace::stacktrace frames;
  throw std::runtime_error(Report(expr, function, file, line, frames));
}

void assertion_failed_msg(char const* expr, char const* msg, char const* function, char const* file, long line) {
  assertion_failed(expr, function, file, line);
}

}  // namespace boost
