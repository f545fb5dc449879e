#include "tools/peer_stream.h"

#include "common/data_tcp_sendrecv.h"
#include "common/tcp_socket_connector.h"
#include "common/ticks.h"

#include <cstdio>

namespace {
// How often a lingering stream looks whether both RecvWaits have passed.
constexpr uint32_t kLingerCheckMs = 10;
}  // namespace

PeerStream::PeerStream(const char* name, const RefCountPtr<DataBranch>& parent, uint32_t id, uint32_t roundTripMs,
                       uint32_t drainTimeoutMs, uint32_t lingerMs)
    : RefCountBase(name, None),
      m_id(id),
      m_branch(DataBranch::Create("StreamDataBranch", parent, id)),
      m_drainTimeoutMs(drainTimeoutMs),
      m_lingerMs(lingerMs) {
  m_branch->SetRoundTripTime(roundTripMs);
  m_socket = m_branch->CreateTCPSocket();
  m_lingerTimer = m_branch->CreateTimer();
}

PeerStream::~PeerStream() = default;

void PeerStream::SetFinishCompletions() {
  RefCountPtr<CompleteHandler> self(this);
  m_pipe.receiver->SetFinishCompletion(Completion(self, kReceiverFinished));
  m_pipe.sender->SetFinishCompletion(Completion(self, kSenderFinished));
  m_pipe.connector->SetFinishCompletion(Completion(self, kClosed));
  m_pipe.lossHandler->SetBreakCompletion(Completion(self, kBroken));
  // Data that waits in our own queues keeps the stream from counting as idle.
  m_pipe.receiver->SetHoldProbe([lossHandler = m_pipe.lossHandler] { return lossHandler->WaitsOnOurSide(); });
}

RefCountPtr<DataConsumer> PeerStream::GetDataConsumer() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_bGone || !m_pipe.lossHandler) return nullptr;
  return m_pipe.lossHandler->Out2InFilter();
}

RefCountPtr<DataConsumer> PeerStream::GetServiceConsumer() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_bGone || !m_pipe.lossHandler) return nullptr;
  return m_pipe.lossHandler->ServiceFilter();
}

std::string PeerStream::Describe() {
  RefCountPtr<LossHandler> lossHandler;
  char head[48];
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    lossHandler = m_pipe.lossHandler;
    std::snprintf(head, sizeof(head), "%08X: bits %u%s, ", m_id, m_finishBits, m_bDrainWait ? " draining" : "");
  }
  std::string statistics;
  if (lossHandler) LossHandler::StatisticsLock(lossHandler)->Format(statistics);
  return head + statistics;
}

void PeerStream::NoteIncoming(uint8_t type, uint16_t seqNum) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_incoming.Note(type, seqNum);
}

void PeerStream::NoteOutgoing(uint8_t type, uint16_t seqNum) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (type == kTypeBreakRequest) m_bBreakSent = true;
  m_outgoing.Note(type, seqNum);
}

void PeerStream::Close() { Completion(RefCountPtr<CompleteHandler>(this), kClosed).post(boost::system::error_code()); }

void PeerStream::PeerLetGo() {
  Completion(RefCountPtr<CompleteHandler>(this), kPeerLetGo).post(boost::system::error_code());
}

void PeerStream::Complete(const boost::system::error_code& result, uint32_t cookie) {
  bool waitDrain = false;
  bool linger = false;
  bool finish = false;
  bool breakOff = false;
  bool endedByItself = false;
  bool drained = true;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bGone) return;
    // Ending early already: only the peer's own break cuts the wait for ours short.
    if (m_bBreaking && cookie != kBroken && cookie != kPeerLetGo) return;
    // Before both directions ended, the peer letting go closes the stream.
    if (cookie == kPeerLetGo && !m_bDrainWait) cookie = kClosed;
    if (cookie == kPeerLetGo) {
      // Both directions had ended: the peer will acknowledge nothing more.
      endedByItself = true;
      drained = m_bLingering && m_bDrained;
      m_bGone = true;
    } else if (cookie == kDrained) {
      m_bLingering = true;
      m_bDrained = !result;
      m_lingerStart = TickCount();
      linger = true;
    } else if (cookie == kBroken) {
      finish = true;  // the peer broke the stream off
      m_bGone = true;
    } else if ((cookie == kSenderFinished || cookie == kReceiverFinished) && result) {
      // The client has gone or reset its connection: reset what is left of it now, and end once
      // the peer has been told.
      if (m_pipe.sender) m_pipe.sender->SetFinishCompletion(Completion());
      if (m_pipe.receiver) m_pipe.receiver->SetFinishCompletion(Completion());
      m_finishBits |= cookie;
      m_bBreaking = true;
      m_lingerStart = TickCount();
      linger = true;
      breakOff = true;
      AbortTcpSocket(m_socket);
    } else {
      if ((cookie & kReceiverFinished) && m_pipe.receiver) m_pipe.receiver->SetFinishCompletion(Completion());
      if ((cookie & kSenderFinished) && m_pipe.sender) m_pipe.sender->SetFinishCompletion(Completion());
      // A time-out while the stream drains after both directions ended changes nothing: it
      // ended by itself.
      if (cookie == kClosed && m_bDrainWait) return;
      m_finishBits |= cookie;
      if (cookie == kClosed) {
        finish = true;  // closed before both directions ended by themselves
        m_bGone = true;
      } else if ((m_finishBits & kClosed) == kClosed && !m_bDrainWait) {
        m_bDrainWait = true;
        waitDrain = true;
      }
    }
  }
  // Whatever told of the end (a failed write sets a BreakRequest off by itself, a reset seen by
  // the idle sender or the reader's own end does not always), the peer is told once.
  if (breakOff && m_pipe.lossHandler) m_pipe.lossHandler->RequestBreak();
  if (waitDrain) m_pipe.lossHandler->WaitDrained(Completion(RefCountPtr<CompleteHandler>(this), kDrained), m_drainTimeoutMs);
  if (linger) OnTimer(0);
  if (finish) OnEnded(true, true);
  if (endedByItself) OnEnded(false, drained);
}

void PeerStream::OnTimer(uint32_t) {
  bool drained;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bGone) return;
    const bool done = m_bBreaking ? m_bBreakSent : m_incoming.drained && m_outgoing.drained;
    if (!done && TickElapsed(m_lingerStart) < m_lingerMs) {
      m_lingerTimer->Start(kLingerCheckMs, RefCountPtr<PeerStream>(this), 0);
      return;
    }
    m_bGone = true;
    drained = m_bDrained;
  }
  OnEnded(m_bBreaking, drained);
}

LossHandler::Statistics PeerStream::Finish() {
  StreamPipeline pipe;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_branch) return LossHandler::Statistics();
    m_bGone = true;
    // Describe and the routing read it under the mutex from any thread; its stages are released
    // outside, as their ends may call back.
    pipe = std::move(m_pipe);
  }
  LossHandler::Statistics statistics;
  if (pipe.lossHandler) statistics = *LossHandler::StatisticsLock(pipe.lossHandler);
  // A plain close: the sender has made it a reset unless the stream's end was written.
  boost::system::error_code ignored;
  m_socket->socket().close(ignored);
  // The connector is no stage: its finish completion (holding this stream) would outlive the
  // shutdown.
  if (pipe.connector) pipe.connector->SetFinishCompletion(Completion());
  if (!m_branch->IsShutdown()) m_branch->Shutdown();
  pipe.Release();
  m_socket.reset();
  m_lingerTimer.reset();
  m_branch.reset();
  return statistics;
}
