#include "frontend/ini_file.h"

#include "tests/frontend/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <iterator>
#include <unistd.h>

namespace tessaly {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(IniFile, ReadsByTheProfileRules) {
  TempDir dir;
  const std::string path = dir.Path() + "a.ini";
  WriteFile(path,
            "; comment\r\n"
            "Top=before any section\r\n"
            "[options]\r\n"
            "  Login  =  user one  \r\n"
            "Password=p=w\r\n"
            "Empty=\r\n"
            "Login=second\r\n"
            "[Other]\r\n"
            "limit=5\r\n");
  const IniFile ini(path);
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"Options", "LOGIN", "user one"},  // names without regard to case, value trimmed, first wins
      {"OPTIONS", "password", "p=w"},
      {"Options", "Empty", ""},
      {"Options", "limit", "dflt"},  // a key of another section
      {"Missing", "Login", "dflt"},
      {"Options", "Top", "dflt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini.ReadString(c.section, c.key, "dflt"), c.value) << c.section << "." << c.key;
  }
  EXPECT_EQ(IniFile(dir.Path() + "missing.ini").ReadString("Options", "Login", "dflt"), "dflt");
}

TEST(IniFile, WritesChangeOnlyTheirLine) {
  TempDir dir;
  const std::string path = dir.Path() + "a.ini";
  const struct {
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  } cases[] = {
      // In place, keeping the key's neighbours and the file's CR LF.
      {"[Options]\r\nLogin=a\r\nlimit=10\r\n\r\n[X]\r\ny=1", "options", "LIMIT", "20",
       "[Options]\r\nLogin=a\r\nLIMIT=20\r\n\r\n[X]\r\ny=1"},
      // At the end of its section, before the blank line that separates the next.
      {"[Options]\nLogin=a\n\n[X]\ny=1\n", "Options", "autorun", "1", "[Options]\nLogin=a\nautorun=1\n\n[X]\ny=1\n"},
      // A missing section at the end; a last line without its end gets one.
      {"[X]\r\ny=1", "Options", "myras", "LAN", "[X]\r\ny=1\r\n[Options]\r\nmyras=LAN\r\n"},
      // A missing file.
      {"", "Options", "limit", "15", "[Options]\r\nlimit=15\r\n"},
      // A UTF-8 byte-order mark stays, and its section is found behind it.
      {"\xEF\xBB\xBF[Options]\r\nlimit=1\r\n", "Options", "limit", "2", "\xEF\xBB\xBF[Options]\r\nlimit=2\r\n"},
  };
  for (const auto& c : cases) {
    unlink(path.c_str());
    if (!c.before.empty()) WriteFile(path, c.before);
    IniFile(path).WriteString(c.section, c.key, c.value);
    EXPECT_EQ(ReadFile(path), c.after) << c.before;
  }
}

TEST(IniFile, RewritesWholeWithItsModeAndRefusesLineBreaks) {
  TempDir dir;
  const std::string path = dir.Path() + "quorvel.ini";
  WriteFile(path, "[Options]\r\nPassword=secret\r\n");
  chmod(path.c_str(), 0644);
  IniFile ini(path, 0600);
  ini.WriteString("Options", "limit", "10");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A value that would become two lines is refused, and nothing is written.
  EXPECT_THROW(ini.WriteString("Options", "limit", "1\r\nLogin=x"), std::runtime_error);
  EXPECT_EQ(ReadFile(path), "[Options]\r\nPassword=secret\r\nlimit=10\r\n");

  // A name that cannot be replaced (a directory holds it): the old file stays, and no temporary
  // file is left behind.
  mkdir((dir.Path() + "taken").c_str(), 0755);
  EXPECT_THROW(IniFile(dir.Path() + "taken").WriteString("Options", "limit", "1"), std::runtime_error);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 2);

  IniFile blocked(dir.Path() + "no-such-dir/quorvel.ini");
  try {
    blocked.WriteString("Options", "limit", "1");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Не удается записать файл настроек " + dir.Path() +
                                         "no-such-dir/quorvel.ini (папка не существует). Прежний файл оставлен как есть.");
  }
}

TEST(IniFile, AFileThatCannotBeReadIsNeverReplaced) {
  TempDir dir;
  const std::string path = dir.Path() + "quorvel.ini";
  const std::string old = "[Options]\r\nLogin=user1\r\nPassword=pw1\r\nRemoteServerAddr=10.0.0.1\r\n";
  WriteFile(path, old);
  chmod(path.c_str(), 0);
  std::string readError, writeError;
  {
    test::WithoutCapabilities ordinary(test::FileRights());
    ASSERT_TRUE(ordinary.Dropped());
    IniFile ini(path);
    EXPECT_TRUE(ini.Exists());
    try {
      ini.ReadString("Options", "Login", "");
    } catch (const std::runtime_error& e) {
      readError = e.what();
    }
    try {
      ini.WriteString("Options", "autorun", "0");
    } catch (const std::runtime_error& e) {
      writeError = e.what();
    }
  }
  EXPECT_EQ(readError.rfind("Не удается прочитать файл настроек " + path + " (нет прав доступа)", 0), 0u) << readError;
  EXPECT_EQ(writeError, readError);
  chmod(path.c_str(), 0600);
  EXPECT_EQ(ReadFile(path), old);
}

}  // namespace
}  // namespace tessaly
