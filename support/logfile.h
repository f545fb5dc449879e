#pragma once
// The program's one text log.
//
// Every line gets a local-time prefix "[YYYY/MM/DD hh:mm:ss.mmm] " (without ".mmm" until
// milliseconds are switched on) and a level; lines above the configured level are dropped. The
// file is appended to and flushed after every line, so a reader such as `tail -F` sees each line
// at once and a crash loses nothing. With daily rotation the file name carries the date
// (quorvel.log -> quorvel-2026-03-07.log), the first line of a new day starts the new file, and a
// background thread deletes daily files older than the configured number of days. While no file
// is open, lines go to standard error.
//
// Any thread may log; every call serialises on one recursive mutex, so lines never interleave.

#include <boost/format.hpp>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

constexpr uint32_t LOG_LEVEL_BASIC = 0;     // errors, start and stop, milestones
constexpr uint32_t LOG_LEVEL_DETAIL = 10;   // login progress, console traffic, requests and responses
constexpr uint32_t LOG_LEVEL_VERBOSE = 30;  // connection events, server response times, proxy process

// Appended to a message whose format and arguments do not fit together; the line is still
// written (with the raw format) because a logging call must never end the program.
constexpr const char* LOG_BAD_FORMAT_MARKER = " [bad log format]";

namespace logfile_detail {
// boost::format prints (u)int8_t as a character; in a log line the number is what is wanted.
template <class T>
const T& Arg(const T& value) {
  return value;
}
inline unsigned Arg(const uint8_t& value) { return value; }
inline int Arg(const int8_t& value) { return value; }
// A null C string would put the stream into a failed state and lose the rest of the line.
inline const char* Arg(const char* const& value) { return value ? value : "(null)"; }
inline const char* Arg(char* const& value) { return value ? value : "(null)"; }

template <class... Args>
std::string Build(const char* format, const Args&... args) noexcept {
  const char* raw = format ? format : "";
  try {
    try {
      boost::format f(raw);
      (void)(f % ... % Arg(args));
      return f.str();
    } catch (const std::exception&) {
      return std::string(raw) + LOG_BAD_FORMAT_MARKER;
    }
  } catch (...) {
    return std::string();
  }
}
}  // namespace logfile_detail

class logfile {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  logfile();
  virtual ~logfile();
  logfile(const logfile&) = delete;
  logfile& operator=(const logfile&) = delete;

  // Settings, made before Open. keepDays 0 turns the clean-up of old daily files off.
  void SetDailyRotation(bool daily, uint32_t keepDays = 10);
  void SetMilliseconds(bool milliseconds);
  void SetMaxLevel(uint32_t maxLevel);

  // Closes the current file and opens `name` (or today's daily file named after it). Returns
  // whether a file is open; when not, lines go to standard error.
  bool Open(const char* name);
  // Returns whether a file was open. Also waits for a running clean-up of old files.
  bool Close();

  // printf-style; the message is cut to 8191 characters and control bytes become blanks.
  void Printf(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void VPrintf(uint32_t level, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

  // The text is written as it is.
  void Write(uint32_t level, const char* text);
  void Write(uint32_t level, const std::string& text);
  // A format with missing arguments is written as far as it goes, with LOG_BAD_FORMAT_MARKER.
  void Write(uint32_t level, const boost::format& message);

  // Type-safe form: Format(LOG_LEVEL_DETAIL, "Req %1% %2%", id, url). Accepts boost::format
  // directives ("%1%", "%s", "%d"); a format that does not fit its arguments is written raw with
  // LOG_BAD_FORMAT_MARKER instead of throwing. The message is formatted only when the level is
  // written.
  template <class... Args>
  void Format(uint32_t level, const char* format, const Args&... args) {
    auto build = [&]() { return logfile_detail::Build(format, args...); };
    WriteBuilt(level, &build, [](const void* p) { return (*static_cast<const decltype(build)*>(p))(); });
  }

  // Replaces the wall clock that dates lines and daily files; an empty function restores it.
  void SetClockForTest(Clock clock);

 private:
  // Local date and time of the last file check.
  struct Stamp {
    bool valid = false;
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    bool SameDay(const Stamp& other) const {
      return valid && other.valid && year == other.year && month == other.month && day == other.day;
    }
  };

  void WriteBuilt(uint32_t level, const void* context, std::string (*build)(const void*));
  bool CheckFile(bool force);
  bool OpenDaily(std::chrono::system_clock::time_point now);
  void StartCleanup();
  void WriteLine(uint32_t level, const char* text, size_t length);
  void CloseFile();
  void JoinCleanup();

  std::recursive_mutex m_mutex;
  std::string m_name;
  std::FILE* m_file = nullptr;
  std::atomic<bool> m_bDaily{false};
  std::atomic<uint32_t> m_keepDays{10};
  std::atomic<bool> m_bMilliseconds{false};
  std::atomic<uint32_t> m_maxLevel{0xFFFFFFFF};
  Stamp m_now;
  Clock m_clock;
  // A daily file that failed to open is tried again on a later line (see CheckFile).
  bool m_bRetryOpen = false;
  std::chrono::system_clock::time_point m_lastFailedOpen;
  std::thread m_cleanupThread;
  std::atomic<bool> m_bCleanupRunning{false};
};

extern logfile g_logfile;
