#include "tests/support/e2e_stream.h"

#include "common/data_comprdecompr.h"
#include "common/data_header.h"
#include "common/data_packdepack.h"
#include "common/data_tcp_sendrecv.h"
#include "common/tcp_socket_connector.h"
#include "common/ticks.h"
#include "http/http_socks_parser.h"
#include "tests/support/e2e_end.h"

#include <cstdio>

namespace {
// How often a lingering stream looks whether both RecvWaits have passed.
constexpr uint32_t kLingerCheckMs = 10;
}  // namespace

RefCountPtr<E2eStream> E2eStream::Create(E2eEnd* end, uint32_t id) {
  return RefCountPtr<E2eStream>(new E2eStream(end, id));
}

E2eStream::E2eStream(E2eEnd* end, uint32_t id)
    : RefCountBase("E2eStream", None),
      m_end(end),
      m_id(id),
      m_branch(DataBranch::Create("StreamDataBranch", end->MainBranch(), id)) {
  m_branch->SetRoundTripTime(end->Settings().roundTripMs);
  m_socket = m_branch->CreateTCPSocket();
  m_lingerTimer = m_branch->CreateTimer();
}

E2eStream::~E2eStream() = default;

void E2eStream::Start(const std::optional<boost::asio::ip::tcp::endpoint>& target) {
  const E2eSettings& s = m_end->Settings();
  m_dataInput = m_end->CreateDataInput();
  m_serviceInput = m_end->CreateDataInput();
  DataContext context;
  context.streamId = m_id;

  if (!target) {
    // Buffer sizes of the accepted socket, as the client sets them; a refusal changes nothing.
    boost::system::error_code ignored;
    m_socket->socket().set_option(boost::asio::socket_base::receive_buffer_size(int(s.tcpReceiveBufferSize)), ignored);
    m_socket->socket().set_option(boost::asio::socket_base::send_buffer_size(int(s.tcpSendBufferSize)), ignored);
  }
  http_socks_parser* recvObserver = nullptr;
  http_socks_parser* sendObserver = nullptr;
  if (s.httpObservers) {
    m_recvObserver = std::make_unique<http_socks_parser>();
    m_sendObserver = std::make_unique<http_socks_parser>();
    // The request side is the one that sees what the browser sends: the receiver's bytes on the
    // client end, the sender's bytes on the server end.
    if (!target) {
      m_recvObserver->SetRequestSide(m_sendObserver.get());
      m_sendObserver->SetResponseSide();
    } else {
      m_sendObserver->SetRequestSide(m_recvObserver.get());
      m_recvObserver->SetResponseSide();
    }
    recvObserver = m_recvObserver.get();
    sendObserver = m_sendObserver.get();
  }

  m_connector = target ? TcpSocketConnector::CreateToConnect("TcpConnector", m_branch, m_socket)
                       : TcpSocketConnector::CreateConnected("TcpConnector", m_branch, m_socket);
  m_receiver = TcpReceiver::Create("TcpRecv", m_branch, m_socket, m_connector, context, recvObserver, s.flushTimeoutMs,
                                   s.streamDataTimeoutMs, s.nonHttpStreamDataTimeoutMs, nullptr);
  m_sender = TcpSender::Create("TcpSend", m_branch, m_socket, m_connector, m_end->InputPool(), s.inUdpPacketMaxSize,
                               sendObserver, nullptr);
  m_compressor = Compressor::Create("Compressor", m_branch, s.EffectiveCompressionLevel(), s.compressionDictionary);
  m_decompressor = Decompressor::Create("Decompressor", m_branch);
  m_packetizer = Packetizer::Create("Packetizer", m_branch);
  m_depacketizer = Depacketizer::Create("Depacketizer", m_branch);
  m_lossHandler = LossHandler::Create("LossHandler", m_branch, m_id, s.lossHandlerBufferDurationMs,
                                      s.lossHandlerKeepBufferMin, s.lossHandlerKeepBufferMax,
                                      s.lossHandlerRecvAckMaxCount, s.lossHandlerRecvAckMaxTimeMs,
                                      s.lossHandlerRecvWaitMaxTimeMs, s.lossHandlerLossReqDelayTimeMs,
                                      s.lossHandlerLossReqRepeatTimeMs);
  if (s.httpObservers) m_receiver->EnableParsing(true);

  RefCountPtr<CompleteHandler> self(this);
  m_receiver->SetFinishCompletion(Completion(self, kReceiverFinished));
  m_sender->SetFinishCompletion(Completion(self, kSenderFinished));
  m_connector->SetFinishCompletion(Completion(self, kClosed));
  m_lossHandler->SetBreakCompletion(Completion(self, kBroken));
  // Data that waits in our own queues keeps the stream from counting as idle.
  m_receiver->SetHoldProbe([lossHandler = m_lossHandler] { return lossHandler->HoldsUnsentData(); });

  m_receiver->SetConsumer(m_compressor);
  m_compressor->SetConsumer(m_packetizer);
  m_packetizer->SetConsumer(m_lossHandler->In2OutFilter());
  m_lossHandler->In2OutFilter()->SetConsumer(m_dataInput);
  m_lossHandler->ServiceFilter()->SetConsumer(m_serviceInput);
  m_lossHandler->Out2InFilter()->SetConsumer(m_depacketizer);
  m_depacketizer->SetConsumer(m_decompressor);
  m_decompressor->SetConsumer(m_sender);

  if (target) m_connector->Connect(*target);
  m_receiver->Start();
}

RefCountPtr<DataConsumer> E2eStream::GetDataConsumer() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_bGone || !m_lossHandler) return nullptr;
  return m_lossHandler->Out2InFilter();
}

RefCountPtr<DataConsumer> E2eStream::GetServiceConsumer() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_bGone || !m_lossHandler) return nullptr;
  return m_lossHandler->ServiceFilter();
}


std::string E2eStream::Describe() {
  RefCountPtr<LossHandler> lossHandler;
  char head[48];
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    lossHandler = m_lossHandler;
    std::snprintf(head, sizeof(head), "%08X: bits %u%s, ", m_id, m_finishBits, m_bDrainWait ? " draining" : "");
  }
  std::string statistics;
  if (lossHandler) LossHandler::StatisticsLock(lossHandler)->Format(statistics);
  return head + statistics;
}

void E2eStream::EndMarks::Note(uint8_t type, uint16_t seqNum) {
  if (IS_PACKET_TYPE_STREAM_DATA(type) && (type & kStreamDataLastBit)) {
    endSeen = true;
    endSeqNum = seqNum;
  } else if (type == kTypeRecvWait && endSeen && seqNum == endSeqNum) {
    // The RecvWait follows the acknowledgement of the last packet, which follows its delivery:
    // the last packet is always seen first.
    drained = true;
  }
}

void E2eStream::NoteIncoming(uint8_t type, uint16_t seqNum) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_incoming.Note(type, seqNum);
}

void E2eStream::NoteOutgoing(uint8_t type, uint16_t seqNum) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (type == kTypeBreakRequest) m_bBreakSent = true;
  m_outgoing.Note(type, seqNum);
}

void E2eStream::Complete(const boost::system::error_code& result, uint32_t cookie) {
  bool waitDrain = false;
  bool linger = false;
  bool finish = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bGone) return;
    // Ending early already: only the peer's own break cuts the wait for ours short.
    if (m_bBreaking && cookie != kBroken) return;
    if (cookie == kDrained) {
      m_bDrained = !result;
      m_lingerStart = TickCount();
      linger = true;
    } else if (cookie == kBroken) {
      finish = true;  // the peer broke the stream off
    } else if (cookie == kSenderFinished && result) {
      // The client has gone: reset what is left of the connection now, and end once the peer
      // has been told.
      if (m_sender) m_sender->SetFinishCompletion(Completion());
      m_finishBits |= cookie;
      if (!m_bBreaking) {
        m_bBreaking = true;
        m_lingerStart = TickCount();
        linger = true;
        AbortTcpSocket(m_socket);
      }
    } else {
      if ((cookie & kReceiverFinished) && m_receiver) m_receiver->SetFinishCompletion(Completion());
      if ((cookie & kSenderFinished) && m_sender) m_sender->SetFinishCompletion(Completion());
      // A time-out while the stream drains after both directions ended changes nothing: it
      // ended by itself.
      if (cookie == kClosed && m_bDrainWait) return;
      m_finishBits |= cookie;
      if (cookie == kClosed) {
        finish = true;  // closed before both directions ended by themselves
      } else if ((m_finishBits & kClosed) == kClosed && !m_bDrainWait) {
        m_bDrainWait = true;
        waitDrain = true;
      }
    }
  }
  if (waitDrain) {
    m_lossHandler->WaitDrained(Completion(RefCountPtr<CompleteHandler>(this), kDrained), m_end->Settings().drainTimeoutMs);
  }
  if (linger) OnTimer(0);
  if (finish) m_end->StreamFinished(RefCountPtr<E2eStream>(this), true, true);
}

void E2eStream::OnTimer(uint32_t) {
  bool drained;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bGone) return;
    const bool done = m_bBreaking ? m_bBreakSent : m_incoming.drained && m_outgoing.drained;
    if (!done && TickElapsed(m_lingerStart) < m_end->Settings().lingerMs) {
      m_lingerTimer->Start(kLingerCheckMs, RefCountPtr<E2eStream>(this), 0);
      return;
    }
    m_bGone = true;
    drained = m_bDrained;
  }
  m_end->StreamFinished(RefCountPtr<E2eStream>(this), m_bBreaking, drained);
}

LossHandler::Statistics E2eStream::Finish() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_branch) return LossHandler::Statistics();
    m_bGone = true;
  }
  LossHandler::Statistics statistics;
  if (m_lossHandler) statistics = *LossHandler::StatisticsLock(m_lossHandler);
  // A plain close: the sender has made it a reset unless the stream's end was written.
  boost::system::error_code ignored;
  m_socket->socket().close(ignored);
  // The connector is no stage: its finish completion (holding this stream) would outlive the
  // shutdown.
  if (m_connector) m_connector->SetFinishCompletion(Completion());
  if (!m_branch->IsShutdown()) m_branch->Shutdown();
  m_connector.reset();
  m_receiver.reset();
  m_sender.reset();
  m_compressor.reset();
  m_decompressor.reset();
  m_packetizer.reset();
  m_depacketizer.reset();
  m_lossHandler.reset();
  // Letting go of the two inputs takes them out of the multiplexer's turns.
  m_dataInput.reset();
  m_serviceInput.reset();
  m_socket.reset();
  m_lingerTimer.reset();
  m_branch.reset();
  return statistics;
}
