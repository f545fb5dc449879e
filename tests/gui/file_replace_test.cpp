#include "gui/file_replace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// A file that cannot be read to its end (a process's file that fails as the process goes, here
// the memory file, whose first read fails) is a file that cannot be read, not an exception.
TEST(ReadFileContents, AFileWhoseReadFailsIsNotRead) {
  std::string bytes = "before";
  EXPECT_FALSE(gui::ReadFileContents("/proc/self/mem", bytes));
  int error = 0;
  EXPECT_FALSE(gui::ReadFileContents("/no/such/file", bytes, &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(bytes, "before");
  EXPECT_TRUE(gui::ReadFileContents("/proc/self/stat", bytes));
  EXPECT_FALSE(bytes.empty());
}

}  // namespace
