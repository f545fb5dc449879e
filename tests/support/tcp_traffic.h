#pragma once
// TCP traffic through a transport under test, checked byte for byte, with a stall detector.
//
// TcpTraffic runs an origin server and any number of client transfers on one I/O thread of its
// own. A transfer connects to an entry endpoint (the transport's listener, or the origin itself
// for a direct copy); the transport carries it to the origin. Two kinds of origin:
//   Echo: the origin sends back every byte it reads, XOR 0xA5, and half-closes when the client
//         did. The client sends `bytes` of its pattern, half-closes, and checks that exactly the
//         transformed pattern comes back and only then the end of the stream. Any size, 0
//         included; both directions carry the same bytes at once.
//   Http: the client sends "GET /<bytes>/<content>/<seed> HTTP/1.1"; the origin answers 200 with
//         a Content-Length and the pattern as body. The client closes once it has the body, the
//         origin when it sees that close: no half-close, so it also suits transports that lose a
//         stream on one (kcptun).
// Content comes from ContentPattern: the same content kind, seed and offset always give the same
// byte, so nothing has to be stored to check a transfer of any length.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class Content { Html, Random };
const char* ContentName(Content content);

// Deterministic bytes. Random: a keyed generator, incompressible. Html: a window over a page of
// generated HTML-like text (tags, attributes, words, numbers), compressible the way web pages are.
class ContentPattern {
 public:
  ContentPattern(Content content, uint64_t seed);
  void Fill(uint64_t offset, uint8_t* out, size_t n) const;
  std::string Bytes(uint64_t offset, size_t n) const;

 private:
  Content m_content;
  uint64_t m_seed;
};

struct Transfer {
  uint64_t bytes = 0;
  Content content = Content::Random;
  uint64_t seed = 1;
};

struct TransferResult {
  bool done = false;    // everything arrived, checked, and (echo) the end right after it
  std::string error;    // the first fault; empty while none
  uint64_t sent = 0;    // bytes the client wrote
  uint64_t received = 0;  // checked bytes the client read (body bytes for Http)
};

struct TrafficReport {
  bool ok = false;  // every transfer done, none failed
  std::string message;  // why not, in one line
  double seconds = 0;
  uint64_t received = 0;  // checked bytes all clients read
  std::vector<TransferResult> results;
};

class TcpTraffic {
 public:
  enum OriginMode { Echo, Http };
  static constexpr uint8_t kEchoMask = 0xA5;

  explicit TcpTraffic(OriginMode mode);
  // Closes everything and joins the thread.
  ~TcpTraffic();
  TcpTraffic(const TcpTraffic&) = delete;
  TcpTraffic& operator=(const TcpTraffic&) = delete;

  boost::asio::ip::tcp::endpoint OriginEndpoint() const { return m_originEndpoint; }

  // Runs every transfer at once through `entry` until all are done, one fails, no byte has moved
  // for `stallMs`, `limitMs` have passed, or `health` (called every few milliseconds, may be
  // empty) returns a reason. On a failure `snapshot` (may be empty) is asked, before anything is
  // closed, for the transport's state, which ends the report's message. The clients' sockets are
  // closed before it returns.
  TrafficReport Run(const boost::asio::ip::tcp::endpoint& entry, const std::vector<Transfer>& transfers, int stallMs,
                    int limitMs, const std::function<std::string()>& health = {},
                    const std::function<std::string()>& snapshot = {});

  // For throughput: starts every transfer, lets them run for `durationMs` (or until all are
  // done), and reports the checked bytes read in that time; then closes the clients. `ok` is
  // false only when a transfer failed. A `firstBytesBoundMs` longer than the duration stretches
  // the run until the first checked bytes came back, at most that long: on a loaded machine the
  // duration alone may end before anything is in flight.
  TrafficReport RunFor(const boost::asio::ip::tcp::endpoint& entry, const std::vector<Transfer>& transfers,
                       int durationMs, int firstBytesBoundMs = 0);

  // Origin connections accepted so far.

  class ClientConnection;
  class OriginConnection;

 private:
  void Accept();
  // Starts `transfers` on the I/O thread and returns the connections.
  std::vector<std::shared_ptr<ClientConnection>> StartClients(const boost::asio::ip::tcp::endpoint& entry,
                                                              const std::vector<Transfer>& transfers);
  void CloseClients(const std::vector<std::shared_ptr<ClientConnection>>& clients);
  TrafficReport Collect(const std::vector<std::shared_ptr<ClientConnection>>& clients, double seconds);

  const OriginMode m_mode;
  boost::asio::io_context m_context;
  boost::asio::ip::tcp::acceptor m_acceptor;
  boost::asio::ip::tcp::endpoint m_originEndpoint;
  std::atomic<uint64_t> m_progress{0};
  std::mutex m_mutex;
  std::vector<std::weak_ptr<OriginConnection>> m_origins;
  std::thread m_thread;
};
