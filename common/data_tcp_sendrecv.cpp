#include "common/data_tcp_sendrecv.h"

#include "common/ticks.h"
#include "http/http_socks_parser.h"
#include "support/logfile.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

bool IsAborted(const boost::system::error_code& ec) { return ec == boost::asio::error::operation_aborted; }

// The time-outs are unsigned settings, the idle test takes a signed limit: anything from 2^31 on
// would turn negative and make every connection idle at once. Such a limit means "never" anyway.
int32_t ClampMs(unsigned long ms) { return int32_t(std::min<unsigned long>(ms, INT32_MAX)); }

// One "Req" or "Res" line per message the observer completed.
void LogRecords(http_socks_parser& parser, uint32_t streamId) {
  MessageRecord record;
  while (parser.PopRecord(record)) {
    const char* suffix = record.parseError ? " Parse error!" : "";
    if (record.isRequest) {
      g_logfile.Format(LOG_LEVEL_DETAIL, "Req[%1$08X] %2% %3% %4% (%5% bytes)%6%", streamId, record.protocol,
                       record.method, record.url, record.bytes, suffix);
    } else {
      g_logfile.Format(LOG_LEVEL_DETAIL, "Res[%1$08X] %2% %3% (%4% bytes)%5%", streamId, record.protocol,
                       record.status, record.bytes, suffix);
    }
  }
}

// Feeds the block's bytes to the observer and marks the block from what it saw: `push` when a
// message ended in it, `streamEnd` when the observer met input it cannot follow.
void Observe(http_socks_parser& parser, memblockref_t<DataContext>& block) {
  DataContext& context = block.context();
  const bool ok = parser.Parse(reinterpret_cast<const char*>(block.get_data()), block.get_payload_length());
  if (parser.MessageCompleted()) context.push = true;
  LogRecords(parser, context.streamId);
  if (!ok) context.streamEnd = true;
}

void ShutdownSocket(const RefCountPtr<DataBranch::TCPSocket>& socket, boost::asio::socket_base::shutdown_type what) {
  if (!socket) return;
  boost::system::error_code ignored;
  socket->socket().shutdown(what, ignored);
}

void CloseSocket(const RefCountPtr<DataBranch::TCPSocket>& socket) {
  if (!socket) return;
  boost::system::error_code ignored;
  socket->socket().close(ignored);
}

// Whether a later close of the socket resets the connection (SO_LINGER with a zero time)
// instead of ending it with a FIN.
void SetResetOnClose(const RefCountPtr<DataBranch::TCPSocket>& socket, bool reset) {
  if (!socket || !socket->socket().is_open()) return;
  boost::system::error_code ignored;
  socket->socket().set_option(boost::asio::socket_base::linger(reset, 0), ignored);
}

// Every write of a sender is a whole block that its reader waits for (an answer's last bytes, a
// request): the socket must not hold a short one back until the peer has acknowledged the one
// before, which a peer that delays its acknowledgements answers only after 40 ms or more.
void SendWithoutDelay(const RefCountPtr<DataBranch::TCPSocket>& socket) {
  if (!socket || !socket->socket().is_open()) return;
  boost::system::error_code ignored;
  socket->socket().set_option(boost::asio::ip::tcp::no_delay(true), ignored);
}

}  // namespace

void AbortTcpSocket(const RefCountPtr<DataBranch::TCPSocket>& socket) {
  SetResetOnClose(socket, true);
  CloseSocket(socket);
}

// ---------------------------------------------------------------------------------------------
// TcpStreamDump

TcpStreamDump::~TcpStreamDump() = default;  // closes what is open, deletes nothing

void TcpStreamDump::CloseAndDelete(bool remove) {
  if (m_dump.is_open()) m_dump.close();
  if (m_log.is_open()) m_log.close();
  if (remove) {
    if (!m_dumpName.empty()) std::remove(m_dumpName.c_str());
    if (!m_logName.empty()) std::remove(m_logName.c_str());
  }
}

void TcpStreamDump::Open(const char* prefix, bool deleteAtEnd) {
  CloseAndDelete(true);
  m_deleteAtEnd = deleteAtEnd;
  m_dumpName.clear();
  m_logName.clear();
  if (!prefix) return;
  m_dumpName = std::string(prefix) + m_suffix + ".dmp";
  m_logName = std::string(prefix) + m_suffix + ".log";
  m_dump.open(m_dumpName, std::ios::binary | std::ios::trunc);
  m_log.open(m_logName, std::ios::trunc);
}

void TcpStreamDump::Write(const char* name, const char* event, const memblockref_t<DataContext>& block,
                          uint64_t position) {
  BOOST_ASSERT(block);
  const bool end = block.context().streamEnd;
  if (m_dump.is_open()) {
    m_dump.write(reinterpret_cast<const char*>(block.get_data()), std::streamsize(block.get_payload_length()));
    m_dump.flush();
    if (end) {
      m_dump.close();
      if (m_deleteAtEnd && !m_dumpName.empty()) std::remove(m_dumpName.c_str());
    }
  }
  if (m_log.is_open()) {
    m_log << logfile_detail::Build("%1%: %2% packet (%3% bytes) pos=%4%\n", name, event,
                                   block.get_payload_length(), position);
    m_log.flush();
    if (end) {
      m_log.close();
      if (m_deleteAtEnd && !m_logName.empty()) std::remove(m_logName.c_str());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TcpReceiver

RefCountPtr<TcpReceiver> TcpReceiver::Create(const char* name, const RefCountPtr<DataBranch>& branch,
                                             const RefCountPtr<DataBranch::TCPSocket>& socket,
                                             const RefCountPtr<TcpSocketConnector>& connector,
                                             const DataContext& contextTemplate, http_socks_parser* parser,
                                             unsigned long flushTimeoutMs, unsigned long httpTimeoutMs,
                                             unsigned long nonHttpTimeoutMs, TrafficCounter* counter) {
  BOOST_ASSERT(branch.get());
  return AdoptNode(new TcpReceiver(name, branch.get(), socket, connector, contextTemplate, parser, flushTimeoutMs,
                                   httpTimeoutMs, nonHttpTimeoutMs, counter));
}

TcpReceiver::TcpReceiver(const char* name, DataBranch* branch, const RefCountPtr<DataBranch::TCPSocket>& socket,
                         const RefCountPtr<TcpSocketConnector>& connector, const DataContext& contextTemplate,
                         http_socks_parser* parser, unsigned long flushTimeoutMs, unsigned long httpTimeoutMs,
                         unsigned long nonHttpTimeoutMs, TrafficCounter* counter)
    : RefCountBase(name, Child, branch),
      DataBranch::Node(branch),
      DataProducer(branch),
      m_socket(socket),
      m_connector(connector),
      m_template(contextTemplate),
      m_parser(parser),
      m_flushTimeoutMs(flushTimeoutMs),
      m_httpTimeoutMs(httpTimeoutMs),
      m_nonHttpTimeoutMs(nonHttpTimeoutMs),
      m_counter(counter),
      m_blockStatus(BS_NotConnected),
      m_lastHeldTick(TickLongAgo()),
      m_timer(branch->CreateTimer()),
      m_retryTimer(branch->CreateTimer()) {
  BOOST_ASSERT(m_socket);
  BOOST_ASSERT(m_connector);
  if (m_connector->IsConnected()) {
    m_template.SetFromTcpSocket(m_socket->socket());
    m_bConnected = true;
    m_blockStatus = BS_NoPost;
  } else {
    // A plain pointer: the slot must not keep the receiver alive, and the receiver unsubscribes
    // before it goes.
    m_connectedSlot = m_connector->Subscribe([this](const boost::system::error_code& ec) {
      if (!TryAddRef()) return;
      RefCountPtr<TcpReceiver> self(this, false);
      self->OnConnected(ec);
    });
  }
}

TcpReceiver::~TcpReceiver() {
  if (m_connector) m_connector->Unsubscribe(m_connectedSlot);
}

void TcpReceiver::Start() {
  RefCountPtr<TcpReceiver> self(this);
  m_branch->GetIoService().RunOnWorker([self] {
    std::lock_guard<std::recursive_mutex> lock(self->m_mutex);
    self->StartRecv();
    self->StartTimer();
  });
}

void TcpReceiver::EnableParsing(bool enable) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_bParsing = enable;
}

uint64_t TcpReceiver::GetReceivedBytes() const { return m_receivedBytes.load(std::memory_order_relaxed); }

void TcpReceiver::SetPortMapping(const boost::asio::ip::tcp::endpoint& target, const std::string& userId) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_bPortMapping = true;
  m_portMappingTarget = target;
  m_portMappingUserId = userId;
}

void TcpReceiver::SetDumpAndLog(const char* prefix, bool deleteAtEnd) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_dump.Open(prefix, deleteAtEnd);
}

void TcpReceiver::SetHoldProbe(std::function<bool()> probe) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_holdProbe = std::move(probe);
}

TcpReceiver::BlockStatus TcpReceiver::GetBlockStatus() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_blockStatus;
}

bool TcpReceiver::SocketOpen() const { return m_socket && m_socket->socket().is_open(); }

void TcpReceiver::OnConnected(const boost::system::error_code& ec) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_bStopped || IsNodeShutdown() || m_blockStatus != BS_NotConnected) return;
  if (ec) {
    // A receiver that never reads would leave the other half of the connection waiting for an
    // end that never comes: the failed connect ends the stream like a read error.
    m_connectError = ec;
    m_blockStatus = BS_NoPost;
    StartRecv();
    return;
  }
  m_template.SetFromTcpSocket(m_socket->socket());
  m_blockStatus = BS_NoPost;
  m_bConnected = true;
  StartRecv();
  StartTimer();
}

void TcpReceiver::StartRecv() {
  if (m_bStopped || m_bReadPending || m_bAllocRetryPending || m_blockStatus != BS_NoPost) return;
  const bool connectFailed = bool(m_connectError);
  if (!connectFailed && (!m_bConnected || !SocketOpen())) return;
  BOOST_ASSERT(pConsumer != 0);
  memblockref_t<DataContext> block = pConsumer->Alloc(MakeTag("TCPR"));
  if (!block) {
    ArmAllocRetry(m_bAllocRetryPending);
    return;
  }
  // Stamped when the read really starts: asking again for a block is no activity.
  m_connector->Touch();
  block.context() = m_template;
  m_bReadPending = true;
  RefCountPtr<TcpReceiver> self(this);

  if (connectFailed) {
    const boost::system::error_code ec = m_connectError;
    m_connectError.clear();
    m_branch->Post([self, ec, block] { self->OnRecv(ec, 0, block); });
    return;
  }
  if (m_bPortMapping) {
    // The request enters the pipeline exactly as if the client had sent it.
    m_bPortMapping = false;
    block.set_offset(0);
    const uint32_t length =
        BuildPortMappingRequest(block.get_buffer(), block.block_size(), m_portMappingTarget, m_portMappingUserId);
    block.set_length(length);
    m_branch->Post([self, length, block] { self->OnRecv(boost::system::error_code(), length, block); });
    return;
  }
  // Read here when the socket has data at once, so that the result goes to the worker's queue
  // without a round through the reactor; only an empty socket waits for it.
  ssize_t got;
  do {
    got = ::recv(int(m_socket->socket().native_handle()), block.get_data(), block.size(), MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    const boost::system::error_code ec = got > 0    ? boost::system::error_code()
                                         : got == 0 ? boost::system::error_code(boost::asio::error::eof)
                                                    : boost::system::error_code(errno, boost::system::system_category());
    const size_t bytes = got > 0 ? size_t(got) : 0;
    m_branch->Post([self, ec, bytes, block] { self->OnRecv(ec, bytes, block); });
    return;
  }
  // Nothing to read yet: the block goes back, and the receiver waits for the socket without
  // one, so that a connection whose peer is silent holds nothing of the pool. (The wait cannot
  // miss data that came in since the read: the reactor is polled only after this handler.)
  block.reset();
  m_socket->socket().async_wait(
      boost::asio::ip::tcp::socket::wait_read,
      m_branch->Wrap([self, socket = m_socket](const boost::system::error_code& ec) {
        // A wait ended by the socket's close goes nowhere.
        if (IsAborted(ec)) return;
        self->OnReadable();
      }));
}

void TcpReceiver::OnReadable() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_bReadPending = false;
  if (m_bStopped || IsNodeShutdown()) return;
  // Whatever woke the wait (data, the end, an error), the read tells it.
  StartRecv();
}

void TcpReceiver::ArmAllocRetry(bool& pending) {
  // Never wait on the worker for a block that only the worker can free: ask again shortly.
  const bool armed = m_bAllocRetryPending || m_bFlushRetryPending;
  pending = true;
  if (!armed) m_retryTimer->Start(kAllocRetryMs, SelfPtr(this), kTimerAllocRetry);
}

void TcpReceiver::StartTimer() {
  if (!m_bConnected || m_bTimerStarted) return;
  m_bTimerStarted = true;
  m_timer->Start(kTimerPeriodMs, SelfPtr(this), kTimerTick);
}

void TcpReceiver::OnRecv(const boost::system::error_code& ec, size_t bytes, memblockref_t<DataContext> block) {
  if (m_connector) m_connector->Touch();
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_bReadPending = false;
  // After the stream ended downstream, Linux still completes a pending read (with end of file
  // once the receive side is shut): nobody wants it.
  if (m_bStopped || IsNodeShutdown()) return;
  BOOST_ASSERT((m_blockStatus == BS_NoPost) || (m_blockStatus == BS_PostFlush));
  BOOST_ASSERT(!m_block);
  if (m_blockStatus == BS_PostFlush) {
    m_block = std::move(block);
    m_blockError = ec;
    m_blockBytes = bytes;
    return;
  }
  HandleReceived(ec, bytes, std::move(block));
}

void TcpReceiver::HandleReceived(const boost::system::error_code& ec, size_t bytes,
                                 memblockref_t<DataContext> block) {
  BOOST_ASSERT(m_blockStatus == BS_NoPost);
  BOOST_ASSERT(pConsumer != 0);
  block.set_length(0);
  DataContext& context = block.context();
  context.streamStart = m_bStreamStartPending;
  m_bStreamStartPending = false;
  context.push = false;
  context.streamEnd = false;

  const bool endOfFile = (ec == boost::asio::error::eof) || (!ec && bytes == 0);
  if (endOfFile || ec) {
    context.streamEnd = true;
    // A reset is no end: whoever writes this stream on must not pass it off as a whole one.
    if (!endOfFile) {
      context.streamBroken = true;
      m_readError = ec;
    }
    m_blockStatus = BS_PostRecv;
    m_bUnflushed = false;
    m_dump.Write(GetName(), endOfFile ? "finished" : "error", block, GetReceivedBytes());
    StaticPost(pConsumer, std::move(block), Completion(SelfPtr(this), kCookieEnd));
    return;
  }

  block.set_length(uint32_t(bytes));
  if (m_counter) m_counter->Add(int64_t(bytes), 1);
  m_receivedBytes.fetch_add(bytes, std::memory_order_relaxed);
  if (m_bParsing && m_parser) Observe(*m_parser, block);
  m_blockStatus = BS_PostRecv;
  m_bUnflushed = !context.push && !context.streamEnd;
  m_dump.Write(GetName(), "received", block, GetReceivedBytes());
  // A block that the observer could not follow is the stream's last: its completion ends the
  // stream like an end of file, and nothing after it is read.
  const uint32_t cookie = context.streamEnd ? kCookieEnd : kCookieData;
  StaticPost(pConsumer, std::move(block), Completion(SelfPtr(this), cookie));
}

void TcpReceiver::Complete(const boost::system::error_code& result, uint32_t cookie) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (result) {
    m_blockStatus = BS_NoPost;
    Stop();
    return;
  }
  switch (cookie) {
    case kCookieData:
      m_blockStatus = BS_NoPost;
      StartRecv();
      break;
    case kCookieFlush:
      BOOST_ASSERT(m_blockStatus == BS_PostFlush);
      m_blockStatus = BS_NoPost;
      if (m_block) {
        memblockref_t<DataContext> parked = std::move(m_block);
        m_block.reset();
        HandleReceived(m_blockError, m_blockBytes, std::move(parked));
      } else {
        // Normally a read is pending here and this does nothing; but a read that found the pool
        // empty and retried while the flush block was out could not start, and nothing else
        // would ever start it.
        StartRecv();
      }
      break;
    default:
      m_blockStatus = BS_NoPost;
      Stop();
      break;
  }
}

void TcpReceiver::Stop() {
  m_bStopped = true;
  m_block.reset();
  ShutdownSocket(m_socket, boost::asio::socket_base::shutdown_receive);
  Finish();
}

void TcpReceiver::OnTimer(uint32_t cookie) {
  if (cookie == kTimerAllocRetry) {
    // One retry timer serves both heads of the stream, the read and the flush block.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const bool flush = m_bFlushRetryPending;
    m_bAllocRetryPending = m_bFlushRetryPending = false;
    StartRecv();
    if (flush) Flush();
    return;
  }
  m_timer->Start(kTimerPeriodMs, SelfPtr(this), kTimerTick);
  Flush();
  CheckInactivity();
}

void TcpReceiver::Flush() {
  if (m_flushTimeoutMs == 0 || !m_connector || !m_connector->IsIdle(ClampMs(m_flushTimeoutMs))) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  BOOST_ASSERT((m_blockStatus == BS_NoPost) || (m_blockStatus == BS_PostRecv) || (m_blockStatus == BS_PostFlush));
  if (!m_bUnflushed || m_blockStatus != BS_NoPost || m_bStopped) return;
  BOOST_ASSERT(pConsumer != 0);
  memblockref_t<DataContext> block = pConsumer->Alloc(MakeTag("TCPF"));
  if (!block) {
    ArmAllocRetry(m_bFlushRetryPending);
    return;
  }
  m_blockStatus = BS_PostFlush;
  block.context() = m_template;
  block.set_offset(0);
  block.set_length(0);
  DataContext& context = block.context();
  context.streamStart = m_bStreamStartPending;
  m_bStreamStartPending = false;
  context.push = true;
  context.streamEnd = false;
  m_bUnflushed = false;
  StaticPost(pConsumer, std::move(block), Completion(SelfPtr(this), kCookieFlush));
}

bool TcpReceiver::HeldByPipeline() {
  std::function<bool()> probe;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_bAllocRetryPending || m_bFlushRetryPending) return true;  // waiting for our own pool
    if (!m_holdProbe) return m_blockStatus == BS_PostRecv || m_blockStatus == BS_PostFlush;
    probe = m_holdProbe;
  }
  // The stages behind know better than our paused read whether they wait for us or for the
  // peer's acknowledgements: a peer that has gone must still time out.
  return probe();
}

void TcpReceiver::CheckInactivity() {
  const unsigned long timeoutMs = (m_parser && m_parser->IsHttp()) ? m_httpTimeoutMs : m_nonHttpTimeoutMs;
  if (timeoutMs == 0 || !m_connector || !SocketOpen()) return;
  // A stream our own stages hold back (rate limit, kept packets not sent yet, an empty pool) is
  // not idle: its time-out counts from when they let it go.
  if (HeldByPipeline()) {
    m_lastHeldTick = TickCount();
    return;
  }
  const int32_t limitMs = ClampMs(timeoutMs);
  if (!m_connector->IsIdle(limitMs) || !TickElapsedAtLeast(TickCount(), m_lastHeldTick, int64_t(limitMs) + 1)) return;
  g_logfile.Format(LOG_LEVEL_VERBOSE, "TmO[%1$08X] %2%ms", m_branch->GetId(), timeoutMs);
  // The pending read ends aborted and is dropped; the connection ends through the connector.
  // A reset, not a FIN: the client must not take what it got so far for the whole stream.
  AbortTcpSocket(m_socket);
  m_connector->Finish();
}

void TcpReceiver::OnShutdown() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  DataProducer::OnShutdown();
  m_bStopped = true;
  m_finish.Set(Completion());
  m_holdProbe = nullptr;
  m_block.reset();
  CloseSocket(m_socket);
  m_socket.reset();
  if (m_connector) {
    m_connector->Unsubscribe(m_connectedSlot);
    m_connector.reset();
  }
}

// ---------------------------------------------------------------------------------------------
// TcpSender

RefCountPtr<TcpSender> TcpSender::Create(const char* name, const RefCountPtr<DataBranch>& branch,
                                         const RefCountPtr<DataBranch::TCPSocket>& socket,
                                         const RefCountPtr<TcpSocketConnector>& connector, const DataPoolRef& pool,
                                         unsigned long blockSize, http_socks_parser* parser, TrafficCounter* counter) {
  BOOST_ASSERT(branch.get());
  return AdoptNode(new TcpSender(name, branch.get(), socket, connector, pool, blockSize, parser, counter));
}

TcpSender::TcpSender(const char* name, DataBranch* branch, const RefCountPtr<DataBranch::TCPSocket>& socket,
                     const RefCountPtr<TcpSocketConnector>& connector, const DataPoolRef& pool,
                     unsigned long blockSize, http_socks_parser* parser, TrafficCounter* counter)
    : RefCountBase(name, Child, branch),
      DataBranch::Node(branch),
      DataConsumer(branch),
      m_socket(socket),
      m_connector(connector),
      m_pool(pool),
      m_blockSize(uint32_t(blockSize)),
      m_parser(parser),
      m_counter(counter) {
  BOOST_ASSERT(m_socket);
  BOOST_ASSERT(m_connector);
  if (m_connector->IsConnected()) {
    m_bConnected = true;
    SetResetOnClose(m_socket, true);
    SendWithoutDelay(m_socket);
  } else {
    m_connectedSlot = m_connector->Subscribe([this](const boost::system::error_code& ec) {
      if (!TryAddRef()) return;
      RefCountPtr<TcpSender> self(this, false);
      self->OnConnected(ec);
    });
  }
}

TcpSender::~TcpSender() {
  if (m_connector) m_connector->Unsubscribe(m_connectedSlot);
}

memblockref_t<DataContext> TcpSender::Alloc(uint32_t tag) {
  memblockref_t<DataContext> block = m_pool->TryAlloc(tag);
  // The stage asking tries again shortly: waiting for our own pool is no idleness of the peer.
  if (!block && m_connector) m_connector->Touch();
  return block;
}

uint64_t TcpSender::GetSentBytes() const { return m_sentBytes.load(std::memory_order_relaxed); }

void TcpSender::Start() {
  RefCountPtr<TcpSender> self(this);
  m_branch->GetIoService().RunOnWorker([self] {
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_bWatch = true;
    self->WatchForReset();
  });
}

bool TcpSender::PeerReset() const {
  if (!m_socket || !m_socket->socket().is_open()) return false;
  // The state, not SO_ERROR: reading that would take the reset away from the receiver's read.
  tcp_info info{};
  socklen_t length = sizeof(info);
  if (::getsockopt(int(m_socket->socket().native_handle()), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
  return info.tcpi_state == TCP_CLOSE;
}

void TcpSender::WatchForReset() {
  if (!m_bWatch || m_bWatching || !m_bConnected || m_block || m_bEnded || m_writeError || IsNodeShutdown() ||
      !m_socket || !m_socket->socket().is_open())
    return;
  // A reset that came before the wait is armed would wake nobody.
  if (PeerReset()) {
    m_writeError = boost::asio::error::connection_reset;
    m_finish.Fire(m_writeError);
    return;
  }
  m_bWatching = true;
  m_socket->socket().async_wait(boost::asio::ip::tcp::socket::wait_error,
                                m_branch->Wrap([self = RefCountPtr<TcpSender>(this),
                                                socket = m_socket](const boost::system::error_code& ec) {
                                  if (IsAborted(ec)) return;
                                  self->OnWatchWoken();
                                }));
}

void TcpSender::OnWatchWoken() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bWatching = false;
  // A write under way reports the reset itself; after it the watch starts again.
  if (m_block) return;
  WatchForReset();
}

void TcpSender::SetPortMapping() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bReplyCheck = true;
  m_replyCount = 0;
}

void TcpSender::SetDumpAndLog(const char* prefix, bool deleteAtEnd) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_dump.Open(prefix, deleteAtEnd);
}

void TcpSender::OnConnected(const boost::system::error_code& ec) {
  // An error is not looked at: a pending block is tried anyway, and its completion carries
  // whatever the write on the unconnected socket gives.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bConnected = true;
  if (!ec) {
    SetResetOnClose(m_socket, true);
    SendWithoutDelay(m_socket);
  }
  StartSend();
  if (!ec) WatchForReset();
}

void TcpSender::Post(memblockref_t<DataContext> block, Completion completion) {
  BOOST_ASSERT(block);
  BOOST_ASSERT(completion);
  if (m_parser) Observe(*m_parser, block);
  const uint32_t length = block.get_payload_length();
  if (m_counter) m_counter->Add(int64_t(length), 1);
  const uint64_t position = m_sentBytes.fetch_add(length, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(m_mutex);
  // Dumped after the observer's verdict, so that a stream it ends closes its dump like any other;
  // still before the write, so the dump shows the SOCKS4 reply too.
  m_dump.Write(GetName(), "sending", block, position);
  BOOST_ASSERT(!m_block);
  BOOST_ASSERT(!m_completion);
  m_block = std::move(block);
  m_completion = std::move(completion);
  StartSend();
}

void TcpSender::StartSend() {
  if (!m_bConnected || !m_block) return;
  if (m_writeError || !m_socket || !m_socket->socket().is_open()) {
    const Completion completion = m_completion;
    m_completion.reset();
    m_block.reset();
    // After a failed write nothing more is tried: the stream is over. Otherwise the generic
    // condition, not the socket's own abort: this completion must be delivered.
    const boost::system::error_code error =
        m_writeError ? m_writeError : boost::system::error_code(ECANCELED, boost::system::generic_category());
    if (completion) completion.post(error);
    return;
  }
  m_connector->Touch();
  RefCountPtr<TcpSender> self(this);
  memblockref_t<DataContext> block = m_block;
  if (m_bReplyCheck && TakePortMappingReply(block)) {
    m_branch->Post([self, block] { self->OnSent(boost::system::error_code(), block); });
    return;
  }
  // Written here as far as the socket takes it at once (a whole block, nearly always), so that
  // the result goes back through the worker's queue without a round through the reactor; the
  // rest waits for the socket like any write.
  const uint32_t length = block.get_payload_length();
  size_t written = 0;
  if (length != 0) {
    ssize_t sent;
    do {
      sent = ::send(int(m_socket->socket().native_handle()), block.get_data(), length, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      const boost::system::error_code ec(errno, boost::system::system_category());
      m_branch->Post([self, block, ec] { self->OnSent(ec, block); });
      return;
    }
    written = sent < 0 ? 0 : size_t(sent);
  }
  if (written == length) {
    m_branch->Post([self, block] { self->OnSent(boost::system::error_code(), block); });
    return;
  }
  boost::asio::async_write(
      m_socket->socket(), boost::asio::buffer(block.get_data() + written, length - written),
      m_branch->Wrap([self, socket = m_socket, block](const boost::system::error_code& ec, size_t) {
        if (IsAborted(ec)) return;
        self->OnSent(ec, block);
      }));
}

bool TcpSender::TakePortMappingReply(memblockref_t<DataContext>& block) {
  const uint32_t length = block.get_payload_length();
  const uint32_t take = std::min(kPortMappingReplySize - m_replyCount, length);
  std::memcpy(m_reply + m_replyCount, block.get_data(), take);
  m_replyCount += take;
  if (m_replyCount < kPortMappingReplySize) return true;
  m_bReplyCheck = false;
  block.skip(take);
  const uint32_t id = m_branch->GetId();
  if (m_reply[0] == kPortMappingReplyVersion && m_reply[1] == kPortMappingGranted) {
    // granted: nothing to say
  } else if (m_reply[0] == kPortMappingReplyVersion && m_reply[1] == kPortMappingRejected) {
    g_logfile.Format(LOG_LEVEL_BASIC, "StE[%1$08X] Error: Port mapping connection rejected", id);
  } else {
    g_logfile.Format(LOG_LEVEL_BASIC,
                     "StE[%1$08X] Error: Port mapping returns bad SOCK4 response (version=%2$u,result=%3$u)", id,
                     unsigned(m_reply[0]), unsigned(m_reply[1]));
  }
  // The stream goes on either way: the server ends it when it refused.
  return block.get_payload_length() == 0;
}

void TcpSender::OnSent(const boost::system::error_code& ec, const memblockref_t<DataContext>& block) {
  if (m_connector) m_connector->Touch();
  const bool end = block.context().streamEnd && !ec;
  const bool broken = end && block.context().streamBroken;
  if (broken) {
    // The stream broke off upstream: our client gets a reset, never an end that looks complete.
    AbortTcpSocket(m_socket);
  } else if (end) {
    ShutdownSocket(m_socket, boost::asio::socket_base::shutdown_send);
    // The client has the whole stream and its end: a close from now on may be an ordinary one.
    SetResetOnClose(m_socket, false);
  }
  Completion completion;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    completion = m_completion;
    m_completion.reset();
    m_block.reset();
    if (ec) m_writeError = ec;
    if (end) m_bEnded = true;
    WatchForReset();
  }
  if (completion) completion.post(ec);
  // A client that reset the connection or went away takes no more: the stream ends at once, and
  // the error tells the connection that it ended early. The block's completion carries the
  // error up the pipeline, whose loss handler tells the peer to break the stream off.
  if (ec) {
    m_finish.Fire(ec);
  } else if (broken) {
    // The socket is closed: its reader's pending read goes nowhere, so the connector ends the
    // connection, as after an inactivity time-out.
    m_finish.Fire(boost::asio::error::connection_reset);
    if (m_connector) m_connector->Finish();
  } else if (end) {
    Finish();
  }
}

void TcpSender::OnShutdown() {
  DataConsumer::OnShutdown();
  m_finish.Set(Completion());
  std::lock_guard<std::mutex> lock(m_mutex);
  m_block.reset();
  m_completion.reset();
  CloseSocket(m_socket);
  m_socket.reset();
  if (m_connector) {
    m_connector->Unsubscribe(m_connectedSlot);
    m_connector.reset();
  }
}
