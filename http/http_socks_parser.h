#pragma once
// A passive observer of one direction of a proxied TCP stream.
//
// The TCP receiver feeds it what the client sends (the request side), the TCP sender what goes
// back to the client (the response side). From the first byte it decides once whether the
// direction carries HTTP, SOCKS4 or SOCKS5. For HTTP it follows message after message: start
// line, header block, and a body framed by nothing, by Content-Length, by chunked coding, by a
// multipart/byteranges boundary, by the message's Content-Range, or by the end of the stream.
// For SOCKS4 it reads the request or reply header, for SOCKS5 each message of the handshake
// (greeting, user and password, request; method choice, its answer, reply), and then lets
// everything pass. It never changes, copies or drops stream bytes beyond one line (8192 bytes)
// and one SOCKS message (512 bytes).
//
// What the transports read after every chunk:
//   - Parse's result: false once input was met that the observer cannot follow (sticky for the
//     rest of the stream); the transports then end the stream.
//   - MessageCompleted: a message ended inside the last chunk (the receiver sets `push`); every
//     message of a SOCKS5 handshake counts, so that none waits for the flush time-out.
//   - IsHttp: the stream is HTTP (the receiver uses the HTTP inactivity time-out).
//   - PopRecord: one MessageRecord per completed HTTP message, SOCKS4 header or SOCKS5 request
//     and reply, oldest first; the transports log them as "Req" and "Res" lines.
//
// Pairing: a proxy connection owns two observers and, before any data flows, calls
// SetRequestSide(&responseObserver) on the one its receiver feeds and SetResponseSide() on the
// one its sender feeds. The request side then hands the method of every request to the response
// side, so that the response to a HEAD has no body and the response to a CONNECT is a tunnel.
// A new observer is a response-side observer without partner.
//
// Threads: Parse, the setters and the partner hand-over are called by the handler that feeds
// the observer; PopRecord and GetLastRequest may be called from any thread. Lock order between
// two partners is always request side, then response side.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What the observer keeps about one completed message. Copied by value.
struct MessageRecord {
  bool isHttp = false;
  bool isSocks = false;
  bool isRequest = false;      // from the request-side observer
  bool parseError = false;     // the observer's error flag when the message completed
  std::string protocol;        // "HTTP" or "SOCKS"
  std::string method;          // request: HTTP method, or SOCKS "CONNECT", "BIND", "UDP ASSOCIATE", "unknown"
  std::string url;             // request: HTTP URL, or SOCKS "a.b.c.d:port", "name:port", "[v6]:port"
  uint32_t status = 0;         // response: HTTP status code, or SOCKS reply code
  uint64_t bytes = 0;          // stream bytes since the previous message of the stream ended
};

class http_socks_parser {
 public:
  http_socks_parser();
  ~http_socks_parser();
  http_socks_parser(const http_socks_parser&) = delete;
  http_socks_parser& operator=(const http_socks_parser&) = delete;

  // Feeds the next chunk of the direction's bytes (any split, empty chunks allowed). Returns true
  // while no parse error has ever occurred on this stream; after one, this and every later chunk
  // are ignored.
  bool Parse(const char* data, unsigned long length);
  // At least one message completed during the last Parse call.
  bool MessageCompleted() const { return m_messageCompleted; }
  // The stream was detected as HTTP (its first byte is not a SOCKS version byte).
  bool IsHttp() const { return m_isHttp; }
  // A whole message head has been read: an HTTP header block, a SOCKS4 header or a SOCKS5
  // request (or reply). Stays true.
  bool HeadSeen() const { return m_headSeen; }
  // The client has sent a whole SOCKS5 greeting (or user and password) and nothing of its next
  // message: it cannot go on before the answer comes back.
  bool AwaitsAnswer() const;

  // This observer sees the client's bytes; `partner` (may be null) sees the bytes going back and
  // receives the method of every request. Empties the pending-request queue.
  void SetRequestSide(http_socks_parser* partner);
  // This observer sees the bytes going back to the client. Drops the partner and empties the
  // pending-request queue.
  void SetResponseSide();

  // Takes the oldest record; false (and `out` untouched) when none is queued.
  bool PopRecord(MessageRecord& out);
  // The last request as "method url"; `out` is emptied first; false when there is none (always
  // on a response-side observer).
  bool GetLastRequest(std::string& out);

 private:
  struct Rules;
  enum State : int {
    kStartLine = 0,
    kHeaders = 1,
    kBody = 2,
    kChunkSize = 3,
    kChunkData = 4,
    kTrailers = 5,
    kMultipartLines = 6,
    kPartData = 7,
    kSocks4 = 8,
    kSocks5 = 9,
  };
  // Where a SOCKS5 direction is in its handshake.
  enum Socks5Step : int {
    kSocks5Greeting,       // request side: VER NMETHODS METHODS
    kSocks5AuthOrRequest,  // request side: user and password (VER 1), or the request (VER 5)
    kSocks5Request,        // request side, after the user and password
    kSocks5MethodReply,    // response side: VER METHOD
    kSocks5AuthReply,      // response side, when the method was user and password
    kSocks5Reply,          // response side: VER REP RSV ATYP address PORT
    kSocks5PassThrough,
  };
  static constexpr size_t kLineMax = 8192;
  static constexpr size_t kSocksMax = 512;
  static constexpr uint64_t kUntilStreamEnd = UINT64_MAX;

  // One step of the state machine over the front of the input; returns the bytes consumed, 0 for
  // a parse error.
  unsigned long ParseSome(const char* data, unsigned long length);
  unsigned long ParseLine(const unsigned char* data, unsigned long length);
  unsigned long ParseCounted(unsigned long length, uint64_t expected, uint64_t& consumed, bool& reached);
  unsigned long ParseSocks4(const unsigned char* data, unsigned long length);
  unsigned long ParseSocks5(const unsigned char* data, unsigned long length);
  // The length of the SOCKS5 message being buffered as far as its bytes so far tell (more than
  // the fill while a length byte is still missing); 0 when they are no such message.
  size_t Socks5MessageLength() const;
  void CompleteSocks5Message();
  bool HandleLine(const unsigned char* line, size_t length);
  bool HandleStartLine(const unsigned char* line, size_t length);
  bool HandleHeaderLine(const unsigned char* line, size_t length);
  bool HandleChunkSizeLine(const unsigned char* line, size_t length);
  bool HandleMultipartLine(const unsigned char* line, size_t length);
  void DecideBody();
  void PairRequest();
  void SetBodyLength(uint64_t length);
  void StartPart();
  void RecordMessage();
  void ResetMessage();

  std::unique_ptr<Rules> m_rules;

  // Stream level.
  bool m_isRequestSide = false;
  bool m_detected = false;
  bool m_isHttp = false;
  bool m_isSocks = false;
  bool m_error = false;
  bool m_messageCompleted = false;
  bool m_headSeen = false;
  bool m_messageDone = false;
  bool m_stepDone = false;  // a message without a record (a SOCKS5 handshake step) ended
  uint64_t m_streamBytes = 0;
  uint64_t m_messageBytes = 0;
  unsigned char m_line[kLineMax + 1];
  size_t m_lineFill = 0;
  unsigned char m_socks[kSocksMax];
  size_t m_socksFill = 0;
  State m_state = kStartLine;

  // Message level (cleared after every HTTP message).
  std::string m_method, m_url, m_requestVersion;
  std::string m_responseVersion, m_reason;
  uint32_t m_statusCode = 0;
  std::string m_headerName, m_headerValue;  // the last header line's name (lower-cased) and value
  std::string m_transferEncoding, m_contentType, m_contentLength, m_contentRange;
  std::vector<std::string> m_parameters;
  std::string m_boundary, m_delimiter, m_closeDelimiter;
  uint64_t m_rangeFirst = 0, m_rangeLast = 0;
  uint64_t m_bodyLength = 0, m_bodyConsumed = 0;
  uint64_t m_chunkLength = 0, m_chunkConsumed = 0;
  bool m_skipEmptyLine = false, m_partLengthKnown = false;
  uint64_t m_partLength = 0, m_partConsumed = 0;
  bool m_socksDone = false;
  uint8_t m_socksCode = 0;
  uint16_t m_socksPort = 0;
  uint32_t m_socksAddress = 0;
  std::string m_socksUserId;
  Socks5Step m_socks5Step = kSocks5PassThrough;
  std::string m_socksHost;  // SOCKS5: the address as text

  // Records and the last request line.
  std::mutex m_recordsMutex;
  std::deque<MessageRecord> m_records;
  std::string m_lastRequest;

  // Pairing.
  std::mutex m_pendingMutex;
  http_socks_parser* m_partner = nullptr;
  std::deque<std::string> m_pending;
};
