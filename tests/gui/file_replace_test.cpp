#include "gui/file_replace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// A file that cannot be read to its end (a process's file that fails as the process goes, here
// the memory file, whose first read fails) is a file that cannot be read, not an exception.
TEST(ReadFileContents, AFileWhoseReadFailsIsNotRead) {
  std::string bytes = "before";
  EXPECT_FALSE(gui::ReadFileContents("/proc/self/mem", bytes));
  EXPECT_FALSE(gui::ReadFileContents("/no/such/file", bytes));
  EXPECT_TRUE(gui::ReadFileContents("/proc/self/stat", bytes));
  EXPECT_FALSE(bytes.empty());
}

}  // namespace
