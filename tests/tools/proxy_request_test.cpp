/*
 * Tests the parser that reads the opening bytes of a proxy connection, whether SOCKS4, SOCKS5,
 * CONNECT or a plain HTTP request, and the map that turns its target into an endpoint. Bytes go in
 * through Feed until the state becomes Connect or Reject, and an answer needed before that is
 * written to the `early` string. After Connect the caller sends a success or failure reply and
 * passes the target the bytes kept for it; after Reject it sends the reject reply. End reports
 * that the input stopped before the request was complete.
 */
#include "tools/proxy_request.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include <string>
#include <vector>

namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;
using State = ProxyRequest::State;
using Kind = ProxyRequest::Kind;

// Builds strings that contain zero bytes, which a plain literal converted to std::string would cut
// at the first zero.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += char(b);
  return s;
}

// Feeds `input` one byte at a time, so that every request is also seen cut at every point.
State FeedBytewise(ProxyRequest& request, const std::string& input, std::string* early) {
  // Starts from the current state, so an empty input returns it unchanged. Feeding goes on after
  // the request is complete, which is how trailing bytes reach the part meant for the target.
  State state = request.state();
  for (char c : input) state = request.Feed(reinterpret_cast<const uint8_t*>(&c), 1, early);
  return state;
}

// One request with everything the parser must derive from it. The host is expected as written,
// capitals included, and without the brackets of an IPv6 literal.
struct ConnectCase {
  const char* name;
  std::string input;
  Kind kind;
  std::string host;
  uint16_t port;
  std::string early;      // answered before the connect (SOCKS5 method choice)
  std::string forTarget;  // what the target gets first
};

TEST(ProxyRequestTest, EveryRequestKindYieldsItsTargetAndTheBytesForIt) {
  const std::vector<ConnectCase> cases = {
      {"socks4", B({4, 1, 0, 80, 127, 0, 0, 1}) + "user" + B({0}) + "GET /", Kind::Socks4, "127.0.0.1", 80, "",
       "GET /"},
      {"socks4a", B({4, 1, 0x1F, 0x90, 0, 0, 0, 9}) + B({0}) + "origin.test" + B({0}), Kind::Socks4, "origin.test",
       8080, "", ""},
      {"socks5 ipv4", B({5, 2, 2, 0, 5, 1, 0, 1, 10, 1, 2, 3, 0, 80}) + "x", Kind::Socks5, "10.1.2.3", 80,
       B({5, 0}), "x"},
      {"socks5 name", B({5, 1, 0, 5, 1, 0, 3, 11}) + "origin.test" + B({0, 80}), Kind::Socks5, "origin.test", 80,
       B({5, 0}), ""},
      {"socks5 ipv6", B({5, 1, 0, 5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x01, 0xBB}), Kind::Socks5,
       "::1", 443, B({5, 0}), ""},
      {"connect", "CONNECT origin.test:443 HTTP/1.1\r\nHost: origin.test:443\r\n\r\n\x16\x03", Kind::HttpConnect,
       "origin.test", 443, "", "\x16\x03"},
      {"absolute form",
       "POST http://Origin.test:8080/a/b?c=1 HTTP/1.1\r\nHost: origin.test:8080\r\nProxy-Connection: keep-alive\r\n"
       "Proxy-Authorization: Basic eA==\r\nConnection: keep-alive\r\nContent-Length: 3\r\n\r\nabc",
       Kind::HttpForward, "Origin.test", 8080, "",
       "POST /a/b?c=1 HTTP/1.1\r\nHost: origin.test:8080\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc"},
      {"absolute form without path or host header", "GET http://origin.test HTTP/1.0\r\n\r\n", Kind::HttpForward,
       "origin.test", 80, "", "GET / HTTP/1.0\r\nHost: origin.test\r\nConnection: close\r\n\r\n"},
      {"origin form", "GET /x HTTP/1.1\r\nhost: [::1]:81\r\n\r\n", Kind::HttpForward, "::1", 81, "",
       "GET /x HTTP/1.1\r\nhost: [::1]:81\r\nConnection: close\r\n\r\n"},
  };
  for (const ConnectCase& c : cases) {
    for (bool bytewise : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (bytewise ? " byte by byte" : " at once"));
      // A new parser for each run, since a request object keeps its state and its leftover bytes.
      ProxyRequest request;
      std::string early;
      const State state = bytewise ? FeedBytewise(request, c.input, &early)
                                   : request.Feed(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size(),
                                                  &early);
      ASSERT_EQ(state, State::Connect);
      EXPECT_EQ(request.kind(), c.kind);
      EXPECT_EQ(request.host(), c.host);
      EXPECT_EQ(request.port(), c.port);
      EXPECT_EQ(early, c.early);
      // Bytes that arrive after the request go to the target behind it.
      request.Feed(reinterpret_cast<const uint8_t*>("+"), 1, &early);
      // The rest of the first input comes before the later byte: the socks4 row gives "GET /+",
      // and a row with nothing left over gives just "+".
      EXPECT_EQ(request.TakeForTarget(), c.forTarget + "+");
    }
  }
}

TEST(ProxyRequestTest, RepliesAreExactPerKind) {
  // Address and port are distinctive so that they can be recognised in the SOCKS5 success reply,
  // the only one here that reports the bound endpoint: 127, 0, 0, 2, 0x12, 0x34.
  const tcp::endpoint bound(make_address("127.0.0.2"), 0x1234);
  struct ReplyCase {
    std::string input;
    std::string success;
    std::string refused;
    std::string unreachable;
  };
  // SOCKS5 tells the two failures apart, 5 for refused and 4 for unreachable, with a zero address
  // and port. SOCKS4 has one failure code, 0x5B, and HTTP answers 502 for both.
  const std::vector<ReplyCase> cases = {
      // SOCKS4 echoes the requested port and address: exactly 8 bytes either way.
      {B({4, 1, 0, 80, 127, 0, 0, 1, 0}), B({0, 0x5A, 0, 80, 127, 0, 0, 1}), B({0, 0x5B, 0, 80, 127, 0, 0, 1}),
       B({0, 0x5B, 0, 80, 127, 0, 0, 1})},
      {B({5, 1, 0, 5, 1, 0, 1, 1, 2, 3, 4, 0, 80}), B({5, 0, 0, 1, 127, 0, 0, 2, 0x12, 0x34}),
       B({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}), B({5, 4, 0, 1, 0, 0, 0, 0, 0, 0})},
      {"CONNECT a:1 HTTP/1.1\r\n\r\n", "HTTP/1.1 200 Connection established\r\n\r\n",
       "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"},
      // A forwarded request's answer is the origin's own response.
      {"GET http://a/ HTTP/1.1\r\n\r\n", "", "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const ReplyCase& c : cases) {
    ProxyRequest request;
    std::string early;
    ASSERT_EQ(request.Feed(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size(), &early),
              State::Connect);
    // All three replies are asked of the same request, so producing one must not change the next.
    EXPECT_EQ(request.SuccessReply(bound), c.success);
    EXPECT_EQ(request.FailureReply(ProxyRequest::Failure::Refused), c.refused);
    EXPECT_EQ(request.FailureReply(ProxyRequest::Failure::Unreachable), c.unreachable);
  }
}

// Input is fed to its end even when the parser rejects midway, so this also checks that a rejected
// request stays rejected whatever follows.
TEST(ProxyRequestTest, MalformedOrUnsupportedRequestsAreRejectedWithTheirKindsError) {
  const std::string badRequest = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  struct RejectCase {
    const char* name;
    std::string input;
    std::string reply;
  };
  // The reply depends on how far the request got. A SOCKS5 client offering only method 2 gets 5,
  // 0xFF. Once a method is agreed, errors use the ten-byte reply: 7 for a command other than
  // connect, 8 for address type 9, and 1 for a wrong version. SOCKS4 echoes the port and address
  // it was sent, even port 0.
  const std::vector<RejectCase> cases = {
      {"socks4 bind", B({4, 2, 0, 80, 1, 2, 3, 4, 0}), B({0, 0x5B, 0, 80, 1, 2, 3, 4})},
      {"socks4 port 0", B({4, 1, 0, 0, 1, 2, 3, 4, 0}), B({0, 0x5B, 0, 0, 1, 2, 3, 4})},
      {"socks5 without no-auth", B({5, 1, 2}), B({5, 0xFF})},
      {"socks5 bind", B({5, 1, 0, 5, 2, 0, 1, 1, 2, 3, 4, 0, 80}), B({5, 7, 0, 1, 0, 0, 0, 0, 0, 0})},
      {"socks5 udp associate", B({5, 1, 0, 5, 3, 0, 1, 1, 2, 3, 4, 0, 80}), B({5, 7, 0, 1, 0, 0, 0, 0, 0, 0})},
      {"socks5 address type", B({5, 1, 0, 5, 1, 0, 9, 1, 2}), B({5, 8, 0, 1, 0, 0, 0, 0, 0, 0})},
      {"socks5 version", B({5, 1, 0, 4, 1, 0, 1, 1, 2, 3, 4, 0, 80}), B({5, 1, 0, 1, 0, 0, 0, 0, 0, 0})},
      {"garbage line", "garbage\r\n", badRequest},
      {"no version", "GET http://a/\r\n", badRequest},
      {"origin form without host", "GET / HTTP/1.1\r\nAccept: */*\r\n\r\n", badRequest},
      {"https without connect", "GET https://a/ HTTP/1.1\r\n\r\n", badRequest},
      {"connect without port", "CONNECT a HTTP/1.1\r\n\r\n", badRequest},
      {"port out of range", "GET http://a:70000/ HTTP/1.1\r\n\r\n", badRequest},
  };
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProxyRequest request;
    std::string early;
    EXPECT_EQ(FeedBytewise(request, c.input, &early), State::Reject);
    EXPECT_EQ(request.RejectReply(), c.reply);
  }
}

TEST(ProxyRequestTest, AStreamThatEndsEarlyIsRejectedAndAnEmptyOneSilently) {
  struct EndCase {
    std::string input;
    std::string reply;
  };
  // The cut decides the answer. No input means no reply. SOCKS4 cut after the port gets zeros, not
  // the port 80 it had sent. SOCKS5 cut within the method list gets 5, 0xFF, but after the choice
  // it gets the ten-byte reply with code 1.
  const std::vector<EndCase> cases = {
      {"", ""},
      {B({4, 1, 0, 80}), B({0, 0x5B, 0, 0, 0, 0, 0, 0})},
      {B({5, 1}), B({5, 0xFF})},
      {B({5, 1, 0, 5}), B({5, 1, 0, 1, 0, 0, 0, 0, 0, 0})},
      {"GET http://a/ HTTP/1.1\r\nHost: a", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
  };
  for (const EndCase& c : cases) {
    ProxyRequest request;
    std::string early;
    // The returned state is left unchecked because these inputs are incomplete on purpose; End
    // gives the verdict.
    FeedBytewise(request, c.input, &early);
    EXPECT_EQ(request.End(), State::Reject);
    EXPECT_EQ(request.RejectReply(), c.reply);
  }
  // A head that never ends is cut off at the bound.
  ProxyRequest request;
  // The filler alone is as long as the bound, so with the request line before it the head exceeds
  // it without reaching a blank line.
  const std::string endless = "GET http://a/ HTTP/1.1\r\nX: " + std::string(ProxyRequest::kMaxHeadBytes, 'x');
  EXPECT_EQ(request.Feed(reinterpret_cast<const uint8_t*>(endless.data()), endless.size(), nullptr), State::Reject);
}

// Shows the order of lookup: an entry for host and port wins, then a numeric address stands for
// itself, and a name goes to the resolver only after SetResolve(true).
TEST(TargetMapTest, MapFirstThenAddressLiteralsThenOnlyWhenAskedTheResolver) {
  TargetMap map;
  // Stored with capitals and found below in lower case, so names are matched without regard to
  // case.
  ASSERT_TRUE(map.AddSpec("Origin.Test:80=127.0.0.1:8080"));
  // The brackets separate the IPv6 address from its port in the spec; Find takes the bare address.
  ASSERT_TRUE(map.AddSpec("[::1]:80=127.0.0.1:8081"));
  ASSERT_TRUE(map.AddSpec("10.0.0.1:80=127.0.0.1:8082"));
  // A spec needs a port on both sides and a numeric address as its target, so these three lines
  // are refused.
  EXPECT_FALSE(map.AddSpec("origin.test:80"));
  EXPECT_FALSE(map.AddSpec("origin.test=127.0.0.1:1"));
  EXPECT_FALSE(map.AddSpec("a:1=name.test:2"));

  EXPECT_EQ(map.Find("origin.test", 80), tcp::endpoint(make_address("127.0.0.1"), 8080));
  EXPECT_EQ(map.Find("::1", 80), tcp::endpoint(make_address("127.0.0.1"), 8081));
  EXPECT_EQ(map.Find("10.0.0.1", 80), tcp::endpoint(make_address("127.0.0.1"), 8082));
  EXPECT_EQ(map.Find("10.0.0.1", 81), tcp::endpoint(make_address("10.0.0.1"), 81));
  EXPECT_EQ(map.Find("origin.test", 81), std::nullopt);
  EXPECT_EQ(map.Find("localhost", 80), std::nullopt);
  map.SetResolve(true);
  const auto resolved = map.Find("localhost", 80);
  ASSERT_TRUE(resolved.has_value());
  EXPECT_TRUE(resolved->address().is_loopback());
}

}  // namespace
