#pragma once
// Who the test server's clients are: the seam between the datagram path and the login side.
//
// The server asks its SessionTable
// - for every datagram of a login type (0xEF and below, session field 0): what to answer;
// - for every stream or service message (0xF0 and above, each item of a combined datagram):
//   which client it belongs to, by its session field (the key the client derived at login) and
//   its source; no client means the message is dropped and counted;
// - for every datagram it sends to a client of type 0xF0 and above: where the client is and which
//   session value to stamp;
// - periodically: which clients have expired (their streams are closed).
// Streams belong to a client, not to a session value: a re-login keeps them.
//
// Every call comes from the server's worker; the tables guard their state for the readers of
// other threads.

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class SessionTable {
 public:
  // One datagram to send: its bytes (the header's marker, checksum and session field are
  // written on the way out) and where it goes.
  struct Reply {
    std::vector<uint8_t> bytes;
    boost::asio::ip::udp::endpoint destination;
  };

  virtual ~SessionTable() = default;

  // A login datagram (type 0xEF and below) from `source`; appends the answers to `replies`.
  virtual void OnLoginMessage(const uint8_t* datagram, uint32_t length,
                              const boost::asio::ip::udp::endpoint& source, std::vector<Reply>* replies) = 0;
  // The client a stream or service message with `sessionField` from `source` belongs to; 0 when
  // none.
  virtual uint32_t Authenticate(uint32_t sessionField, const boost::asio::ip::udp::endpoint& source) = 0;
  // Where `client` gets its datagrams and the session value they carry; false when it is gone.
  virtual bool Address(uint32_t client, boost::asio::ip::udp::endpoint* destination, uint32_t* sessionValue) = 0;
  // Clients that expired since the last call.
  virtual std::vector<uint32_t> Expire() = 0;
};

// The stand-in for the login side in tests: every datagram that carries `key` is authenticated,
// whatever its source, and each source endpoint is a client of its own. Datagrams to clients
// carry `value`. Login datagrams get no answer.
class FixedSessionTable : public SessionTable {
 public:
  FixedSessionTable(uint32_t key, uint32_t value) : m_key(key), m_value(value) {}

  void OnLoginMessage(const uint8_t* datagram, uint32_t length, const boost::asio::ip::udp::endpoint& source,
                      std::vector<Reply>* replies) override {}
  uint32_t Authenticate(uint32_t sessionField, const boost::asio::ip::udp::endpoint& source) override;
  bool Address(uint32_t client, boost::asio::ip::udp::endpoint* destination, uint32_t* sessionValue) override;
  std::vector<uint32_t> Expire() override { return {}; }

 private:
  const uint32_t m_key;
  const uint32_t m_value;
  std::mutex m_mutex;
  std::map<boost::asio::ip::udp::endpoint, uint32_t> m_clients;
  std::vector<boost::asio::ip::udp::endpoint> m_endpoints;  // by client - 1
};
