/*
 * Checks the process-wide stop flag, and the run function that loads a configuration, starts a
 * client, waits for the stop and returns an exit code. The fixture installs a factory whose
 * clients write their calls into a record the fixture owns, so a test can still read them after
 * the client is gone. The flag, the options, the log and the factory outlive a test, so the
 * fixture puts them back for the next one.
 */
#include "service/run_hook.h"

#include "quorvel/options.h"
#include "service/app_client.h"
#include "service/stop_event.h"
#include "support/assertion.h"
#include "support/logfile.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(StopEventTest, SetFromAnotherThreadWakesWaiter) {
  StopEvent::Set(false);
  EXPECT_FALSE(StopEvent::Wait(100));
  std::thread setter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    StopEvent::Set(true);
  });
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_TRUE(StopEvent::Wait(60000));
  // The bound lies far above the setter's 50 ms and below the 60 s timeout, so a wait that slept
  // through the signal fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
  setter.join();
  // Once set, every wait returns at once until it is cleared.
  EXPECT_TRUE(StopEvent::Wait(0));
  StopEvent::Set(false);
}

// Records what the run hook does with its client; Start throws when told to.
struct ClientCalls {
  std::vector<std::string> calls;
  std::string startError;
};

class RecordingClient : public AppClient {
 public:
  explicit RecordingClient(ClientCalls* calls) : m_calls(calls) {}
  void Start() override {
    m_calls->calls.push_back("Start");
    if (!m_calls->startError.empty()) throw std::runtime_error(m_calls->startError);
  }
  void Stop() override { m_calls->calls.push_back("Stop"); }

 private:
  // Not owned: the record must outlive the client.
  ClientCalls* m_calls;
};

// Runs AppRun as a program in a directory of its own with `ini` as its configuration; the log
// goes to run.log there.
class RunHookTest : public ::testing::Test {
 protected:
  RunHookTest() {
    // The factory captures the fixture, so the destructor has to remove it.
    SetAppClientFactory([this] { return std::make_unique<RecordingClient>(&client); });
    StopEvent::Set(false);
  }
  ~RunHookTest() override {
    // This body runs before the members are destroyed, so the log is closed while its directory
    // still exists.
    g_logfile.Close();
    g_logfile.SetMilliseconds(false);
    g_logfile.SetMaxLevel(0xFFFFFFFF);
    g_logfile.SetDailyRotation(false, 10);
    SetStackLogPath("");
    Options.ApplyDefaults();
    StopEvent::Set(false);
    SetAppClientFactory(nullptr);
  }

  int Run(const std::string& ini) {
    // The stream is a temporary, so the file is flushed and closed before AppRun reads it. `ini`
    // follows the section header: "LogLevel=abc" becomes Options.LogLevel.
    std::ofstream(dir.File("quorvel.ini")) << "[Options]\nLogFile=run.log\nLogRotation=false\n" << ini;
    const std::string program = dir.File("quorvel");
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
    StderrCapture err;
    const int code = AppRun(1, argv.data());
    stderrText = err.Text();
    return code;
  }
  std::vector<std::string> LogLines() { return SplitLines(ReadFileText(dir.File("run.log"))); }

  TempDir dir;
  ClientCalls client;
  std::string stderrText;
};

TEST_F(RunHookTest, StopRequestedStopsClientAndEndsWithZero) {
  // The stop is requested first because Run blocks this thread; the request must survive until the
  // client has started.
  AppStop();
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(client.calls, (std::vector<std::string>{"Start", "Stop"}));
  const auto lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(StripLogPrefix(lines[0]), std::string(58, '-'));
  EXPECT_EQ(StripLogPrefix(lines[1]), "Quorvel version 0.5.0.26");
  // Milliseconds are on once the configuration is loaded.
  EXPECT_EQ(lines[1].find(']'), std::string("[2026/01/01 00:00:00.000").size()) << lines[1];
  EXPECT_EQ(GetStackLogPath(), dir.File("quorvel-stack.log"));
  EXPECT_EQ(Options.ThreadsCount, 1u);
  EXPECT_EQ(stderrText, "");
}

TEST_F(RunHookTest, FailedStartStopsHalfBuiltClientAndEndsWithOne) {
  client.startError = "can not bind 127.0.0.1:3128";
  EXPECT_EQ(Run(""), kExitFailed);
  EXPECT_EQ(client.calls, (std::vector<std::string>{"Start", "Stop"}));
  EXPECT_EQ(stderrText, "Error: can not bind 127.0.0.1:3128\n");
  EXPECT_EQ(StripLogPrefix(LogLines().back()), "Error: can not bind 127.0.0.1:3128");
  // Nobody asked for a stop here; the failed start itself must leave the flag set.
  EXPECT_TRUE(StopEvent::Wait(0));
}

TEST_F(RunHookTest, BadConfigurationCreatesNoClient) {
  EXPECT_EQ(Run("LogLevel=abc\n"), kExitFailed);
  EXPECT_TRUE(client.calls.empty());
  // The log is not open yet: its line and the raw message both reach standard error.
  EXPECT_NE(stderrText.find("] Error: in option 'Options.LogLevel': invalid option value 'abc'\n"),
            std::string::npos)
      << stderrText;
  // The leading newline matches only the raw message at the start of a line, which the logged
  // copy, with its prefix, can not satisfy.
  EXPECT_NE(stderrText.find("\nError: in option 'Options.LogLevel': invalid option value 'abc'\n"),
            std::string::npos)
      << stderrText;
}

}  // namespace
