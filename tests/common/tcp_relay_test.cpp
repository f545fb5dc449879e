// A relay built from TcpReceiver and TcpSender on loopback, carrying real curl traffic to the
// Python origin server and proxy of tools/proxy_peer.py: every byte arrives unchanged, and the
// observers log one "Req"/"Res" line per message they saw.

#include "tests/support/log_capture.h"
#include "tests/support/loopback_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The relay numbers its connections from here, so the first one's lines carry this id.
const std::string kFirst = "5E1A0000";

std::string Str(size_t n) { return std::to_string(n); }

// Length of the HTTP head (status or request line and headers) at the start of `bytes`.
size_t HeadLength(const std::string& bytes, size_t from = 0) {
  const size_t end = bytes.find("\r\n\r\n", from);
  return end == std::string::npos ? std::string::npos : end + 4 - from;
}

class TcpRelayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A proxy from the environment would put itself between curl and the relay.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    s_site = new TempDir;
    std::mt19937 rng(1234);
    s_file = new std::string(1 << 20, '\0');
    for (char& c : *s_file) c = char(rng());
    std::ofstream(s_site->File("file.bin"), std::ios::binary) << *s_file;
    s_origin = new PythonPeer("origin", s_site->path().string());
    s_proxy = new PythonPeer("proxy");
  }
  static void TearDownTestSuite() {
    delete s_proxy;
    delete s_origin;
    delete s_file;
    delete s_site;
  }
  void SetUp() override {
    ASSERT_NE(s_origin->port(), 0) << "origin server did not start";
    ASSERT_NE(s_proxy->port(), 0) << "proxy did not start";
  }

  static std::string Origin() { return "127.0.0.1:" + Str(s_origin->port()); }

  // Runs curl (silent, bounded) with `args` and returns its exit code.
  static int Curl(std::vector<std::string> args) {
    args.insert(args.begin(), {"curl", "-s", "--max-time", "20"});
    return RunProgram(args);
  }

  static TempDir* s_site;
  static std::string* s_file;
  static PythonPeer* s_origin;
  static PythonPeer* s_proxy;
};

TempDir* TcpRelayTest::s_site = nullptr;
std::string* TcpRelayTest::s_file = nullptr;
PythonPeer* TcpRelayTest::s_origin = nullptr;
PythonPeer* TcpRelayTest::s_proxy = nullptr;

}  // namespace

// Each case runs curl through a fresh relay. The dumps of the client's side record what curl sent
// and what it got back; the expected log lines are cut from them.
TEST_F(TcpRelayTest, CarriesCurlTrafficByteExact) {
  struct Dumps {
    std::string sent, received;  // by curl
  };
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    bool viaProxy;
    std::function<std::vector<std::string>(const std::string& relay, const std::string& out)> args;
    std::string output;
    std::function<Lines(const Dumps&)> requests, responses;
  };
  const std::string file = *s_file;
  const std::string fileUrl = "http://" + Origin() + "/file.bin";
  const std::string sha256 = [&] {
    std::string hex;
    const std::string path = s_site->File("file.bin");
    RunProgram({"sha256sum", path}, &hex);
    return hex.substr(0, 64);
  }();
  auto req = [](const std::string& what, size_t bytes) { return "Req[" + kFirst + "] " + what + " (" + Str(bytes) + " bytes)"; };
  auto res = [](const std::string& what, size_t bytes) { return "Res[" + kFirst + "] " + what + " (" + Str(bytes) + " bytes)"; };

  const std::vector<Case> cases = {
      {"plain HTTP to the origin", false,
       [](const std::string& relay, const std::string& out) {
         return std::vector<std::string>{"-o", out, "http://" + relay + "/file.bin"};
       },
       file,
       [&](const Dumps& d) { return Lines{req("HTTP GET /file.bin", d.sent.size())}; },
       [&](const Dumps& d) { return Lines{res("HTTP 200", d.received.size())}; }},
      {"HTTP proxy request", true,
       [&](const std::string& relay, const std::string& out) {
         return std::vector<std::string>{"-o", out, "-x", "http://" + relay, fileUrl};
       },
       file,
       [&](const Dumps& d) { return Lines{req("HTTP GET " + fileUrl, d.sent.size())}; },
       [&](const Dumps& d) { return Lines{res("HTTP 200", d.received.size())}; }},
      {"POST with 100-continue", false,
       [&](const std::string& relay, const std::string& out) {
         return std::vector<std::string>{"-o", out, "-H", "Expect: 100-continue", "--data-binary",
                                         "@" + s_site->File("file.bin"), "http://" + relay + "/upload"};
       },
       sha256,
       [&](const Dumps& d) { return Lines{req("HTTP POST /upload", d.sent.size())}; },
       [&](const Dumps& d) {
         const size_t interim = HeadLength(d.received);
         return Lines{res("HTTP 100", interim), res("HTTP 200", d.received.size() - interim)};
       }},
      {"HEAD, then GET on the same connection", false,
       [](const std::string& relay, const std::string& out) {
         return std::vector<std::string>{"-I", "http://" + relay + "/file.bin", "--next", "-s", "-o", out,
                                         "http://" + relay + "/file.bin"};
       },
       file,
       [&](const Dumps& d) {
         const size_t head = HeadLength(d.sent);
         return Lines{req("HTTP HEAD /file.bin", head), req("HTTP GET /file.bin", d.sent.size() - head)};
       },
       [&](const Dumps& d) {
         // The answer to the HEAD carries a Content-Length but no body.
         const size_t head = HeadLength(d.received);
         return Lines{res("HTTP 200", head), res("HTTP 200", d.received.size() - head)};
       }},
      {"SOCKS4", true,
       [&](const std::string& relay, const std::string& out) {
         return std::vector<std::string>{"-o", out, "--socks4", relay, fileUrl};
       },
       file, [&](const Dumps&) { return Lines{req("SOCKS CONNECT " + Origin(), 9)}; },
       [&](const Dumps&) { return Lines{res("SOCKS 90", 8)}; }},
      {"SOCKS4a", true,
       [&](const std::string& relay, const std::string& out) {
         return std::vector<std::string>{"-o", out, "--socks4a", relay,
                                         "http://localhost:" + Str(s_origin->port()) + "/file.bin"};
       },
       file,
       [&](const Dumps&) {
         return Lines{req("SOCKS CONNECT 0.0.0.1:" + Str(s_origin->port()), 9 + std::string("localhost").size() + 1)};
       },
       [&](const Dumps&) { return Lines{res("SOCKS 90", 8)}; }},
      // SOCKS5: the greeting and the request (an IPv4 address here) make the request's record,
      // the method choice and the reply the response's; the tunnel after them passes unobserved.
      {"SOCKS5", true,
       [&](const std::string& relay, const std::string& out) {
         return std::vector<std::string>{"-o", out, "--socks5", relay, fileUrl};
       },
       file,
       [&](const Dumps& d) {
         return Lines{req("SOCKS CONNECT " + Origin(), 2 + size_t(uint8_t(d.sent.at(1))) + 10)};
       },
       [&](const Dumps&) { return Lines{res("SOCKS 0", 2 + 10)}; }},
  };

  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    RelayOptions options;
    options.upstream = c.viaProxy ? s_proxy->endpoint() : s_origin->endpoint();
    const std::string prefix = dir.File("case" + Str(++n));
    options.dumpPrefix = prefix;
    const std::string out = dir.File("out" + Str(n));
    {
      RelayHarness relay(options);
      EXPECT_EQ(Curl(c.args("127.0.0.1:" + Str(relay.port()), out)), 0);
      EXPECT_TRUE(relay.WaitEnded(1));
      EXPECT_EQ(relay.Ended(), 1u);  // one connection: the relay kept it open across messages
    }
    const std::string got = ReadFileText(out);
    EXPECT_EQ(got.size(), c.output.size());
    EXPECT_TRUE(got == c.output) << "curl's output differs";
    const Dumps dumps{ReadFileText(prefix + "-" + kFirst + "-recv.dmp"), ReadFileText(prefix + "-" + kFirst + "-send.dmp")};
    // What went back ends with what curl wrote out (for the POST, the origin's digest).
    EXPECT_EQ(dumps.received.substr(dumps.received.size() - std::min(dumps.received.size(), got.size())), got);
    EXPECT_EQ(log.LinesWith("Req["), c.requests(dumps));
    EXPECT_EQ(log.LinesWith("Res["), c.responses(dumps));
    EXPECT_TRUE(log.LinesWith("StE[").empty());
  }
}

// A port-mapped stream opens with the SOCKS4 request for the mapped target; the server's 8-byte
// reply is judged and never reaches the client.
TEST_F(TcpRelayTest, PortMappedStreams) {
  struct Case {
    const char* name;
    bool toProxy;         // the upstream is a SOCKS4 server (else the origin, which speaks no SOCKS)
    bool targetListens;   // the mapped target accepts connections
    bool fileExpected;    // curl gets the file
    std::string steLine;  // the one "StE" line, or none
  };
  const std::vector<Case> cases = {
      {"granted", true, true, true, ""},
      {"rejected", true, false, false, "StE[" + kFirst + "] Error: Port mapping connection rejected"},
      // An HTTP server answers the request with "HTTP/1.x 501 ...": version 'H', result 'T'.
      {"not a SOCKS server", false, true, false,
       "StE[" + kFirst + "] Error: Port mapping returns bad SOCK4 response (version=72,result=84)"},
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    RelayOptions options;
    options.upstream = c.toProxy ? s_proxy->endpoint() : s_origin->endpoint();
    options.portMapping = true;
    options.portMappingTarget = s_origin->endpoint();
    if (!c.targetListens) options.portMappingTarget.port(ClosedLoopbackPort());
    options.userId = "u";
    const std::string out = dir.File("out" + Str(++n));
    {
      RelayHarness relay(options);
      const int exitCode = Curl({"-o", out, "http://127.0.0.1:" + Str(relay.port()) + "/file.bin"});
      if (c.fileExpected) {
        EXPECT_EQ(exitCode, 0);
      }
      EXPECT_TRUE(relay.WaitEnded(1));
    }
    if (c.fileExpected) {
      EXPECT_TRUE(ReadFileText(out) == *s_file) << "curl's output differs";
    } else {
      EXPECT_NE(ReadFileText(out).size(), s_file->size());
    }
    const std::string target = "127.0.0.1:" + Str(options.portMappingTarget.port());
    EXPECT_EQ(log.LinesWith("Req["), std::vector<std::string>{"Req[" + kFirst + "] SOCKS CONNECT " + target + " (10 bytes)"});
    EXPECT_EQ(log.LinesWith("StE["), c.steLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.steLine});
    if (c.toProxy) {
      const auto responses = log.LinesWith("Res[");
      ASSERT_EQ(responses.size(), 1u);
      EXPECT_EQ(responses[0].rfind("Res[" + kFirst + "] SOCKS " + (c.targetListens ? "90" : "91") + " (", 0), 0u)
          << responses[0];
    }
  }
}
