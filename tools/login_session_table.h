#pragma once
// The test server's login side: users with passwords, the handshake of proto_login.h, and the
// keys that authenticate the clients' stream messages.
//
// - A hello (exactly 12 bytes) gets a challenge with a new random C; each source keeps its last
//   few challenges.
// - A login request (exactly 28 + n bytes, ending in 0) must echo a recent challenge of its source
//   (else error 2), name a known user whose proof is H(C, login, password) (else error 8), and
//   the user must not be disabled (else 9); a version other than ours gets error 0. Then a new
//   session value S (random, not 0) goes back, and K = H(S, login, password) is recorded.
// - A client is its source endpoint with its login. A re-login keeps the client (and so its
//   streams): its stream messages are accepted with any of its last five keys, and datagrams to it
//   carry its latest S.
// - A client that sent nothing for clientExpiryMs is forgotten (its streams close).
// Answers go to the datagram's source, or to the port the login request names.
//
// Knobs for tests make the server misbehave on purpose: ignore messages, answer errors, stale
// nonces or wait replies, forget every key. Every call may come from any thread.

#include "tools/server_sessions.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct LoginSessionOptions {
  uint32_t clientExpiryMs = 300000;
  // Answer a login request at the UDP port it names (with the source's address), as a downlink
  // that reaches the client by another road would.
  bool replyToAdvertisedPort = false;
};

class LoginSessionTable : public SessionTable {
 public:
  enum Phase { Hello = 0, LoginRequest = 1 };
  static constexpr uint32_t kNoError = 0xFFFFFFFF;
  static constexpr size_t kChallengesKept = 4;
  static constexpr size_t kKeysKept = 5;

  explicit LoginSessionTable(const LoginSessionOptions& options = LoginSessionOptions());

  void AddUser(const std::string& login, const std::string& password, bool disabled = false);

  // Knobs. Each applies to the messages of `phase` from every source.
  // The next `count` messages get no answer at all.
  void IgnoreNext(Phase phase, uint32_t count);
  // Every message gets the LoginError `code` instead of its answer (kNoError: answer normally).
  void SetError(Phase phase, uint32_t code);
  // Every answer echoes a nonce one above the right one.
  void SetStaleNonce(Phase phase, bool stale);
  // A LoginWait goes ahead of every answer.
  void SetWaitFirst(Phase phase, bool wait);
  // Forgets every key: the clients' stream messages are refused until they log in again.
  void ForgetKeys();

  struct Counters {
    uint64_t hellos = 0;
    uint64_t loginRequests = 0;
    uint64_t logins = 0;  // session values handed out
    uint64_t errors = 0;  // LoginError answers
    uint64_t malformed = 0;
  };
  Counters GetCounters() const;

  void OnLoginMessage(const uint8_t* datagram, uint32_t length, const boost::asio::ip::udp::endpoint& source,
                      std::vector<Reply>* replies) override;
  uint32_t Authenticate(uint32_t sessionField, const boost::asio::ip::udp::endpoint& source) override;
  bool Address(uint32_t client, boost::asio::ip::udp::endpoint* destination, uint32_t* sessionValue) override;
  std::vector<uint32_t> Expire() override;

 private:
  struct User {
    std::string password;
    bool disabled = false;
  };
  struct Client {
    boost::asio::ip::udp::endpoint source;
    boost::asio::ip::udp::endpoint destination;
    std::string login;
    std::deque<uint32_t> keys;  // oldest first
    uint32_t sessionValue = 0;
    uint32_t lastSeen = 0;
  };
  struct Source {
    std::deque<uint32_t> challenges;  // oldest first
    uint32_t lastSeen = 0;
  };
  struct Script {
    uint32_t ignore = 0;
    uint32_t error = kNoError;
    bool staleNonce = false;
    bool waitFirst = false;
  };

  // With m_mutex held: the answer `bytes` (a whole datagram) for the message of `phase`, after
  // the knobs had their say.
  void Answer(Phase phase, uint32_t nonce, std::vector<uint8_t> bytes, const boost::asio::ip::udp::endpoint& to,
              std::vector<Reply>* replies);
  void OnHello(uint32_t nonce, const boost::asio::ip::udp::endpoint& source, std::vector<Reply>* replies);
  void OnLoginRequest(const uint8_t* datagram, uint32_t length, const boost::asio::ip::udp::endpoint& source,
                      std::vector<Reply>* replies);

  const LoginSessionOptions m_options;
  mutable std::mutex m_mutex;
  std::map<std::string, User> m_users;
  std::map<boost::asio::ip::udp::endpoint, Source> m_sources;
  std::map<uint32_t, Client> m_clients;  // by client number
  uint32_t m_nextClient = 1;
  Script m_scripts[2];
  Counters m_counters;
};
