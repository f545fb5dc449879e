/*
 * Checks that a failed assertion throws its message as an exception, or only reports it in the
 * nothrow form, and that a report with a stack walk is added to the file when a path is set. The
 * tests split that file into lines and find each part by position: time, message, numbered walk
 * line, frames, then three empty lines.
 */
#include "support/assertion.h"

#include "tests/support/stack_log_path.h"
#include "tests/support/temp_dir.h"

#include <boost/smart_ptr/intrusive_ptr.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

std::string ExpectedMessage(const char* expr, const char* function, int line) {
  return std::string(expr) + "|" + function + "()|" + __FILE__ + ":" + std::to_string(line);
}

// Empty lines are kept as empty strings, which the report test needs to find where a report ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Counted {
  int refs = 0;
};
// Boost finds these two by argument-dependent lookup, so they must share Counted's namespace. The
// test holds only a null pointer, so neither runs.
[[maybe_unused]] void intrusive_ptr_add_ref(Counted* p) { ++p->refs; }
[[maybe_unused]] void intrusive_ptr_release(Counted* p) { --p->refs; }

}  // namespace

TEST(Assertion, ThrowsMessageAndWritesNothingWithoutPath) {
  TempDir dir;
  int value = 1;
  int line = 0;
  try {
    // The assertion must stay on the very next line, or the expected line number is wrong.
    line = __LINE__ + 1;
    BOOST_ASSERT(value == 2);
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_EQ(e.what(), ExpectedMessage("value == 2", BOOST_CURRENT_FUNCTION, line));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Assertion, ReportHoldsTimeMessageAndFramesWithLines) {
  TempDir dir;
  StackLogPath path(dir.File("quorvel-stack.log"));
  std::string first, second;
  // Both passes fail on the same source line, so the two messages are equal and only the walk
  // numbers tell the reports apart.
  for (std::string* what : {&first, &second}) {
    try {
      BOOST_ASSERT(what == nullptr);
    } catch (const std::runtime_error& e) {
      *what = e.what();
    }
  }
  const std::vector<std::string> lines = Lines(ReadFileText(dir.File("quorvel-stack.log")));
  ASSERT_GT(lines.size(), 6u);

  // ctime form: "Sat Dec 12 14:43:40 2026".
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4})"))) << lines[0];
  EXPECT_EQ(lines[1], first);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[2], m, std::regex(R"((\d+): \d\d/\d\d/\d\d \d\d:\d\d:\d\d)"))) << lines[2];
  const unsigned long walk = std::stoul(m[1]);

  // Frames of this test carry this file's name and a line number.
  const std::regex frame(R"((\d+): (.+)\((\d+)\) [+-]\d+ bytes \((.*)\))");
  size_t i = 3;
  bool sawThisFile = false, sawHandler = false;
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    ASSERT_TRUE(std::regex_match(lines[i], m, frame)) << lines[i];
    EXPECT_EQ(std::stoul(m[1]), walk);
    if (m[2] == __FILE__) sawThisFile = true;
    if (std::string(m[4]).find("assertion_failed") != std::string::npos) sawHandler = true;
  }
  EXPECT_TRUE(sawThisFile);
  EXPECT_TRUE(sawHandler);
  // Three empty lines end a report; the second report follows with the next walk number.
  ASSERT_LT(i + 3, lines.size());
  EXPECT_EQ(lines[i], "");
  EXPECT_EQ(lines[i + 1], "");
  EXPECT_EQ(lines[i + 2], "");
  // The second report's time line is at i + 3, so its message is at i + 4 and its walk line at i +
  // 5.
  EXPECT_EQ(lines[i + 4], second);
  ASSERT_TRUE(std::regex_match(lines[i + 5], m, std::regex(R"((\d+): .*)")));
  EXPECT_EQ(std::stoul(m[1]), walk + 1);
}

TEST(Assertion, UnwritablePathStillThrows) {
  // The directory does not exist, so no report can be written; the exception must not depend on
  // that.
  StackLogPath path("/nonexistent-dir/quorvel-stack.log");
  EXPECT_THROW(BOOST_ASSERT(false), std::runtime_error);
}

TEST(Assertion, AssertionsInsideBoostHeadersReachHandler) {
  boost::intrusive_ptr<Counted> empty;
  // Dereferencing a null intrusive_ptr fails Boost's own assertion, and the throw comes before any
  // reference is formed.
  EXPECT_THROW(*empty, std::runtime_error);
}

TEST(Assertion, NothrowFormReportsAndGoesOn) {
  TempDir dir;
  StackLogPath path(dir.File("quorvel-stack.log"));
  int x = 0;
  EXPECT_NO_THROW(QV_ASSERT_NOTHROW(x == 1));
  EXPECT_THAT(ReadFileText(dir.File("quorvel-stack.log")), ::testing::HasSubstr("x == 1|"));
}

TEST(Assertion, ReportsOfTwoThreadsDoNotInterleave) {
  TempDir dir;
  StackLogPath path(dir.File("quorvel-stack.log"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 5; ++i) QV_ASSERT_NOTHROW(i < 0);
    });
  for (auto& t : threads) t.join();
  // Each report is its message line followed directly by its own walk's date line.
  const std::vector<std::string> lines = Lines(ReadFileText(dir.File("quorvel-stack.log")));
  int reports = 0;
  // Adding to i, not subtracting from size(), avoids unsigned wrap when the file is empty.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].rfind("i < 0|", 0) == 0) {
      ++reports;
      EXPECT_TRUE(std::regex_match(lines[i + 1], std::regex(R"(\d+: \d\d/\d\d/\d\d \d\d:\d\d:\d\d)")));
    }
  }
  // Four threads make five reports each. The loop passes over a message line broken by another
  // thread's text, so only this count would reveal it.
  EXPECT_EQ(reports, 20);
}
