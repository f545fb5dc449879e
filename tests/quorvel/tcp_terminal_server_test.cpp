#include "quorvel/tcp_terminal_server.h"

#include "common/io_service.h"
#include "common/ref_count.h"
#include "support/logfile.h"
#include "tests/support/descriptor_limit.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_harness.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address_v4.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Replies "got <line> #<n>\r\n", n counting the lines of its connection in the connection's
// variable map. Lines with a meaning of their own: "none" gets no reply, "close" gets "bye\r\n"
// and the close, "two" a two-line reply, "big" a reply of 1 MiB, "stop" stops the server.
class StubHandler : public TerminalHandler {
 public:
  bool GetPrompt(std::string& prompt, bool& close, TerminalVariables& vars) override {
    prompt = ">";
    return prompts;
  }
  bool ProcessCommand(const char* line, std::string& reply, bool& close, TerminalVariables& vars) override {
    const std::string text(line);
    if (text == "none") return false;
    if (text == "close") {
      reply = "bye\r\n";
      close = true;
      return true;
    }
    if (text == "two") {
      reply = "one\r\ntwo\r\n";
      return true;
    }
    if (text == "big") {
      reply.assign(1 << 20, 'y');
      return true;
    }
    if (text == "stop") {
      onStop();
      reply = "stopped\r\n";
      return true;
    }
    std::string& n = vars["n"];
    n = std::to_string(n.empty() ? 1 : std::stoi(n) + 1);
    reply = "got " + text + " #" + n + "\r\n";
    return true;
  }

  bool prompts = true;
  std::function<void()> onStop;
};

class TcpTerminalServerTest : public ::testing::Test {
 protected:
  TcpTerminalServerTest() : server(&handler, io.context()) {
    handler.onStop = [this] { server.Stop(); };
    io.StartWorker();
  }
  ~TcpTerminalServerTest() override {
    io.RunOnWorker([this] { server.Stop(); });
    io.StopWorker();
  }

  void Start(uint16_t port = 0) {
    io.RunOnWorker([&] {
      server.Start(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
    });
  }
  uint16_t Port() { return server.GetEndpoint().port(); }

  // Runs the peer with `steps`; "ok" when every step went as expected.
  std::string Talk(const std::vector<std::string>& steps) {
    std::vector<std::string> argv = {"/usr/bin/python3", SourceDir() + "/tests/quorvel/terminal_peer.py",
                                     std::to_string(Port())};
    argv.insert(argv.end(), steps.begin(), steps.end());
    std::string out;
    const int rc = RunProgram(argv, &out);
    return rc == 0 ? TrimTerminalBlanks(out) : "rc " + std::to_string(rc) + ": " + out;
  }

  static bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  StubHandler handler;
  IoService io;
  TcpTerminalServer server;
};

TEST(TerminalCommandTest, ParsesWordsAtEverySingleBlank) {
  struct Case {
    std::string line;
    bool ok;
    std::string command;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"HeLP x", true, "help", {"HeLP", "x"}},
      {"  cs 12\r", true, "cs", {"cs", "12"}},
      {"cs  12", true, "cs", {"cs", "", "12"}},
      {"pools\tshort", true, "pools", {"pools", "short"}},
      {"a\x80" "b\xff", true, "a", {"a", "b"}},
      {"\r", false, "", {}},
      {" \x01\xa0 ", false, "", {}},
      {"", false, "", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"stale"};
    std::string command = "stale";
    EXPECT_EQ(ParseTerminalCommand(c.line, words, command), c.ok) << c.line;
    EXPECT_EQ(command, c.command) << c.line;
    EXPECT_EQ(words, c.words) << c.line;
  }
}

TEST_F(TcpTerminalServerTest, AnswersEachLineWithReplyThenPrompt) {
  Start();
  // Two lines in one packet, a CRLF line (the CR reaches the handler), a line the handler leaves
  // unanswered, the bytes after a '\n' kept for the next line, and a second connection with its
  // own variables.
  EXPECT_EQ(Talk({"open", "recv:>", "send:a\\nb\\n", "recv:got a #1\\r\\n>got b #2\\r\\n>", "send:c\\r\\n",
                  "recv:got c\\r #3\\r\\n>", "send:none\\nd", "send:\\n", "recv:got d #4\\r\\n>", "open",
                  "recv:>", "send:e\\n", "recv:got e #1\\r\\n>", "use:0", "send:close\\n", "recv:bye\\r\\n", "eof"}),
            "ok");
}

TEST_F(TcpTerminalServerTest, WithoutPromptLinesAreStillAnswered) {
  handler.prompts = false;
  Start();
  EXPECT_EQ(Talk({"open", "send:a\\n", "recv:got a #1\\r\\n", "send:none\\nb\\n", "recv:got b #2\\r\\n"}), "ok");
}

TEST_F(TcpTerminalServerTest, LineThatDoesNotFitEndsOnlyItsConnection) {
  Start();
  const std::string longest(8191, 'x');
  EXPECT_EQ(Talk({"open", "recv:>", "send:" + longest + "\\n", "recv:got " + longest + " #1\\r\\n>",
                  "send:" + std::string(8192, 'x'), "eof", "open", "recv:>", "send:a\\n", "recv:got a #1\\r\\n>"}),
            "ok");
}

TEST_F(TcpTerminalServerTest, PeerThatNeverReadsDoesNotHoldUpOthers) {
  Start();
  const int32_t atRest = RefCountBase::ObjectsCount();
  // Eight replies of 1 MiB are far more than the socket buffers hold, so the first connection's
  // write stays pending while the second is served.
  EXPECT_EQ(Talk({"open", "repeat:8:big\\n", "open", "recv:>", "send:a\\n", "recv:got a #1\\r\\n>", "use:0",
                  "close", "use:1", "close"}),
            "ok");
  EXPECT_TRUE(WaitFor([&] { return RefCountBase::ObjectsCount() == atRest; }))
      << RefCountBase::ObjectsCount() << " objects alive, " << atRest << " at rest";
}

TEST_F(TcpTerminalServerTest, ManyClientsAtOnceEachWithItsOwnVariables) {
  Start();
  constexpr int kClients = 20;
  std::vector<std::string> steps;
  for (int i = 0; i < kClients; ++i) steps.insert(steps.end(), {"open", "recv:>"});
  for (int i = 0; i < kClients; ++i)
    steps.insert(steps.end(), {"use:" + std::to_string(i), "send:c" + std::to_string(i) + "\\nagain\\n"});
  for (int i = 0; i < kClients; ++i)
    steps.insert(steps.end(),
                 {"use:" + std::to_string(i), "recv:got c" + std::to_string(i) + " #1\\r\\n>got again #2\\r\\n>"});
  EXPECT_EQ(Talk(steps), "ok");
}

TEST_F(TcpTerminalServerTest, StopRefusesNewConnectionsAndKeepsOpenOnes) {
  Start();
  EXPECT_EQ(Talk({"open", "recv:>", "send:stop\\n", "recv:stopped\\r\\n>", "refused", "send:a\\n",
                  "recv:got a #1\\r\\n>"}),
            "ok");
}

TEST_F(TcpTerminalServerTest, RestartsOnSamePortRightAfterASession) {
  Start();
  const uint16_t port = Port();
  // The server closes first, so its side of the session waits in TIME_WAIT.
  ASSERT_EQ(Talk({"open", "recv:>", "send:close\\n", "recv:bye\\r\\n", "eof"}), "ok");
  io.RunOnWorker([this] { server.Stop(); });
  ASSERT_NO_THROW(Start(port));
  EXPECT_EQ(Port(), port);
  EXPECT_EQ(Talk({"open", "recv:>", "send:a\\n", "recv:got a #1\\r\\n>"}), "ok");
}

TEST_F(TcpTerminalServerTest, PortInUseFailsStart) {
  Start();
  TcpTerminalServer second(&handler, io.context());
  bool threw = false;
  io.RunOnWorker([&] {
    try {
      second.Start(server.GetEndpoint());
    } catch (const boost::system::system_error&) {
      threw = true;
    }
  });
  EXPECT_TRUE(threw);
  io.RunOnWorker([&] { second.Stop(); });
}

// An accept that fails for want of descriptors is said once and tried again after a pause: the
// console answers as soon as descriptors are free, however long they were short.
TEST_F(TcpTerminalServerTest, AcceptResumesAfterTheDescriptorLimit) {
  LogCapture log;
  Start();
  // A whole session first: the sanitizers need descriptors of their own the first time round.
  ASSERT_EQ(Talk({"open", "recv:>", "send:a\\n", "recv:got a #1\\r\\n>"}), "ok");
  g_logfile.Format(LOG_LEVEL_BASIC, "warm-up: %1%", std::string("text"));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(Port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(client, 0);
  {
    DescriptorLimit limit(0);
    ASSERT_TRUE(limit.ok());
    ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // Several retries meet the limit.
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  timeval timeout{20, 0};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  char prompt = 0;
  EXPECT_EQ(recv(client, &prompt, 1, 0), 1);
  EXPECT_EQ(prompt, '>');
  close(client);
  EXPECT_EQ(log.LinesWith("Error: can not accept console connection: ").size(), 1u);
}

TEST_F(TcpTerminalServerTest, LogsTrimmedLineAndEachReplyLineAtDetailLevel) {
  LogCapture log;
  Start();
  ASSERT_EQ(Talk({"open", "recv:>", "send: two \\n", "recv:got  two  #1\\r\\n>", "send:two\\n",
                  "recv:one\\r\\ntwo\\r\\n>"}),
            "ok");
  EXPECT_EQ(log.LinesWith("Terminal "),
            (std::vector<std::string>{"Terminal < two", "Terminal > got  two  #1", "Terminal < two",
                                      "Terminal > one", "Terminal > two"}));
  g_logfile.SetMaxLevel(LOG_LEVEL_BASIC);
  ASSERT_EQ(Talk({"open", "recv:>", "send:x\\n", "recv:got x #1\\r\\n>"}), "ok");
  EXPECT_EQ(log.LinesWith("Terminal < x"), std::vector<std::string>{});
}

}  // namespace
