/*
 * Tests the logfile class through what it leaves in files and on standard error: prefixes, level
 * filter, formatting, daily rotation, the clean-up of old files and concurrent writers. The
 * LogFileTest fixture gives every test a fresh directory and a log whose clock reads `m_now`, so a
 * test moves time by assigning to it. The clean-up tests build their own log and directory
 * instead, because they must fill the directory before Open and control when the log is closed or
 * destroyed. The last test covers the global log by way of the capture helpers.
 */
#include "support/logfile.h"

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using SystemTime = std::chrono::system_clock::time_point;
using testing::ElementsAre;
using testing::HasSubstr;

// Local time is pinned to UTC so that the set clock reads the same on every machine.
class ScopedUtc {
 public:
  ScopedUtc() {
    // The value is copied, since the setenv below may invalidate the pointer that getenv returned.
    if (const char* tz = std::getenv("TZ")) m_saved = tz;
    setenv("TZ", "UTC0", 1);
    // Makes the C library take up the changed variable; the destructor needs the same call after
    // restoring it.
    tzset();
  }
  ~ScopedUtc() {
    if (m_saved)
      setenv("TZ", m_saved->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // Empty when TZ was not set at all, in which case it is removed again rather than set to an
  // empty text.
  std::optional<std::string> m_saved;
};

// Takes the year and month as written in a date and shifts them to what std::tm expects: 2026 and
// 3 become 126 and 2.
SystemTime LocalTime(int year, int month, int day, int hour, int minute, int second, int microseconds = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Leaves it to mktime to find out whether daylight saving time applies.
  tm.tm_isdst = -1;
  // The fraction is added afterwards because time_t is built from whole seconds here.
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::microseconds(microseconds);
}

void Touch(const fs::path& path) { std::ofstream(path) << "x\n"; }

std::set<std::string> FileNames(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++count;
  return count;
}

class LogFileTest : public testing::Test {
 protected:
  LogFileTest() {
    // The expected prefixes in the tests below rely on this start time, 2026/03/07 09:05:03.
    m_now = LocalTime(2026, 3, 7, 9, 5, 3);
    // The lambda reads the member on each call, so a later change of `m_now` is seen by the next
    // line logged.
    m_log.SetClockForTest([this] { return m_now; });
  }

  std::string Path(const std::string& name) const { return m_dir.File(name); }
  std::vector<std::string> FileLines(const std::string& name) const {
    return SplitLines(ReadFileText(Path(name)));
  }

  // Declared first, so the time zone is pinned before the constructor body calls LocalTime and
  // restored after everything else has gone.
  ScopedUtc m_utc;
  TempDir m_dir;
  SystemTime m_now;
  logfile m_log;  // Declared last: closed (and its clean-up joined) before the directory goes.
};

// The fraction is cut, not rounded: 456789 microseconds show as .456 and 999999 as .999. The
// setting is switched while the file is open and has to take effect with the next line.
TEST_F(LogFileTest, PrefixHasLocalTimeAndTruncatedMilliseconds) {
  struct Case {
    bool milliseconds;
    int microseconds;
    const char* prefix;
  };
  const Case cases[] = {
      {false, 456789, "[2026/03/07 09:05:03] "},
      {true, 456789, "[2026/03/07 09:05:03.456] "},
      {true, 999999, "[2026/03/07 09:05:03.999] "},  // not rounded up into the next second
      {true, 0, "[2026/03/07 09:05:03.000] "},
  };
  ASSERT_TRUE(m_log.Open(Path("quorvel.log").c_str()));
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    m_log.SetMilliseconds(c.milliseconds);
    m_now = LocalTime(2026, 3, 7, 9, 5, 3, c.microseconds);
    m_log.Write(LOG_LEVEL_BASIC, "text");
    expected.push_back(std::string(c.prefix) + "text");
  }
  EXPECT_EQ(FileLines("quorvel.log"), expected);
}

// Sends each level through Printf, both kinds of Write and Format, which must all apply the same
// limit. With a maximum of 30 the levels 0, 10 and 30 pass and 31 does not, which leaves 3 x 4 =
// 12 lines.
TEST_F(LogFileTest, LinesAboveTheMaxLevelAreDroppedByEveryForm) {
  const uint32_t lineLevels[] = {0, 10, 30, 31, 0xFFFFFFFF};
  struct Case {
    uint32_t maxLevel;
    std::vector<uint32_t> written;
  };
  const Case cases[] = {
      {0, {0}},
      {10, {0, 10}},
      {30, {0, 10, 30}},  // an unsigned compare: 0xFFFFFFFF is the highest level, not -1
      {0xFFFFFFFF, {0, 10, 30, 31, 0xFFFFFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxLevel);
    const std::string name = "level" + std::to_string(c.maxLevel) + ".log";
    m_log.SetMaxLevel(c.maxLevel);
    // The former case's file is still open here, so Open also has to switch from one file to the
    // next.
    ASSERT_TRUE(m_log.Open(Path(name).c_str()));
    for (uint32_t level : lineLevels) {
      m_log.Printf(level, "printf %u", level);
      m_log.Write(level, ("write " + std::to_string(level)).c_str());
      m_log.Write(level, boost::format("boost %1%") % level);
      m_log.Format(level, "format %1%", level);
    }
    std::vector<std::string> expected;
    // Same nesting as the calls above, level first and form second, because the lines are compared
    // in order.
    for (uint32_t level : c.written)
      for (const char* form : {"printf ", "write ", "boost ", "format "}) expected.push_back(form + std::to_string(level));
    std::vector<std::string> lines = FileLines(name);
    for (std::string& line : lines) line = StripLogPrefix(line);
    EXPECT_EQ(lines, expected);
  }
}

// Follows the output through four states: before any Open, after a failed one, with a file open
// and after Close. Only the line written while the file is open may be missing from standard
// error.
TEST_F(LogFileTest, LinesGoToStandardErrorWhileNoFileIsOpen) {
  StderrCapture err;
  m_log.Printf(LOG_LEVEL_BASIC, "before open %d", 1);
  EXPECT_EQ(err.Text(), "[2026/03/07 09:05:03] before open 1\n");

  // A plain file that cannot be opened: no message, lines stay on standard error.
  fs::create_directory(Path("busy.log"));
  // Fails because a directory already has this name.
  EXPECT_FALSE(m_log.Open(Path("busy.log").c_str()));
  m_log.Write(LOG_LEVEL_BASIC, "after failed open");
  EXPECT_EQ(SplitLines(err.Text()).back(), "[2026/03/07 09:05:03] after failed open");
  EXPECT_THAT(err.Text(), testing::Not(HasSubstr("Opening log file")));

  ASSERT_TRUE(m_log.Open(Path("quorvel.log").c_str()));
  m_log.Write(LOG_LEVEL_BASIC, "in file");
  EXPECT_TRUE(m_log.Close());
  // The second call finds nothing open and says so by returning false.
  EXPECT_FALSE(m_log.Close());
  m_log.Write(LOG_LEVEL_BASIC, "after close");

  EXPECT_THAT(FileLines("quorvel.log"), ElementsAre("[2026/03/07 09:05:03] in file"));
  EXPECT_THAT(SplitLines(err.Text()), ElementsAre("[2026/03/07 09:05:03] before open 1",
                                                  "[2026/03/07 09:05:03] after failed open",
                                                  "[2026/03/07 09:05:03] after close"));
}

// The tab, the line break, the zero byte and 0x1F each turn into one blank in Printf, while 0xE9
// lies outside the control range and stays.
TEST_F(LogFileTest, PrintfBlanksControlBytesWhileWriteKeepsThem) {
  ASSERT_TRUE(m_log.Open(Path("quorvel.log").c_str()));
  m_log.Printf(LOG_LEVEL_BASIC, "a\tb\nc%cd\x1f\xe9", 0);
  m_log.Write(LOG_LEVEL_BASIC, "a\tb\nc");
  // Compares the raw file, as splitting it into lines would hide the line break that Write lets
  // through.
  EXPECT_EQ(ReadFileText(Path("quorvel.log")),
            "[2026/03/07 09:05:03] a b c d \xe9\n"
            "[2026/03/07 09:05:03] a\tb\nc\n");
}

// The first length just fits, the second is one character too long and the third far too long; all
// three must give the same text.
TEST_F(LogFileTest, LongPrintfMessagesAreCutTo8191Characters) {
  ASSERT_TRUE(m_log.Open(Path("quorvel.log").c_str()));
  const size_t lengths[] = {8191, 8192, 20000};
  for (size_t length : lengths) m_log.Printf(LOG_LEVEL_BASIC, "%s", std::string(length, 'x').c_str());
  std::vector<std::string> lines = FileLines("quorvel.log");
  // Three lines also show that a shortened message still ends with its line break.
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) EXPECT_EQ(StripLogPrefix(line), std::string(8191, 'x'));
}

// Covers too few arguments, too many and a malformed template. Format then writes the template
// itself plus the marker; a boost::format that was already filled in gives what it could render,
// so the missing second argument shows as nothing between "and " and the marker. The remaining
// cases are valid: 8-bit integers print as numbers and a null string as "(null)".
TEST_F(LogFileTest, FormatMismatchIsWrittenWithAMarkerInsteadOfThrowing) {
  struct Case {
    std::function<void()> call;
    std::string text;
  };
  const Case cases[] = {
      {[&] { m_log.Format(0, "%1% and %2%", 1); }, "%1% and %2% [bad log format]"},
      {[&] { m_log.Format(0, "%1%", 1, 2); }, "%1% [bad log format]"},
      {[&] { m_log.Format(0, "%1% at 50%", 1); }, "%1% at 50% [bad log format]"},
      {[&] { m_log.Write(0, boost::format("%1% and %2%") % 1); }, "1 and  [bad log format]"},
      {[&] { m_log.Format(0, "%1% %2% %3%", uint8_t(200), int8_t(-5), 'c'); }, "200 -5 c"},
      {[&] { m_log.Format(0, "%s=%d", "key", 42); }, "key=42"},
      {[&] { m_log.Format(0, "[%1%]", static_cast<const char*>(nullptr)); }, "[(null)]"},
      {[&] { m_log.Format(0, "no arguments"); }, "no arguments"},
  };
  ASSERT_TRUE(m_log.Open(Path("quorvel.log").c_str()));
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    // The message names the case, since the calls themselves cannot be printed.
    EXPECT_NO_THROW(c.call()) << c.text;
    expected.push_back(c.text);
  }
  std::vector<std::string> lines = FileLines("quorvel.log");
  for (std::string& line : lines) line = StripLogPrefix(line);
  EXPECT_EQ(lines, expected);
}

// The date in the file name comes from the clock at the time of the line, so the first line after
// midnight opens the new file and later lines of that day stay in it. The cases cross the end of a
// day, of a year and of a whole month without output.
TEST_F(LogFileTest, DailyFileChangesAtTheFirstLineOfANewDate) {
  struct Case {
    SystemTime before, after;
    const char *oldFile, *newFile, *newPrefix;
  };
  const Case cases[] = {
      {LocalTime(2026, 3, 7, 23, 59, 59, 999999), LocalTime(2026, 3, 8, 0, 0, 0), "quorvel-2026-03-07.log",
       "quorvel-2026-03-08.log", "[2026/03/08 00:00:00.000] "},
      {LocalTime(2026, 12, 31, 23, 59, 59, 999999), LocalTime(2027, 1, 1, 0, 0, 0), "quorvel-2026-12-31.log",
       "quorvel-2027-01-01.log", "[2027/01/01 00:00:00.000] "},
      // Same day of the month, a month later: a quiet service must still rotate.
      {LocalTime(2026, 1, 7, 12, 0, 0), LocalTime(2026, 2, 7, 12, 0, 0), "quorvel-2026-01-07.log",
       "quorvel-2026-02-07.log", "[2026/02/07 12:00:00.000] "},
  };
  // Keeping 0 days turns the clean-up off, so the old day's file is still there to be read.
  m_log.SetDailyRotation(true, 0);
  m_log.SetMilliseconds(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newFile);
    m_now = c.before;
    ASSERT_TRUE(m_log.Open(Path("quorvel.log").c_str()));
    m_log.Write(LOG_LEVEL_BASIC, "old day");
    m_now = c.after;
    m_log.Write(LOG_LEVEL_BASIC, "new day");
    m_log.Printf(LOG_LEVEL_BASIC, "same day");
    EXPECT_THAT(FileLines(c.oldFile), ElementsAre(HasSubstr("] old day")));
    EXPECT_THAT(FileLines(c.newFile),
                ElementsAre(std::string(c.newPrefix) + "new day", std::string(c.newPrefix) + "same day"));
  }
  // With daily rotation the configured name only serves as a pattern and no file of exactly that
  // name appears.
  EXPECT_EQ(FileNames(m_dir.path()).count("quorvel.log"), 0u);
}

// Ten days before 2026-03-07 is 2026-02-25, which is still kept, while 2026-02-24 goes. A name has
// to match the configured stem and extension and carry a real date: February 30, month 13 and
// February 29 of 2021 do not count, nor does the year 1600, although 1601 does. Months and days
// without a leading zero are accepted.
TEST(LogFileCleanupTest, DeletesOnlyOwnDailyFilesOlderThanKeepDays) {
  struct Case {
    const char* configured;
    std::vector<std::string> deleted;
    std::vector<std::string> kept;
  };
  // The rotation day is 2026-03-07; keep days 10.
  const Case cases[] = {
      {"quorvel.log",
       {"quorvel-2026-02-24.log", "quorvel-1601-01-01.log", "quorvel-2020-1-1.log"},
       {"quorvel-2026-02-25.log", "quorvel-2026-03-07.log", "quorvel-2026-03-20.log", "quorvel-2026-02-30.log",
        "quorvel-2021-02-29.log", "quorvel-1600-01-01.log", "quorvel-30828-01-01.log", "quorvel-2020-13-01.log",
        "other-2020-01-01.log", "quorvel-2020-01-01-notes.log", "quorvel-2020-01-01.log.bak", "quorvel-2020-01-01",
        "quorvel.log"}},
      // The configured name is matched as text, never used as a scan format.
      {"q%s%n%%.log", {"q%s%n%%-2026-02-01.log"}, {"q%s%n%%-2026-03-01.log", "q-2026-02-01.log"}},
      {"quorvel", {"quorvel-2026-02-01"}, {"quorvel-2026-02-01.log"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured);
    ScopedUtc utc;
    TempDir dir;
    // The files must exist before Open, which starts the clean-up.
    for (const std::string& name : c.deleted) Touch(dir.path() / name);
    for (const std::string& name : c.kept) Touch(dir.path() / name);
    // A directory with an old daily name, to show that only files are removed.
    fs::create_directory(dir.path() / "quorvel-2020-01-02.log");

    logfile log;
    log.SetClockForTest([] { return LocalTime(2026, 3, 7, 10, 0, 0); });
    log.SetDailyRotation(true, 10);
    ASSERT_TRUE(log.Open(dir.File(c.configured).c_str()));
    log.Close();  // waits for the clean-up

    const std::set<std::string> left = FileNames(dir.path());
    for (const std::string& name : c.deleted) EXPECT_EQ(left.count(name), 0u) << name;
    for (const std::string& name : c.kept) EXPECT_EQ(left.count(name), 1u) << name;
    EXPECT_EQ(left.count("quorvel-2020-01-02.log"), 1u);
  }
}

// Zero means keep for ever, not delete everything older than today.
TEST(LogFileCleanupTest, KeepDaysZeroDeletesNothing) {
  ScopedUtc utc;
  TempDir dir;
  Touch(dir.path() / "quorvel-2020-01-01.log");
  {
    // The inner scope destroys the log before the check, so a clean-up, had one been started,
    // would be over by then.
    logfile log;
    log.SetClockForTest([] { return LocalTime(2026, 3, 7, 10, 0, 0); });
    log.SetDailyRotation(true, 0);
    ASSERT_TRUE(log.Open(dir.File("quorvel.log").c_str()));
  }
  EXPECT_TRUE(fs::exists(dir.path() / "quorvel-2020-01-01.log"));
}

// Fills the directory with 28 x 12 = 336 old files to keep the clean-up busy when the log is
// destroyed. Days stop at 28 so that each name is a valid date in every month.
TEST(LogFileCleanupTest, DestroyingTheLogWaitsForARunningCleanup) {
  ScopedUtc utc;
  TempDir dir;
  for (int day = 1; day <= 28; ++day)
    for (int month = 1; month <= 12; ++month) {
      char name[64];
      std::snprintf(name, sizeof name, "quorvel-2020-%02d-%02d.log", month, day);
      Touch(dir.path() / name);
    }
  // Held by pointer so that the test decides when the destructor runs.
  auto log = std::make_unique<logfile>();
  log->SetClockForTest([] { return LocalTime(2026, 3, 7, 10, 0, 0); });
  log->SetDailyRotation(true, 10);
  ASSERT_TRUE(log->Open(dir.File("quorvel.log").c_str()));
  log.reset();  // the clean-up may still be scanning; it must not touch the freed object
  // What remains is the current day's file, which Open created; all the old ones being gone shows
  // that the destructor waited for the end of the work.
  EXPECT_EQ(FileNames(dir.path()), std::set<std::string>{"quorvel-2026-03-07.log"});
}

// The first half fails at 10:00:00.000 and tries lines at .500, .999 and 1.000 seconds after that;
// only the last may open the file. The second half shows that a new date does not wait for the
// second to pass.
TEST_F(LogFileTest, FailedDailyOpenIsRetriedOnALaterLine) {
  StderrCapture err;
  m_log.SetDailyRotation(true, 0);

  // Within the same day: again once a second has passed.
  const fs::path blocked = m_dir.path() / "quorvel-2026-03-07.log";
  // A directory in place of the daily file makes opening it fail.
  fs::create_directory(blocked);
  m_now = LocalTime(2026, 3, 7, 10, 0, 0);
  EXPECT_FALSE(m_log.Open(Path("quorvel.log").c_str()));
  m_now += std::chrono::milliseconds(500);
  m_log.Write(LOG_LEVEL_BASIC, "on stderr");
  // The way is free from here on, so the next line stays on standard error only because the second
  // is not over yet.
  fs::remove(blocked);
  m_now += std::chrono::milliseconds(499);
  m_log.Write(LOG_LEVEL_BASIC, "still on stderr");
  // One message for the one attempt: lines that do not retry add none.
  EXPECT_EQ(Count(err.Text(), "Opening log file " + blocked.string() + " error: "), 1);
  m_now += std::chrono::milliseconds(1);
  m_log.Write(LOG_LEVEL_BASIC, "in file");
  EXPECT_THAT(SplitLines(ReadFileText(blocked.string())), ElementsAre(HasSubstr("] in file")));

  // At the change of date, at once.
  const fs::path blockedNext = m_dir.path() / "quorvel-2026-03-08.log";
  fs::create_directory(blockedNext);
  // This line meets the blocked name of the new date and falls back to standard error.
  m_now = LocalTime(2026, 3, 8, 23, 59, 59, 500000);
  m_log.Write(LOG_LEVEL_BASIC, "rotation fails");
  // Only half a second after the failure, but the date has changed, so the file of March 9 is
  // tried at once.
  m_now = LocalTime(2026, 3, 9, 0, 0, 0);
  m_log.Write(LOG_LEVEL_BASIC, "next day");
  EXPECT_THAT(FileLines("quorvel-2026-03-09.log"), ElementsAre(HasSubstr("] next day")));

  const std::string text = err.Text();
  // One failure for each blocked day.
  EXPECT_EQ(Count(text, "Opening log file "), 2);
  EXPECT_THAT(text, HasSubstr("Opening log file " + blockedNext.string() + " error: Is a directory\n"));
  EXPECT_THAT(text, HasSubstr("] on stderr\n"));
  EXPECT_THAT(text, HasSubstr("] still on stderr\n"));
  EXPECT_THAT(text, HasSubstr("] rotation fails\n"));
  EXPECT_THAT(text, testing::Not(HasSubstr("] in file")));
  EXPECT_THAT(text, testing::Not(HasSubstr("] next day")));
}

// Each writer fills its lines with its own letter, so a line made of pieces from two writers would
// not match the expression below.
TEST_F(LogFileTest, LinesOfConcurrentWritersNeverInterleave) {
  ASSERT_TRUE(m_log.Open(Path("quorvel.log").c_str()));
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([this, t] {
      for (int i = 0; i < 200; ++i) m_log.Format(LOG_LEVEL_BASIC, "writer %1% line %2% %3%", t, i, std::string(100, 'a' + t));
    });
  // The file is read only after all writers are done, when 4 x 200 lines must be there.
  for (std::thread& writer : writers) writer.join();
  const std::vector<std::string> lines = FileLines("quorvel.log");
  ASSERT_EQ(lines.size(), 800u);
  // The whole line has to match, including exactly 100 equal letters at its end.
  const auto whole = testing::MatchesRegex("writer [0-3] line [0-9]+ (a{100}|b{100}|c{100}|d{100})");
  for (const std::string& line : lines) ASSERT_THAT(StripLogPrefix(line), whole);
}

// Detail and verbose lines are both expected, since the capture raises the limit to the highest
// level.
TEST(LogCaptureTest, CapturesGlobalLogLinesWithoutPrefix) {
  {
    LogCapture capture;
    g_logfile.Format(LOG_LEVEL_VERBOSE, "StC %1%", 7);
    g_logfile.Printf(LOG_LEVEL_DETAIL, "Req %s", "GET");
    EXPECT_THAT(capture.Lines(), ElementsAre("StC 7", "Req GET"));
    EXPECT_TRUE(capture.Contains("Req G"));
    EXPECT_FALSE(capture.Contains("Res"));
  }
  // Starts after the log capture has ended, to show that the global log is back on standard error.
  StderrCapture err;
  g_logfile.Write(LOG_LEVEL_BASIC, "after capture");
  EXPECT_THAT(err.Text(), HasSubstr("after capture\n"));
}

}  // namespace
