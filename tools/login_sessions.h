#pragma once
// The test server's login side: the server half of the login handshake, and the clients it
// authenticates.
//
//   0x01 hello (12 bytes)              -> 0x02 challenge {N1, C}, C remembered for the source
//   0x05 login request (28 + n bytes)  -> 0x04 reply {N2, S} with a new session value S, or
//                                         0xE0 error {N2, code}: 2 when C is no recent challenge
//                                         of the source, 0 for another client version, 8 for an
//                                         unknown user or a wrong proof, 9 for a disabled user
// A client is its UDP source endpoint: it keeps its id (and so its streams) across re-logins, and
// stream messages are accepted with any of its last five keys K = H(S, login, password); the
// server stamps its latest S. A client not heard from for the expiry time is forgotten.
//
// Knobs for tests: ignore the next hellos or login requests, answer the next one with an error
// code or with a stale nonce, send a LoginWait (0xE1) ahead of the next answer, forget every
// key at once.

#include "tools/server_sessions.h"

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

class LoginSessionTable : public SessionTable {
 public:
  struct Options {
    uint32_t expiryMs = 300000;
    // Answer the login reply to the port the request advertises (the source address kept), as a
    // satellite downlink is addressed, instead of the source port.
    bool replyToAdvertisedPort = false;
    bool checkVersion = true;
  };
  // How many challenges and keys of a client stay valid.
  static constexpr size_t kRecentChallenges = 4;
  static constexpr size_t kRecentKeys = 5;

  explicit LoginSessionTable(const Options& options);

  void AddUser(const std::string& login, const std::string& password, bool disabled = false);

  // Knobs; `type` is kTypeLoginHello or kTypeLoginRequest.
  void IgnoreNext(uint8_t type, uint32_t count);
  void FailNext(uint8_t type, uint32_t code);
  void StaleNonceNext(uint8_t type);
  void WaitNext(uint8_t type);
  void ForgetAllKeys();

  struct Counters {
    uint64_t hellos = 0;
    uint64_t loginRequests = 0;
    uint64_t logins = 0;  // replies with a session value
    uint64_t errors = 0;  // 0xE0 sent
    uint64_t ignored = 0;  // malformed, unknown type, or by the knob
  };
  Counters GetCounters() const;
  // The latest session value of the client at `source` (0 when none).
  uint32_t SessionValueOf(const boost::asio::ip::udp::endpoint& source) const;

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
    uint32_t id = 0;
    boost::asio::ip::udp::endpoint source;
    boost::asio::ip::udp::endpoint replyTo;
    std::deque<uint32_t> challenges;
    std::deque<uint32_t> keys;
    uint32_t sessionValue = 0;
    uint32_t lastSeen = 0;
  };
  struct Knobs {
    uint32_t ignore = 0;
    std::optional<uint32_t> failCode;
    bool staleNonce = false;
    bool wait = false;
  };

  // With m_mutex held.
  Client& ClientAt(const boost::asio::ip::udp::endpoint& source);
  Knobs& KnobsOf(uint8_t type) { return type == 0x01 ? m_helloKnobs : m_requestKnobs; }
  // Takes the knobs for one answer; false when the message is to be ignored.
  bool Answer(uint8_t type, uint32_t nonce, const boost::asio::ip::udp::endpoint& to, std::vector<Reply>* replies);
  void Error(uint32_t nonce, uint32_t code, const boost::asio::ip::udp::endpoint& to, std::vector<Reply>* replies);
  static uint32_t NonZeroRandom();

  const Options m_options;
  mutable std::mutex m_mutex;
  std::map<std::string, User> m_users;
  std::map<boost::asio::ip::udp::endpoint, Client> m_clients;
  uint32_t m_nextClientId = 1;
  Knobs m_helloKnobs;
  Knobs m_requestKnobs;
  bool m_bStaleThisAnswer = false;
  Counters m_counters;
};
