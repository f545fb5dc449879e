#include "support/logfile.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <time.h>

logfile g_logfile;

namespace {

using SystemTime = std::chrono::system_clock::time_point;

constexpr size_t kMessageBufferSize = 8192;

// A failed daily open is tried again on the next line once this much time has passed (or the
// date has changed), so a full disk or a missing directory heals without a restart, while
// standard error gets at most one complaint a second.
constexpr auto kRetryInterval = std::chrono::seconds(1);

// Oldest and newest years a daily file name may carry; names outside are not ours.
constexpr unsigned kMinYear = 1601;
constexpr unsigned kMaxYear = 30827;

std::chrono::year_month_day Ymd(unsigned year, unsigned month, unsigned day) {
  return std::chrono::year_month_day{std::chrono::year(static_cast<int>(year)), std::chrono::month(month),
                                     std::chrono::day(day)};
}

// Reads the decimal number at text[pos...] (at least one digit) and moves pos past it.
bool ParseNumber(const std::string& text, size_t& pos, unsigned& value) {
  size_t start = pos;
  unsigned long long number = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    // Anything this long is out of every accepted range; stop before it can overflow.
    if (pos - start >= 9) return false;
    number = number * 10 + static_cast<unsigned>(text[pos] - '0');
    ++pos;
  }
  if (pos == start) return false;
  value = static_cast<unsigned>(number);
  return true;
}

// Whether `file` is a daily file of the log named stem + ext: stem "-" year "-" month "-" day
// and then exactly ext. The configured name is compared as text only: it may hold any
// character, '%' included. Anything after the date other than the extension (such as
// "quorvel-2020-01-01-notes.txt") is a user's file and not ours to delete.
bool ParseDailyName(const std::string& file, const std::string& stem, const std::string& ext,
                    std::chrono::year_month_day& date) {
  if (file.size() <= stem.size() + 1 || file.compare(0, stem.size(), stem) != 0 || file[stem.size()] != '-')
    return false;
  size_t pos = stem.size() + 1;
  unsigned year = 0, month = 0, day = 0;
  if (!ParseNumber(file, pos, year) || pos >= file.size() || file[pos++] != '-') return false;
  if (!ParseNumber(file, pos, month) || pos >= file.size() || file[pos++] != '-') return false;
  if (!ParseNumber(file, pos, day)) return false;
  if (file.compare(pos, std::string::npos, ext) != 0) return false;
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 || day > 31) return false;
  date = Ymd(year, month, day);
  return date.ok();
}

// Deletes the daily files of the log `name` dated more than keepDays days before `rotation`.
// Scan and delete failures are ignored: the clean-up is best effort and must end normally.
void DeleteOldFiles(const std::string& name, std::chrono::year_month_day rotation, uint32_t keepDays) {
  namespace fs = std::filesystem;
  const fs::path configured(name);
  fs::path dir = configured.parent_path();
  if (dir.empty()) dir = ".";
  const std::string stem = configured.stem().string();
  const std::string ext = configured.extension().string();

  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  const std::chrono::sys_days rotationDay(rotation);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::error_code entryEc;
    if (!it->is_regular_file(entryEc)) continue;
    std::chrono::year_month_day date;
    if (!ParseDailyName(it->path().filename().string(), stem, ext, date)) continue;
    if ((rotationDay - std::chrono::sys_days(date)).count() > static_cast<long long>(keepDays))
      fs::remove(it->path(), entryEc);
  }
}

std::string DailyName(const std::string& name, unsigned year, unsigned month, unsigned day) {
  namespace fs = std::filesystem;
  const fs::path configured(name);
  char date[48];
  std::snprintf(date, sizeof date, "-%04u-%02u-%02u", year, month, day);
  return (configured.parent_path() / (configured.stem().string() + date + configured.extension().string()))
      .string();
}

std::FILE* OpenAppend(const std::string& path) {
  // "e": the log must not leak into the child processes the program starts.
  return std::fopen(path.c_str(), "ae");
}

}  // namespace

logfile::logfile() : m_clock(&std::chrono::system_clock::now) {}

logfile::~logfile() {
  try {
    Close();
  } catch (...) {
  }
}

void logfile::SetDailyRotation(bool daily, uint32_t keepDays) {
  m_bDaily = daily;
  m_keepDays = keepDays;
}

void logfile::SetMilliseconds(bool milliseconds) { m_bMilliseconds = milliseconds; }

void logfile::SetMaxLevel(uint32_t maxLevel) { m_maxLevel = maxLevel; }

void logfile::SetClockForTest(Clock clock) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_clock = clock ? std::move(clock) : Clock(&std::chrono::system_clock::now);
}

bool logfile::Open(const char* name) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_name = name ? name : "";
  CloseFile();
  m_now = Stamp();
  m_bRetryOpen = false;
  return CheckFile(true);
}

bool logfile::Close() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const bool wasOpen = m_file != nullptr;
  CloseFile();
  m_bRetryOpen = false;
  // The clean-up thread never takes the mutex, so waiting for it here cannot deadlock; it must
  // not outlive the object whose running mark it clears.
  JoinCleanup();
  return wasOpen;
}

void logfile::Printf(uint32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintf(level, format, args);
  va_end(args);
}

void logfile::VPrintf(uint32_t level, const char* format, va_list args) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  CheckFile(false);
  if (level > m_maxLevel) return;
  char buffer[kMessageBufferSize];
  int length = format ? std::vsnprintf(buffer, sizeof buffer, format, args) : -1;
  size_t used = 0;
  if (length > 0) used = std::min(static_cast<size_t>(length), sizeof buffer - 1);
  // Counted by length, not up to the first NUL: a "%c" of 0 becomes a blank like the others.
  for (size_t i = 0; i < used; ++i)
    if (static_cast<unsigned char>(buffer[i]) < 0x20) buffer[i] = ' ';
  WriteLine(level, buffer, used);
}

void logfile::Write(uint32_t level, const char* text) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  CheckFile(false);
  if (!text) text = "";
  WriteLine(level, text, std::char_traits<char>::length(text));
}

void logfile::Write(uint32_t level, const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  CheckFile(false);
  WriteLine(level, text.data(), text.size());
}

void logfile::Write(uint32_t level, const boost::format& message) {
  std::string text;
  try {
    text = message.str();
  } catch (const std::exception&) {
    // Too few arguments only surface here; write what the arguments fill in.
    try {
      boost::format lenient(message);
      lenient.exceptions(boost::io::no_error_bits);
      text = lenient.str() + LOG_BAD_FORMAT_MARKER;
    } catch (...) {
      text = LOG_BAD_FORMAT_MARKER;
    }
  }
  Write(level, text);
}

void logfile::WriteBuilt(uint32_t level, const void* context, std::string (*build)(const void*)) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  CheckFile(false);
  if (level > m_maxLevel) return;
  const std::string text = build(context);
  WriteLine(level, text.data(), text.size());
}

// Called with the mutex held before every line: dates the line and switches daily files.
bool logfile::CheckFile(bool force) {
  const Stamp previous = m_now;
  const SystemTime now = m_clock();
  {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
    const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm local{};
    m_now = Stamp();
    if (localtime_r(&t, &local)) {
      m_now.valid = true;
      m_now.year = static_cast<unsigned>(local.tm_year + 1900);
      m_now.month = static_cast<unsigned>(local.tm_mon + 1);
      m_now.day = static_cast<unsigned>(local.tm_mday);
      m_now.hour = static_cast<unsigned>(local.tm_hour);
      m_now.minute = static_cast<unsigned>(local.tm_min);
      m_now.second = static_cast<unsigned>(local.tm_sec);
      m_now.millisecond =
          static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(now - seconds).count());
    }
  }

  if (!force && !m_file) {
    // A log that was never opened, or was closed, stays on standard error. A daily file that
    // failed to open is tried again once the retry interval has passed or the date changed.
    if (!m_bDaily || !m_bRetryOpen) return false;
    const bool due = !previous.SameDay(m_now) || now - m_lastFailedOpen >= kRetryInterval ||
                     now < m_lastFailedOpen;
    if (!due) return false;
  }

  if (!m_bDaily) {
    if (!m_file) m_file = OpenAppend(m_name);
    return m_file != nullptr;
  }

  // The first line of a new day closes yesterday's file.
  if (!previous.SameDay(m_now)) CloseFile();
  if (!m_file) return OpenDaily(now);
  return true;
}

bool logfile::OpenDaily(SystemTime now) {
  const std::string path = DailyName(m_name, m_now.year, m_now.month, m_now.day);
  m_file = OpenAppend(path);
  if (!m_file) {
    const std::string reason = std::error_code(errno, std::generic_category()).message();
    std::fprintf(stderr, "Opening log file %s error: %s\n", path.c_str(), reason.c_str());
    m_bRetryOpen = true;
    m_lastFailedOpen = now;
    return false;
  }
  m_bRetryOpen = false;
  StartCleanup();
  return true;
}

void logfile::StartCleanup() {
  const uint32_t keepDays = m_keepDays;
  if (keepDays == 0 || m_bCleanupRunning || !m_now.valid) return;
  // The previous clean-up has cleared its mark and is about to return.
  JoinCleanup();
  m_bCleanupRunning = true;
  try {
    const std::chrono::year_month_day rotation = Ymd(m_now.year, m_now.month, m_now.day);
    m_cleanupThread = std::thread([this, name = m_name, rotation, keepDays] {
      try {
        DeleteOldFiles(name, rotation, keepDays);
      } catch (...) {
        // Best effort: a failed clean-up is retried at the next rotation.
      }
      m_bCleanupRunning = false;
    });
  } catch (...) {
    m_bCleanupRunning = false;
  }
}

void logfile::JoinCleanup() {
  if (m_cleanupThread.joinable()) m_cleanupThread.join();
}

void logfile::WriteLine(uint32_t level, const char* text, size_t length) {
  if (level > m_maxLevel) return;
  char prefix[96];
  int prefixLength;
  if (m_bMilliseconds) {
    prefixLength = std::snprintf(prefix, sizeof prefix, "[%04u/%02u/%02u %02u:%02u:%02u.%03u] ", m_now.year,
                                 m_now.month, m_now.day, m_now.hour, m_now.minute, m_now.second,
                                 m_now.millisecond);
  } else {
    prefixLength = std::snprintf(prefix, sizeof prefix, "[%04u/%02u/%02u %02u:%02u:%02u] ", m_now.year,
                                 m_now.month, m_now.day, m_now.hour, m_now.minute, m_now.second);
  }
  if (prefixLength < 0) prefixLength = 0;

  std::string line;
  try {
    line.reserve(static_cast<size_t>(prefixLength) + length + 1);
    line.append(prefix, static_cast<size_t>(prefixLength));
    line.append(text, length);
    line.push_back('\n');
  } catch (...) {
    return;  // Out of memory: the line is lost, the program goes on.
  }
  // One write per line, so that lines of this and other processes sharing standard error
  // do not interleave inside a line. Write errors are not reported: there is nowhere to.
  std::FILE* out = m_file ? m_file : stderr;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

void logfile::CloseFile() {
  if (!m_file) return;
  std::fflush(m_file);
  std::fclose(m_file);
  m_file = nullptr;
}
