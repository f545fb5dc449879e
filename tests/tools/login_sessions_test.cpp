/*
 * Drives the server's login table directly with hand-built datagrams, without sockets or a running
 * server. A hello yields a challenge, a request hashed with that challenge yields a session value,
 * and the hash of that value with the login and password is the key that Authenticate accepts. The
 * helpers below build the client's two messages and chain these steps, so a test can start from
 * any of them. Challenges and keys are tied to the source endpoint, which is why nearly every
 * helper takes one.
 */
#include "tools/login_sessions.h"

#include "common/data_header.h"
#include "quorvel/proto_login.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::udp;
using Bytes = std::vector<uint8_t>;

// The default client. Tests that need a stranger keep the address and change only the port, which
// shows that the port counts as part of the identity.
const udp::endpoint kSource(make_address("127.0.0.1"), 40000);

// The type sits in byte 1 and the nonce in bytes 8 to 11 in network order; the rest stays zero.
// The answer must carry the same nonce.
Bytes Hello(uint32_t nonce) {
  Bytes d(kLoginHelloLength, 0);
  d[1] = kTypeLoginHello;
  NetOrderT<uint32_t>::At(d.data() + 8) = nonce;
  return d;
}

// Fields start at 8 (nonce), 12 (challenge), 16 (hash), 20 (port), 22 (version), 26 (login length)
// and 27 (login). The buffer is zero-filled, so the byte after the login is already its
// terminator: "user" takes bytes 27 to 30 and the zero follows.
Bytes Request(uint32_t nonce, uint32_t challenge, const std::string& login, const std::string& password,
              uint16_t port = 50000, uint32_t version = kClientVersion) {
  Bytes d(LoginRequestLength(uint32_t(login.size())), 0);
  d[1] = kTypeLoginRequest;
  NetOrderT<uint32_t>::At(d.data() + 8) = nonce;
  NetOrderT<uint32_t>::At(d.data() + 12) = challenge;
  // The password goes in only through this hash. A wrong password therefore gives a well-formed
  // request that fails on its value, not on its shape.
  NetOrderT<uint32_t>::At(d.data() + 16) = MakeLoginHash(challenge, login.c_str(), password.c_str());
  NetOrderT<uint16_t>::At(d.data() + 20) = port;
  NetOrderT<uint32_t>::At(d.data() + 22) = version;
  // A single byte holds the length, so the helper suits logins of up to 255 characters.
  d[26] = uint8_t(login.size());
  std::copy(login.begin(), login.end(), d.begin() + 27);
  return d;
}

uint32_t U32(const Bytes& d, size_t offset) { return NetOrderT<uint32_t>::At(d.data() + offset); }

class LoginSessionsTest : public ::testing::Test {
 protected:
  LoginSessionsTest() : m_table(LoginSessionTable::Options()) {
    m_table.AddUser("user", "735");
    m_table.AddUser("off", "pw", true);
  }

  // Each call starts with an empty list, so its size tells how many answers this one datagram
  // caused; an ignored datagram gives none.
  std::vector<SessionTable::Reply> Post(const Bytes& d, const udp::endpoint& source = kSource) {
    std::vector<SessionTable::Reply> replies;
    m_table.OnLoginMessage(d.data(), uint32_t(d.size()), source, &replies);
    return replies;
  }

  // The challenge of a fresh hello.
  uint32_t Challenge(const udp::endpoint& source = kSource) {
    const auto replies = Post(Hello(0x01020304), source);
    // EXPECT, not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value. The check on the next line then avoids indexing an empty list.
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? 0 : U32(replies[0].bytes, 12);
  }

  // A whole login; returns the session value (0 when refused).
  uint32_t Login(const udp::endpoint& source = kSource) {
    // The request has a nonce of its own, unlike the hello's, so a reply that echoed the wrong
    // message would be noticed.
    const auto replies = Post(Request(0x0BADF00D, Challenge(source), "user", "735"), source);
    if (replies.size() != 1 || replies[0].bytes[1] != kTypeLoginReply) return 0;
    return U32(replies[0].bytes, 12);
  }

  LoginSessionTable m_table;
};

// Follows one login byte by byte: each reply must have its exact length, its type and the nonce of
// the message it answers. The session value found at offset 12 is then turned into a key and tried
// from the right and the wrong source.
TEST_F(LoginSessionsTest, HandshakeGivesASessionWhoseKeyAuthenticatesOnlyThatClient) {
  auto replies = Post(Hello(0x01020304));
  ASSERT_EQ(replies.size(), 1u);
  const Bytes& challenge = replies[0].bytes;
  ASSERT_EQ(challenge.size(), kLoginChallengeLength);
  EXPECT_EQ(challenge[1], kTypeLoginChallenge);
  EXPECT_EQ(U32(challenge, 4), 0u);
  EXPECT_EQ(U32(challenge, 8), 0x01020304u);
  EXPECT_EQ(replies[0].destination, kSource);

  replies = Post(Request(0x0BADF00D, U32(challenge, 12), "user", "735"));
  ASSERT_EQ(replies.size(), 1u);
  const Bytes& reply = replies[0].bytes;
  ASSERT_EQ(reply.size(), kLoginReplyLength);
  EXPECT_EQ(reply[1], kTypeLoginReply);
  EXPECT_EQ(U32(reply, 8), 0x0BADF00Du);
  const uint32_t sessionValue = U32(reply, 12);
  ASSERT_NE(sessionValue, 0u);

  // The reply carries only the session value. Both sides derive the key from it with the
  // credentials, so seeing the value alone is not enough to authenticate.
  const uint32_t key = MakeLoginHash(sessionValue, "user", "735");
  const uint32_t client = m_table.Authenticate(key, kSource);
  EXPECT_NE(client, 0u);
  EXPECT_EQ(m_table.Authenticate(key + 1, kSource), 0u);
  EXPECT_EQ(m_table.Authenticate(sessionValue, kSource), 0u);  // the raw value is no key
  // Same address and correct key, but port 40001 instead of 40000: refused.
  EXPECT_EQ(m_table.Authenticate(key, udp::endpoint(kSource.address(), 40001)), 0u);
  udp::endpoint destination;
  uint32_t stamped = 0;
  ASSERT_TRUE(m_table.Address(client, &destination, &stamped));
  EXPECT_EQ(destination, kSource);
  // The table hands back the raw session value for outgoing datagrams, not the key derived from
  // it.
  EXPECT_EQ(stamped, sessionValue);
  EXPECT_EQ(m_table.GetCounters().logins, 1u);
}

TEST_F(LoginSessionsTest, RefusedRequestsGetTheirErrorCodeWithTheRequestsNonce) {
  struct Case {
    const char* name;
    // A function rather than finished bytes, because the challenge is known only once the loop has
    // asked for it.
    std::function<Bytes(uint32_t challenge)> request;
    uint32_t code;
  };
  // Each row breaks one thing in an otherwise valid request. A wrong password and an unknown user
  // share one code, so the answer does not reveal which logins exist.
  const std::vector<Case> cases = {
      {"unknown challenge", [](uint32_t c) { return Request(7, c + 1, "user", "735"); },
       ServerError::InvalidLoginSequence},
      {"wrong password", [](uint32_t c) { return Request(7, c, "user", "736"); }, ServerError::InvalidLoginOrPassword},
      {"unknown user", [](uint32_t c) { return Request(7, c, "nobody", "735"); }, ServerError::InvalidLoginOrPassword},
      {"disabled user", [](uint32_t c) { return Request(7, c, "off", "pw"); }, ServerError::UserDisabled},
      {"old version", [](uint32_t c) { return Request(7, c, "user", "735", 1, 0x00050019); },
       ServerError::UpdateRequired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a fresh challenge, so an earlier attempt can't be the reason for the
    // refusal.
    const auto replies = Post(c.request(Challenge()));
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_EQ(replies[0].bytes.size(), kLoginErrorLength);
    EXPECT_EQ(replies[0].bytes[1], kTypeLoginError);
    // 7 is the request's nonce; the hello behind the challenge used 0x01020304.
    EXPECT_EQ(U32(replies[0].bytes, 8), 7u);
    EXPECT_EQ(U32(replies[0].bytes, 12), c.code);
  }
  // A challenge serves one login only, and only for the source it was given to.
  const uint32_t challenge = Challenge();
  EXPECT_EQ(Post(Request(1, challenge, "user", "735"))[0].bytes[1], kTypeLoginReply);
  EXPECT_EQ(U32(Post(Request(2, challenge, "user", "735"))[0].bytes, 12), ServerError::InvalidLoginSequence);
  const uint32_t other = Challenge(udp::endpoint(kSource.address(), 40002));
  EXPECT_EQ(U32(Post(Request(3, other, "user", "735"))[0].bytes, 12), ServerError::InvalidLoginSequence);
}

// Covers a wrong length in both directions, a missing terminator, a length byte of 3 for a
// four-letter login, and a message type that only the server sends. None gets even an error reply,
// and each raises the ignored counter by one.
TEST_F(LoginSessionsTest, MalformedLoginMessagesAreIgnored) {
  Bytes shortHello = Hello(1);
  shortHello.pop_back();
  Bytes longHello = Hello(1);
  longHello.push_back(0);
  Bytes noZero = Request(1, Challenge(), "user", "735");
  noZero.back() = 'x';
  Bytes wrongCount = Request(1, Challenge(), "user", "735");
  wrongCount[26] = 3;
  Bytes unknownType = Hello(1);
  unknownType[1] = kTypeLoginChallenge;
  for (const Bytes& d : {shortHello, longHello, noZero, wrongCount, unknownType}) EXPECT_TRUE(Post(d).empty());
  EXPECT_EQ(m_table.GetCounters().ignored, 5u);
}

// Six logins from one source produce six keys, of which five remain valid: the sixth login pushes
// out keys[0], while keys[1] to keys[5] still lead to the same client. Older keys have to work for
// a while because datagrams stamped before a renewal may arrive after it.
TEST_F(LoginSessionsTest, ReloginKeepsTheClientAndItsLastFiveKeys) {
  std::vector<uint32_t> keys;
  uint32_t client = 0;
  for (int i = 0; i < 6; ++i) {
    const uint32_t sessionValue = Login();
    ASSERT_NE(sessionValue, 0u);
    keys.push_back(MakeLoginHash(sessionValue, "user", "735"));
    const uint32_t id = m_table.Authenticate(keys.back(), kSource);
    if (i == 0) client = id;
    EXPECT_EQ(id, client) << "a re-login is the same client";
  }
  EXPECT_EQ(m_table.Authenticate(keys[0], kSource), 0u);
  for (size_t i = 1; i < keys.size(); ++i) EXPECT_EQ(m_table.Authenticate(keys[i], kSource), client);
  udp::endpoint destination;
  uint32_t stamped = 0;
  ASSERT_TRUE(m_table.Address(client, &destination, &stamped));
  // Outgoing datagrams use the newest session, although older keys are still accepted.
  EXPECT_EQ(MakeLoginHash(stamped, "user", "735"), keys.back());
}

// Each knob affects a set number of messages and then wears off, so the steps can share one table.
// Their order matters: the challenge received in the wait step is the one spent on the failing
// request.
TEST_F(LoginSessionsTest, KnobsIgnoreFailStaleWaitAndForget) {
  m_table.IgnoreNext(kTypeLoginHello, 2);
  EXPECT_TRUE(Post(Hello(1)).empty());
  EXPECT_TRUE(Post(Hello(2)).empty());
  EXPECT_EQ(Post(Hello(3)).size(), 1u);

  m_table.StaleNonceNext(kTypeLoginHello);
  auto replies = Post(Hello(4));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_NE(U32(replies[0].bytes, 8), 4u);

  // One hello now causes two replies, the wait first and the real challenge behind it, both within
  // a single call.
  m_table.WaitNext(kTypeLoginHello);
  replies = Post(Hello(5));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].bytes.size(), kLoginWaitLength);
  EXPECT_EQ(replies[0].bytes[1], kTypeLoginWait);
  EXPECT_EQ(U32(replies[0].bytes, 8), 5u);
  EXPECT_EQ(replies[1].bytes[1], kTypeLoginChallenge);

  m_table.FailNext(kTypeLoginRequest, ServerError::ServerBusy);
  replies = Post(Request(6, U32(replies[1].bytes, 12), "user", "735"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].bytes[1], kTypeLoginError);
  EXPECT_EQ(U32(replies[0].bytes, 8), 6u);
  EXPECT_EQ(U32(replies[0].bytes, 12), ServerError::ServerBusy);

  // This login succeeds only because FailNext applied to the single request before it.
  const uint32_t key = MakeLoginHash(Login(), "user", "735");
  ASSERT_NE(m_table.Authenticate(key, kSource), 0u);
  m_table.ForgetAllKeys();
  EXPECT_EQ(m_table.Authenticate(key, kSource), 0u);
}

// Uses its own table because the options are fixed at construction.
TEST(LoginSessionsOptionsTest, RepliesGoToTheAdvertisedPortAndSilentClientsExpire) {
  LoginSessionTable::Options options;
  options.replyToAdvertisedPort = true;
  options.expiryMs = 1000;
  LoginSessionTable table(options);
  table.AddUser("user", "735");
  std::vector<SessionTable::Reply> replies;
  const Bytes hello = Hello(1);
  table.OnLoginMessage(hello.data(), uint32_t(hello.size()), kSource, &replies);
  ASSERT_EQ(replies.size(), 1u);
  // Sent from port 40000 but advertising 50000. The reply goes to 50000, yet the key is later
  // accepted from 40000, so the advertised port changes only the destination. The request must be
  // built before the list is cleared, since it reads the challenge from there.
  const Bytes request = Request(2, U32(replies[0].bytes, 12), "user", "735", 50000);
  replies.clear();
  table.OnLoginMessage(request.data(), uint32_t(request.size()), kSource, &replies);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].destination, udp::endpoint(kSource.address(), 50000));
  const uint32_t client = table.Authenticate(MakeLoginHash(U32(replies[0].bytes, 12), "user", "735"), kSource);
  ASSERT_NE(client, 0u);
  // Right after the login the client is far from its 1000 ms of silence, so nothing may expire
  // yet.
  EXPECT_TRUE(table.Expire().empty());
  std::vector<uint32_t> expired;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 20 ms instead of sleeping for a fixed time. It normally ends after about a second,
  // and the 10 second deadline only keeps a failure from hanging the run.
  while (expired.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    expired = table.Expire();
  }
  EXPECT_EQ(expired, std::vector<uint32_t>{client});
  udp::endpoint destination;
  uint32_t value = 0;
  EXPECT_FALSE(table.Address(client, &destination, &value));
}

}  // namespace
