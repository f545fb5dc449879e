/*
 * Feeds hand-written HTTP and SOCKS byte streams to http_socks_parser and checks the message
 * records it queues, its return values and its flags. Two parsers, one for each direction, are
 * linked so that a response can be framed by the method of the request it answers; requests
 * therefore have to be parsed before their responses. The table-driven part runs a stream through
 * a chosen way of cutting it into chunks, collects an outcome, and compares it with the expected
 * records and with the outcomes of other cuts. The later tests call Parse directly to pin down
 * tolerated forms, limits, errors, SOCKS handshakes and single record fields.
 */
#include "http/http_socks_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Takes numbers rather than a string literal because the SOCKS messages contain zero bytes, at
// which a conversion from a C string would stop. Each int is narrowed to one char, so 0xBB stays
// the byte 0xBB whether char is signed or not.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(char(b));
  return s;
}

// "method url (bytes)" for a request, "status (bytes)" for a response, "SOCKS " in front for
// SOCKS records. A SOCKS4 header's count runs to the end of the chunk that completed it, so
// comparisons across different splits leave it out.
std::string Summary(const MessageRecord& r, bool socksBytes = true) {
  std::string s = r.isSocks ? "SOCKS " : "";
  s += r.isRequest ? r.method + " " + r.url : std::to_string(r.status);
  // HTTP byte counts are shown in either mode; socksBytes = false drops the count from SOCKS
  // records alone.
  if (r.isHttp || socksBytes) s += " (" + std::to_string(r.bytes) + ")";
  if (r.parseError) s += " parse error";
  return s;
}

// Drains the queue, so a second call right after returns nothing. Tests rely on this to see just
// the records that the latest chunk added.
std::vector<std::string> PopAll(http_socks_parser& p, bool socksBytes = true) {
  std::vector<std::string> out;
  MessageRecord r;
  while (p.PopRecord(r)) out.push_back(Summary(r, socksBytes));
  return out;
}

// The two observers of one proxy connection, linked as the connection links them.
struct Pair {
  // The request parser holds a pointer to its sibling member, so a Pair has to stay where it was
  // built: in a copy, the request side would still point at the response parser of the original.
  http_socks_parser request, response;
  Pair() {
    request.SetRequestSide(&response);
    response.SetResponseSide();
  }
};

// The ok flags start as true because a cut of an empty stream may yield no chunk at all, and then
// Parse never runs to set them.
struct Outcome {
  std::vector<std::string> requests, responses;
  bool requestOk = true, responseOk = true;
  bool requestHttp = false, responseHttp = false;
  bool operator==(const Outcome& o) const {
    return requests == o.requests && responses == o.responses && requestOk == o.requestOk &&
           responseOk == o.responseOk && requestHttp == o.requestHttp && responseHttp == o.responseHttp;
  }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Outcome.
// It serves both failed EXPECT_EQ checks and the explicit PrintToString calls.
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "request ok=" << o.requestOk << " http=" << o.requestHttp << " {";
  for (auto& s : o.requests) *os << "[" << s << "]";
  *os << "} response ok=" << o.responseOk << " http=" << o.responseHttp << " {";
  for (auto& s : o.responses) *os << "[" << s << "]";
  *os << "}";
}

// Chunk lengths for a stream of n bytes.
using Cut = std::function<std::vector<size_t>(size_t n)>;
// An empty stream still gives one chunk, of length 0, so Parse is called once even for a direction
// without bytes.
Cut Whole() {
  return [](size_t n) { return std::vector<size_t>{n}; };
}
// Clamping k lets one value serve two streams of different length. With k = 50, a stream of 30
// bytes is cut into 30 and 0, and one of 80 bytes into 50 and 30.
Cut At(size_t k) {
  return [k](size_t n) { return std::vector<size_t>{std::min(k, n), n - std::min(k, n)}; };
}
Cut ByteByByte() {
  return [](size_t n) { return std::vector<size_t>(n, 1); };
}
// The generator is seeded inside the lambda, so a given seed and length produce the same cut on
// each call and a failure can be repeated from the seed it prints. Chunk lengths run from 0 to 39.
Cut Random(unsigned seed) {
  return [seed](size_t n) {
    std::mt19937 rng(seed);
    std::vector<size_t> chunks;
    while (n > 0) {
      size_t c = std::min<size_t>(n, rng() % 40);  // empty chunks included
      chunks.push_back(c);
      n -= c;
    }
    return chunks;
  };
}

// Feeds the request side completely, then the response side, popping records after every chunk
// as the transports do.
Outcome Observe(const std::string& requestBytes, const std::string& responseBytes, const Cut& cut,
                bool socksBytes = true) {
  // Since the whole request stream goes in first, the methods of its complete requests are known
  // before the first response byte. Rows with a HEAD depend on this order.
  Pair pair;
  Outcome out;
  // Shared by both directions; the cut is asked anew for each, with that stream's own length.
  auto feed = [&](http_socks_parser& p, const std::string& bytes, std::vector<std::string>& records, bool& ok) {
    size_t pos = 0;
    for (size_t len : cut(bytes.size())) {
      // Overwritten by each chunk, so the last result counts. Feeding goes on after a failure, and
      // since a parse error is sticky the final value still reports it.
      ok = p.Parse(bytes.data() + pos, len);
      pos += len;
      for (auto& s : PopAll(p, socksBytes)) records.push_back(s);
    }
  };
  feed(pair.request, requestBytes, out.requests, out.requestOk);
  feed(pair.response, responseBytes, out.responses, out.responseOk);
  out.requestHttp = pair.request.IsHttp();
  out.responseHttp = pair.response.IsHttp();
  return out;
}

// A stretch of one direction and the record it completes (null: none, the stream goes on or
// fails inside it). The record's byte count is the stretch's length.
struct Segment {
  std::string bytes;
  const char* record;
};
// One conversation, both directions, with the verdict expected from the last Parse of each. Rows
// whose stream breaks off in an error override the true defaults.
struct Row {
  const char* name;
  std::vector<Segment> request, response;
  bool requestOk = true, responseOk = true;
};

std::string Join(const std::vector<Segment>& segments) {
  std::string s;
  for (auto& seg : segments) s += seg.bytes;
  return s;
}
// Appends the segment's length, so a row need not spell out byte counts. The segment "GET /next
// HTTP/1.0" with its two line ends is 18 + 4 bytes and becomes "GET /next (22)". Segments with a
// null record add nothing, which makes the test fail if the parser reports one there.
std::vector<std::string> Expected(const std::vector<Segment>& segments) {
  std::vector<std::string> out;
  for (auto& seg : segments)
    if (seg.record) out.push_back(std::string(seg.record) + " (" + std::to_string(seg.bytes.size()) + ")");
  return out;
}

const std::string kSocks4Request = Bytes({0x04, 0x01, 0x00, 0x50, 0x0A, 0x00, 0x00, 0x01, 'u', 0x00});
// The eight-byte SOCKS4 reply; its second byte, 0x5A, is the status 90 that the records show.
const std::string kSocks4Granted = Bytes({0x00, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});

// To add a row, cut each stream where a message ends, since a segment's length is the byte count
// its record must have. Empty lines before a start line belong to the segment of the message that
// follows. An empty request list leaves the responses without pending methods, so they are framed
// by their own headers.
std::vector<Row> FramingRows() {
  // Several bodies contain line ends or text that looks like a new message, to prove that lengths
  // decide and not content. Chunk size "a" is 10 and covers "01234", CR LF and "789" (5 + 2 + 3);
  // the part with range 0-9 holds the same ten bytes. The range 5-4 makes a part of length zero, 4
  // - 5 + 1 = 0. In the row with interim 100s, the first 100 must leave PUT pending, or HEAD would
  // be matched to the response that has a body.
  return {
      {"GET",
       {{"GET /index.html HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\n\r\n", "GET /index.html"}},
       {{"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nhello", "200"}}},
      {"POST with a body, pipelined",
       {{"POST /form HTTP/1.1\r\nHost: a\r\nContent-Length: 11\r\nContent-Type: application/x-www-form-urlencoded"
         "\r\n\r\nname=value&",
         "POST /form"},
        {"GET /next HTTP/1.0\r\n\r\n", "GET /next"}},
       {{"HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n", "201"},
        {"HTTP/1.0 404 Not Found\r\nServer: x\r\n\r\n", "404"}}},
      {"chunked both ways",
       {{"POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1A;name=value\r\n"
         "abcdefghijklmnopqrstuvwxyz\r\n0\r\nX-Trailer: 1\r\n\r\n",
         "POST /up"}},
       {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\nContent-Type: text/plain\r\n\r\n"
         "a\r\n01234\r\n789\r\n0\r\n\r\n",
         "200"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: Identity\r\nContent-Length: 2\r\n\r\nok", "200"}}},
      {"HEAD then GET",
       {{"HEAD /big HTTP/1.1\r\nHost: a\r\n\r\n", "HEAD /big"}, {"GET /small HTTP/1.1\r\nHost: a\r\n\r\n", "GET /small"}},
       {{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nContent-Type: text/plain\r\n\r\n", "200"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", "200"}}},
      {"204, 205 and 304 carry no body",
       {{"GET /a HTTP/1.1\r\n\r\n", "GET /a"}, {"GET /b HTTP/1.1\r\n\r\n", "GET /b"}},
       {{"HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n", "204"},
        {"HTTP/1.1 205 Reset Content\r\nContent-Length: 7\r\n\r\n", "205"},
        {"HTTP/1.1 304 Not Modified\r\nContent-Length: 12\r\nContent-Type: text/html\r\n\r\n", "304"}}},
      {"interim 100 keeps the pending method",
       {{"PUT /x HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\ndata", "PUT /x"},
        {"HEAD /y HTTP/1.1\r\n\r\n", "HEAD /y"}},
       {{"HTTP/1.1 100 Continue\r\n\r\n", "100"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "200"},
        {"HTTP/1.1 100 Continue\r\n\r\n", "100"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n", "200"}}},
      {"single ranges",
       {{"GET /f HTTP/1.1\r\nRange: bytes=10-19\r\n\r\n", "GET /f"}, {"GET /f HTTP/1.1\r\nRange: bytes=0-0\r\n\r\n", "GET /f"}},
       {{"HTTP/1.1 206 Partial Content\r\nContent-Range: BYTES 10-19/100\r\nContent-Type: text/plain\r\n\r\n0123456789",
         "206"},
        {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-0/1\r\nContent-Length: 1\r\n\r\nx", "206"}}},
      {"multipart/byteranges",
       {{"GET /f HTTP/1.1\r\nRange: bytes=0-9,20-24\r\n\r\n", "GET /f"}, {"GET /g HTTP/1.1\r\n\r\n", "GET /g"}},
       {{"HTTP/1.1 206 Partial Content\r\nContent-Type: Multipart/ByteRanges; boundary=\"XYZ\"\r\n\r\n"
         "\r\n--XYZ\r\nContent-Type: text/plain\r\nContent-Range: bytes 0-9/50\r\n\r\n01234\r\n789\r\n"
         "--XYZ\r\nContent-range: bytes 20-24/50\r\n\r\nabcde\r\n--XYZ--\r\n",
         "206"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz", "200"}}},
      {"multipart part of length zero",
       {},
       {{"HTTP/1.1 206 Partial Content\r\nContent-Type: multipart/byteranges; charset=x; boundary=B\r\n\r\n"
         "--B\r\nContent-Range: bytes 5-4/50\r\n\r\n\r\n--B\r\nContent-Range: bytes 0-1/50\r\n\r\nab\r\n--B--\r\n",
         "206"},
        {"HTTP/1.1 304 Not Modified\r\n\r\n", "304"}}},
      {"CONNECT tunnels both ways",
       {{"CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n" + Bytes({0x16, 3, 1, 0, 5}) + "hello\n",
         nullptr}},
       {{"HTTP/1.1 200 Connection established\r\n\r\n" + Bytes({0x16, 3, 3, 0, 0x80}) + "\r\n\r\n", nullptr}}},
      {"200 without framing runs to the end",
       {{"GET / HTTP/1.0\r\n\r\n", "GET /"}},
       {{"HTTP/1.0 200 OK\r\nServer: x\r\n\r\nanything at all\r\n\r\nHTTP/1.1", nullptr}}},
      {"tolerated header forms",
       {{"POST /t HTTP/1.1\nHost:a\nContent-Length:3\n\nabc", "POST /t"},
        {"POST /u HTTP/1.1\r\nContent-Length:\t \t2\r\nX-Note: a\tb\r\nX-Fold: one\r\n\ttwo\r\n\r\nxy", "POST /u"}},
       {{"HTTP/1.1 200 Fine\tThanks\nContent-Type:text/plain\nContent-Length:  4\r\n\nbody", "200"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\nX-Name: caf\xc3\xa9 \xff\r\n\r\nq", "200"},
        {"HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n", "200"}}},
      {"empty lines before a start line count towards it",
       {{"\r\n\r\nGET /a b HTTP/1.1\r\n\r\n", "GET /a b"}, {"\nGET /c HTTP/1.1\r\n\r\n", "GET /c"}},
       {}},
      {"SOCKS4",
       {{kSocks4Request, "SOCKS CONNECT 10.0.0.1:80"}},
       {{kSocks4Granted, "SOCKS 90"}}},
      {"SOCKS4a",
       {{Bytes({0x04, 0x02, 0x01, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x00}) + "example.com" + Bytes({0}),
         "SOCKS BIND 0.0.0.1:443"}},
       {{Bytes({0x00, 0x5B, 0x01, 0xBB, 0x00, 0x00, 0x00, 0x00}), "SOCKS 91"}}},
      {"SOCKS5",
       {{Bytes({0x05, 0x01, 0x00, 0x05, 0x01, 0x00, 0x03, 11}) + "example.com" + Bytes({0x01, 0xBB}),
         "SOCKS CONNECT example.com:443"},
        {"GET / HTTP/1.1\r\n\r\n" + Bytes({0x05, 0x01, 0x00}), nullptr}},
       {{Bytes({0x05, 0x00, 0x05, 0x00, 0x00, 0x01, 127, 0, 0, 1, 0x00, 0x50}), "SOCKS 0"},
        {"HTTP/1.1 200 OK\r\n\r\n", nullptr}}},
      {"SOCKS5 with user and password, IPv6",
       {{Bytes({0x05, 0x02, 0x00, 0x02, 0x01, 4}) + "user" + Bytes({4}) + "pass" +
             Bytes({0x05, 0x01, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x00, 0x50}),
         "SOCKS CONNECT [::1]:80"}},
       {{Bytes({0x05, 0x02, 0x01, 0x00, 0x05, 0x04, 0x00, 0x01, 0, 0, 0, 0, 0, 0}), "SOCKS 4"}}},
      {"request line with one space",
       {{"GET /ok HTTP/1.1\r\n\r\n", "GET /ok"}, {"GET /a\r\nGET /b HTTP/1.1\r\n\r\n", nullptr}},
       {},
       false},
      {"continuation before any header",
       {},
       {{"HTTP/1.1 204 No Content\r\n\r\n", "204"}, {"HTTP/1.1 200 OK\r\n Folded: x\r\n\r\n", nullptr}},
       true,
       false},
      {"chunk size followed by a space",
       {},
       {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a \r\n", nullptr}},
       true,
       false},
      {"multipart part without Content-Range",
       {},
       {{"HTTP/1.1 206 Partial Content\r\nContent-Type: multipart/byteranges; boundary=B\r\n\r\n--B\r\n"
         "Content-Type: text/plain\r\n\r\nab\r\n--B--\r\n",
         nullptr}},
       true,
       false},
      {"header line that is no header",
       {{"GET / HTTP/1.1\r\nHost example.com\r\n\r\n", nullptr}},
       {{"ICY 200 OK\r\n\r\n", nullptr}},
       false,
       false},
  };
}

}  // namespace

// Whatever way the transport's reads cut the stream, the observer must see the same messages;
// most state-machine faults show up as a split that changes the records.
TEST(HttpObserverFraming, SameRecordsForEverySplit) {
  for (const Row& row : FramingRows()) {
    SCOPED_TRACE(row.name);
    const std::string req = Join(row.request), resp = Join(row.response);
    // The uncut run is checked against the hand-written expectation, SOCKS counts included. The
    // runs below are compared with an uncut run instead.
    const Outcome whole = Observe(req, resp, Whole());
    EXPECT_EQ(whole.requests, Expected(row.request));
    EXPECT_EQ(whole.responses, Expected(row.response));
    EXPECT_EQ(whole.requestOk, row.requestOk);
    EXPECT_EQ(whole.responseOk, row.responseOk);

    const Outcome baseline = Observe(req, resp, Whole(), false);
    // Runs to the longer of the two lengths, so each byte position in both directions is tried as
    // a split. Past its own end the shorter stream simply arrives whole, followed by an empty
    // chunk.
    for (size_t k = 0; k <= std::max(req.size(), resp.size()); ++k) {
      const Outcome split = Observe(req, resp, At(k), false);
      if (split == baseline) continue;
      ADD_FAILURE() << "split at " << k << ": " << testing::PrintToString(split) << " instead of "
                    << testing::PrintToString(baseline);
      // Stops at the first differing split: one fault tends to break many neighbouring positions,
      // and the smallest k is the most useful to debug.
      break;
    }
    EXPECT_EQ(Observe(req, resp, ByteByByte(), false), baseline) << "byte by byte";
    for (unsigned seed = 1; seed <= 20; ++seed) EXPECT_EQ(Observe(req, resp, Random(seed), false), baseline) << seed;
  }
}

// The same byte can mean different things on the two sides. In these cases 0x04 opens SOCKS from
// the client but counts as HTTP from the server, 0x00 is the reverse, and 0x05 is SOCKS on both.
TEST(HttpObserverFraming, DetectionByFirstByte) {
  struct Case {
    bool requestSide;
    std::string bytes;
    bool http;
  };
  const std::vector<Case> cases = {
      {true, "GET / HTTP/1.1\r\n", true},    {false, "HTTP/1.1 200 OK\r\n", true},
      {true, Bytes({0x04, 1}), false},       {false, Bytes({0x00, 0x5A}), false},
      {true, Bytes({0x05, 1, 0}), false},    {false, Bytes({0x05, 0}), false},
      {true, Bytes({0x00, 'x'}), true},      {false, Bytes({0x04, 'x'}), true},
  };
  for (const Case& c : cases) {
    Pair pair;
    http_socks_parser& p = c.requestSide ? pair.request : pair.response;
    // Before the first byte the answer is false too, so false alone does not mean that SOCKS was
    // detected.
    EXPECT_FALSE(p.IsHttp());
    // The result is ignored on purpose: some of these bytes are no valid HTTP, and detection has
    // to be settled regardless.
    p.Parse(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(p.IsHttp(), c.http) << c.requestSide << " " << int(uint8_t(c.bytes[0]));
  }
}

TEST(HttpObserverFraming, MessageCompletedOnlyForTheChunkThatEndsAMessage) {
  Pair pair;
  // Ends with two of the three body bytes, so the message is still open after this chunk.
  const std::string first = "GET /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nab";
  EXPECT_TRUE(pair.request.Parse(first.data(), first.size()));
  EXPECT_FALSE(pair.request.MessageCompleted());
  // The 18 bytes are the missing body byte "c" followed by a 17-byte start line. The flag reports
  // that a message ended within the chunk, although another one is already under way.
  EXPECT_TRUE(pair.request.Parse("cGET /b HTTP/1.1\r\n", 18));
  EXPECT_TRUE(pair.request.MessageCompleted());
  EXPECT_TRUE(pair.request.Parse("\r\n", 2));
  EXPECT_TRUE(pair.request.MessageCompleted());
  // An empty chunk is valid input, even with a null pointer, and it clears the flag left by the
  // chunk before.
  EXPECT_TRUE(pair.request.Parse(nullptr, 0));
  EXPECT_FALSE(pair.request.MessageCompleted());
  // 41 is the 17-byte start line, the 19-byte header, the 2-byte empty line and 3 body bytes; 19
  // is the start line and the empty line. The chunk borders leave no trace in the counts.
  EXPECT_EQ(PopAll(pair.request), (std::vector<std::string>{"GET /a (41)", "GET /b (19)"}));
}

// The header and body forms that real peers send and a strict reading of the grammar refused.
TEST(HttpObserverTolerance, HeaderValueForms) {
  // The last two entries put a tab or bytes above 0x7F into a header in front of Content-Length,
  // so they fail if that header is refused or swallows the next one.
  const std::vector<std::string> headers = {
      "Content-Length:5",   "Content-Length: 5",     "Content-Length:\t5", "Content-Length: \t  5 \t",
      "content-length:  5", "X-Tab: a\tb\r\nContent-Length: 5",
      "X-Utf8: \xc3\xa9\x80\xff\r\nContent-Length: 5",
  };
  for (const std::string& h : headers) {
    for (const char* eol : {"\r\n", "\n"}) {
      Pair pair;
      std::string bytes = "HTTP/1.1 200 OK" + std::string(eol) + h + eol + eol + "hello";
      for (size_t i = 0; i + 1 < bytes.size(); ++i)  // bare LF everywhere when asked
        if (std::string(eol) == "\n" && bytes[i] == '\r' && bytes[i + 1] == '\n') bytes.erase(i, 1);
      // Added after the line ends were converted, so it is 29 bytes in both variants. A second
      // message that parses shows that the body ended after exactly five bytes.
      bytes += "HTTP/1.1 304 Not Modified\r\n\r\n";
      EXPECT_TRUE(pair.response.Parse(bytes.data(), bytes.size())) << h;
      const auto records = PopAll(pair.response);
      ASSERT_EQ(records.size(), 2u) << h;
      EXPECT_EQ(records[0], "200 (" + std::to_string(bytes.size() - 29) + ")") << h;
    }
  }
}

// A Content-Length that is not a plain decimal counts as none at all, so the message has no body
// (a signed or lenient conversion would turn "-1" into a body that never ends).
TEST(HttpObserverTolerance, ContentLengthIsDigitsOnly) {
  const std::vector<std::string> values = {"-1", "+5", "5, 5", "0x10", "123456789012345678901234567890", "5 5", ""};
  for (const std::string& v : values) {
    Pair pair;
    // The Content-Type is there to separate two outcomes: a malformed value ends the message at
    // its headers, while an empty value acts like a missing header and leaves the body open.
    const std::string first = "HTTP/1.1 404 Not Found\r\nContent-Length: " + v + "\r\nContent-Type: text/html\r\n\r\n";
    const std::string bytes = first + "HTTP/1.1 204 No Content\r\n\r\n";
    const bool ok = pair.response.Parse(bytes.data(), bytes.size());
    if (v.empty()) {
      // No Content-Length with a Content-Type: the body runs to the end of the stream.
      EXPECT_TRUE(ok);
      EXPECT_TRUE(PopAll(pair.response).empty());
      continue;
    }
    EXPECT_TRUE(ok) << v;
    // The 404 is counted with its headers alone, and the following 204 is recognised as a message
    // of its own instead of being swallowed as body.
    EXPECT_EQ(PopAll(pair.response), (std::vector<std::string>{"404 (" + std::to_string(first.size()) + ")", "204 (27)"}))
        << v;
  }
}

// Lengths beyond 32 bits: the body is counted exactly, and the next message still starts where it
// should. Body bytes are only counted, so 4 GiB go through in a blink.
TEST(HttpObserverTolerance, LengthsBeyond4GiB) {
  // 4294967299, chosen so that a length cut to 32 bits would become 3 and end the body almost at
  // once.
  const uint64_t big = (uint64_t(1) << 32) + 3;
  struct Case {
    const char* name;
    std::string head, tail;  // the bytes before and after the `big` body bytes
  };
  // Each head announces the same length in another notation: decimal, hexadecimal 100000003, the
  // range 1 to 4294967299, and a part range where 8589934594 - 4294967296 + 1 gives 4294967299.
  const std::vector<Case> cases = {
      {"Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 4294967299\r\n\r\n", ""},
      {"chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000003\r\n", "\r\n0\r\n\r\n"},
      {"Content-Range", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1-4294967299/*\r\n\r\n", ""},
      {"part Content-Range",
       "HTTP/1.1 206 Partial Content\r\nContent-Type: multipart/byteranges; boundary=b\r\n\r\n--b\r\n"
       "Content-Range: bytes 4294967296-8589934594/*\r\n\r\n",
       "\r\n--b--\r\n"},
  };
  // A single 1 MiB block is fed again and again, 4096 times in full and once for the remaining 3
  // bytes, so memory use stays small.
  const std::vector<char> block(1 << 20, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair pair;
    http_socks_parser& p = pair.response;
    std::vector<std::string> records;
    ASSERT_TRUE(p.Parse(c.head.data(), c.head.size()));
    for (uint64_t left = big; left > 0;) {
      const auto n = static_cast<unsigned long>(std::min<uint64_t>(left, block.size()));
      ASSERT_TRUE(p.Parse(block.data(), n));
      left -= n;
      // Popped inside the loop as well, because a body without a tail completes its record with
      // the last block, while the chunked and multipart cases complete theirs in the tail.
      for (auto& r : PopAll(p)) records.push_back(r);
    }
    const std::string next = c.tail + "HTTP/1.1 204 No Content\r\n\r\n";
    ASSERT_TRUE(p.Parse(next.data(), next.size()));
    for (auto& r : PopAll(p)) records.push_back(r);
    ASSERT_EQ(records.size(), 2u);
    // The status digits sit at offset 9, right after "HTTP/1.1 ".
    EXPECT_EQ(records[0], c.head.substr(9, 3) + " (" + std::to_string(c.head.size() + big + c.tail.size()) + ")");
    EXPECT_EQ(records[1], "204 (27)");
  }
}

TEST(HttpObserverTolerance, QuotedBoundaries) {
  struct Case {
    const char* parameter;
    const char* delimiter;
  };
  // Quotes and the blanks around the value are stripped and the parameter name matches in any
  // case, so " a b " in quotes yields the delimiter "--a b". A lone quote is no pair and stays
  // part of the boundary. An empty or absent boundary leaves the bare "--".
  const std::vector<Case> cases = {
      {"boundary=\"XYZ\"", "--XYZ"}, {"BOUNDARY= \" a b \" ", "--a b"}, {"boundary=\"", "--\""},
      {"boundary=\"\"", "--"},       {"boundary=", "--"},               {"name=x", "--"},
  };
  for (const Case& c : cases) {
    Pair pair;
    const std::string d = c.delimiter;
    const std::string bytes = std::string("HTTP/1.1 206 Partial Content\r\nContent-Type: multipart/byteranges;") +
                              c.parameter + "\r\n\r\n" + d + "\r\nContent-Range: bytes 0-0/1\r\n\r\nx\r\n" + d +
                              "--\r\n";
    EXPECT_TRUE(pair.response.Parse(bytes.data(), bytes.size())) << c.parameter;
    // The count equals the whole input, so the closing delimiter line was recognised and belongs
    // to the message.
    EXPECT_EQ(PopAll(pair.response), (std::vector<std::string>{"206 (" + std::to_string(bytes.size()) + ")"}))
        << c.parameter;
  }
}

// A line may hold 8192 bytes with its line end, however the reads cut it; one more is an error.
TEST(HttpObserverErrors, LineLengthLimit) {
  struct Case {
    size_t lineBytes;  // with the line end
    const char* eol;
    bool ok;
  };
  const std::vector<Case> cases = {
      {8192, "\r\n", true}, {8193, "\r\n", false}, {8192, "\n", true}, {8193, "\n", false}};
  for (const Case& c : cases) {
    const std::string prefix = "X-Long: ";
    // The filler makes up the difference: for 8192 bytes with CR LF it is 8192 - 8 - 2 = 8182
    // letters.
    const std::string line = prefix + std::string(c.lineBytes - prefix.size() - strlen(c.eol), 'a') + c.eol;
    ASSERT_EQ(line.size(), c.lineBytes);
    const std::string bytes = "HTTP/1.1 204 No Content\r\n" + line + "\r\n";
    // The status line takes 25 bytes, so the last cut comes after 8191 bytes of the long line. In
    // the 8192-byte cases the final LF then arrives alone, and the limit has to hold across the
    // two reads.
    for (const Cut& cut : {Whole(), ByteByByte(), At(25 + 8191)}) {
      const Outcome out = Observe("", bytes, cut);
      EXPECT_EQ(out.responseOk, c.ok) << c.lineBytes << " " << strlen(c.eol);
      EXPECT_EQ(out.responses.size(), c.ok ? 1u : 0u);
    }
  }
}

TEST(HttpObserverErrors, LinesThatDoNotMatch) {
  struct Case {
    bool requestSide;
    std::string bytes;
  };
  // Ends with the empty line, so whatever a case appends is read as a chunk-size line.
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Each stream fails on its last line. The numeric ones sit just past a limit: status 4294967296
  // is 2 to the power 32, and the chunk size 10000000000000000 is hexadecimal for 2 to the power
  // 64. The zero byte is spliced in through Bytes because a literal would end there.
  const std::vector<Case> cases = {
      {true, "GET\r\n"},
      {true, "GET /a\r\n"},
      {true, "GET  HTTP/1.1\r\n"},
      {true, "G(T / HTTP/1.1\r\n"},
      {true, "GET /a\tb HTTP/1.1\r\n"},
      {true, "GET / HTTP/1\r\n"},
      {true, "GET / HTTP/1.99999999999\r\n"},
      {true, "GET / HTTP/1.1\r\nHost : a\r\n"},
      {true, "GET / HTTP/1.1\r\nHo st: a\r\n"},
      {true, "GET / HTTP/1.1\r\nH\xc3\xa9: a\r\n"},
      {true, "GET / HTTP/1.1\r\nHost: a" + Bytes({0}) + "b\r\n"},
      {true, "GET / HTTP/1.1\r\nHost: a\x7f\r\n"},
      {true, "GET / HTTP/1.1\r\nHost: a\rb\r\n"},
      {false, "HTTP/1.1\r\n"},
      {false, "HTTP/1.1 200OK\r\n"},
      {false, "HTTP/1.1  200 OK\r\n"},
      {false, "HTTP/1.1 4294967296 Big\r\n"},
      {false, "HTTP/1.1 200 O\x01K\r\n"},
      {false, chunked + "\r\n"},
      {false, chunked + "0x1a\r\n"},
      {false, chunked + "1a \r\n"},
      {false, chunked + "10000000000000000\r\n"},
      {false, chunked + "5;\xff\r\n"},
  };
  for (const Case& c : cases) {
    // A fresh pair for each case, since one failure would make all later calls on the same parser
    // fail.
    Pair pair;
    http_socks_parser& p = c.requestSide ? pair.request : pair.response;
    EXPECT_FALSE(p.Parse(c.bytes.data(), c.bytes.size())) << c.bytes;
  }
}

// After a parse error the observer follows nothing more: the transports end the stream there.
TEST(HttpObserverErrors, ErrorIsSticky) {
  Pair pair;
  // The middle request lacks its version. The one before it is complete and must survive the
  // error; the one after it is well formed but must not be reported.
  const std::string bad = "GET /a HTTP/1.1\r\n\r\nGET /b\r\nGET /c HTTP/1.1\r\n\r\n";
  EXPECT_FALSE(pair.request.Parse(bad.data(), bad.size()));
  EXPECT_TRUE(pair.request.MessageCompleted());
  EXPECT_EQ(PopAll(pair.request), (std::vector<std::string>{"GET /a (19)"}));
  const std::string good = "GET /d HTTP/1.1\r\n\r\n";
  EXPECT_FALSE(pair.request.Parse(good.data(), good.size()));
  EXPECT_FALSE(pair.request.MessageCompleted());
  // Even an empty chunk reports the error, so a caller cannot mistake the stream for a healthy
  // one.
  EXPECT_FALSE(pair.request.Parse(nullptr, 0));
  EXPECT_TRUE(PopAll(pair.request).empty());
  // The last request outlives both the error and the popping of its record.
  std::string last;
  EXPECT_TRUE(pair.request.GetLastRequest(last));
  EXPECT_EQ(last, "GET /a");
}

TEST(HttpObserverSocks, HeaderThenPassThrough) {
  // The chunk that completes the header counts towards it; later chunks pass unexamined.
  Pair pair;
  // 10 header bytes and 16 bytes of tunnel data in one chunk, which is why the record below says
  // 26.
  const std::string first = kSocks4Request + "GET / HTTP/1.1\r\n";
  EXPECT_TRUE(pair.request.Parse(first.data(), first.size()));
  EXPECT_TRUE(pair.request.MessageCompleted());
  EXPECT_EQ(PopAll(pair.request), (std::vector<std::string>{"SOCKS CONNECT 10.0.0.1:80 (26)"}));
  // Would be refused as an HTTP start line, so a true result shows that the tunnel is not parsed.
  const std::string later = Bytes({0, 0x04, 0xFF}) + "\r\n\n garbage";
  EXPECT_TRUE(pair.request.Parse(later.data(), later.size()));
  EXPECT_FALSE(pair.request.MessageCompleted());
  EXPECT_TRUE(PopAll(pair.request).empty());
  EXPECT_FALSE(pair.request.IsHttp());

  // A reply that arrives as 3 and 5 bytes completes with the second chunk.
  EXPECT_TRUE(pair.response.Parse(kSocks4Granted.data(), 3));
  EXPECT_TRUE(PopAll(pair.response).empty());
  EXPECT_TRUE(pair.response.Parse(kSocks4Granted.data() + 3, 5));
  EXPECT_EQ(PopAll(pair.response), (std::vector<std::string>{"SOCKS 90 (8)"}));
}

// Each message of a SOCKS5 handshake completes with the chunk that brings its last byte, so that
// the receiver pushes it out at once; the tunnel's bytes after it, and bytes that are no
// handshake, complete nothing and never fail the stream.
TEST(HttpObserverSocks, EachSocks5HandshakeMessageCompletes) {
  struct Step {
    std::string bytes;
    bool completed;
  };
  // A SOCKS5 request up to the end of its host name: version, command, reserved byte, address type
  // 3 and the name's length, 11. The two port bytes are left off so that the steps can deliver
  // them separately.
  const std::string name = Bytes({0x05, 0x01, 0x00, 0x03, 11}) + "origin.test";
  // Data behind a finished message in the same chunk does not take the flag back, as the "tunnel"
  // step shows. In the third case the byte 0x16 ends the handshake for good: the well-formed
  // request after it completes nothing.
  const std::vector<std::pair<const char*, std::vector<Step>>> requests = {
      {"greeting and request",
       {{Bytes({0x05}), false},
        {Bytes({0x01}), false},
        {Bytes({0x00}), true},
        {name, false},
        {Bytes({0x00}), false},
        {Bytes({0x50}), true},
        {"GET / HTTP/1.1\r\n\r\n", false}}},
      {"user and password between",
       {{Bytes({0x05, 0x01, 0x02}), true},
        {Bytes({0x01, 1, 'u', 0}), true},
        {name + Bytes({0x00, 0x50}) + "tunnel", true},
        {"GET / HTTP/1.1\r\n\r\n", false}}},
      {"no handshake after the greeting",
       {{Bytes({0x05, 0x00}), true}, {Bytes({0x16, 0x03, 0x01, 0x00}), false}, {name + Bytes({0, 0x50}), false}}},
      {"unknown address type", {{Bytes({0x05, 0x01, 0x00}), true}, {Bytes({0x05, 0x01, 0x00, 0x07, 1, 2}), false}}},
  };
  for (const auto& [label, steps] : requests) {
    Pair pair;
    for (const Step& step : steps) {
      EXPECT_TRUE(pair.request.Parse(step.bytes.data(), step.bytes.size())) << label;
      EXPECT_EQ(pair.request.MessageCompleted(), step.completed) << label << ": " << step.bytes.size() << " bytes";
    }
  }
  Pair pair;
  // The third chunk finishes the password reply with its first byte and starts the connect reply,
  // which still lacks its port. The flag is therefore true although the chunk ends in the middle
  // of a message.
  const std::vector<Step> replies = {{Bytes({0x05, 0x02}), true},
                                     {Bytes({0x01}), false},
                                     {Bytes({0x00, 0x05, 0x00, 0x00, 0x01, 127, 0, 0, 1}), true},
                                     {Bytes({0x00}), false},
                                     {Bytes({0x50}) + "HTTP/1.1 200 OK\r\n", true},
                                     {"\r\n", false}};
  for (const Step& step : replies) {
    EXPECT_TRUE(pair.response.Parse(step.bytes.data(), step.bytes.size()));
    EXPECT_EQ(pair.response.MessageCompleted(), step.completed) << step.bytes.size() << " bytes";
  }
  // Three messages completed but one record results. It adds up the handshake, 2 + 2 + 10 bytes,
  // and leaves out the HTTP line that shared the last chunk, unlike a SOCKS4 record, which counts
  // its whole final chunk.
  EXPECT_EQ(PopAll(pair.response), (std::vector<std::string>{"SOCKS 0 (14)"}));
}

// The first head is whole once an HTTP header block has ended (its body may still come), a
// SOCKS4 header or a SOCKS5 request has arrived; a greeting, a start line or a cut request is not
// one, and nothing that fails to parse ever becomes one.
TEST(HttpObserverFraming, HeadSeenOnceTheFirstHeadIsWhole) {
  const std::string socks5Request = Bytes({0x05, 0x01, 0x00, 0x03, 11}) + "origin.test" + Bytes({0x00, 0x50});
  struct Case {
    const char* label;
    std::vector<std::string> chunks;
    size_t wholeAt;  // the chunk after which the head is whole; SIZE_MAX for never
  };
  // The POST is whole at chunk 0 although none of its nine body bytes has come. The SOCKS5 request
  // is cut after 7 bytes, inside the host name, so the greeting and the first piece must both
  // leave the answer at false.
  const Case cases[] = {
      {"GET", {"GET http://a/ HTTP/1.1\r\n", "Host: a\r\n", "\r\n"}, 2},
      {"POST, body to come", {"POST http://a/ HTTP/1.1\r\nContent-Length: 9\r\n\r\n", "1234"}, 0},
      {"a byte at a time", {"G", "E", "T"}, SIZE_MAX},
      {"SOCKS4", {kSocks4Request.substr(0, 5), kSocks4Request.substr(5)}, 1},
      {"SOCKS5 greeting only", {Bytes({0x05, 0x01, 0x00})}, SIZE_MAX},
      {"SOCKS5 request", {Bytes({0x05, 0x01, 0x00}), socks5Request.substr(0, 7), socks5Request.substr(7)}, 2},
      {"not HTTP", {"\x16\x03\x01 hello\r\n\r\n"}, SIZE_MAX},
  };
  for (const Case& c : cases) {
    http_socks_parser p;
    // A request parser also works with no partner to hand its methods to.
    p.SetRequestSide(nullptr);
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      p.Parse(c.chunks[i].data(), c.chunks[i].size());
      // With >= the check also demands that the answer stays true for later chunks.
      EXPECT_EQ(p.HeadSeen(), i >= c.wholeAt) << c.label << " after chunk " << i;
    }
  }
}

TEST(HttpObserverSocks, LongStreamsWithoutAHeaderStayQuiet) {
  // A SOCKS4 user id whose closing zero byte never comes. The parser has to keep waiting, or give
  // up quietly, but may not fail the stream.
  const std::string userIdWithoutEnd = Bytes({0x04, 0x01, 0x00, 0x50, 1, 2, 3, 4}) + std::string(2000, 'u');
  // A complete greeting followed by zero bytes, where a request would have to start with 0x05.
  const std::string socks5 = Bytes({0x05, 0x01, 0x00}) + std::string(2000, '\0');
  for (const std::string& bytes : {userIdWithoutEnd, socks5}) {
    for (const Cut& cut : {Whole(), ByteByByte()}) {
      const Outcome out = Observe(bytes, "", cut);
      EXPECT_TRUE(out.requestOk);
      EXPECT_TRUE(out.requests.empty());
      EXPECT_FALSE(out.requestHttp);
    }
  }
}

TEST(MessageRecords, HttpRecordFieldsAndLastRequest) {
  Pair pair;
  // Preset so the test can tell that a failed GetLastRequest empties its output, whereas a failed
  // PopRecord, checked further down, leaves its output untouched.
  std::string last = "stale";
  EXPECT_FALSE(pair.request.GetLastRequest(last));
  EXPECT_EQ(last, "");

  const std::string req = "GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n";
  ASSERT_TRUE(pair.request.Parse(req.data(), req.size()));
  MessageRecord r;
  ASSERT_TRUE(pair.request.PopRecord(r));
  EXPECT_TRUE(r.isHttp);
  EXPECT_FALSE(r.isSocks);
  EXPECT_TRUE(r.isRequest);
  EXPECT_FALSE(r.parseError);
  EXPECT_EQ(r.protocol, "HTTP");
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.url, "/index.html");
  EXPECT_EQ(r.bytes, req.size());

  // Without a length or a type this 404 ends at its empty line, so the record is ready with no
  // further input.
  const std::string resp = "HTTP/1.1 404 Not Found\r\n\r\n";
  ASSERT_TRUE(pair.response.Parse(resp.data(), resp.size()));
  ASSERT_TRUE(pair.response.PopRecord(r));
  EXPECT_FALSE(r.isRequest);
  EXPECT_EQ(r.protocol, "HTTP");
  EXPECT_EQ(r.status, 404u);
  EXPECT_EQ(r.bytes, resp.size());

  // PopRecord on an empty queue leaves the output as it was.
  EXPECT_FALSE(pair.response.PopRecord(r));
  EXPECT_EQ(r.status, 404u);

  EXPECT_TRUE(pair.request.GetLastRequest(last));
  EXPECT_EQ(last, "GET /index.html");
  // The response side never has a last request, even after it has reported a response.
  EXPECT_FALSE(pair.response.GetLastRequest(last));
  EXPECT_EQ(last, "");
}

TEST(MessageRecords, SocksRecordFields) {
  struct Case {
    int command;
    const char* method;
  };
  // A command other than 1 or 2 still gives a record, with "unknown" as its method, and does not
  // fail the stream.
  for (const Case& c : std::vector<Case>{{1, "CONNECT"}, {2, "BIND"}, {3, "unknown"}}) {
    Pair pair;
    // Port 0x1F90 is 31 * 256 + 144 = 8080. Address bytes above 127 would show up as negative
    // numbers if they were printed as signed chars. The user id is empty, which makes this header
    // 9 bytes long.
    const std::string req = Bytes({0x04, c.command, 0x1F, 0x90, 192, 168, 200, 255, 0x00});
    ASSERT_TRUE(pair.request.Parse(req.data(), req.size()));
    MessageRecord r;
    ASSERT_TRUE(pair.request.PopRecord(r));
    EXPECT_TRUE(r.isSocks);
    EXPECT_FALSE(r.isHttp);
    EXPECT_TRUE(r.isRequest);
    EXPECT_EQ(r.protocol, "SOCKS");
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.url, "192.168.200.255:8080");
    EXPECT_EQ(r.bytes, 9u);
    std::string last;
    EXPECT_TRUE(pair.request.GetLastRequest(last));
    EXPECT_EQ(last, std::string(c.method) + " 192.168.200.255:8080");
  }
  Pair pair;
  const std::string reply = Bytes({0x00, 0x5B, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(pair.response.Parse(reply.data(), reply.size()));
  MessageRecord r;
  ASSERT_TRUE(pair.response.PopRecord(r));
  EXPECT_EQ(r.protocol, "SOCKS");
  EXPECT_FALSE(r.isRequest);
  EXPECT_EQ(r.status, 91u);
}

// Without a partner every response is framed by its own headers: the answer to a HEAD is then
// taken to carry a body. With the partner the same bytes are two complete responses.
TEST(MessageRecords, PairingNeedsThePartner) {
  const std::string head = "HEAD /x HTTP/1.1\r\n\r\n";
  // The first response announces five bytes that do not follow, as is normal for an answer to
  // HEAD; the next response starts right behind its headers.
  const std::string responses = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n";

  Pair paired;
  ASSERT_TRUE(paired.request.Parse(head.data(), head.size()));
  EXPECT_TRUE(paired.response.Parse(responses.data(), responses.size()));
  EXPECT_EQ(PopAll(paired.response), (std::vector<std::string>{"200 (38)", "204 (27)"}));

  http_socks_parser request, response;
  request.SetRequestSide(nullptr);
  response.SetResponseSide();
  ASSERT_TRUE(request.Parse(head.data(), head.size()));
  EXPECT_EQ(PopAll(request), (std::vector<std::string>{"HEAD /x (20)"}));
  // Unpaired, the parser takes "HTTP/" from the second response as the five body bytes, hence 38 +
  // 5 = 43. What remains starts with "1.1 204", which is no start line, so the call fails.
  EXPECT_FALSE(response.Parse(responses.data(), responses.size()));
  EXPECT_EQ(PopAll(response), (std::vector<std::string>{"200 (43)"}));
}

// Linking the observers again starts pairing afresh: methods queued before are forgotten.
TEST(MessageRecords, SettingTheSideEmptiesThePendingQueue) {
  Pair pair;
  const std::string head = "HEAD /x HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(pair.request.Parse(head.data(), head.size()));
  // Drops the HEAD queued by the request above. The next response is then framed by its own
  // headers, and "ok" counts as body: 38 + 2 = 40. With HEAD still pending the record would say
  // 38.
  pair.response.SetResponseSide();
  const std::string resp = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  ASSERT_TRUE(pair.response.Parse(resp.data(), resp.size()));
  EXPECT_EQ(PopAll(pair.response), (std::vector<std::string>{"200 (40)"}));
}
