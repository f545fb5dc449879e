#pragma once
// The proxy request that opens a stream at the server: which target to connect to, what to answer
// the browser, and which bytes go to the target first.
//
// The first byte decides, as on the client: 0x04 SOCKS4 (SOCKS4a when the address is 0.0.0.x,
// x != 0), 0x05 SOCKS5 (no authentication; IPv4, domain name or IPv6 address; CONNECT only),
// anything else an HTTP proxy request: "CONNECT host:port" opens a tunnel, an absolute-form
// request "METHOD http://host[:port]/path" is forwarded to its origin rewritten to origin form
// (without the Proxy-Connection and Proxy-Authorization headers, with "Connection: close": one
// request per stream), and an origin-form request goes to its Host header's target.
//
// ProxyRequest is fed the stream's first bytes until it decides; it never looks at later bytes
// except to keep them (the request body, or data a client sent ahead) for the target. SOCKS5
// answers its greeting before the request arrives: Feed hands such early answers back.
//
// TargetMap turns the requested host and port into an endpoint: first a table ("origin.test:80"
// or "10.1.2.3:80" -> 127.0.0.1:port) so that tests stay on loopback, then IP literals as they
// are, then, only when enabled, the resolver.

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class ProxyRequest {
 public:
  enum class Kind { Undecided, Socks4, Socks5, HttpConnect, HttpForward };
  enum class State { NeedMore, Connect, Reject };
  // Why a connect failed, for the reply's code.
  enum class Failure { Refused, Unreachable, General };

  // The largest request head accepted (HTTP request line and headers, SOCKS user id and host).
  static constexpr size_t kMaxHeadBytes = 64 * 1024;

  // Takes `n` more bytes of the stream. Appends to `early` what must go back at once (the SOCKS5
  // method choice). Once the state is Connect or Reject, further calls keep the bytes for the
  // target and change nothing.
  State Feed(const uint8_t* data, size_t n, std::string* early);
  // The browser closed its side before the request was complete: Reject, with no reply for a
  // stream that sent nothing at all.
  State End();

  State state() const { return m_state; }
  Kind kind() const { return m_kind; }
  const std::string& host() const { return m_host; }
  uint16_t port() const { return m_port; }
  // After Connect: what the target gets first (the rewritten HTTP head and every byte after the
  // request so far), taken once.
  std::string TakeForTarget();
  // After Reject: the error reply (may be empty), then the stream ends.
  const std::string& RejectReply() const { return m_reply; }
  // The answer once the connect succeeded (`bound`: the local end of the socket to the target)
  // or failed.
  std::string SuccessReply(const boost::asio::ip::tcp::endpoint& bound) const;
  std::string FailureReply(Failure failure) const;

 private:
  State Parse(std::string* early);
  State ParseSocks4();
  State ParseSocks5(std::string* early);
  State ParseHttp();
  State Reject(std::string reply);

  State m_state = State::NeedMore;
  Kind m_kind = Kind::Undecided;
  std::string m_buffer;  // bytes not yet consumed by the request
  bool m_bGreeted = false;  // SOCKS5: the method choice was answered
  std::string m_host;
  uint16_t m_port = 0;
  std::string m_forTarget;
  std::string m_reply;
  uint8_t m_socks4Reply[6] = {0};  // port and address as requested, echoed in the reply
};

class TargetMap {
 public:
  // `from` is "host:port" ("[v6]:port" for an IPv6 literal); host names compare case-blind.
  void Add(const std::string& from, const boost::asio::ip::tcp::endpoint& to);
  // Parses "host:port=address:port"; false when malformed.
  bool AddSpec(const std::string& spec);
  void SetResolve(bool resolve) { m_bResolve = resolve; }

  // Where `host`:`port` is; nothing when unknown.
  std::optional<boost::asio::ip::tcp::endpoint> Find(const std::string& host, uint16_t port) const;

 private:
  static std::string Key(const std::string& host, uint16_t port);

  std::map<std::string, boost::asio::ip::tcp::endpoint> m_map;
  bool m_bResolve = false;
};

// "host:port" or "[v6]:port" split; false when there is no port or it is not 1..65535.
bool SplitHostPort(const std::string& text, std::string* host, uint16_t* port);
