/*
 * Runs TCP transfers through a given entry endpoint and checks every byte that comes back, with
 * the far end served by a listener on the loopback address. In Echo mode the client sends a
 * pattern and the origin returns it XORed with a mask; in Http mode the client requests a size,
 * content and seed, and the origin generates the body. The pattern depends only on content, seed
 * and offset, so neither side stores the data. All socket work runs on one context thread, while
 * the calling thread polls results under a mutex and a shared atomic progress counter.
 */
#include "tests/support/tcp_traffic.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <future>
#include <random>
#include <sstream>

using boost::asio::ip::tcp;
using boost::system::error_code;

namespace {

// Size of the read and write buffers and also of the client's comparison buffer, so no more than
// this may be passed to the client's Check at once.
constexpr size_t kChunk = 65536;
constexpr size_t kMaxHeader = 8192;

// A stateless mixer whose steps are all invertible: different inputs give different outputs, and
// neighbouring inputs give unrelated-looking ones.
uint64_t SplitMix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// One page of HTML-like text, made once from a fixed seed: markup, attributes, a vocabulary of
// words and numbers in the proportions of a catalogue page.
const std::string& HtmlPage() {
  static const std::string page = [] {
    static const char* const kWords[] = {
        "the",     "of",      "and",      "price",   "delivery", "order",   "catalog", "new",     "sale",
        "product", "reviews", "customer", "search",  "account",  "service", "free",    "shipping", "item",
        "quality", "brand",   "size",     "colour",  "black",    "white",   "blue",    "green",   "cotton",
        "leather", "digital", "camera",   "phone",   "laptop",   "garden",  "kitchen", "books",   "music",
        "sport",   "travel",  "home",     "office",  "today",    "week",    "best",    "top",     "more",
        "details", "compare", "stock",    "in",      "with",     "for",     "from",    "your",    "our"};
    constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
    std::mt19937_64 random(0x48544D4Cu);
    auto word = [&] { return std::string(kWords[random() % kWordCount]); };
    auto number = [&](uint64_t n) { return std::to_string(random() % n); };
    std::string text =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Catalogue</title>\n"
        "<link rel=\"stylesheet\" href=\"/static/css/main.css\">\n</head>\n<body>\n<div id=\"page\">\n";
    // The last fragment may run past 512 KiB, so users of the page take its real size and not this
    // limit.
    while (text.size() < 512 * 1024) {
      switch (random() % 4) {
        case 0:
          text += "<div class=\"item item-" + number(40) + "\"><a href=\"/catalog/" + word() + "/" + number(100000) +
                  ".html\" title=\"" + word() + " " + word() + "\">" + word() + " " + word() + " " + word() +
                  "</a><span class=\"price\">" + number(1000) + "." + number(100) + "</span></div>\n";
          break;
        case 1: {
          text += "<p>";
          const uint64_t n = 12 + random() % 40;
          for (uint64_t i = 0; i < n; ++i) text += std::string(i ? " " : "") + word();
          text += ".</p>\n";
          break;
        }
        case 2:
          text += "<li><img src=\"/img/" + number(0xFFFFFF) + ".jpg\" width=\"" + number(400) + "\" height=\"" +
                  number(300) + "\" alt=\"" + word() + "\"></li>\n";
          break;
        default:
          text += "<tr><td>" + word() + "</td><td>" + number(10000) + "</td><td class=\"" + word() + "\">" +
                  word() + " " + word() + "</td></tr>\n";
          break;
      }
    }
    return text;
  }();
  return page;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Longer text is cut to 511 characters, so callers append error texts of unknown length outside
  // this function.
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  return buffer;
}

}  // namespace

// The name is also a path segment of the request. The origin reads it as at most 15 lower-case
// letters and compares it with "html", so a new name has to fit that.
const char* ContentName(Content content) { return content == Content::Html ? "html" : "random"; }

ContentPattern::ContentPattern(Content content, uint64_t seed) : m_content(content), m_seed(seed) {}

// Any way of splitting a range into calls gives the same bytes, which lets the reader check chunks
// that are cut differently from the ones written.
void ContentPattern::Fill(uint64_t offset, uint8_t* out, size_t n) const {
  if (m_content == Content::Html) {
    const std::string& page = HtmlPage();
    // Seeds start at different places in the page: seed 1 with offset 10 starts at 104739. The
    // modulo and the reset to 0 below make the page repeat endlessly.
    uint64_t position = (offset + m_seed * 104729) % page.size();
    while (n > 0) {
      const size_t take = std::min<uint64_t>(n, page.size() - position);
      std::memcpy(out, page.data() + position, take);
      out += take;
      n -= take;
      position = 0;
    }
    return;
  }
  const uint64_t key = SplitMix64(m_seed);
  while (n > 0) {
    // One mixed word covers 8 bytes of the stream. Offset 13 uses word 1 from its byte 5 and takes
    // at most 3 bytes, after which offset 16 is aligned. Shifting instead of copying memory keeps
    // the byte order the same on every host.
    const uint64_t word = SplitMix64(key ^ (offset / 8));
    const size_t first = offset % 8;
    const size_t take = std::min<size_t>(n, 8 - first);
    for (size_t i = 0; i < take; ++i) out[i] = uint8_t(word >> (8 * (first + i)));
    out += take;
    n -= take;
    offset += take;
  }
}

std::string ContentPattern::Bytes(uint64_t offset, size_t n) const {
  std::string bytes(n, '\0');
  Fill(offset, reinterpret_cast<uint8_t*>(bytes.data()), n);
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// Client side of one transfer

class TcpTraffic::ClientConnection : public std::enable_shared_from_this<ClientConnection> {
 public:
  ClientConnection(boost::asio::io_context& context, std::atomic<uint64_t>& progress, OriginMode mode,
                   const Transfer& transfer)
      : m_socket(context),
        m_progress(progress),
        m_mode(mode),
        m_transfer(transfer),
        m_pattern(transfer.content, transfer.seed),
        m_writeBuffer(kChunk),
        m_readBuffer(kChunk),
        m_expected(kChunk) {}

  // Has to run on the context thread. Each handler holds a shared pointer to the connection, which
  // keeps it alive while an operation is pending.
  void Start(const tcp::endpoint& entry) {
    m_socket.async_connect(entry, [self = shared_from_this()](const error_code& ec) {
      if (ec) return self->Fail("connect: " + ec.message());
      self->m_socket.set_option(tcp::no_delay(true));
      if (self->m_mode == Echo) {
        self->WriteNext();
      } else {
        // For 1000 bytes of HTML with seed 7 the request line is "GET /1000/html/7 HTTP/1.1". The
        // text is a member because the asynchronous write needs it until its handler runs.
        self->m_request = Format("GET /%" PRIu64 "/%s/%" PRIu64 " HTTP/1.1\r\nHost: origin.test\r\n\r\n",
                                 self->m_transfer.bytes, ContentName(self->m_transfer.content), self->m_transfer.seed);
        boost::asio::async_write(self->m_socket, boost::asio::buffer(self->m_request),
                                 [self](const error_code& ec, size_t n) {
                                   if (ec) return self->Fail("write: " + ec.message());
                                   // In Http mode `sent` therefore counts the bytes of the
                                   // request, not of the body.
                                   self->AddSent(n);
                                 });
      }
      // Reading starts alongside writing. An echo client that read only after its last write could
      // block with the buffers of both directions full.
      self->ReadNext();
    });
  }

  void Close() {
    // Closing cancels pending operations, and their handlers then arrive in Fail with an error.
    // That changes nothing once the result is settled, but marks an unfinished transfer as failed.
    error_code ignored;
    m_socket.close(ignored);
  }

  TransferResult Result() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_result;
  }
  bool Finished() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_result.done || !m_result.error.empty();
  }

 private:
  void AddSent(size_t n) {
    m_progress += n;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result.sent += n;
  }

  void WriteNext() {
    if (m_written == m_transfer.bytes) {
      // All sent: the end of the stream follows the last byte.
      error_code ignored;
      // Only the sending half closes, so echoed bytes can still arrive. The origin answers this
      // end with its own, which is what completes an Echo transfer. A transfer of 0 bytes comes
      // here at once.
      m_socket.shutdown(tcp::socket::shutdown_send, ignored);
      return;
    }
    // 150000 bytes go out as 65536, 65536 and 18928. The next chunk is filled only after the write
    // has completed, because the buffer is reused.
    const size_t n = size_t(std::min<uint64_t>(kChunk, m_transfer.bytes - m_written));
    m_pattern.Fill(m_written, m_writeBuffer.data(), n);
    boost::asio::async_write(m_socket, boost::asio::buffer(m_writeBuffer.data(), n),
                             [self = shared_from_this()](const error_code& ec, size_t n) {
                               if (ec) return self->Fail("write: " + ec.message());
                               self->m_written += n;
                               self->AddSent(n);
                               self->WriteNext();
                             });
  }

  void ReadNext() {
    m_socket.async_read_some(boost::asio::buffer(m_readBuffer),
                             [self = shared_from_this()](const error_code& ec, size_t n) { self->OnRead(ec, n); });
  }

  void OnRead(const error_code& ec, size_t n) {
    // An end of stream counts as success only when the full length has been checked; a shorter
    // stream is reported with both counts.
    if (ec == boost::asio::error::eof) {
      if (m_mode == Http && !m_bHeaderDone) return Fail("end of stream inside the response header");
      if (m_checked == m_transfer.bytes) return Done();
      return Fail(Format("end of stream after %" PRIu64 " of %" PRIu64 " bytes", m_checked, m_transfer.bytes));
    }
    if (ec) return Fail("read: " + ec.message());
    const uint8_t* data = m_readBuffer.data();
    if (m_mode == Http && !m_bHeaderDone) {
      // The header may arrive in several reads, so it is collected until the blank line is found.
      // The size limit applies only while that line is still missing.
      m_header.append(reinterpret_cast<const char*>(data), n);
      const size_t end = m_header.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (m_header.size() > kMaxHeader) return Fail("no end of the response header");
        return ReadNext();
      }
      if (m_header.compare(0, 13, "HTTP/1.1 200 ") != 0) return Fail("response: " + m_header.substr(0, 40));
      // The line breaks on both sides make this match a whole header line, so an expected 1000
      // does not accept 10000.
      const std::string length = Format("\r\nContent-Length: %" PRIu64 "\r\n", m_transfer.bytes);
      if (m_header.find(length) == std::string::npos) return Fail("response without the expected Content-Length");
      m_bHeaderDone = true;
      // Bytes after the blank line already belong to the body. They all come from the latest read,
      // since the blank line was not complete before it, and so they fit the comparison buffer.
      const std::string body = m_header.substr(end + 4);
      m_header.clear();
      if (!Check(reinterpret_cast<const uint8_t*>(body.data()), body.size())) return;
    } else if (!Check(data, n)) {
      return;
    }
    // The client of a fetch closes once it has the whole body: the origin never half-closes.
    if (m_mode == Http && m_checked == m_transfer.bytes) return Done();
    ReadNext();
  }

  // Checks the next n bytes of the stream against the pattern; false after a fault.
  bool Check(const uint8_t* data, size_t n) {
    if (n == 0) return true;
    // Tested before the pattern is generated, so surplus data is reported as such and not as a
    // differing byte.
    if (m_checked + n > m_transfer.bytes) {
      Fail(Format("%" PRIu64 " bytes arrived where %" PRIu64 " were expected", m_checked + n, m_transfer.bytes));
      return false;
    }
    m_pattern.Fill(m_checked, m_expected.data(), n);
    if (m_mode == Echo) {
      for (size_t i = 0; i < n; ++i) m_expected[i] ^= kEchoMask;
    }
    if (std::memcmp(data, m_expected.data(), n) != 0) {
      // The comparison above has already found a difference, so this search ends within n bytes.
      size_t i = 0;
      while (data[i] == m_expected[i]) ++i;
      Fail(Format("byte %" PRIu64 " differs (0x%02X where 0x%02X was sent)", m_checked + i, data[i], m_expected[i]));
      return false;
    }
    m_checked += n;
    m_progress += n;
    std::lock_guard<std::mutex> lock(m_mutex);
    // `m_checked` is used by the handlers alone; this copy under the lock is what the polling
    // thread reads.
    m_result.received = m_checked;
    return true;
  }

  void Done() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_result.error.empty()) m_result.done = true;
    }
    Close();
  }

  void Fail(const std::string& error) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // The first outcome stands: errors from operations cancelled by Close cannot replace a
      // success or an earlier error.
      if (m_result.done || !m_result.error.empty()) return;
      m_result.error = error;
    }
    Close();
  }

  tcp::socket m_socket;
  std::atomic<uint64_t>& m_progress;
  const OriginMode m_mode;
  const Transfer m_transfer;
  const ContentPattern m_pattern;
  std::vector<uint8_t> m_writeBuffer;
  std::vector<uint8_t> m_readBuffer;
  std::vector<uint8_t> m_expected;
  // `m_written` and `m_checked` are the stream offsets of the next byte to send and to check. They
  // advance independently and need no lock, as only handlers on the context thread touch them.
  uint64_t m_written = 0;
  uint64_t m_checked = 0;
  std::string m_request;
  std::string m_header;
  bool m_bHeaderDone = false;
  std::mutex m_mutex;
  TransferResult m_result;
};

// ---------------------------------------------------------------------------------------------
// Origin side of one connection

class TcpTraffic::OriginConnection : public std::enable_shared_from_this<OriginConnection> {
 public:
  OriginConnection(tcp::socket socket, OriginMode mode)
      : m_socket(std::move(socket)), m_mode(mode), m_buffer(kChunk), m_pattern(Content::Random, 0) {}

  void Start() {
    error_code ignored;
    m_socket.set_option(tcp::no_delay(true), ignored);
    Read();
  }
  void Close() {
    error_code ignored;
    m_socket.close(ignored);
  }

 private:
  void Read() {
    m_socket.async_read_some(boost::asio::buffer(m_buffer),
                             [self = shared_from_this()](const error_code& ec, size_t n) { self->OnRead(ec, n); });
  }

  void OnRead(const error_code& ec, size_t n) {
    // A new read starts only after the previous echo was written, so everything received has gone
    // back by now. No further operation is started, so the last shared pointer goes with this
    // handler and the socket closes with the object.
    if (ec == boost::asio::error::eof && m_mode == Echo) {
      error_code ignored;
      m_socket.shutdown(tcp::socket::shutdown_send, ignored);
      return;
    }
    if (ec) return Close();
    if (m_mode == Echo) {
      // Masked in place and written from the same buffer, which is why the next read waits for the
      // write handler. This also slows the client down when it does not read its echo.
      for (size_t i = 0; i < n; ++i) m_buffer[i] ^= kEchoMask;
      boost::asio::async_write(m_socket, boost::asio::buffer(m_buffer.data(), n),
                               [self = shared_from_this()](const error_code& ec, size_t) {
                                 if (ec) return self->Close();
                                 self->Read();
                               });
      return;
    }
    if (m_bResponding) return Read();  // whatever the client sends after its request: wait for its close
    m_request.append(reinterpret_cast<const char*>(m_buffer.data()), n);
    if (m_request.find("\r\n\r\n") == std::string::npos) {
      if (m_request.size() > kMaxHeader) return Close();
      return Read();
    }
    uint64_t bytes = 0, seed = 0;
    char content[16] = {0};
    // "GET /1000/html/7 HTTP/1.1" yields 1000, "html" and 7. The width of 15 leaves room for the
    // terminating zero in `content`.
    if (std::sscanf(m_request.c_str(), "GET /%" SCNu64 "/%15[a-z]/%" SCNu64 " HTTP/1.1", &bytes, content, &seed) != 3) {
      const std::string answer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
      error_code ignored;
      // A blocking write, because `answer` is a local that would be gone before an asynchronous
      // one finished.
      boost::asio::write(m_socket, boost::asio::buffer(answer), ignored);
      return Close();
    }
    m_bResponding = true;
    m_bodyLength = bytes;
    // Any word other than "html" selects random content.
    m_pattern = ContentPattern(std::strcmp(content, "html") == 0 ? Content::Html : Content::Random, seed);
    m_responseHeader = Format("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %" PRIu64 "\r\n\r\n", bytes);
    boost::asio::async_write(m_socket, boost::asio::buffer(m_responseHeader),
                             [self = shared_from_this()](const error_code& ec, size_t) {
                               if (ec) return self->Close();
                               self->WriteBody();
                             });
  }

  void WriteBody() {
    // The connection stays open after the body, as the client finds the end from Content-Length.
    // Reading on is how the origin notices that the client has closed.
    if (m_bodySent == m_bodyLength) return Read();  // until the client closes
    const size_t n = size_t(std::min<uint64_t>(kChunk, m_bodyLength - m_bodySent));
    m_body.resize(n);
    m_pattern.Fill(m_bodySent, m_body.data(), n);
    boost::asio::async_write(m_socket, boost::asio::buffer(m_body), [self = shared_from_this()](const error_code& ec,
                                                                                               size_t n) {
      if (ec) return self->Close();
      self->m_bodySent += n;
      self->WriteBody();
    });
  }

  tcp::socket m_socket;
  const OriginMode m_mode;
  std::vector<uint8_t> m_buffer;
  std::string m_request;
  std::string m_responseHeader;
  bool m_bResponding = false;
  uint64_t m_bodyLength = 0;
  uint64_t m_bodySent = 0;
  std::vector<uint8_t> m_body;
  ContentPattern m_pattern;
};

// ---------------------------------------------------------------------------------------------
// TcpTraffic

TcpTraffic::TcpTraffic(OriginMode mode) : m_mode(mode), m_acceptor(m_context) {
  m_acceptor.open(tcp::v4());
  m_acceptor.set_option(tcp::acceptor::reuse_address(true));
  // Port 0 lets the system pick a free port, so parallel tests do not collide; the chosen one is
  // read back below.
  m_acceptor.bind(tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  m_acceptor.listen();
  m_originEndpoint = m_acceptor.local_endpoint();
  Accept();
  m_thread = std::thread([this] {
    // Keeps run() from returning at moments when no operation is pending, so work posted later
    // still finds a running thread.
    auto work = boost::asio::make_work_guard(m_context);
    m_context.run();
  });
}

TcpTraffic::~TcpTraffic() {
  // Sockets are used on the context thread only, so closing them is posted there too.
  boost::asio::post(m_context, [this] {
    error_code ignored;
    m_acceptor.close(ignored);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& weak : m_origins) {
      if (auto origin = weak.lock()) origin->Close();
    }
  });
  // Lets the closes run, then ends the thread; handlers still queued die with the context.
  std::promise<void> flushed;
  boost::asio::post(m_context, [&flushed] { flushed.set_value(); });
  flushed.get_future().wait_for(std::chrono::seconds(5));
  // The work guard would keep the thread running for ever, so the context must be stopped before
  // the join.
  m_context.stop();
  m_thread.join();
}

void TcpTraffic::Accept() {
  m_acceptor.async_accept([this](const error_code& ec, tcp::socket socket) {
    // An error ends the chain of accepts; otherwise the handler queues the next accept itself.
    if (ec) return;  // closed
    auto origin = std::make_shared<OriginConnection>(std::move(socket), m_mode);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // The list holds weak pointers, so a connection lives only as long as its own handlers;
      // entries of finished ones are removed at each accept.
      m_origins.erase(std::remove_if(m_origins.begin(), m_origins.end(), [](auto& w) { return w.expired(); }),
                      m_origins.end());
      m_origins.push_back(origin);
    }
    origin->Start();
    Accept();
  });
}

std::vector<std::shared_ptr<TcpTraffic::ClientConnection>> TcpTraffic::StartClients(
    const tcp::endpoint& entry, const std::vector<Transfer>& transfers) {
  std::vector<std::shared_ptr<ClientConnection>> clients;
  // The order of the clients follows that of the transfers, so one index serves both lists.
  for (const Transfer& transfer : transfers)
    clients.push_back(std::make_shared<ClientConnection>(m_context, m_progress, m_mode, transfer));
  // The vector is captured by copy, so the clients outlive the caller's list until they have been
  // started.
  boost::asio::post(m_context, [clients, entry] {
    for (auto& client : clients) client->Start(entry);
  });
  return clients;
}

void TcpTraffic::CloseClients(const std::vector<std::shared_ptr<ClientConnection>>& clients) {
  std::promise<void> closed;
  boost::asio::post(m_context, [&clients, &closed] {
    for (auto& client : clients) client->Close();
    closed.set_value();
  });
  // The posted handler refers to locals of this call, so the wait is required. Calling this from
  // the context thread would block the very thread it waits for.
  closed.get_future().wait();
}

TrafficReport TcpTraffic::Collect(const std::vector<std::shared_ptr<ClientConnection>>& clients, double seconds) {
  TrafficReport report;
  report.seconds = seconds;
  // One unfinished transfer makes the report fail; an empty list counts as success.
  report.ok = true;
  for (auto& client : clients) {
    report.results.push_back(client->Result());
    report.received += report.results.back().received;
    if (!report.results.back().done) report.ok = false;
  }
  return report;
}

// Polls every 5 ms until all transfers are done or a reason to stop appears: a failed transfer,
// text from `health`, a stall or the time limit. An empty reason means success.
TrafficReport TcpTraffic::Run(const tcp::endpoint& entry, const std::vector<Transfer>& transfers, int stallMs,
                              int limitMs, const std::function<std::string()>& health,
                              const std::function<std::string()>& snapshot) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto clients = StartClients(entry, transfers);
  // The counter is never reset between runs, so only its changes count. Both sent and checked
  // bytes raise it.
  uint64_t lastProgress = m_progress.load();
  auto lastChange = start;
  std::string reason;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    size_t finished = 0;
    for (size_t i = 0; i < clients.size() && reason.empty(); ++i) {
      if (!clients[i]->Finished()) continue;
      ++finished;
      const TransferResult result = clients[i]->Result();
      if (!result.error.empty())
        reason = Format("transfer %zu of %" PRIu64 " bytes failed: ", i, transfers[i].bytes) + result.error;
    }
    if (!reason.empty() || finished == clients.size()) break;
    if (health) reason = health();
    if (!reason.empty()) break;
    const auto now = Clock::now();
    const uint64_t progress = m_progress.load();
    // Any movement in any transfer restarts the stall timer: with a stall time of 2000 ms, one
    // byte per second never stalls and only the overall limit ends the run.
    if (progress != lastProgress) {
      lastProgress = progress;
      lastChange = now;
    } else if (now - lastChange > std::chrono::milliseconds(stallMs)) {
      reason = Format("stalled: no byte moved for %d ms", stallMs);
      break;
    }
    if (now - start > std::chrono::milliseconds(limitMs)) {
      reason = Format("not done within %d ms", limitMs);
      break;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Taken before the clients close, so it shows the state that went with the failure.
  const std::string state = (!reason.empty() && snapshot) ? snapshot() : std::string();
  CloseClients(clients);
  TrafficReport report = Collect(clients, seconds);
  if (!reason.empty()) {
    // Set again because the last transfers may have completed between the stop and the collection.
    report.ok = false;
    std::ostringstream text;
    text << reason << " (after " << seconds << " s)";
    for (size_t i = 0; i < report.results.size(); ++i) {
      const TransferResult& r = report.results[i];
      if (r.done) continue;
      text << "; transfer " << i << ": " << r.sent << " sent, " << r.received << " of " << transfers[i].bytes
           << " back" << (r.error.empty() ? "" : ", " + r.error);
    }
    if (!state.empty()) text << "\n" << state;
    report.message = text.str();
  }
  return report;
}

TrafficReport TcpTraffic::RunFor(const tcp::endpoint& entry, const std::vector<Transfer>& transfers, int durationMs,
                                 int firstBytesBoundMs) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto clients = StartClients(entry, transfers);
  std::string failure;
  bool received = false;
  for (;;) {
    const auto elapsed = Clock::now() - start;
    // With a duration of 1000 ms and a bound of 5000 ms, the run ends at 1000 if bytes have
    // arrived, at about 3000 if the first one arrives then, and at 5000 if none does. The last
    // case is no failure here; the caller sees it in `received`.
    if (elapsed >= std::chrono::milliseconds(durationMs) &&
        (received || elapsed >= std::chrono::milliseconds(firstBytesBoundMs)))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    size_t finished = 0;
    for (auto& client : clients) {
      const TransferResult result = client->Result();
      if (result.received != 0) received = true;
      if (!result.done && result.error.empty()) continue;  // as Finished(), from the same reading
      ++finished;
      if (!result.error.empty() && failure.empty()) failure = result.error;
    }
    if (!failure.empty() || finished == clients.size()) break;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Collected before closing, because the cancelled reads would otherwise add errors to transfers
  // that were merely cut short.
  TrafficReport report = Collect(clients, seconds);
  CloseClients(clients);
  // Replaces the collected value, which is false for any unfinished transfer: here only an error
  // counts as failure.
  report.ok = failure.empty();
  report.message = failure;
  return report;
}
