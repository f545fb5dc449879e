/*
 * Checks a set of small system helpers: the message pump, keyboard timing, file names, text and
 * string records, version text and sound playing. The pump runs against a fake queue, and the
 * sound test against a script placed in a temporary directory. Several tests change state shared
 * by the whole process, such as the message queue, the keyboard settings and environment
 * variables, and put it back before they end.
 */
#include "ZeVido/zv_tools.h"

#include "gui/system_metrics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A queue of named messages; dispatching "quit" asks the application to end.
class FakeQueue : public zv::TZvMessageQueue {
 public:
  explicit FakeQueue(std::vector<std::string> pending) : pending(std::move(pending)) {}
  // Moves the front message from pending to dispatched and returns false only when none is left.
  // The quit message is dispatched like the others and also raises the flag.
  bool DispatchNext() override {
    if (pending.empty()) return false;
    dispatched.push_back(pending.front());
    if (pending.front() == "quit") quit = true;
    pending.erase(pending.begin());
    return true;
  }
  bool QuitRequested() const override { return quit; }
  std::vector<std::string> pending, dispatched;
  bool quit = false;
};

TEST(ZvToolsTest, ThePumpLeavesAQuitRequestToTheMainLoop) {
  // With no queue set, ProcessMessage reports that it did nothing.
  zv::SetMessageQueue(nullptr);
  EXPECT_FALSE(zv::ProcessMessage());

  FakeQueue queue({"paint", "quit", "click"});
  zv::SetMessageQueue(&queue);
  // The pump handles paint and quit, sees the request and stops, so click stays pending.
  zv::ProcessMessages();
  EXPECT_EQ(queue.dispatched, (std::vector<std::string>{"paint", "quit"}));
  EXPECT_EQ(queue.pending, std::vector<std::string>{"click"});
  EXPECT_TRUE(queue.QuitRequested());
  // While a quit is requested nothing more is dispatched, and the flag is not cleared, so the main
  // loop can still see it.
  EXPECT_FALSE(zv::ProcessMessage());
  EXPECT_TRUE(queue.QuitRequested());

  FakeQueue calm({"a", "b"});
  zv::SetMessageQueue(&calm);
  // ProcessMessage handles a single message, a, and ProcessMessages then drains the rest.
  EXPECT_TRUE(zv::ProcessMessage());
  zv::ProcessMessages();
  EXPECT_EQ(calm.dispatched, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(zv::ProcessMessage());
  // The queues are local variables, so the global pointer must be cleared before they go out of
  // scope.
  zv::SetMessageQueue(nullptr);
}

TEST(ZvToolsTest, VersionFlagsKeyboardTimingAndByteSwap) {
  EXPECT_TRUE(zv::OSVersion().winNT);
  EXPECT_TRUE(zv::OSVersion().winXPOrLater);
  EXPECT_FALSE(zv::OSVersion().win95Family);

  // The first number is the delay setting and the second the speed. Delay 0 gives 250 ms and 3
  // gives 1000 ms, in steps of 250.
  gui::SetKeyboardSettings({0, 0});
  EXPECT_EQ(zv::KeyboardRepeatDelayMs(), 250);
  EXPECT_EQ(zv::KeyboardRepeatSpeedMs(), 1000);
  gui::SetKeyboardSettings({3, 31});
  EXPECT_EQ(zv::KeyboardRepeatDelayMs(), 1000);
  EXPECT_EQ(zv::KeyboardRepeatSpeedMs(), 31);
  gui::ResetSystemMetrics();

  EXPECT_EQ(zv::SwapBytes(0x11223344u), 0x44332211u);
}

TEST(ZvToolsTest, SeparatorsAndTemporaryNames) {
  EXPECT_EQ(zv::IncludeTrailingSeparator("/tmp"), "/tmp/");
  EXPECT_EQ(zv::IncludeTrailingSeparator("/tmp/"), "/tmp/");
  // A backslash at the end also counts as a separator, so no slash is added after it.
  EXPECT_EQ(zv::IncludeTrailingSeparator("C:\\dir\\"), "C:\\dir\\");
  EXPECT_EQ(zv::IncludeTrailingSeparator(""), "/");

  std::string a = zv::TempFileName("/data/dir"), b = zv::TempFileName("/data/dir/");
  // The name has the form of a random UUID: the third group starts with the version digit 4 and
  // the fourth with 8, 9, a or b. Both calls must give a single slash before it, whether or not
  // the directory ended in one.
  std::regex shape("/data/dir/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(a, shape)) << a;
  EXPECT_TRUE(std::regex_match(b, shape)) << b;
  EXPECT_NE(a, b);
  // Copied before setenv, because the pointer returned by getenv may no longer be valid after the
  // variable changes.
  std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  setenv("TMPDIR", "/var/scratch", 1);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(zv::TempFileName().rfind("/var/scratch/", 0), 0u);
  if (saved.empty())
    unsetenv("TMPDIR");
  else
    setenv("TMPDIR", saved.c_str(), 1);
}

TEST(ZvToolsTest, TextLinesAndStringRecords) {
  // CR LF is added unless the text already ends with it. A lone line feed does not count, so abc
  // with one gets the full pair after it.
  for (const auto& [text, written] : std::vector<std::pair<std::string, std::string>>{
           {"abc", "abc\r\n"}, {"abc\r\n", "abc\r\n"}, {"abc\n", "abc\n\r\n"}, {"", "\r\n"}}) {
    std::ostringstream out;
    EXPECT_TRUE(zv::WriteTextLine(out, text));
    EXPECT_EQ(out.str(), written);
  }

  std::ostringstream out;
  EXPECT_TRUE(zv::WriteStringRecord(out, "Привет"));
  EXPECT_TRUE(zv::WriteStringRecord(out, ""));
  // A record is a four-byte length, lowest byte first, followed by the bytes. The six Cyrillic
  // letters take two bytes each in UTF-8, which gives 12, or 0x0C.
  EXPECT_EQ(out.str().substr(0, 4), std::string("\x0C\0\0\0", 4));
  std::istringstream in(out.str());
  // Prefilled so that reading the empty record has to clear the old text.
  std::string first = "x", second = "x";
  EXPECT_TRUE(zv::ReadStringRecord(in, first));
  EXPECT_TRUE(zv::ReadStringRecord(in, second));
  EXPECT_EQ(first, "Привет");
  EXPECT_EQ(second, "");

  // A negative length, a length past the data (2 GB announced, 3 bytes there), a cut header.
  for (const std::string& bad : {std::string("\xFF\xFF\xFF\xFF" "abc", 7), std::string("\xFF\xFF\xFF\x7F" "abc", 7),
                                 std::string("\x05\0\0\0" "abc", 7), std::string("\x01\0", 2)}) {
    std::istringstream broken(bad);
    std::string text = "kept";
    EXPECT_FALSE(zv::ReadStringRecord(broken, text));
    // A failed read leaves the caller's string alone.
    EXPECT_EQ(text, "kept");
  }
}

TEST(ZvToolsTest, VersionTextBothWays) {
  EXPECT_EQ(zv::VersionText(3, 14), "3.14");
  EXPECT_EQ(zv::VersionText(-1, 0), "-1.0");
  struct Case {
    const char* text;
    bool ok;
    int major, minor;
  };
  // Exactly two numbers and one dot are accepted, with no spaces and no plus sign. 2147483647 is
  // the largest value an int holds, so 2147483648 is refused rather than wrapped.
  for (const Case& c : std::vector<Case>{{"3.14", true, 3, 14},
                                         {"-1.0", true, -1, 0},
                                         {"2147483647.5", true, 2147483647, 5},
                                         {"1.", false, 0, 0},
                                         {".1", false, 0, 0},
                                         {"1.2.3", false, 0, 0},
                                         {"1 .2", false, 0, 0},
                                         {"+1.2", false, 0, 0},
                                         {"2147483648.0", false, 0, 0},
                                         {"abc", false, 0, 0}}) {
    // On failure both outputs must still hold 77, so a text whose first half is valid, such as
    // 1.2.3, may not store a part.
    int major = 77, minor = 77;
    EXPECT_EQ(zv::ParseVersionText(c.text, major, minor), c.ok) << c.text;
    EXPECT_EQ(major, c.ok ? c.major : 77) << c.text;
    EXPECT_EQ(minor, c.ok ? c.minor : 77) << c.text;
  }
}

// The player is found in PATH: a stand-in that records what it was asked to play shows that the
// sound starts in the background with the file's name.
TEST(ZvToolsTest, PlaySoundStartsTheDesktopPlayer) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test runs going on at the same time out of each other's
  // directory.
  fs::path dir = fs::temp_directory_path() / ("zv_tools_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path log = dir / "played.txt";
  {
    std::ofstream player(dir / "paplay");
    // The script writes to a .part file and then renames it, so the log appears under its final
    // name only when its line is complete. mv is given by its full path because PATH will hold
    // nothing but this directory.
    player << "#!/bin/sh\necho \"$@\" > '" << log.string() << ".part' && /bin/mv '" << log.string() << ".part' '"
           << log.string() << "'\n";
  }
  // The script must be executable, or it could not be started as a program.
  fs::permissions(dir / "paplay", fs::perms::owner_all);
  std::ofstream(dir / "ding.wav") << "RIFF";
  std::string savedPath = std::getenv("PATH");
  // PATH is narrowed to the test directory, so a player installed on the machine is not picked up.
  setenv("PATH", dir.c_str(), 1);

  EXPECT_FALSE(zv::PlaySound((dir / "missing.wav").string()));
  EXPECT_TRUE(zv::PlaySound((dir / "ding.wav").string()));
  // The player runs in the background, so the test polls for its log, for at most 200 waits of 10
  // ms, about two seconds.
  for (int i = 0; i < 200 && !fs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream played(log);
  std::string line;
  std::getline(played, line);
  EXPECT_EQ(line, (dir / "ding.wav").string());

  fs::remove(dir / "paplay");
  // The sound file still exists, so this failure comes from the missing player alone.
  EXPECT_FALSE(zv::PlaySound((dir / "ding.wav").string()));
  setenv("PATH", savedPath.c_str(), 1);
  fs::remove_all(dir);
}

}  // namespace
