#include "frontend/curl_http_client.h"

#include "tests/frontend/front_end_fakes.h"
#include "tests/frontend/test_support.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace tessaly {
namespace {

using test::FakeLoop;
using test::ProviderStandIn;

const std::string kGoodBody =
    "<html><body>\r\n<velotra>10.0.0.1</velotra>\r\n<ip>192.168.5.7</ip>\r\n"
    "<velotra_version>0.5.0.26</velotra_version>\r\n<money> 250.40 </money>\r\n<shaper>0</shaper>\r\n"
    "<tariff>Базовый</tariff>\r\n</body></html>\r\n";
const std::string kHeaders =
    "User-Agent: Mozilla/4.0 (compatible; ICS)\r\n"
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n\r\n";

class CurlHttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { standIn = new ProviderStandIn(); }
  static void TearDownTestSuite() {
    delete standIn;
    standIn = nullptr;
  }
  static std::string Url(const std::string& login) {
    return "http://" + standIn->Host() + "/request.php?login=" + login + "&pass=pw1";
  }

  // Lives from the first test of the suite to the last, so Requests() also holds what earlier
  // tests sent; tests look at back(), the newest.
  static ProviderStandIn* standIn;
  // Declared before the client, which is constructed with it: members are built in this order and
  // destroyed in reverse.
  FakeLoop loop;
  CurlHttpClient client{loop, "HttpCli1", 1000};
};
ProviderStandIn* CurlHttpClientTest::standIn = nullptr;

TEST_F(CurlHttpClientTest, SendsExactlyTheRequestDirectOrThroughAProxy) {
  // The environment's proxy is never taken for a direct request...
  setenv("http_proxy", "http://127.0.0.1:9", 1);
  EXPECT_EQ(client.Get(Url("user1"), ""), kGoodBody);
  unsetenv("http_proxy");
  EXPECT_EQ(standIn->Requests().back(), "GET /request.php?login=user1&pass=pw1 HTTP/1.0\r\nHost: " + standIn->Host() +
                                            "\r\n" + kHeaders);

  // ...nor does no_proxy send a proxied one direct. The stand-in answers as the proxy here.
  setenv("no_proxy", "*", 1);
  // Names under .test are reserved and do not resolve publicly, so an answer shows that the proxy
  // was used. The request line then carries the whole URL, and Host names the provider and not the
  // proxy.
  EXPECT_EQ(client.Get("http://provider.test/request.php?login=user1&pass=pw1", standIn->Host()), kGoodBody);
  unsetenv("no_proxy");
  EXPECT_EQ(standIn->Requests().back(),
            "GET http://provider.test/request.php?login=user1&pass=pw1 HTTP/1.0\r\nHost: provider.test\r\n" + kHeaders);
}

// A row with ok false must throw, one with ok true must return. The bodies of 401 and 407 are
// handed back like good ones, while 404 and 500 are errors.
TEST_F(CurlHttpClientTest, OutcomesByAnswer) {
  const struct {
    std::string login;
    bool ok;
    const char* bodyHolds;
  } cases[] = {
      {"lfonly", true, "<velotra>10.0.0.1</velotra>\n"},  // a body that ends with the connection
      {"e401", true, "<velotra>10.0.0.1</velotra>"},
      {"e407", true, "<velotra>10.0.0.1</velotra>"},
      {"redir5", true, "<velotra>10.0.0.1</velotra>"},
      {"redir6", false, nullptr},
      {"e404", false, nullptr},
      {"e500", false, nullptr},
      {"stall", false, nullptr},  // the client's time-out, 1 s here
      {"empty", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.login);
    try {
      const std::string body = client.Get(Url(c.login), "");
      EXPECT_TRUE(c.ok);
      if (c.bodyHolds) {
        EXPECT_NE(body.find(c.bodyHolds), std::string::npos) << body;
      }
    } catch (const HttpError& e) {
      EXPECT_FALSE(c.ok) << e.what();
    }
  }
  // Nothing listens on a port just released.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port is still zero here, so the system picks a free one; getsockname reads it back before
  // close gives it up.
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  EXPECT_THROW(client.Get("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/request.php", ""), HttpError);
}

TEST_F(CurlHttpClientTest, ASecondRequestWhileOneWaitsIsBusyAndLeavesTheFirstAlone) {
  std::string nested;
  // Runs inside the outer Get. The error is caught within the task, because one that escaped would
  // unwind through the loop into the request still waiting.
  loop.tasks.push_back([&] {
    try {
      client.Get(Url("user1"), "");
    } catch (const HttpError& e) {
      nested = e.what();
    }
  });
  EXPECT_EQ(client.Get(Url("slow"), ""), kGoodBody);
  EXPECT_EQ(nested, "HTTP component HttpCli1 is busy");
  // And the client is free again afterwards.
  EXPECT_EQ(client.Get(Url("user1"), ""), kGoodBody);
}

TEST_F(CurlHttpClientTest, HostileAnswersFailWithinBoundsAndTheWindowAnswersMeanwhile) {
  // A generous time-out: the length limit, not the clock, must end the first two.
  CurlHttpClient bounded(loop, "HttpCli1", 20000);
  const struct {
    const char* login;
    std::string error;
  } cases[] = {
      {"endless", "the answer is longer than 1048576 bytes"},
      {"bigtag", "the answer is longer than 1048576 bytes"},  // refused by its announced length
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.login);
    try {
      bounded.Get(Url(c.login), "");
      ADD_FAILURE() << "an answer";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
  // A drip never ends by its length: the time-out ends it, and the loop ran all the while.
  CurlHttpClient patient(loop, "HttpCli1", 1500);
  // The requests above have already pumped this loop, so only the difference counts: more than 10
  // turns in 1500 ms is one at least every 150 ms on average.
  const int before = loop.pumped;
  EXPECT_THROW(patient.Get(Url("drip"), ""), HttpError);
  EXPECT_GT(loop.pumped - before, 10);
}

// The time-out of 30 s lies far beyond the 5 s allowed below, so an early HttpError can only come
// from the loop's termination and not from the clock.
TEST_F(CurlHttpClientTest, TheProgramEndingAbandonsTheWait) {
  CurlHttpClient patient(loop, "HttpCli1", 30000);
  loop.tasks.push_back([&] { loop.Terminate(); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(patient.Get(Url("stall"), ""), HttpError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace tessaly
