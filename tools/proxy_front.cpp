/*
 * Drives one proxied stream through its modes: Parsing, then Connecting, Opening and Relaying, or
 * Failed. Post feeds the uplink to the request parser and holds back the completion of the block
 * that completes the request, which keeps the upstream waiting while the connect runs. Two pumps
 * move the front's own bytes, PumpDown the answers and PumpUp what followed the request, with one
 * block in flight per direction; completions and a retry timer start them again. The shared state
 * is guarded by one recursive mutex.
 */
#include "tools/proxy_front.h"

#include "tools/accel_stream.h"

#include <boost/asio/error.hpp>

#include <algorithm>
#include <cstring>

RefCountPtr<ProxyFront> ProxyFront::Create(const RefCountPtr<DataBranch>& branch, AccelStream* stream,
                                           const RefCountPtr<DataConsumer>& compressor,
                                           const RefCountPtr<DataBranch::TCPSocket>& socket, const TargetMap* targets,
                                           const DataPoolRef& pool, uint32_t blockSize, uint32_t streamId) {
  return AdoptNode(new ProxyFront(branch.get(), stream, compressor, socket, targets, pool, blockSize, streamId));
}

ProxyFront::ProxyFront(DataBranch* branch, AccelStream* stream, const RefCountPtr<DataConsumer>& compressor,
                       const RefCountPtr<DataBranch::TCPSocket>& socket, const TargetMap* targets,
                       const DataPoolRef& pool, uint32_t blockSize, uint32_t streamId)
    : RefCountBase("ProxyFront", Child, branch),
      DataBranch::Node(branch),
      DataFilter(branch),
      m_stream(stream),
      m_compressor(compressor),
      m_socket(socket),
      m_targets(targets),
      m_pool(pool),
      m_blockSize(blockSize),
      m_streamId(streamId),
      m_retryTimer(branch->CreateTimer()) {}

void ProxyFront::Post(memblockref_t<DataContext> block, Completion completion) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const bool end = block.context().streamEnd;
  switch (m_mode) {
    case Mode::Parsing: {
      std::string early;
      // Decides later between Rejected and Empty: a stream that ends without having sent a byte
      // counts as Empty.
      if (block.get_payload_length() > 0) m_bRequestBytes = true;
      ProxyRequest::State state = m_request.Feed(block.get_data(), block.get_payload_length(), &early);
      // The parser may have an answer before the request is complete (the SOCKS5 method choice),
      // and the client waits for it, so it is queued even in NeedMore.
      if (!early.empty()) QueueDown(early, false);
      // The end came inside the request: End turns the unfinished state into a rejection with the
      // reply that suits the protocol.
      if (state == ProxyRequest::State::NeedMore && end) state = m_request.End();
      if (state == ProxyRequest::State::Connect) {
        m_held = completion;
        m_bHeldEnd = end;
        StartConnect();
      } else {
        if (state == ProxyRequest::State::Reject)
          Fail(m_bRequestBytes ? Outcome::Rejected : Outcome::Empty, m_request.RejectReply());
        completion.post(boost::system::error_code());
        if (end) UplinkEnded();
      }
      break;
    }
    case Mode::Relaying:
      // The caller's completion is parked while the block travels under our own cookie, so
      // Complete sees a failed write first and then passes the result upstream.
      m_relayCompletion = completion;
      StaticPost(pConsumer, std::move(block), Completion(SelfPtr<CompleteHandler>(this), kCookieRelay));
      break;
    default:
      // Failed, or (never, as the request's block is held) still connecting: swallowed.
      completion.post(boost::system::error_code());
      if (end) UplinkEnded();
      break;
  }
  PumpDown();
}

void ProxyFront::StartConnect() {
  const std::optional<boost::asio::ip::tcp::endpoint> target = m_targets->Find(m_request.host(), m_request.port());
  if (!target) {
    // Fail has to come before ReleaseHeld, which reports a held uplink end only when the mode is
    // already Failed.
    Fail(Outcome::NoTarget, m_request.FailureReply(ProxyRequest::Failure::Unreachable));
    ReleaseHeld();
    return;
  }
  m_mode = Mode::Connecting;
  m_stream->Note("connect");
  // The captured reference keeps the front alive until the handler has run; after a shutdown the
  // handler must not go on, as m_stream has been reset.
  RefCountPtr<ProxyFront> self(this);
  m_socket->socket().async_connect(*target, m_branch->Wrap([self](const boost::system::error_code& ec) {
    std::lock_guard<std::recursive_mutex> lock(self->m_mutex);
    if (self->IsNodeShutdown()) return;
    self->OnConnected(ec);
    self->PumpDown();
  }));
}

void ProxyFront::OnConnected(const boost::system::error_code& ec) {
  if (ec) {
    // The distinction reaches only SOCKS5 clients; the other protocols have a single failure
    // reply.
    const ProxyRequest::Failure failure =
        ec == boost::asio::error::connection_refused ? ProxyRequest::Failure::Refused
        : (ec == boost::asio::error::host_unreachable || ec == boost::asio::error::network_unreachable)
            ? ProxyRequest::Failure::Unreachable
            : ProxyRequest::Failure::General;
    Fail(Outcome::ConnectFailed, m_request.FailureReply(failure));
    ReleaseHeld();
    return;
  }
  m_outcome = Outcome::Connected;
  // This has to precede PumpUp, which needs the sender as its consumer.
  m_stream->OnTargetConnected();  // the receiver and the sender on the socket; the sender is our consumer
  boost::system::error_code ignored;
  const std::string reply = m_request.SuccessReply(m_socket->socket().local_endpoint(ignored));
  if (!reply.empty()) QueueDown(reply, false);
  // The start is only noted here; PumpDown carries it out once the success reply has gone through,
  // so no byte of the target can overtake the reply.
  m_bStartReceiver = true;
  m_toTarget = m_request.TakeForTarget();
  // An end that came with the request's block now belongs behind the leftover bytes, so PumpUp
  // sets it on the last block.
  m_bToTargetEnd = m_bHeldEnd;
  m_mode = Mode::Opening;
  PumpUp();
}

void ProxyFront::Fail(Outcome outcome, const std::string& reply) {
  m_mode = Mode::Failed;
  m_outcome = outcome;
  // An empty reply is queued too: it becomes a block of length 0 that carries the stream's end.
  QueueDown(reply, true);
}

void ProxyFront::ReleaseHeld() {
  if (!m_held) return;
  m_held.post(boost::system::error_code());
  m_held.reset();
  // On a connected stream the end travels on to the sender, which reports it; after a failure
  // there is no sender, so the front does.
  if (m_bHeldEnd && m_mode == Mode::Failed) UplinkEnded();
}

void ProxyFront::UplinkEnded() {
  // Several paths lead here (the end of a swallowed uplink, a held end, a failed write), and the
  // stream is told once.
  if (m_bUplinkEnded) return;
  m_bUplinkEnded = true;
  m_stream->FrontEnded(PeerStream::kSenderFinished);
}

void ProxyFront::QueueDown(const std::string& bytes, bool end) {
  if (m_bDownEndPosted) return;
  m_down.push_back({bytes, end});
}

// Cuts the queued answers into blocks: with a limit of 40 bytes a 100-byte reply leaves as 40, 40
// and 20, and only the last one can carry the end. When no block is to be had, the timer calls the
// pumps again.
void ProxyFront::PumpDown() {
  while (!m_bDownBusy && !m_down.empty() && m_compressor) {
    memblockref_t<DataContext> block = m_compressor->Alloc(MakeTag("PXFD"));
    if (!block) return ArmRetry();
    Down& item = m_down.front();
    const uint32_t n = std::min<uint32_t>({uint32_t(item.bytes.size()), block.size(), m_compressor->MaxPacketLength()});
    std::memcpy(block.get_data(), item.bytes.data(), n);
    block.set_length(n);
    item.bytes.erase(0, n);
    DataContext& context = block.context();
    context.type = DataContext::Stream;
    context.streamId = m_streamId;
    context.push = true;
    context.streamEnd = item.end && item.bytes.empty();
    if (item.bytes.empty()) m_down.pop_front();
    if (context.streamEnd) m_bDownEndPosted = true;
    m_bDownBusy = true;
    // The extra bit 0x10 marks the end's block, so that Complete reports the downlink as finished
    // once that block is completed and not when it is queued.
    StaticPost(m_compressor, std::move(block),
               Completion(SelfPtr<CompleteHandler>(this), context.streamEnd ? kCookieDown | 0x10 : kCookieDown));
  }
  // Not busy and nothing queued means the compressor has completed the last answer, so the
  // target's own bytes may follow.
  if (!m_bDownBusy && m_down.empty() && m_bStartReceiver) {
    m_bStartReceiver = false;
    m_stream->StartTargetReceiver();
  }
}

// The loop also runs for an end without bytes, which goes out as an empty block. With neither, as
// after a bare CONNECT, it is skipped and the mode moves straight on to Relaying.
void ProxyFront::PumpUp() {
  while (!m_bUpBusy && (!m_toTarget.empty() || m_bToTargetEnd) && pConsumer) {
    memblockref_t<DataContext> block = pConsumer->Alloc(MakeTag("PXFU"));
    if (!block) return ArmRetry();
    const uint32_t n = std::min<uint32_t>({uint32_t(m_toTarget.size()), block.size(), pConsumer->MaxPacketLength()});
    std::memcpy(block.get_data(), m_toTarget.data(), n);
    block.set_length(n);
    m_toTarget.erase(0, n);
    DataContext& context = block.context();
    context.type = DataContext::Stream;
    context.streamId = m_streamId;
    context.streamEnd = m_bToTargetEnd && m_toTarget.empty();
    if (context.streamEnd) m_bToTargetEnd = false;
    m_bUpBusy = true;
    StaticPost(pConsumer, std::move(block), Completion(SelfPtr<CompleteHandler>(this), kCookieUp));
  }
  if (!m_bUpBusy && m_mode == Mode::Opening) {
    // The mode changes before the held completion is posted, so that the next uplink block finds
    // Relaying and goes behind the bytes sent here.
    m_mode = Mode::Relaying;
    ReleaseHeld();
  }
}

void ProxyFront::ArmRetry() {
  if (m_bRetryArmed) return;
  m_bRetryArmed = true;
  m_retryTimer->Start(kAllocRetryMs, RefCountPtr<ProxyFront>(this), 0);
}

void ProxyFront::OnTimer(uint32_t) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_bRetryArmed = false;
  PumpUp();
  PumpDown();
}

void ProxyFront::Complete(const boost::system::error_code& result, uint32_t cookie) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (IsNodeShutdown()) return;
  // The low four bits name the direction: 0x11, the end's block, still matches kCookieDown.
  if ((cookie & 0x0F) == kCookieDown) {
    m_bDownBusy = false;
    if (cookie & 0x10) m_stream->FrontEnded(PeerStream::kReceiverFinished);
    PumpDown();
    return;
  }
  if (result) {
    // The target took no more: it ends the downlink, and upstream the loss handler breaks the
    // stream off and delivers nothing more, so the uplink has ended here (the sender finishes
    // only at an end it is given).
    boost::system::error_code ignored;
    m_socket->socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    UplinkEnded();
  }
  if (cookie == kCookieUp) {
    m_bUpBusy = false;
    // The write that failed carried bytes of the held block, so its completion gets the error
    // instead of the success ReleaseHeld would post.
    if (result && m_held) {
      m_held.post(result);
      m_held.reset();
      m_mode = Mode::Relaying;
    }
    PumpUp();
  } else if (m_relayCompletion) {
    // The slot is emptied before posting; emptied afterwards, it could lose the completion of a
    // next block that the post brings in.
    Completion completion = m_relayCompletion;
    m_relayCompletion.reset();
    completion.post(result);
  }
}

// Completions still held are dropped without being posted, and the queued bytes go with them.
void ProxyFront::OnShutdown() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  DataFilter::OnShutdown();
  m_stream.reset();
  m_compressor.reset();
  m_held.reset();
  m_relayCompletion.reset();
  m_down.clear();
  m_toTarget.clear();
}

ProxyFront::Outcome ProxyFront::GetOutcome() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_outcome;
}

ProxyRequest::Kind ProxyFront::GetKind() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_request.kind();
}

std::string ProxyFront::GetTarget() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_request.host().empty()) return std::string();
  // A colon in the host means an IPv6 address, which needs brackets to stay apart from the port.
  const bool v6 = m_request.host().find(':') != std::string::npos;
  return (v6 ? "[" + m_request.host() + "]" : m_request.host()) + ":" + std::to_string(m_request.port());
}
