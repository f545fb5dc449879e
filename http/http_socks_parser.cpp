/*
 * Watches one direction of a byte stream and splits it into HTTP or SOCKS messages without
 * altering it. Parse feeds the data to ParseSome, which picks the protocol from the first byte and
 * then hands the bytes to a line, counted or SOCKS reader according to m_state. HTTP lines are
 * matched by the grammar in Rules, and DecideBody then chooses how the body is framed. Finished
 * messages become records in a mutex-guarded queue. A request observer pushes each method into its
 * partner's m_pending, because a response's body depends on the method it answers.
 */
#include "http/http_socks_parser.h"

#include "common/data_header.h"

#include <boost/asio/ip/address_v6.hpp>
#include <boost/spirit/include/classic_assign_actor.hpp>
#include <boost/spirit/include/classic_chset.hpp>
#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_push_back_actor.hpp>

#include <algorithm>
#include <cstring>

namespace sp = boost::spirit::classic;

namespace {

// Lines are matched as unsigned bytes: with a signed char, bytes from 0x80 up would pass as CHAR
// or CTL and a header value carrying UTF-8 or Latin-1 text would fail.
using Iter = const unsigned char*;
using Rule = sp::rule<sp::scanner<Iter>>;
using CharSet = sp::chset<unsigned char>;

// Succeeds only if the rule uses up the whole text. No skip parser is given, so blanks count as
// characters.
bool FullMatch(const Rule& rule, const unsigned char* text, size_t length) {
  return sp::parse(text, text + length, rule).full;
}
bool FullMatch(const Rule& rule, const std::string& text) {
  auto p = reinterpret_cast<Iter>(text.data());
  return FullMatch(rule, p, text.size());
}
// Text after the match is allowed, which contentRange needs: it stops after the last position and
// leaves a trailing "/1234" unread.
bool PrefixMatch(const Rule& rule, const std::string& text) {
  auto p = reinterpret_cast<Iter>(text.data());
  return sp::parse(p, p + text.size(), rule).hit;
}

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void Trim(std::string& s) {
  size_t end = s.size();
  while (end > 0 && IsWhiteSpace(s[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && IsWhiteSpace(s[begin])) ++begin;
  s.assign(s, begin, end - begin);
}

std::string ToLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool IsInterimStatus(uint32_t status) { return status >= 100 && status <= 199; }

// Chunk sizes are 64-bit; a size near 2^64 must not wrap when its CR LF is added.
uint64_t AddSaturated(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

// The HTTP grammar, built once per observer. Rules capture into the fields below; the observer
// copies them out only after a match succeeded, so a half-matched line leaves nothing behind.
struct http_socks_parser::Rules {
  Rules();
  // The rules' actions hold references to the capture fields of this very object, so a copied set
  // of rules would write into the original.
  Rules(const Rules&) = delete;
  Rules& operator=(const Rules&) = delete;

  std::string method, url, version, reason, name, value, boundary;
  uint32_t status = 0;
  // number takes a chunk size or a Content-Length, first and last take a Content-Range. Actions
  // fire while matching, so these fields may change even when the match as a whole fails.
  uint64_t number = 0, first = 0, last = 0;
  std::vector<std::string> parameters;

  CharSet ctl, charAscii, separators, tokenChar, textChar, uriChar, linearSpace;
  Rule token, httpVersion, methodRule, urlRule, versionRule, statusLine, messageHeader, chunkSize,
      multipartType, boundaryParam, contentRange, contentLength;
};

// The character sets are filled first because a rule copies the sets it is built from; other rules
// are held by reference, so token and httpVersion have to be members.
http_socks_parser::Rules::Rules() {
  using sp::assign_a;
  using sp::ch_p;
  using sp::push_back_a;
  using sp::str_p;
  const sp::uint_parser<uint32_t, 10> dec32;
  const sp::uint_parser<uint64_t, 10> dec64;
  const sp::uint_parser<uint64_t, 16> hex64;

  ctl = CharSet(sp::range<unsigned char>(0, 31));
  ctl |= CharSet(static_cast<unsigned char>(127));
  charAscii = CharSet(sp::range<unsigned char>(0, 127));
  separators = CharSet("()<>@,;:\\\"/[]?={} \t");
  tokenChar = charAscii - ctl - separators;
  // Header values and reason phrases may hold tabs (linear white space in RFC 2616's TEXT).
  textChar = ~ctl | CharSet(static_cast<unsigned char>('\t'));
  uriChar = ~ctl;
  linearSpace = CharSet(" \t");

  token = +tokenChar;
  httpVersion = token >> ch_p('/') >> dec32 >> ch_p('.') >> dec32;
  methodRule = token[assign_a(method)];
  urlRule = (+uriChar)[assign_a(url)];
  versionRule = httpVersion[assign_a(version)];
  statusLine = httpVersion[assign_a(version)] >> ch_p(' ') >> dec32[assign_a(status)] >>
               !(ch_p(' ') >> (*textChar)[assign_a(reason)]);
  // Any run of spaces and tabs, or none, may follow the colon (RFC 2616 section 4.2).
  messageHeader = token[assign_a(name)] >> ch_p(':') >> *linearSpace >> (*textChar)[assign_a(value)];
  // 64-bit, so that chunks above 4 GiB keep the framing; a size that overflows does not match.
  chunkSize = hex64[assign_a(number)] >> !(ch_p(';') >> *charAscii);
  multipartType = sp::as_lower_d["multipart/byteranges"] >>
                  *(ch_p(';') >> *sp::space_p >> (+(charAscii - CharSet(static_cast<unsigned char>(';'))))[push_back_a(parameters)]);
  boundaryParam = sp::as_lower_d["boundary"] >> ch_p('=') >> (+charAscii)[assign_a(boundary)];
  contentRange = str_p("bytes") >> *sp::space_p >> dec64[assign_a(first)] >> ch_p('-') >> dec64[assign_a(last)];
  // Digits only: no sign, no spaces inside, no overflow.
  contentLength = dec64[assign_a(number)];
}

http_socks_parser::http_socks_parser() : m_rules(new Rules) {
  m_line[0] = 0;
  ResetMessage();
}

http_socks_parser::~http_socks_parser() = default;

// Takes any slice of the stream, from one byte to several messages, and keeps its place between
// calls. While m_error is set, data is not examined and the result is false.
bool http_socks_parser::Parse(const char* data, unsigned long length) {
  m_messageCompleted = false;
  while (length > 0 && !m_error) {
    m_messageDone = false;
    m_stepDone = false;
    const unsigned long consumed = ParseSome(data, length);
    if (m_messageDone || m_stepDone) m_messageCompleted = true;
    m_streamBytes += consumed;
    m_messageBytes += consumed;
    // Zero consumed is the error signal of ParseSome, so a reader must take at least one byte
    // whenever it succeeds; otherwise valid data would be reported as an error here.
    if (consumed == 0) {
      m_error = true;
    } else {
      data += consumed;
      length -= consumed;
    }
    if (m_messageDone) {
      // The record needs the fields and the byte count that the next two statements clear.
      RecordMessage();
      ResetMessage();
      m_messageBytes = 0;
    }
  }
  return !m_error;
}

// The partner observes the responses. It is not owned and is dereferenced for each request head,
// so it must outlive the parsing here. Methods queued earlier are dropped.
void http_socks_parser::SetRequestSide(http_socks_parser* partner) {
  std::lock_guard<std::mutex> lock(m_pendingMutex);
  m_isRequestSide = true;
  m_partner = partner;
  m_pending.clear();
}

void http_socks_parser::SetResponseSide() {
  std::lock_guard<std::mutex> lock(m_pendingMutex);
  m_isRequestSide = false;
  m_partner = nullptr;
  m_pending.clear();
}

bool http_socks_parser::PopRecord(MessageRecord& out) {
  std::lock_guard<std::mutex> lock(m_recordsMutex);
  if (m_records.empty()) return false;
  out = std::move(m_records.front());
  m_records.pop_front();
  return true;
}

// Empty, and so false, when the latest record of this observer was a response.
bool http_socks_parser::GetLastRequest(std::string& out) {
  out.clear();
  std::lock_guard<std::mutex> lock(m_recordsMutex);
  out = m_lastRequest;
  return !out.empty();
}

// Returns the bytes consumed, or 0 on error. It stops at the end of a message, so that Parse can
// record and reset before the next HTTP message is read.
unsigned long http_socks_parser::ParseSome(const char* data, unsigned long length) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  if (!m_detected && length > 0) {
    // The first byte of the direction decides once: a SOCKS4 request opens with its version 4,
    // a SOCKS4 reply with 0, SOCKS5 either way with 5; anything else is taken for HTTP.
    m_detected = true;
    const unsigned char b = p[0];
    if ((m_isRequestSide && b == 0x04) || (!m_isRequestSide && b == 0x00)) {
      m_state = kSocks4;
      m_isSocks = true;
    } else if (b == 0x05) {
      m_state = kSocks5;
      m_isSocks = true;
      // Each side sees its own half of the handshake: the client's starts with the greeting, the
      // server's with its choice of method.
      m_socks5Step = m_isRequestSide ? kSocks5Greeting : kSocks5MethodReply;
    } else {
      m_state = kStartLine;
      m_isHttp = true;
    }
  }

  bool reached = false;
  unsigned long consumed = 0;
  switch (m_state) {
    case kStartLine:
    case kHeaders:
    case kChunkSize:
    case kTrailers:
    case kMultipartLines:
      return ParseLine(p, length);
    case kBody:
      consumed = ParseCounted(length, m_bodyLength, m_bodyConsumed, reached);
      if (reached) m_messageDone = true;
      return consumed;
    case kChunkData:
      consumed = ParseCounted(length, m_chunkLength, m_chunkConsumed, reached);
      if (reached) {
        m_chunkLength = m_chunkConsumed = 0;
        m_state = kChunkSize;
      }
      return consumed;
    case kPartData:
      consumed = ParseCounted(length, m_partLength, m_partConsumed, reached);
      if (reached) StartPart();
      return consumed;
    case kSocks4:
      return ParseSocks4(p, length);
    case kSocks5:
      return ParseSocks5(p, length);
  }
  return 0;
}

// Collects bytes in m_line until an LF arrives, across calls if need be. Bytes after the LF are
// left to the caller, as they may already be body data. Returns 0 when the line is too long or
// HandleLine rejects it.
unsigned long http_socks_parser::ParseLine(const unsigned char* data, unsigned long length) {
  const void* lf = std::memchr(data, '\n', length);
  const unsigned long take =
      lf ? static_cast<unsigned long>(static_cast<const unsigned char*>(lf) - data) + 1 : length;
  // A line holds at most kLineMax bytes with its line end, however many chunks bring it.
  if (m_lineFill + take > kLineMax) return 0;
  std::memcpy(m_line + m_lineFill, data, take);
  m_lineFill += take;
  if (!lf) return take;

  // A bare LF ends a line as well as CR LF does: old and embedded servers send it, and RFC 2616
  // section 19.3 asks to accept it.
  size_t lineLength = m_lineFill - 1;
  if (lineLength > 0 && m_line[lineLength - 1] == '\r') --lineLength;
  m_line[lineLength] = 0;
  const bool ok = HandleLine(m_line, lineLength);
  m_lineFill = 0;
  return ok ? take : 0;
}

// Counts bytes without looking at them and stops exactly at the block's end. With expected 10,
// consumed 7 and length 5, remaining is 3: it returns 3, and the other 2 bytes go to the next
// state.
unsigned long http_socks_parser::ParseCounted(unsigned long length, uint64_t expected, uint64_t& consumed,
                                              bool& reached) {
  const uint64_t remaining = expected - consumed;
  if (length >= remaining) {
    reached = true;
    consumed = expected;
    return static_cast<unsigned long>(remaining);
  }
  reached = false;
  consumed += length;
  return length;
}

// Gathers the header in m_socks, also from several calls, yet reports all of the input as
// consumed. If the buffer fills before the header is complete, the rest passes unexamined and no
// message is reported.
unsigned long http_socks_parser::ParseSocks4(const unsigned char* data, unsigned long length) {
  if (m_socksDone || m_socksFill >= kSocksMax) return length;
  const size_t n = std::min<size_t>(length, kSocksMax - m_socksFill);
  std::memcpy(m_socks + m_socksFill, data, n);
  m_socksFill += n;

  bool complete;
  // A request is 8 fixed bytes and a user id ended by a zero byte, so 9 bytes at least; a reply is
  // the 8 bytes alone.
  if (m_isRequestSide)
    complete = m_socksFill >= 9 && std::memchr(m_socks + 8, 0, m_socksFill - 8) != nullptr;
  else
    complete = m_socksFill >= 8;
  if (complete) {
    m_socksDone = true;
    m_socksCode = m_socks[1];
    m_socksPort = NetOrderT<uint16_t>::At(m_socks + 2);
    m_socksAddress = NetOrderT<uint32_t>::At(m_socks + 4);
    if (m_isRequestSide)
      m_socksUserId.assign(reinterpret_cast<const char*>(m_socks + 8));
    else
      m_socksUserId.clear();
    m_messageDone = true;
  }
  return length;
}

// The handshake's messages one by one, each complete as soon as its last byte is in, so that the
// receiver pushes it out at once: a handshake waits for every answer. After the request (or its
// reply) everything passes unexamined; so do bytes that do not follow the handshake, which end
// the observation, never the stream.
unsigned long http_socks_parser::ParseSocks5(const unsigned char* data, unsigned long length) {
  if (m_socks5Step == kSocks5PassThrough) return length;
  unsigned long taken = 0;
  // One byte at a time, because the length is known only as the length fields come in; data after
  // the message stays unconsumed for the next step.
  while (taken < length) {
    if (m_socksFill >= kSocksMax) {
      m_socks5Step = kSocks5PassThrough;
      return length;
    }
    m_socks[m_socksFill++] = data[taken++];
    const size_t need = Socks5MessageLength();
    if (need == 0) {
      m_socks5Step = kSocks5PassThrough;
      return length;
    }
    if (m_socksFill == need) {
      CompleteSocks5Message();
      return taken;
    }
  }
  return taken;
}

// True between two complete client messages, where the server has to speak next; a partly received
// message has m_socksFill above 0.
bool http_socks_parser::AwaitsAnswer() const {
  return m_isRequestSide && m_state == kSocks5 && m_socksFill == 0 && !m_error &&
         (m_socks5Step == kSocks5AuthOrRequest || m_socks5Step == kSocks5Request);
}

// Returns the length needed as far as the bytes so far can tell, or 0 if they do not fit the
// handshake. While a length field is outstanding the answer is larger than m_socksFill, so
// ParseSocks5 cannot take a partial message for a complete one.
size_t http_socks_parser::Socks5MessageLength() const {
  const unsigned char* m = m_socks;
  const size_t fill = m_socksFill;
  // VER CMD/REP RSV ATYP address PORT, the request's and the reply's form alike.
  auto addressMessage = [m, fill]() -> size_t {
    if (m[0] != 0x05) return 0;
    if (fill < 4) return 4;
    switch (m[3]) {
      case 0x01:
        return 4 + 4 + 2;
      case 0x04:
        return 4 + 16 + 2;
      case 0x03:
        // For a name of 11 bytes the answer is 5 until the length byte is in, then 4 + 1 + 11 + 2
        // = 18.
        return fill < 5 ? 5 : 4 + 1 + size_t(m[4]) + 2;
      default:
        return 0;
    }
  };
  switch (m_socks5Step) {
    case kSocks5Greeting:  // VER NMETHODS METHODS
      if (m[0] != 0x05) return 0;
      return fill < 2 ? 2 : 2 + size_t(m[1]);
    // The server's choice of method travels in the other direction, so the version byte has to
    // tell: 1 is a user name and password, 5 the request itself.
    case kSocks5AuthOrRequest:  // VER(1) ULEN UNAME PLEN PASSWD, or the request
      if (m[0] != 0x01) return addressMessage();
      if (fill < 2) return 2;
      if (fill < 3 + size_t(m[1])) return 3 + size_t(m[1]);
      return 3 + size_t(m[1]) + size_t(m[2 + m[1]]);
    case kSocks5Request:
    case kSocks5Reply:
      return addressMessage();
    case kSocks5MethodReply:  // VER METHOD
      return m[0] == 0x05 ? 2 : 0;
    case kSocks5AuthReply:  // VER(1) STATUS
      return m[0] == 0x01 ? 2 : 0;
    case kSocks5PassThrough:
      break;
  }
  return 0;
}

// Moves the handshake on by one message. Greetings, method choices and authentication only set
// m_stepDone, so no record is made and m_messageBytes goes on counting; the request or its reply
// sets m_messageDone.
void http_socks_parser::CompleteSocks5Message() {
  const unsigned char* m = m_socks;
  // Worked out before the switch, which overwrites m_socks5Step.
  const bool addressMessage = m_socks5Step == kSocks5Request || m_socks5Step == kSocks5Reply ||
                              (m_socks5Step == kSocks5AuthOrRequest && m[0] == 0x05);
  switch (m_socks5Step) {
    case kSocks5Greeting:
      m_socks5Step = kSocks5AuthOrRequest;
      break;
    case kSocks5AuthOrRequest:
      m_socks5Step = addressMessage ? kSocks5PassThrough : kSocks5Request;
      break;
    case kSocks5MethodReply:
      m_socks5Step = m[1] == 0x02 ? kSocks5AuthReply : kSocks5Reply;
      break;
    case kSocks5AuthReply:
      m_socks5Step = kSocks5Reply;
      break;
    default:
      m_socks5Step = kSocks5PassThrough;
      break;
  }
  if (!addressMessage) {
    m_stepDone = true;
    m_socksFill = 0;
    return;
  }
  m_socksCode = m[1];
  // The port is the last two bytes for every address type, while its offset from the start varies;
  // m_socksFill is therefore cleared only at the end.
  m_socksPort = NetOrderT<uint16_t>::At(m + m_socksFill - 2);
  m_socksHost.clear();
  if (m[3] == 0x01) {
    m_socksHost = std::to_string(m[4]) + "." + std::to_string(m[5]) + "." + std::to_string(m[6]) + "." +
                  std::to_string(m[7]);
  } else if (m[3] == 0x04) {
    boost::asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), m + 4, bytes.size());
    m_socksHost = "[" + boost::asio::ip::address_v6(bytes).to_string() + "]";
  } else {
    // A name as the client wrote it; a byte that would break the log line shows as '?'.
    for (size_t i = 0; i < m[4]; ++i) {
      const unsigned char c = m[5 + i];
      m_socksHost.push_back(c < 0x20 || c == 0x7F ? '?' : char(c));
    }
  }
  m_socksFill = 0;
  m_socksDone = true;
  m_messageDone = true;
}

bool http_socks_parser::HandleLine(const unsigned char* line, size_t length) {
  switch (m_state) {
    case kStartLine:
      return HandleStartLine(line, length);
    case kHeaders:
      return HandleHeaderLine(line, length);
    case kChunkSize:
      return HandleChunkSizeLine(line, length);
    case kTrailers:
      if (length == 0) m_messageDone = true;
      return true;
    case kMultipartLines:
      return HandleMultipartLine(line, length);
    default:
      return false;
  }
}

bool http_socks_parser::HandleStartLine(const unsigned char* line, size_t length) {
  if (length == 0) return true;
  Rules& r = *m_rules;
  if (m_isRequestSide) {
    // Cut at the first and the last space, so that a URL may carry spaces.
    const unsigned char* end = line + length;
    // For "GET /a b HTTP/1.1" the spaces used are at 3 and 8, which gives the URL 8 - 3 - 1 = 4
    // characters, "/a b".
    const unsigned char* firstSpace = std::find(line, end, ' ');
    if (firstSpace == end) return false;
    const unsigned char* lastSpace = line + length - 1;
    while (*lastSpace != ' ') --lastSpace;
    if (lastSpace == firstSpace) return false;
    if (!FullMatch(r.methodRule, line, size_t(firstSpace - line)) ||
        !FullMatch(r.urlRule, firstSpace + 1, size_t(lastSpace - firstSpace - 1)) ||
        !FullMatch(r.versionRule, lastSpace + 1, size_t(end - lastSpace - 1)))
      return false;
    m_method = r.method;
    m_url = r.url;
    m_requestVersion = r.version;
  } else {
    // A status line without a reason leaves this field untouched, so the previous message's reason
    // would stay.
    r.reason.clear();
    if (!FullMatch(r.statusLine, line, length)) return false;
    m_responseVersion = r.version;
    m_statusCode = r.status;
    m_reason = r.reason;
  }
  m_state = kHeaders;
  return true;
}

bool http_socks_parser::HandleHeaderLine(const unsigned char* line, size_t length) {
  if (length == 0) {
    m_headSeen = true;
    // DecideBody looks at the front of m_pending, which PairRequest removes, so the order matters.
    DecideBody();
    PairRequest();
    return true;
  }
  auto keptValue = [this](const std::string& name) -> std::string* {
    if (name == "transfer-encoding") return &m_transferEncoding;
    if (name == "content-type") return &m_contentType;
    if (name == "content-length") return &m_contentLength;
    if (name == "content-range") return &m_contentRange;
    return nullptr;
  };
  if (line[0] == ' ' || line[0] == '\t') {
    // A folded continuation of the previous header line.
    if (m_headerName.empty()) return false;
    std::string continuation(reinterpret_cast<const char*>(line), length);
    continuation[0] = ' ';
    m_headerValue += continuation;
    // The copy kept for DecideBody has to grow too, since it reads that one and not m_headerValue.
    if (std::string* kept = keptValue(m_headerName)) *kept += continuation;
    return true;
  }
  Rules& r = *m_rules;
  r.value.clear();
  if (!FullMatch(r.messageHeader, line, length)) return false;
  m_headerName = ToLower(r.name);
  m_headerValue = r.value;
  if (std::string* kept = keptValue(m_headerName)) *kept = m_headerValue;
  return true;
}

// "1a;x=y" gives number 26, so m_chunkLength becomes 28 and the extension is ignored. Size 0 is
// the last chunk, after which only trailer lines follow.
bool http_socks_parser::HandleChunkSizeLine(const unsigned char* line, size_t length) {
  Rules& r = *m_rules;
  if (!FullMatch(r.chunkSize, line, length)) return false;
  if (r.number > 0) {
    m_chunkLength = AddSaturated(r.number, 2);  // the data and its CR LF
    m_chunkConsumed = 0;
    m_state = kChunkData;
  } else {
    m_state = kTrailers;
  }
  return true;
}

bool http_socks_parser::HandleMultipartLine(const unsigned char* line, size_t length) {
  // Only the first line after a part can be this line end. Without the flag the empty line would
  // be taken for the end of a part's headers and fail, as no length is known yet.
  if (m_skipEmptyLine) {
    // The line end that follows the previous part's data.
    m_skipEmptyLine = false;
    if (length == 0) return true;
  }
  const std::string text(reinterpret_cast<const char*>(line), length);
  if (text == m_closeDelimiter) {
    m_messageDone = true;
    return true;
  }
  if (text == m_delimiter) return true;
  Rules& r = *m_rules;
  if (length > 0) {
    r.value.clear();
    if (!FullMatch(r.messageHeader, line, length)) return false;
    if (ToLower(r.name) == "content-range" && PrefixMatch(r.contentRange, r.value)) {
      // Both positions are inclusive: "bytes 0-499/1234" makes 500.
      m_partLength = r.last - r.first + 1;
      m_partLengthKnown = true;
    }
    return true;
  }
  // The data's length comes from Content-Range alone; the delimiter is not searched for in it.
  if (!m_partLengthKnown) return false;
  if (m_partLength == 0) {
    // An empty part has no data to wait for; its line end and the next delimiter follow.
    StartPart();
    return true;
  }
  m_partConsumed = 0;
  m_state = kPartData;
  return true;
}

// Chooses the framing in order of precedence: status and method rules, then Transfer-Encoding,
// Content-Length, Content-Range, and Content-Type last. Each path either sets the next state or
// marks the message done.
void http_socks_parser::DecideBody() {
  Trim(m_transferEncoding);
  Trim(m_contentType);
  Trim(m_contentLength);
  Trim(m_contentRange);

  if (!m_isRequestSide) {
    std::string pairedMethod;
    {
      std::lock_guard<std::mutex> lock(m_pendingMutex);
      // Only looked at, not removed: an interim response must leave the method for the final one.
      if (!m_pending.empty()) pairedMethod = m_pending.front();
    }
    if (IsInterimStatus(m_statusCode) || m_statusCode == 204 || m_statusCode == 205 || m_statusCode == 304 ||
        pairedMethod == "HEAD") {
      SetBodyLength(0);
      return;
    }
    if (pairedMethod == "CONNECT") {
      SetBodyLength(kUntilStreamEnd);
      return;
    }
  } else if (m_method == "CONNECT") {
    SetBodyLength(kUntilStreamEnd);
    return;
  }

  const std::string transferEncoding = ToLower(m_transferEncoding);
  // Any coding but identity is read as chunked, whatever Content-Length says.
  if (!transferEncoding.empty() && transferEncoding != "identity") {
    m_state = kChunkSize;
    return;
  }

  Rules& r = *m_rules;
  if (m_contentLength.empty()) {
    const std::string contentRange = ToLower(m_contentRange);
    if (!contentRange.empty() && PrefixMatch(r.contentRange, contentRange)) {
      m_rangeFirst = r.first;
      m_rangeLast = r.last;
      SetBodyLength(m_rangeLast - m_rangeFirst + 1);
      return;
    }
    if (m_contentType.empty()) {
      // With nothing to tell the length, a 200 response runs until the stream ends; a request or
      // another status has no body.
      SetBodyLength(!m_isRequestSide && m_statusCode == 200 ? kUntilStreamEnd : 0);
      return;
    }
    r.parameters.clear();
    if (FullMatch(r.multipartType, m_contentType)) {
      m_parameters = r.parameters;
      m_boundary.clear();
      for (const std::string& parameter : m_parameters) {
        if (FullMatch(r.boundaryParam, parameter)) {
          m_boundary = r.boundary;
          break;
        }
      }
      if (!m_boundary.empty()) {
        Trim(m_boundary);
        // A lone double quote is no quoted string.
        if (m_boundary.size() >= 2 && m_boundary.front() == '"' && m_boundary.back() == '"') {
          m_boundary = m_boundary.substr(1, m_boundary.size() - 2);
          Trim(m_boundary);
        }
      }
      // For the boundary abc the lines looked for are "--abc" and "--abc--".
      m_delimiter = "--" + m_boundary;
      m_closeDelimiter = m_delimiter + "--";
      m_skipEmptyLine = true;
      m_partLengthKnown = false;
      m_partLength = m_partConsumed = 0;
      m_state = kMultipartLines;
      return;
    }
    SetBodyLength(kUntilStreamEnd);
    return;
  }

  // A length that is not a plain decimal counts as 0.
  r.number = 0;
  // For "12x" the rule has already stored 12 when the full match fails, so number counts only
  // after a success.
  SetBodyLength(FullMatch(r.contentLength, m_contentLength) ? r.number : 0);
}

// Responses answer requests in order, so a queue of methods pairs them. The head of a request
// queues its method; a final response takes one out, and an interim one such as 100 leaves it for
// the response that follows.
void http_socks_parser::PairRequest() {
  std::lock_guard<std::mutex> lock(m_pendingMutex);
  if (m_isRequestSide) {
    if (m_partner) {
      // The own mutex is taken first, the partner's second. A response observer has no partner and
      // locks only its own, so the two cannot wait for each other.
      std::lock_guard<std::mutex> partnerLock(m_partner->m_pendingMutex);
      m_partner->m_pending.push_back(m_method);
    }
  } else if (!m_pending.empty() && !IsInterimStatus(m_statusCode)) {
    m_pending.pop_front();
  }
}

// Length 0 ends the message here, since in kBody with nothing left to read ParseCounted would
// return 0 and Parse would see an error.
void http_socks_parser::SetBodyLength(uint64_t length) {
  if (length == 0) {
    m_messageDone = true;
    return;
  }
  m_bodyLength = length;
  m_bodyConsumed = 0;
  m_state = kBody;
}

// Forgets the last part's length, so that each part has to bring its own Content-Range.
void http_socks_parser::StartPart() {
  m_partLengthKnown = false;
  m_partLength = m_partConsumed = 0;
  m_skipEmptyLine = true;
  m_state = kMultipartLines;
}

void http_socks_parser::RecordMessage() {
  m_headSeen = true;
  MessageRecord record;
  record.isHttp = m_isHttp;
  record.isSocks = m_isSocks;
  record.isRequest = m_isRequestSide;
  record.parseError = m_error;
  record.protocol = m_isHttp ? "HTTP" : (m_isSocks ? "SOCKS" : "");
  if (m_isRequestSide) {
    if (m_isHttp) {
      record.method = m_method;
      record.url = m_url;
    } else if (m_state == kSocks5) {
      record.method = m_socksCode == 1   ? "CONNECT"
                      : m_socksCode == 2 ? "BIND"
                      : m_socksCode == 3 ? "UDP ASSOCIATE"
                                         : "unknown";
      record.url = m_socksHost + ":" + std::to_string(m_socksPort);
    } else {
      record.method = m_socksCode == 1 ? "CONNECT" : (m_socksCode == 2 ? "BIND" : "unknown");
      record.url = std::to_string(m_socksAddress >> 24) + "." + std::to_string((m_socksAddress >> 16) & 0xFF) + "." +
                   std::to_string((m_socksAddress >> 8) & 0xFF) + "." + std::to_string(m_socksAddress & 0xFF) + ":" +
                   std::to_string(m_socksPort);
    }
  } else {
    record.status = m_isHttp ? m_statusCode : m_socksCode;
  }
  record.bytes = m_messageBytes;

  // The record is built without the lock, which is needed only to publish it and m_lastRequest to
  // PopRecord and GetLastRequest.
  std::lock_guard<std::mutex> lock(m_recordsMutex);
  m_lastRequest = record.isRequest ? record.method + " " + record.url : std::string();
  m_records.push_back(std::move(record));
}

// Clears what one message left, above all the kept headers: a Content-Length carried over would
// give the next message a false body.
void http_socks_parser::ResetMessage() {
  // A SOCKS stream keeps its state: after the header everything passes through.
  if (m_isSocks) return;
  m_state = kStartLine;
  m_method.clear();
  m_url.clear();
  m_requestVersion.clear();
  m_responseVersion.clear();
  m_reason.clear();
  m_statusCode = 0;
  m_headerName.clear();
  m_headerValue.clear();
  m_transferEncoding.clear();
  m_contentType.clear();
  m_contentLength.clear();
  m_contentRange.clear();
  m_parameters.clear();
  m_boundary.clear();
  m_delimiter.clear();
  m_closeDelimiter.clear();
  m_rangeFirst = m_rangeLast = 0;
  m_bodyLength = m_bodyConsumed = 0;
  m_chunkLength = m_chunkConsumed = 0;
  m_skipEmptyLine = m_partLengthKnown = false;
  m_partLength = m_partConsumed = 0;
}
