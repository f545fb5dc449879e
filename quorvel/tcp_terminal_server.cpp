/*
 * Accepts TCP connections and runs each as a chain of asynchronous steps. Start listens and begins
 * the first accept; after each success the Acceptor starts that connection's prompt and accepts
 * into a new connection object. A connection then cycles through WritePrompt, ReadLine, OnReadLine
 * and OnReplyWritten, with one operation pending at a time. The callback of that operation holds
 * the reference that keeps the connection and its buffers alive, so a step that starts no further
 * operation ends the connection.
 */
#include "quorvel/tcp_terminal_server.h"

#include "common/ref_count.h"
#include "common/ticks.h"
#include "support/logfile.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <istream>

namespace {
// The '\n' counts too, as this is the capacity of m_input: a line holds at most 8191 bytes before
// it.
constexpr size_t kMaxLineBytes = 8192;
// A failed accept (the process is out of descriptors) is tried again after this pause, and
// failures less than kAcceptErrorQuietMs apart are one burst with one log line.
constexpr int kAcceptRetryMs = 200;
constexpr uint32_t kAcceptErrorQuietMs = 10000;
}  // namespace

class TcpTerminalServer::TcpTerminalConnection : public RefCountT<TcpTerminalConnection> {
 public:
  TcpTerminalConnection(TerminalHandler* handler, boost::asio::io_context& io)
      : RefCountBase("TcpTerminalConnection", None), m_handler(handler), m_socket(io), m_input(kMaxLineBytes) {}

  boost::asio::ip::tcp::socket& Socket() { return m_socket; }

  void WritePrompt() {
    m_prompt.clear();
    bool close = false;
    if (!m_handler->GetPrompt(m_prompt, close, m_variables)) {
      ReadLine();
      return;
    }
    m_bCloseRequested = close;
    RefCountPtr<TcpTerminalConnection> self = SelfPtr(this);
    boost::asio::async_write(m_socket, boost::asio::buffer(m_prompt),
                             [self](const boost::system::error_code& ec, size_t) { self->OnPromptWritten(ec); });
  }

 private:
  void OnPromptWritten(const boost::system::error_code& ec) {
    // No new operation is started, so the last reference goes with this callback, and destroying
    // the connection closes its socket.
    if (ec || m_bCloseRequested) return;
    ReadLine();
  }

  void ReadLine() {
    RefCountPtr<TcpTerminalConnection> self = SelfPtr(this);
    // If m_input already holds another '\n', this completes without waiting for the peer, so lines
    // that arrived together are answered one after another.
    boost::asio::async_read_until(
        m_socket, m_input, '\n',
        [self](const boost::system::error_code& ec, size_t bytes) { self->OnReadLine(ec, bytes); });
  }

  void OnReadLine(const boost::system::error_code& ec, size_t bytes) {
    // A full buffer without '\n' ends as an error too (not_found).
    if (ec || bytes == 0) return;
    m_reply.clear();
    m_bCloseRequested = false;
    // `bytes` ends at the '\n'; whatever the read brought after it stays for the next line.
    std::string line(bytes - 1, '\0');
    // Reading through the stream also removes the bytes from m_input. For "help\r\n", `bytes` is
    // 6: the line becomes "help\r", and ignore(1) drops the '\n' that would otherwise end the next
    // read at once.
    std::istream in(&m_input);
    in.read(line.data(), std::streamsize(bytes - 1));
    in.ignore(1);
    const bool answered = m_handler->ProcessCommand(line.c_str(), m_reply, m_bCloseRequested, m_variables);
    // Logged before the write starts, so the exchange is in the log even if the peer never
    // receives the reply.
    LogExchange(line);
    // A command that is not answered but asks for the close starts nothing here, which ends the
    // connection without a write.
    if (answered) {
      RefCountPtr<TcpTerminalConnection> self = SelfPtr(this);
      boost::asio::async_write(m_socket, boost::asio::buffer(m_reply),
                               [self](const boost::system::error_code& ec, size_t) { self->OnReplyWritten(ec); });
    } else if (!m_bCloseRequested) {
      ReadLine();
    }
  }

  void OnReplyWritten(const boost::system::error_code& ec) {
    if (ec || m_bCloseRequested) return;
    WritePrompt();
  }

  void LogExchange(const std::string& line) {
    g_logfile.Format(LOG_LEVEL_DETAIL, "Terminal < %1%", TrimTerminalBlanks(line.c_str()));
    const std::string reply = TrimTerminalBlanks(m_reply);
    if (reply.empty()) return;
    size_t begin = 0;
    for (;;) {
      const size_t end = reply.find("\r\n", begin);
      // For the last piece `end` is npos, and npos - begin still exceeds what remains, so substr
      // takes the rest. "a\r\nb" gives "a" from 0 to 1, then "b" from 3.
      g_logfile.Format(LOG_LEVEL_DETAIL, "Terminal > %1%", reply.substr(begin, end - begin));
      if (end == std::string::npos) break;
      begin = end + 2;
    }
  }

  TerminalHandler* m_handler;
  boost::asio::ip::tcp::socket m_socket;
  boost::asio::streambuf m_input;
  bool m_bCloseRequested = false;
  // The prompt and reply are members because async_write only refers to their bytes; they must
  // stay unchanged until its handler has run.
  std::string m_prompt;
  std::string m_reply;
  // Passed to the handler with each prompt and command, so its contents last from line to line
  // within one connection.
  TerminalVariables m_variables;
};

struct TcpTerminalServer::Acceptor {
  Acceptor(TerminalHandler* h, boost::asio::io_context& context)
      : handler(h), io(context), acceptor(context), retry(context) {}

  void StartAccept(const std::shared_ptr<Acceptor>& self) {
    AcceptInto(self, RefCountPtr<TcpTerminalConnection>(new TcpTerminalConnection(handler, io)));
  }

  void AcceptInto(const std::shared_ptr<Acceptor>& self, const RefCountPtr<TcpTerminalConnection>& connection) {
    // Holding the connection here keeps its socket alive while the accept is pending.
    acceptor.async_accept(connection->Socket(), [self, connection](const boost::system::error_code& ec) {
      self->OnAccept(self, connection, ec);
    });
  }

  void OnAccept(const std::shared_ptr<Acceptor>& self, const RefCountPtr<TcpTerminalConnection>& connection,
                const boost::system::error_code& ec) {
    // An aborted accept is Stop's.
    if (ec == boost::asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors, most likely: browsers hold them now and give them back later. The
      // console must answer again then, so it says so once and tries again after a pause.
      const uint32_t now = TickCount();
      if (!everFailed || TickElapsedAtLeast(now, lastFailure, kAcceptErrorQuietMs))
        g_logfile.Format(LOG_LEVEL_BASIC, "Error: can not accept console connection: %1%", ec.message());
      everFailed = true;
      // Moved on by each failure, not only by logged ones. With retries 200 ms apart, a long
      // shortage therefore stays one burst instead of logging again every 10000 ms.
      lastFailure = now;
      retry.expires_after(std::chrono::milliseconds(kAcceptRetryMs));
      retry.async_wait([self, connection](const boost::system::error_code& waited) {
        // Stop cancels the wait, which sets `waited`; the is_open test covers a wait that had
        // already expired when Stop ran. The failed accept left the connection's socket unused, so
        // the same object serves again.
        if (!waited && self->acceptor.is_open()) self->AcceptInto(self, connection);
      });
      return;
    }
    connection->WritePrompt();
    StartAccept(self);
  }

  TerminalHandler* handler;
  boost::asio::io_context& io;
  boost::asio::ip::tcp::acceptor acceptor;
  boost::asio::steady_timer retry;
  bool everFailed = false;
  uint32_t lastFailure = 0;
};

TcpTerminalServer::TcpTerminalServer(TerminalHandler* handler, boost::asio::io_context& io)
    : m_acceptor(std::make_shared<Acceptor>(handler, io)) {}

TcpTerminalServer::~TcpTerminalServer() { Stop(); }

void TcpTerminalServer::Start(const boost::asio::ip::tcp::endpoint& endpoint) {
  m_endpoint = endpoint;
  boost::asio::ip::tcp::acceptor& acceptor = m_acceptor->acceptor;
  try {
    acceptor.open(endpoint.protocol());
    acceptor.set_option(boost::asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(boost::asio::socket_base::max_listen_connections);
  } catch (...) {
    boost::system::error_code ignored;
    // Closed so that GetEndpoint does not take the acceptor for a listening one and a later Start
    // can open it again. The error-code form cannot throw and replace the exception being passed
    // on.
    acceptor.close(ignored);
    throw;
  }
  m_acceptor->StartAccept(m_acceptor);
}

void TcpTerminalServer::Stop() {
  boost::system::error_code ignored;
  // The destructor calls Stop again after an explicit one; on a closed acceptor the errors just
  // land in `ignored`.
  m_acceptor->acceptor.cancel(ignored);
  m_acceptor->acceptor.close(ignored);
  m_acceptor->retry.cancel();
}

boost::asio::ip::tcp::endpoint TcpTerminalServer::GetEndpoint() const {
  boost::system::error_code ec;
  if (m_acceptor->acceptor.is_open()) {
    const auto bound = m_acceptor->acceptor.local_endpoint(ec);
    if (!ec) return bound;
  }
  return m_endpoint;
}
