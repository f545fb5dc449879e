/*
 * Recognises a SOCKS4, SOCKS4a, SOCKS5 or HTTP proxy request in bytes that arrive in pieces,
 * builds the replies to it, and maps the requested host and port to an endpoint. Feed collects
 * bytes and parses again from the start of the buffer until the state leaves NeedMore for Connect
 * or Reject, where it stays. On Connect the host, the port and the bytes meant for the target are
 * set, and the caller looks up the target, picks a success or failure reply and takes those bytes.
 * End settles a request that the stream's end cut short.
 */
#include "tools/proxy_request.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/address_v4.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

using boost::asio::ip::tcp;

constexpr uint8_t kSocks4Granted = 0x5A;
constexpr uint8_t kSocks4Rejected = 0x5B;
// SOCKS5 reply codes.
constexpr uint8_t kSocks5General = 0x01;
constexpr uint8_t kSocks5Unreachable = 0x04;
constexpr uint8_t kSocks5Refused = 0x05;
constexpr uint8_t kSocks5CommandNotSupported = 0x07;
constexpr uint8_t kSocks5AddressNotSupported = 0x08;

const char kHttpBadRequest[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const char kHttpBadGateway[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
const char kHttpEstablished[] = "HTTP/1.1 200 Connection established\r\n\r\n";

std::string Lower(std::string_view text) {
  std::string out(text);
  // The parameter is unsigned because std::tolower is undefined for negative values, which a plain
  // char above 0x7F can be.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// The prefix must be given in lower case, as only the text is lowered.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == prefix;
}

// The result is a view into the caller's storage and lives no longer than that.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Ten bytes: version, code, a reserved zero, address type 1, then four address and two port bytes,
// all zero. The explicit lengths are needed because the literals contain NUL bytes.
std::string Socks5Reply(uint8_t code) { return std::string("\x05", 1) + char(code) + std::string("\x00\x01\0\0\0\0\0\0", 8); }

}  // namespace

// Splits at the last colon, so the colons of a bracketed IPv6 host stay in the host, and strips
// the brackets. The outputs are written only on success, which lets ParseHttp try this first and
// fall back to a default port.
bool SplitHostPort(const std::string& text, std::string* host, uint16_t* port) {
  const size_t colon = text.rfind(':');
  // Takes one to five digits after the colon: \"a:65535\" has its colon at 1 and size 7, and 1 + 6
  // is not below 7. Five digits cannot overflow the sum, so the range check can wait until after
  // the loop.
  if (colon == std::string::npos || colon + 1 >= text.size() || colon + 6 < text.size()) return false;
  unsigned value = 0;
  for (size_t i = colon + 1; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = value * 10 + unsigned(text[i] - '0');
  }
  if (value == 0 || value > 65535) return false;
  std::string name = text.substr(0, colon);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  if (name.empty()) return false;
  *host = name;
  *port = uint16_t(value);
  return true;
}

// ---------------------------------------------------------------------------------------------
// ProxyRequest

ProxyRequest::State ProxyRequest::Feed(const uint8_t* data, size_t n, std::string* early) {
  // Once the request is complete, later bytes are payload and line up behind what already waits
  // for the target.
  if (m_state == State::Connect) {
    m_forTarget.append(reinterpret_cast<const char*>(data), n);
    return m_state;
  }
  if (m_state == State::Reject) return m_state;
  m_buffer.append(reinterpret_cast<const char*>(data), n);
  return Parse(early);
}

ProxyRequest::State ProxyRequest::End() {
  if (m_state != State::NeedMore) return m_state;
  // Nothing was ever asked, so there is nothing to answer, and the reply stays empty.
  if (m_buffer.empty() && !m_bGreeted) return Reject(std::string());
  switch (m_kind) {
    case Kind::Socks4:
      // The request's port and address may not have arrived, so the reply carries zeros in their
      // place.
      return Reject(std::string("\x00\x5B\0\0\0\0\0\0", 8));
    case Kind::Socks5:
      // Before the greeting is answered the client expects a method choice, and 0xFF tells it that
      // none is acceptable; afterwards it expects a full reply.
      return Reject(m_bGreeted ? Socks5Reply(kSocks5General) : std::string("\x05\xFF", 2));
    default:
      return Reject(kHttpBadRequest);
  }
}

// The swap leaves the member empty, so a second call returns nothing and no byte is sent twice.
std::string ProxyRequest::TakeForTarget() {
  std::string taken;
  taken.swap(m_forTarget);
  return taken;
}

ProxyRequest::State ProxyRequest::Reject(std::string reply) {
  m_state = State::Reject;
  m_reply = std::move(reply);
  m_buffer.clear();
  return m_state;
}

ProxyRequest::State ProxyRequest::Parse(std::string* early) {
  if (m_buffer.empty()) return m_state;
  // The first byte decides, and the choice holds for later calls. Anything but 4 or 5 is taken as
  // HTTP and stays HttpForward until ParseHttp finds a CONNECT.
  if (m_kind == Kind::Undecided) {
    const uint8_t first = uint8_t(m_buffer[0]);
    m_kind = first == 0x04 ? Kind::Socks4 : first == 0x05 ? Kind::Socks5 : Kind::HttpForward;
  }
  switch (m_kind) {
    case Kind::Socks4:
      return ParseSocks4();
    case Kind::Socks5:
      return ParseSocks5(early);
    default:
      return ParseHttp();
  }
}

ProxyRequest::State ProxyRequest::ParseSocks4() {
  // VN CD DSTPORT(2) DSTIP(4) USERID NUL [HOST NUL]
  if (m_buffer.size() < 9) return m_state;
  // Kept for the replies, which echo the request's port and address after the buffer has been
  // cleared.
  std::memcpy(m_socks4Reply, m_buffer.data() + 2, 6);
  const size_t userEnd = m_buffer.find('\0', 8);
  if (userEnd == std::string::npos) {
    // The limit applies while the terminator is missing, so a client that never sends it cannot
    // make the buffer grow without end.
    return m_buffer.size() > kMaxHeadBytes ? Reject(std::string("\x00\x5B", 2) + std::string(m_buffer, 2, 6)) : m_state;
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(m_buffer.data());
  // The port comes high byte first: 0x01 0xBB gives 1 * 256 + 187 = 443.
  const uint16_t port = uint16_t(p[2] << 8 | p[3]);
  // An address of three zero bytes and a nonzero one is the SOCKS4a sign that a host name follows
  // the user id.
  const bool socks4a = p[4] == 0 && p[5] == 0 && p[6] == 0 && p[7] != 0;
  size_t end = userEnd;
  std::string host;
  if (socks4a) {
    end = m_buffer.find('\0', userEnd + 1);
    if (end == std::string::npos) {
      return m_buffer.size() > kMaxHeadBytes ? Reject(std::string("\x00\x5B", 2) + std::string(m_buffer, 2, 6))
                                             : m_state;
    }
    host = m_buffer.substr(userEnd + 1, end - userEnd - 1);
  } else {
    host = boost::asio::ip::address_v4({p[4], p[5], p[6], p[7]}).to_string();
  }
  // Command 1 is CONNECT, the one command served; a zero port or an empty name gives nothing to
  // connect to.
  if (p[1] != 1 || port == 0 || host.empty()) return Reject(std::string("\x00\x5B", 2) + std::string(m_buffer, 2, 6));
  m_host = host;
  m_port = port;
  // A client may send payload right behind its request; it belongs to the target.
  m_forTarget = m_buffer.substr(end + 1);
  m_buffer.clear();
  m_state = State::Connect;
  return m_state;
}

// Works in two steps, the greeting and then the request. The greeting is removed once it is
// answered and m_bGreeted set, so a later call starts at the request and does not answer twice.
ProxyRequest::State ProxyRequest::ParseSocks5(std::string* early) {
  if (!m_bGreeted) {
    // VER NMETHODS METHODS
    if (m_buffer.size() < 2) return m_state;
    const size_t methods = uint8_t(m_buffer[1]);
    if (m_buffer.size() < 2 + methods) return m_state;
    // Method 0 means no authentication. The search may run past the method list, so the position
    // is compared with the list's end; a miss gives npos, the largest value, and fails the same
    // test. For 05 02 00 02 it finds 2, below 4.
    const bool noAuth = m_buffer.find('\0', 2) < 2 + methods;
    if (!noAuth) return Reject(std::string("\x05\xFF", 2));
    m_buffer.erase(0, 2 + methods);
    m_bGreeted = true;
    // Handed out at once, as the client may hold its request back until it sees this; parsing goes
    // on because the request may already be in the buffer.
    if (early) early->append("\x05\x00", 2);
  }
  // VER CMD RSV ATYP ADDR PORT
  if (m_buffer.size() < 5) return m_state;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(m_buffer.data());
  if (p[0] != 5) return Reject(Socks5Reply(kSocks5General));
  size_t addressEnd;
  switch (p[3]) {
    case 1:
      addressEnd = 4 + 4;
      break;
    case 3:
      // The length byte comes before the name: 11 characters end at 5 + 11 = 16, and with the port
      // the request takes 18 bytes.
      addressEnd = 5 + p[4];
      break;
    case 4:
      addressEnd = 4 + 16;
      break;
    default:
      return Reject(Socks5Reply(kSocks5AddressNotSupported));
  }
  if (m_buffer.size() < addressEnd + 2) return m_state;
  // Checked only with the whole request at hand, so a command other than CONNECT is refused after
  // its address and port have arrived.
  if (p[1] != 1) return Reject(Socks5Reply(kSocks5CommandNotSupported));
  if (p[3] == 1) {
    m_host = boost::asio::ip::address_v4({p[4], p[5], p[6], p[7]}).to_string();
  } else if (p[3] == 3) {
    m_host = m_buffer.substr(5, p[4]);
  } else {
    boost::asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), p + 4, 16);
    m_host = boost::asio::ip::address_v6(bytes).to_string();
  }
  m_port = uint16_t(p[addressEnd] << 8 | p[addressEnd + 1]);
  if (m_host.empty() || m_port == 0) return Reject(Socks5Reply(kSocks5General));
  m_forTarget = m_buffer.substr(addressEnd + 2);
  m_buffer.clear();
  m_state = State::Connect;
  return m_state;
}

ProxyRequest::State ProxyRequest::ParseHttp() {
  // The request line can be judged as soon as it is complete.
  const size_t lineEnd = m_buffer.find("\r\n");
  if (lineEnd == std::string::npos) return m_buffer.size() > kMaxHeadBytes ? Reject(kHttpBadRequest) : m_state;
  const std::string_view line(m_buffer.data(), lineEnd);
  const size_t sp1 = line.find(' ');
  // If the first space is missing, its npos is passed on, so the test below needs to look at sp2
  // alone.
  const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // Exactly two spaces are accepted, with a method before the first and an HTTP version after the
  // second.
  if (sp1 == 0 || sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos ||
      !StartsWithNoCase(line.substr(sp2 + 1), "http/"))
    return Reject(kHttpBadRequest);
  const std::string method(line.substr(0, sp1));
  const std::string target(line.substr(sp1 + 1, sp2 - sp1 - 1));
  const std::string version(line.substr(sp2 + 1));
  for (char c : method)
    if (!std::isalpha(static_cast<unsigned char>(c))) return Reject(kHttpBadRequest);

  const size_t headEnd = m_buffer.find("\r\n\r\n");
  if (headEnd == std::string::npos) return m_buffer.size() > kMaxHeadBytes ? Reject(kHttpBadRequest) : m_state;
  // What follows the head, such as the start of a request body, is passed to the target unchanged.
  const std::string rest = m_buffer.substr(headEnd + 4);

  // Header lines between the request line and the empty line.
  std::vector<std::string_view> headers;
  // The bound takes in the last header's line break. Without headers lineEnd equals headEnd, and
  // the loop does not run. The views point into m_buffer, which must stay unchanged until the new
  // head is built.
  for (size_t pos = lineEnd + 2; pos < headEnd + 2;) {
    const size_t end = m_buffer.find("\r\n", pos);
    headers.emplace_back(m_buffer.data() + pos, end - pos);
    pos = end + 2;
  }
  // Returns the first match; the name must be passed in lower case.
  auto headerValue = [&](std::string_view name) -> std::optional<std::string> {
    for (std::string_view h : headers) {
      const size_t colon = h.find(':');
      if (colon != std::string_view::npos && Lower(Trim(h.substr(0, colon))) == name)
        return std::string(Trim(h.substr(colon + 1)));
    }
    return std::nullopt;
  };

  std::string authority;
  std::string path;
  // A tunnel: the head is for the proxy alone and is dropped, and the target gets just the bytes
  // behind it. The port is required here, with no default.
  if (method == "CONNECT") {
    if (!SplitHostPort(target, &m_host, &m_port)) return Reject(kHttpBadRequest);
    m_kind = Kind::HttpConnect;
    m_forTarget = rest;
    m_buffer.clear();
    m_state = State::Connect;
    return m_state;
  }
  if (StartsWithNoCase(target, "http://")) {
    const size_t start = 7;
    const size_t slash = target.find_first_of("/?", start);
    authority = target.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    path = slash == std::string::npos ? "/" : target.substr(slash);
    if (path[0] == '?') path = "/" + path;
  } else if (!target.empty() && target[0] == '/') {
    // A target that is only a path names no host, so the Host header has to supply it.
    const std::optional<std::string> host = headerValue("host");
    if (!host || host->empty()) return Reject(kHttpBadRequest);
    authority = *host;
    path = target;
  } else {
    return Reject(kHttpBadRequest);
  }
  // The port defaults to 80; "host:" and "[v6]" without one are allowed.
  if (!SplitHostPort(authority, &m_host, &m_port)) {
    std::string host = authority;
    if (!host.empty() && host.back() == ':') host.pop_back();
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // A colon left in a host without brackets is refused; this also keeps \"host:99999\", whose
    // port is out of range, from falling back to port 80.
    if (host.empty() || host.find_first_of(" /@") != std::string::npos ||
        (host.find(':') != std::string::npos && authority.front() != '['))
      return Reject(kHttpBadRequest);
    m_host = host;
    m_port = 80;
  }

  // The target is an origin server and not a proxy, so the request line is written again with the
  // path alone.
  std::string head = method + " " + path + " " + version + "\r\n";
  bool hasHost = false;
  for (std::string_view h : headers) {
    const size_t colon = h.find(':');
    const std::string name = colon == std::string_view::npos ? std::string() : Lower(Trim(h.substr(0, colon)));
    // These headers concern the connection between client and proxy; the front sends its own
    // Connection header instead.
    if (name == "proxy-connection" || name == "proxy-authorization" || name == "connection" || name == "keep-alive")
      continue;
    if (name == "host") hasHost = true;
    head.append(h.data(), h.size());
    head += "\r\n";
  }
  if (!hasHost) head += "Host: " + authority + "\r\n";
  // Only this first request is rewritten, and later bytes are relayed raw, so the origin is asked
  // to close after one response.
  head += "Connection: close\r\n\r\n";
  m_kind = Kind::HttpForward;
  m_forTarget = head + rest;
  m_buffer.clear();
  m_state = State::Connect;
  return m_state;
}

// Must be called in the Connect state, when the kind is settled. An empty result means that the
// client gets no answer from the proxy itself.
std::string ProxyRequest::SuccessReply(const tcp::endpoint& bound) const {
  switch (m_kind) {
    case Kind::Socks4:
      return std::string("\x00\x5A", 2) + std::string(reinterpret_cast<const char*>(m_socks4Reply), 6);
    case Kind::Socks5: {
      std::string reply("\x05\x00\x00", 3);
      if (bound.address().is_v6()) {
        const auto bytes = bound.address().to_v6().to_bytes();
        reply += '\x04';
        reply.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      } else {
        const auto bytes = bound.address().is_v4() ? bound.address().to_v4().to_bytes()
                                                   : boost::asio::ip::address_v4::bytes_type{};
        reply += '\x01';
        reply.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      }
      // The port goes out high byte first: 8080 is 0x1F90 and leaves as 0x1F, 0x90.
      reply += char(bound.port() >> 8);
      reply += char(bound.port() & 0xFF);
      return reply;
    }
    case Kind::HttpConnect:
      return kHttpEstablished;
    default:
      return std::string();  // the origin's response is the answer
  }
}

// Only SOCKS5 has separate codes for the failures; SOCKS4 has one rejection, and both HTTP kinds
// get the 502.
std::string ProxyRequest::FailureReply(Failure failure) const {
  switch (m_kind) {
    case Kind::Socks4:
      return std::string("\x00\x5B", 2) + std::string(reinterpret_cast<const char*>(m_socks4Reply), 6);
    case Kind::Socks5:
      return Socks5Reply(failure == Failure::Refused       ? kSocks5Refused
                         : failure == Failure::Unreachable ? kSocks5Unreachable
                                                           : kSocks5General);
    default:
      return kHttpBadGateway;
  }
}

// ---------------------------------------------------------------------------------------------
// TargetMap

std::string TargetMap::Key(const std::string& host, uint16_t port) {
  // Stored names and looked-up names pass through here alike, which makes the match independent of
  // case. An IPv6 host gets back the brackets that SplitHostPort removed.
  const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return Lower(name) + ":" + std::to_string(port);
}

// A name without a valid port is passed over silently, and a second entry for the same key
// replaces the first.
void TargetMap::Add(const std::string& from, const tcp::endpoint& to) {
  std::string host;
  uint16_t port = 0;
  if (SplitHostPort(from, &host, &port)) m_map[Key(host, port)] = to;
}

// Takes HOST:PORT=ADDRESS:PORT, split at the first equals sign. The right side must be a numeric
// address, as no name is resolved here; on false the map is unchanged.
bool TargetMap::AddSpec(const std::string& spec) {
  const size_t eq = spec.find('=');
  if (eq == std::string::npos) return false;
  std::string fromHost, toHost;
  uint16_t fromPort = 0, toPort = 0;
  if (!SplitHostPort(spec.substr(0, eq), &fromHost, &fromPort) || !SplitHostPort(spec.substr(eq + 1), &toHost, &toPort))
    return false;
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(toHost, ec);
  if (ec) return false;
  m_map[Key(fromHost, fromPort)] = tcp::endpoint(address, toPort);
  return true;
}

// The map comes first, so an entry can redirect a numeric address too. An unmapped numeric address
// is used as it is, and a name is looked up only when m_bResolve is set.
std::optional<tcp::endpoint> TargetMap::Find(const std::string& host, uint16_t port) const {
  const auto it = m_map.find(Key(host, port));
  if (it != m_map.end()) return it->second;
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(host, ec);
  if (!ec) return tcp::endpoint(address, port);
  if (!m_bResolve) return std::nullopt;
  // The synchronous resolve needs a context but no running loop, so a local one will do; the
  // caller waits for the answer, and the first result is taken.
  boost::asio::io_context context;
  tcp::resolver resolver(context);
  const auto results = resolver.resolve(host, std::to_string(port), ec);
  if (ec || results.empty()) return std::nullopt;
  return results.begin()->endpoint();
}
