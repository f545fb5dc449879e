/*
 * Drives one stream from its first datagram to its final summary. Start builds the stages and the
 * front and has to come first, because OnTargetConnected joins the TCP ends to the front and
 * compressor made there. An end is requested through CloseFor or BrokenByClient, and OnEnded turns
 * it into the final reason and tells the server. The front, sender and receiver are also held
 * under the summary's mutex, so that GetSummary can read them from other threads until Finish
 * freezes the result.
 */
#include "tools/accel_stream.h"

#include "common/data_inplacefilter.h"
#include "common/data_tcp_sendrecv.h"
#include "common/tcp_socket_connector.h"
#include "common/ticks.h"
#include "tools/accel_server.h"

namespace {

// Writes every block that passes to the trace: what the stream wrote to its target or read
// from it, and when.
class TraceNote : public InPlaceFilter::PacketsFilter {
 public:
  // Neither pointer is owned: the trace must outlive the stage, and the event must be a string
  // that stays valid, like the literals passed in this file.
  TraceNote(StreamTrace* trace, uint32_t id, const char* event)
      : RefCountBase("TraceNote", None), m_trace(trace), m_id(id), m_event(event) {}
  bool ProcessPacket(memblockref_t<DataContext> block) override {
    m_trace->Note(m_id, m_event, block.get_payload_length(), &block.context());
    return true;
  }

 private:
  StreamTrace* m_trace;
  const uint32_t m_id;
  const char* m_event;
};

// The returned stage has no consumer yet; the caller has to link it on both sides.
RefCountPtr<InPlaceFilter> TraceStage(const RefCountPtr<DataBranch>& branch, StreamTrace* trace, uint32_t id,
                                      const char* event) {
  RefCountPtr<InPlaceFilter> stage = InPlaceFilter::Create("TraceStage", branch);
  stage->SetPacketsFilter(RefCountPtr<InPlaceFilter::PacketsFilter>(new TraceNote(trace, id, event)));
  return stage;
}

}  // namespace

RefCountPtr<AccelStream> AccelStream::Create(AccelServer* server, uint32_t client, uint32_t id) {
  return RefCountPtr<AccelStream>(new AccelStream(server, client, id));
}

// The activity time starts at the creation, so a new stream does not look idle before its first
// datagram.
AccelStream::AccelStream(AccelServer* server, uint32_t client, uint32_t id)
    : RefCountBase("AccelStream", None),
      PeerStream("AccelStream", server->MainBranch(), id, server->GetOptions().pipeline.roundTripMs,
                 server->GetOptions().pipeline.drainTimeoutMs, server->GetOptions().pipeline.lingerMs),
      m_server(server),
      m_client(client),
      m_lastActivity(TickCount()) {}

AccelStream::~AccelStream() = default;

void AccelStream::Start() {
  Note("open");
  const PipelineSettings& s = m_server->GetOptions().pipeline;
  m_pipe.BuildStages(m_branch, m_id, s, m_server->CreateDataInput(), m_server->CreateDataInput());
  RefCountPtr<ProxyFront> front = ProxyFront::Create(m_branch, this, m_pipe.compressor, m_socket,
                                                     &m_server->GetOptions().targets, m_server->InputPool(),
                                                     s.inUdpPacketMaxSize, m_id);
  {
    std::lock_guard<std::mutex> lock(m_summaryMutex);
    m_front = front;
  }
  // Linked last, once the front is stored where GetSummary finds it.
  m_pipe.decompressor->SetConsumer(front);
}

void AccelStream::Note(const char* event) {
  if (StreamTrace* trace = m_server->Trace()) trace->Note(m_id, event);
}

// Relaxed order is enough, as the time stands alone and no other data is published through it.
void AccelStream::Touch() { m_lastActivity.store(TickCount(), std::memory_order_relaxed); }

void AccelStream::CloseFor(End reason) {
  End open = End::Open;
  // Succeeds only while the reason is still Open: Idle followed by Stopped leaves Idle. It is
  // stored before Close so that OnEnded can find it.
  m_closeReason.compare_exchange_strong(open, reason);
  Close();
}

void AccelStream::BrokenByClient() {
  End open = End::Open;
  m_closeReason.compare_exchange_strong(open, End::Broken);
  PeerLetGo();
}

void AccelStream::OnTargetConnected() {
  const PipelineSettings& s = m_server->GetOptions().pipeline;
  // A refused buffer size is no reason to fail the stream; the connection then keeps the system's
  // sizes.
  boost::system::error_code ignored;
  m_socket->socket().set_option(boost::asio::socket_base::receive_buffer_size(int(s.tcpReceiveBufferSize)), ignored);
  m_socket->socket().set_option(boost::asio::socket_base::send_buffer_size(int(s.tcpSendBufferSize)), ignored);
  m_pipe.BuildTransport(m_branch, m_socket, false, m_id, s, m_server->InputPool(), nullptr, nullptr, m_front);
  // The stages can go in only after BuildTransport has made the sender and receiver. With a trace
  // the paths become front, "up", sender and receiver, "down", compressor.
  if (StreamTrace* trace = m_server->Trace()) {
    Note("connected");
    RefCountPtr<InPlaceFilter> up = TraceStage(m_branch, trace, m_id, "up");
    m_front->SetConsumer(up);
    up->SetConsumer(m_pipe.sender);
    RefCountPtr<InPlaceFilter> down = TraceStage(m_branch, trace, m_id, "down");
    m_pipe.receiver->SetConsumer(down);
    down->SetConsumer(m_pipe.compressor);
  }
  SetFinishCompletions();
  std::lock_guard<std::mutex> lock(m_summaryMutex);
  m_sender = m_pipe.sender;
  m_receiver = m_pipe.receiver;
}

void AccelStream::StartTargetReceiver() {
  // Both ends are null until OnTargetConnected has run, so an earlier call does nothing.
  if (m_pipe.receiver) m_pipe.receiver->Start();
  if (m_pipe.sender) m_pipe.sender->Start();
}

void AccelStream::FrontEnded(uint32_t cookie) {
  // Posted rather than handled here, so that the completion does not run inside the front's own
  // call.
  Completion(RefCountPtr<CompleteHandler>(this), cookie).post(boost::system::error_code());
}

AccelStream::Summary AccelStream::GetSummary() {
  // The parts are taken under the summary's mutex and asked outside it: the front calls into the
  // stream while it holds its own mutex.
  RefCountPtr<ProxyFront> front;
  RefCountPtr<TcpSender> sender;
  RefCountPtr<TcpReceiver> receiver;
  {
    std::lock_guard<std::mutex> lock(m_summaryMutex);
    if (m_bSummaryFinal) return m_final;
    front = m_front;
    sender = m_sender;
    receiver = m_receiver;
  }
  Summary summary;
  // Before Start there is no front, and the caller gets the defaults: Undecided, Pending and zero
  // bytes.
  if (!front) return summary;
  summary.kind = front->GetKind();
  summary.outcome = front->GetOutcome();
  summary.target = front->GetTarget();
  if (sender) summary.bytesToTarget = sender->GetSentBytes();
  if (receiver) summary.bytesFromTarget = receiver->GetReceivedBytes();
  return summary;
}

LossHandler::Statistics AccelStream::Finish() {
  // Taken while the parts still exist and marked final before they are released. Otherwise a
  // GetSummary from another thread could find no front and report an empty stream. The mutex is
  // not held during PeerStream::Finish.
  const Summary summary = GetSummary();
  {
    std::lock_guard<std::mutex> lock(m_summaryMutex);
    m_final = summary;
    m_bSummaryFinal = true;
  }
  const LossHandler::Statistics statistics = PeerStream::Finish();
  std::lock_guard<std::mutex> lock(m_summaryMutex);
  m_front.reset();
  m_sender.reset();
  m_receiver.reset();
  return statistics;
}

void AccelStream::OnEnded(bool closed, bool drained) {
  const End closeReason = m_closeReason.load();
  // A reason counts only if the stream was really closed: Broken with `closed` false gives
  // Finished, Idle with `closed` true gives Idle, and a close without a reason gives Closed. It is
  // stored before StreamEnded, so the server can read it there.
  m_endReason.store(!closed ? End::Finished : closeReason != End::Open ? closeReason : End::Closed);
  m_server->StreamEnded(RefCountPtr<AccelStream>(this), drained);
}
