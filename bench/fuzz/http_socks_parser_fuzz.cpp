// The observer reads whatever browsers, caching proxies and origin servers send, split wherever
// the socket reads happen to split it. Whatever the bytes and the splits, it must not crash, and
// what it reports must hang together:
//   - once Parse has said false it says false for ever;
//   - MessageCompleted holds exactly when the call produced records, or, on a SOCKS5 stream,
//     also when it ended a message of the handshake that makes no record (the greeting, the
//     user and password, the method choice and its answer);
//   - records never claim more bytes than were fed, and never carry the error mark;
//   - the last request line is the last request record's "method url";
//   - with the request side fed before the response side, the records do not depend on the
//     splits (compared with feeding each side in one piece).
//
// Input: byte 0 picks the mode (0 request side only, 1 response side only, 2 both with the
// request side fed first, 3 both interleaved). Then chunks follow, each a control byte (bit 7:
// response side, bits 0-6: length) and that many bytes. Pairs of observers are linked as a
// proxy connection links them.

#include "http/http_socks_parser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "observer invariant broken: %s\n", what);
  std::abort();
}
#define CHECK(cond) Check((cond), #cond)

constexpr size_t kMaxInput = 64 * 1024;

// A record as text; a SOCKS4 header's byte count runs to the end of the chunk that completed it,
// so it depends on the split and is left out.
std::string Summary(const MessageRecord& r) {
  std::string s = r.protocol + (r.isRequest ? " > " + r.method + " " + r.url : " < " + std::to_string(r.status));
  if (r.isHttp) s += " (" + std::to_string(r.bytes) + ")";
  return s;
}

struct Side {
  explicit Side(http_socks_parser* p) : parser(p) {}

  http_socks_parser* parser;
  bool ok = true;
  int firstByte = -1;
  uint64_t fed = 0;
  uint64_t recorded = 0;
  std::string lastRequest;
  std::vector<std::string> records;

  void Feed(const uint8_t* data, size_t length) {
    const bool result = parser->Parse(reinterpret_cast<const char*>(data), static_cast<unsigned long>(length));
    CHECK(ok || !result);
    ok = result;
    if (firstByte < 0 && length > 0) firstByte = data[0];
    fed += length;
    size_t popped = 0;
    MessageRecord r;
    while (parser->PopRecord(r)) {
      ++popped;
      CHECK(!r.parseError);
      CHECK(r.isHttp != r.isSocks);
      CHECK(r.protocol == (r.isHttp ? "HTTP" : "SOCKS"));
      recorded += r.bytes;
      if (r.isRequest) lastRequest = r.method + " " + r.url;
      records.push_back(Summary(r));
    }
    CHECK(popped == 0 || parser->MessageCompleted());
    CHECK(parser->MessageCompleted() == (popped > 0) || firstByte == 0x05);
    CHECK(recorded <= fed);
    std::string last = "stale";
    const bool has = parser->GetLastRequest(last);
    CHECK(last == lastRequest);
    CHECK(has == !last.empty());
  }
};

struct Pair {
  http_socks_parser requestParser, responseParser;
  Side request{&requestParser};
  Side response{&responseParser};
  Pair() {
    requestParser.SetRequestSide(&responseParser);
    responseParser.SetResponseSide();
  }
};

struct Chunk {
  bool response;
  const uint8_t* data;
  size_t length;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  const unsigned mode = data[0] % 4;
  std::vector<Chunk> chunks;
  for (size_t i = 1; i < size;) {
    const uint8_t control = data[i++];
    const size_t length = std::min<size_t>(control & 0x7F, size - i);
    const bool response = mode == 1 || (mode >= 2 && (control & 0x80));
    chunks.push_back(Chunk{response, data + i, length});
    i += length;
  }

  Pair split;
  std::string requestBytes, responseBytes;
  for (int pass = 0; pass < 2; ++pass) {
    for (const Chunk& c : chunks) {
      // Mode 2 feeds every request chunk before the first response chunk.
      if (mode == 2 && c.response != (pass == 1)) continue;
      if (mode != 2 && pass == 1) break;
      (c.response ? split.response : split.request).Feed(c.data, c.length);
      (c.response ? responseBytes : requestBytes).append(reinterpret_cast<const char*>(c.data), c.length);
    }
  }
  if (mode == 3) return 0;  // interleaving changes the pairing, so there is no one-piece oracle

  Pair whole;
  whole.request.Feed(reinterpret_cast<const uint8_t*>(requestBytes.data()), requestBytes.size());
  whole.response.Feed(reinterpret_cast<const uint8_t*>(responseBytes.data()), responseBytes.size());
  CHECK(whole.request.records == split.request.records);
  CHECK(whole.response.records == split.response.records);
  CHECK(whole.request.ok == split.request.ok);
  CHECK(whole.response.ok == split.response.ok);
  CHECK(whole.requestParser.IsHttp() == split.requestParser.IsHttp());
  CHECK(whole.responseParser.IsHttp() == split.responseParser.IsHttp());
  return 0;
}
