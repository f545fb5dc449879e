/*
 * Drives AutostartEntry end to end in a temporary config folder: entries are written, checked with
 * desktop-file-validate, started through gio, replaced, removed and made to fail. The fixture
 * saves two environment variables and puts them back afterwards, so a test may change them freely.
 * A generated script records the path it was started as, which lets a test compare what really ran
 * with what was asked for. The tests switch folders between calls, so they rely on the class
 * reading the environment at each call.
 */
#include "platform/desktop/autostart_entry.h"

#include "platform/command_runner.h"
#include "platform/desktop/set_data_error.h"
#include "tests/support/loopback_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

namespace {

using desktop::AutostartEntry;
using desktop::SetDataError;

// The session's config folder points into a temporary folder for each test.
class AutostartEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // HOME is saved too, although SetUp leaves it alone, because the fallback test overwrites it.
    // An unset variable is kept as nullopt, which is not the same as one set to empty text.
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    // Must follow the loop above, or the temporary value would be saved as the original. The
    // folder is only named here, so the first Set has to create it along with autostart below it.
    setenv("XDG_CONFIG_HOME", m_dir.File("config").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : m_saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

  // A program that writes the path it was started as into a file, in a folder named `folder`.
  std::string MakeProgram(const std::string& folder) {
    const auto directory = m_dir.path() / folder;
    std::filesystem::create_directories(directory);
    const auto program = directory / "tessaly";
    // The shell puts the path it was given in $0, and printf '%s' adds no newline, so the file
    // equals that path byte for byte. The stream is a temporary that closes at the end of the
    // statement, so the script is complete before it is run.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$0\" > '" << m_dir.File("started") << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    return program.string();
  }

  TempDir m_dir;
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(AutostartEntryTest, EntryIsValidAndTheSessionStartsTheProgram) {
  // A blank, and every character the Exec key has to escape.
  for (const std::string folder : {"my programs", "odd \"$HOME\" `x` back\\slash 'q'"}) {
    const std::string program = MakeProgram(folder);
    AutostartEntry::Set(program);
    const auto entry = m_dir.path() / "config" / "autostart" / "Tessaly.desktop";
    ASSERT_EQ(AutostartEntry::Path(), entry);
    ASSERT_TRUE(std::filesystem::exists(entry)) << folder;

    std::string out, err;
    // The validator can print warnings and still exit with 0, so the next check also demands that
    // it printed nothing.
    EXPECT_EQ(platform::RunCommand({"desktop-file-validate", entry.string()}, &out, &err), 0) << out << err;
    EXPECT_EQ(out + err, "") << folder;

    // Without this, a failure in the second round would report the path left by the first. Nothing
    // is there in the first round, which remove accepts.
    std::filesystem::remove(m_dir.File("started"));
    ASSERT_EQ(platform::RunCommand({"env", "-i", "PATH=/usr/bin:/bin", "HOME=" + m_dir.path().string(), "gio",
                                    "launch", entry.string()},
                                   &out, &err),
              0)
        << err;
    // gio does not wait for the program it launches, so the file is polled until it holds the full
    // path.
    EXPECT_TRUE(WaitUntil([&] { return ReadFileText(m_dir.File("started")) == program; }, 10000))
        << folder << ": started " << ReadFileText(m_dir.File("started"));
  }
  // Set again: replaced whole.
  AutostartEntry::Set(m_dir.File("my programs/tessaly"));
  // The entry being replaced had a longer Exec line, so writing over it in place would leave a
  // tail that this exact comparison catches.
  EXPECT_EQ(ReadFileText(AutostartEntry::Path()), "[Desktop Entry]\nType=Application\nName=Velotra\nExec=\"" +
                                                      m_dir.File("my programs/tessaly") + "\"\nIcon=tessaly\nTerminal=false\n");
}

TEST_F(AutostartEntryTest, RemovedWhetherOrNotItExists) {
  AutostartEntry::Set(MakeProgram("bin"));
  AutostartEntry::Remove();
  EXPECT_FALSE(std::filesystem::exists(AutostartEntry::Path()));
  EXPECT_NO_THROW(AutostartEntry::Remove());
  // Not even the folder exists.
  setenv("XDG_CONFIG_HOME", m_dir.File("nowhere").c_str(), 1);
  EXPECT_NO_THROW(AutostartEntry::Remove());
}

TEST_F(AutostartEntryTest, FailuresNameTessalyExeAndLeaveNoFile) {
  // An action passes only by throwing SetDataError; no exception is recorded as a failure, and one
  // of another type leaves the lambda and fails the test.
  auto expectError = [](const std::function<void()>& action, const std::string& what) {
    try {
      action();
      ADD_FAILURE() << what << ": no error";
    } catch (const SetDataError& e) {
      EXPECT_EQ(e.ValueName(), "Tessaly.exe") << what;
      // rfind with position 0 matches at the start only, so this is a prefix test that leaves the
      // system's reason after it open.
      EXPECT_EQ(std::string(e.what()).rfind("Failed to set data for 'Tessaly.exe': ", 0), 0u) << e.what();
    }
  };
  const std::string program = MakeProgram("bin");

  // A file where the autostart folder belongs (the root user passes every permission check, so
  // this is the failure that any user meets alike).
  std::filesystem::create_directories(m_dir.path() / "config");
  // Creating the autostart folder fails because a regular file already has its name.
  std::ofstream(m_dir.path() / "config" / "autostart") << "";
  expectError([&] { AutostartEntry::Set(program); }, "no folder");

  // A folder where the entry belongs cannot be removed as a file.
  setenv("XDG_CONFIG_HOME", m_dir.File("config2").c_str(), 1);
  // This makes Tessaly.desktop itself a folder. The child keeps it from being empty, since
  // std::filesystem::remove would delete an empty folder.
  std::filesystem::create_directories(AutostartEntry::Path() / "inside");
  expectError([&] { AutostartEntry::Set(program); }, "set over a folder");
  expectError([] { AutostartEntry::Remove(); }, "remove a folder");
  EXPECT_FALSE(std::filesystem::exists(AutostartEntry::Path().string() + ".new"));

  // A path the entry cannot carry.
  setenv("XDG_CONFIG_HOME", m_dir.File("config3").c_str(), 1);
  // A line break would end the Exec line early, the byte 0xff occurs in no UTF-8 text, and a
  // percent sign begins a field code in Exec.
  expectError([&] { AutostartEntry::Set(m_dir.File("line\nbreak/tessaly")); }, "line break");
  expectError([&] { AutostartEntry::Set(m_dir.File("bad\xff/tessaly")); }, "not UTF-8");
  expectError([&] { AutostartEntry::Set(m_dir.File("100%/tessaly")); }, "percent");
  EXPECT_FALSE(std::filesystem::exists(AutostartEntry::Path()));
}

TEST_F(AutostartEntryTest, ConfigFolderFallsBackToHome) {
  setenv("HOME", "/home/user", 1);
  // A relative XDG_CONFIG_HOME counts as unset, so this step and the next expect the same path
  // under HOME.
  setenv("XDG_CONFIG_HOME", "relative/config", 1);
  EXPECT_EQ(AutostartEntry::Path(), "/home/user/.config/autostart/Tessaly.desktop");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(AutostartEntry::Path(), "/home/user/.config/autostart/Tessaly.desktop");
  setenv("XDG_CONFIG_HOME", "/etc/xdg-user", 1);
  EXPECT_EQ(AutostartEntry::Path(), "/etc/xdg-user/autostart/Tessaly.desktop");
}

}  // namespace
