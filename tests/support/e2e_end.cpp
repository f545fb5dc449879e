/*
 * Runs one end of a test tunnel, with TCP streams on one side, a UDP socket on the other and the
 * datagram pipeline between them. Incoming datagrams reach Route, which picks a consumer by
 * session value and stream id; outgoing ones pass Stamp, which addresses them and reports them to
 * their streams through NoteOutgoing. The constructor binds the sockets, Start launches the worker
 * and the pipeline, and Stop takes both down. The stream registry, the counters and the peer are
 * shared between threads under m_mutex, which is released before a stream is started, closed or
 * finished.
 */
#include "tests/support/e2e_end.h"

#include "common/data_header.h"
#include "common/data_inplacefilter.h"
#include "common/data_muxdemux.h"
#include "common/loss_service_messages.h"
#include "common/ticks.h"
#include "quorvel/client_proto_host.h"
#include "quorvel/data_clientproto.h"
#include "quorvel/session_events.h"
#include "tests/support/e2e_stream.h"

#include <boost/asio/ip/address_v4.hpp>

#include <pthread.h>

#include <atomic>

#include <vector>

namespace {

using boost::asio::ip::tcp;
using boost::asio::ip::udp;

// Stream ids count up from here on the client end.
constexpr uint32_t kFirstStreamId = 0x5E000001;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The solver and the output filter's callback

class E2eEnd::Router : public Demultiplexer::Solver {
 public:
  // RefCountBase is a virtual base, so the most derived class has to construct it itself.
  explicit Router(E2eEnd* end) : RefCountBase("E2eRouter", None), m_end(end) {}
  RefCountPtr<DataConsumer> Solve(memblockref_t<DataContext> block) override { return m_end->Route(block); }

 private:
  // Not counted: the end holds this solver in m_router and lets go of it in Stop, after the path
  // that calls it.
  E2eEnd* m_end;
};

class E2eEnd::Stamp : public InPlaceFilter::PacketsFilter {
 public:
  explicit Stamp(E2eEnd* end) : RefCountBase("E2eStamp", None), m_end(end) {}
  bool ProcessPacket(memblockref_t<DataContext> block) override {
    // The session key is written into the header, so a block too short to hold one cannot be
    // stamped.
    if (block.get_total_length() < BaseHeader::size()) return false;
    // With a login the handler fills in key and destination itself, in place of the constant key
    // and m_peer used below.
    if (const RefCountPtr<ClientProto>& proto = m_end->Proto()) {
      proto->ProcessPacket(block);
    } else {
      const udp::endpoint peer = m_end->Peer();
      // Port 0 is a default-constructed endpoint: a server end that has not yet taken a sender's
      // address in Route has nowhere to send.
      if (peer.port() == 0) return false;
      // The stages before leave the header at the start of the buffer, whatever the offset.
      BaseHeader::At(block.get_buffer()).sessionKey = kSessionKey;
      block.context().dstAddress = peer.address();
      block.context().dstPort = peer.port();
    }
    // Reached on both paths, so the streams learn of their outgoing messages with or without a
    // login.
    m_end->NoteOutgoing(block.get_buffer(), block.get_total_length());
    return true;
  }

 private:
  E2eEnd* m_end;
};

// What the login handler asks of the client end.
class E2eEnd::LoginHost : public ClientProtoHost {
 public:
  LoginHost(E2eEnd* end, const udp::endpoint& server) : m_end(end) { m_events.SetServerEndpoint(server); }
  void OnConnecting(const char* login) override { m_events.OnConnecting(login); }
  void OnConnected(uint32_t ms) override { m_events.OnConnected(ms); }
  void OnDisconnected() override { m_events.OnDisconnected(); }
  void OnLoginTimeout() override { m_events.OnLoginTimeout(); }
  void OnServerError(uint32_t code) override { m_events.OnServerError(code); }
  void OnSessionLost(uint32_t silentMs) override { m_events.OnSessionLost(silentMs); }
  // The harness's streams send again at their own time-outs.
  void ResendUnacknowledged() override {}
  // Reads m_proto, which Start assigns only after this host has been constructed.
  void CheckIncomingData() override { m_events.CheckIncomingData(m_end->m_proto->IsLoggedIn(), streamDataTick); }
  // OpenStreams also counts streams whose Finish is still running, so the handler sees connections
  // until the last one is fully accounted for.
  bool HasProxyConnections() override { return m_end->OpenStreams() != 0; }
  bool HasAnyConnections() override { return HasProxyConnections(); }
  void CloseAllStreams() override { m_end->CloseAllStreams(); }
  void SetRoundTripTime(uint32_t ms) override { m_end->m_mainBranch->SetRoundTripTime(ms); }
  RefCountPtr<Multiplexer> GetStreamsMux() override { return m_end->m_path.streamsMux; }

 private:
  E2eEnd* m_end;
  SessionEvents m_events;

 public:
  // When a datagram last went to a stream, for the incoming-data watchdog.
  std::atomic<uint32_t> streamDataTick{TickLongAgo()};
};

// ---------------------------------------------------------------------------------------------
// E2eEnd

E2eEnd::E2eEnd(const char* name, Role role, const PipelineSettings& settings)
    : m_name(name),
      m_role(role),
      m_settings(settings),
      m_mainBranch(DataBranch::Create("MainDataBranch", &m_service, 0)),
      m_acceptor(m_service.context()),
      m_nextId(kFirstStreamId) {
  if (!m_outputPool->Init(m_settings.outUdpPacketMaxSize, m_settings.outUdpPacketsMaxCount) ||
      !m_inputPool->Init(m_settings.inUdpPacketMaxSize, m_settings.inUdpPacketsMaxCount))
    throw std::runtime_error("E2eEnd: the block pools cannot be allocated");

  const auto loopback = boost::asio::ip::address_v4::loopback();
  m_udpSocket = m_mainBranch->CreateUDPSocket();
  udp::socket& socket = m_udpSocket->socket();
  socket.open(udp::v4());
  socket.set_option(boost::asio::socket_base::receive_buffer_size(int(m_settings.udpReceiveBufferSize)));
  socket.set_option(boost::asio::socket_base::send_buffer_size(int(m_settings.udpSendBufferSize)));
  // Port 0 lets the system pick a free port, so several ends can run side by side; local_endpoint
  // then tells which one it was.
  socket.bind(udp::endpoint(loopback, 0));
  m_udpEndpoint = socket.local_endpoint();

  if (m_role == Client) {
    m_acceptor.open(tcp::v4());
    m_acceptor.set_option(tcp::acceptor::reuse_address(true));
    m_acceptor.bind(tcp::endpoint(loopback, 0));
    // From here the system queues incoming connections by itself, so a TCP client may connect
    // before Start makes the first Accept.
    m_acceptor.listen();
    m_listenEndpoint = m_acceptor.local_endpoint();
  }
}

E2eEnd::~E2eEnd() { Stop(); }

void E2eEnd::Start(const udp::endpoint& peer, const tcp::endpoint& target) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An end runs once: a second Start does nothing, nor does a Start after Stop.
    if (m_bStarted || m_bStopped) return;
    m_bStarted = true;
    // The server end ignores `peer` and keeps port 0 until Route has seen a sound datagram.
    if (m_role == Client) m_peer = peer;
    m_target = target;
  }
  m_service.StartWorker([this](const std::exception& e) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Keeps the first exception only, as later ones may merely follow from it.
    if (m_fatal.empty()) m_fatal = e.what();
  });
  // pthread_self names the calling thread, so this has to run on the worker to get the worker's
  // clock.
  m_service.RunOnWorker([this] { m_bWorkerClock = pthread_getcpuclockid(pthread_self(), &m_workerClock) == 0; });

  // The main branch's datagram path (no login: the data inputs are served from the start and
  // nothing posts into the control input).
  m_router = RefCountPtr<Router>(new Router(this));
  m_stamp = RefCountPtr<Stamp>(new Stamp(this));
  m_path.Build(m_mainBranch, m_udpSocket, m_settings, m_inputPool, m_outputPool, m_router, m_stamp, nullptr, &m_udpIn,
               &m_udpOut);
  // Host first, then handler, since the handler is given a reference to the host. All of this
  // comes before m_path.Start, because Route and Stamp read m_proto without a lock.
  if (!m_login.empty()) {
    // Data flows only while the login handler is logged in; it posts into the control input.
    m_loginHost = std::make_unique<LoginHost>(this, peer);
    m_proto = ClientProto::Create("ClientProto", m_mainBranch, *m_loginHost);
    m_proto->SetEndpoints(m_udpEndpoint, peer);
    m_proto->SetCredentials(m_login, m_password);
    const E2eLoginTimeouts& t = m_loginTimeouts;
    m_proto->SetTimeouts(t.loginMs, t.responseMs, t.connectionMs, t.errorMs, t.idleMs);
    m_proto->SetConsumer(m_path.streamsMux->GetCtlInput());
    // Keeps stream data back from the first moment the path runs.
    m_path.streamsMux->SetDataEnabled(false);
  }

  // Posted to the worker, where the accept handler's later calls run too. With external streams
  // the listener stays open but nothing is accepted from it.
  if (m_role == Client && !m_externalStreams) m_service.RunOnWorker([this] { Accept(); });
  m_path.Start();
}

RefCountPtr<Multiplexer> E2eEnd::StreamsMux() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_path.streamsMux;
}

// Tears down in dependency order: first the streams and the branch, then the worker thread, then
// the stages, and only after them the handler, solver and filter callback that the stages call.
void E2eEnd::Stop() {
  bool started;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bStopped) return;
    // Set before the streams are collected: the accept handler and Route test it under the same
    // lock, so neither can register a stream after the swap below.
    m_bStopped = true;
    started = m_bStarted;
  }
  m_service.RunOnWorker([this] {
    boost::system::error_code ignored;
    // Closing completes a pending async_accept with an error, and its handler then returns without
    // accepting again.
    m_acceptor.close(ignored);
    std::map<uint32_t, RefCountPtr<E2eStream>> streams;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Emptying the registry in one step lets Finish run without the lock and stops Route from
      // finding these streams.
      streams.swap(m_streams);
      // Whatever is still open here did not end by itself, so it counts as both finished and
      // closed: three open streams raise both counters by 3. The statistics Finish returns are not
      // added, unlike in StreamFinished.
      m_counters.streamsFinished += streams.size();
      m_counters.streamsClosed += streams.size();
    }
    for (auto& entry : streams) entry.second->Finish();
    m_mainBranch->Shutdown();
  });
  if (started) m_service.StopWorker();
  m_service.PollAll();
  m_path.Release();
  m_proto.reset();
  m_router.reset();
  m_stamp.reset();
  m_udpSocket.reset();
  m_service.PollAll();
}

void E2eEnd::SetLogin(const std::string& login, const std::string& password, const E2eLoginTimeouts& timeouts) {
  m_login = login;
  m_password = password;
  m_loginTimeouts = timeouts;
}

void E2eEnd::CloseAllStreams() {
  // Close is called on a copy, outside the lock. StreamFinished locks the same non-recursive mutex
  // and erases from m_streams, so reaching it from inside a loop over the map would deadlock or
  // break the iterator.
  std::vector<RefCountPtr<E2eStream>> streams;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_streams) streams.push_back(entry.second);
  }
  for (auto& stream : streams) stream->Close();
}

// Keeps one accept pending at a time; each success arms the next. The stream is created beforehand
// because its socket receives the connection, so its id is taken even if no client ever comes: the
// first is 0x5E000001, the next 0x5E000002.
void E2eEnd::Accept() {
  uint32_t id;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    id = m_nextId++;
  }
  RefCountPtr<E2eStream> stream = E2eStream::Create(this, id);
  // The captured reference keeps the stream and its socket alive until the handler has run, as the
  // registry does not hold it yet.
  m_acceptor.async_accept(stream->GetSocket()->socket(), [this, stream](const boost::system::error_code& ec) {
    if (ec) return;  // closed: the end stops
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_bStopped) return;
      m_streams[stream->GetId()] = stream;
      ++m_counters.streamsOpened;
    }
    // No target: this stream's TCP connection already exists, whereas Route passes m_target for a
    // stream that must connect.
    stream->Start(std::nullopt);
    Accept();
  });
}

RefCountPtr<DataConsumer> E2eEnd::CreateDataInput() { return m_path.streamsMux->CreateDataInput(); }

// Classifies a datagram by its type byte, checks its session value, then looks its stream up by
// id. A null result is counted as late when the stream has already finished here, else as dropped.
RefCountPtr<DataConsumer> E2eEnd::Route(memblockref_t<DataContext>& block) {
  // Makes the block start at its header again, so that the fixed positions read below hold.
  block.set_offset(0);
  const uint32_t length = block.get_total_length();
  const uint8_t* p = block.get_buffer();
  bool data = false;
  // A datagram without a whole header gets type 0 and session 0 instead of a read past its end.
  const uint8_t type = length >= BaseHeader::size() ? p[1] : 0;
  const bool known = IsStreamMessage(p, length, &data);
  const uint32_t sessionField = length >= BaseHeader::size() ? uint32_t(BaseHeader::At(p).sessionKey) : 0;
  // With a login, types up to 0xEF belong to the handler: 0xEF goes to it, 0xF0 goes on to the
  // stream lookup. These return before the counting, so no datagram counter includes them.
  if (m_proto && length >= BaseHeader::size() && type <= 0xEF) return m_proto;
  const bool session = m_proto ? m_proto->IsLoggedIn() && m_proto->IsKnownSessionValue(sessionField)
                               : sessionField == kSessionKey;
  RefCountPtr<E2eStream> stream;
  bool create = false;
  bool late = false;
  if (known && session && m_externalStreams) {
    const uint32_t id = NetOrderT<uint32_t>::At(p + kStreamIdOffset);
    block.context().streamId = id;
    // Called without the lock, so the callback may use this end's queries. Without a consumer the
    // datagram counts as dropped, never as late, since finished ids are not tracked for external
    // streams.
    RefCountPtr<DataConsumer> consumer = m_externalStreams(id, data);
    std::lock_guard<std::mutex> lock(m_mutex);
    ++(consumer ? m_counters.datagramsRouted : m_counters.datagramsDropped);
    return consumer;
  }
  if (known && session) {
    const uint32_t id = NetOrderT<uint32_t>::At(p + kStreamIdOffset);
    block.context().streamId = id;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Updated by each sound datagram, even one that finds no stream, so answers follow a peer
    // whose address changes.
    if (m_role == Server) m_peer = udp::endpoint(block.context().srcAddress, block.context().srcPort);
    auto it = m_streams.find(id);
    // Finished ids are remembered so that a re-sent first packet does not open its stream a second
    // time.
    late = it == m_streams.end() && m_finishedIds.count(id);
    if (it != m_streams.end()) {
      stream = it->second;
    } else if (m_role == Server && data && (type & kStreamDataUnconfirmedBit) && !late && !m_bStopped) {
      // Only a packet whose sender has heard nothing of the stream yet opens one here.
      stream = E2eStream::Create(this, id);
      // Registered under the same lock as the lookup; Start follows once the lock is released.
      m_streams[id] = stream;
      ++m_counters.streamsOpened;
      create = true;
    }
  }
  if (create) stream->Start(m_target);
  RefCountPtr<DataConsumer> consumer;
  if (stream) consumer = data ? stream->GetDataConsumer() : stream->GetServiceConsumer();
  // The login handler answers about streams we do not know.
  if (!stream && m_proto && known && session &&
      (type == kTypeRecvAck || type == kTypeRecvWait || type == kTypeBreakRequest))
    consumer = m_proto;
  // (An answer about an unknown stream has a consumer but no stream.)
  if (stream && consumer && StreamEndMarks::Matters(type) && length >= kSeqServiceLength)
    stream->NoteIncoming(type, NetOrderT<uint16_t>::At(p + kSeqNumOffset));
  // Feeds the watchdog in LoginHost::CheckIncomingData; answers handed to the login handler do not
  // count as stream data.
  if (stream && consumer && m_loginHost) m_loginHost->streamDataTick = TickCount();
  std::lock_guard<std::mutex> lock(m_mutex);
  // The consumer decides first: with a login, a kTypeRecvAck for a finished stream goes to the
  // handler and counts as routed, while a data packet for the same stream counts as late.
  ++(consumer ? m_counters.datagramsRouted : late ? m_counters.datagramsLate : m_counters.datagramsDropped);
  return consumer;
}

// One datagram can carry several messages, perhaps of different streams, so each is looked up on
// its own. A message whose stream has left the registry is skipped.
void E2eEnd::NoteOutgoing(const uint8_t* datagram, uint32_t length) {
  // `body` is a message without its 8-byte header: stream id, then the sequence number.
  auto note = [this](uint8_t type, const uint8_t* body, uint32_t bodyLength) {
    uint16_t seqNum;
    if (!StreamEndMarks::MattersOutgoing(type, body, bodyLength, &seqNum)) return;
    RefCountPtr<E2eStream> stream;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      auto it = m_streams.find(NetOrderT<uint32_t>::At(body));
      if (it == m_streams.end()) return;
      stream = it->second;
    }
    stream->NoteOutgoing(type, seqNum);
  };
  ForEachMessage(datagram, length, note);
}

udp::endpoint E2eEnd::Peer() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_peer;
}

// Works in two locked steps with Finish between them, unlocked. Meanwhile m_finishing stands in
// for the erased stream: with one stream ending, OpenStreams reads 0 + 1 = 1, and it drops to 0
// only together with the counter update. Whoever waits for 0 therefore finds complete counters.
void E2eEnd::StreamFinished(const RefCountPtr<E2eStream>& stream, bool closed, bool drained) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streams.erase(stream->GetId());
    // Same locked step as the erase: Route must not find the id in neither set, or a re-sent
    // packet could create the stream anew.
    m_finishedIds.insert(stream->GetId());
    ++m_finishing;
  }
  const LossHandler::Statistics statistics = stream->Finish();
  std::lock_guard<std::mutex> lock(m_mutex);
  --m_finishing;
  ++m_counters.streamsFinished;
  if (closed) ++m_counters.streamsClosed;
  if (!drained) ++m_counters.drainTimeouts;
  m_counters.packetsSent += statistics.outPayloadPackets;
  m_counters.lossResends += statistics.outLossResend;
  m_counters.lossRequestsSent += statistics.outLossRequests;
  m_counters.duplicatesReceived += statistics.inLossResend;
}

E2eEnd::Counters E2eEnd::GetCounters() const {
  Counters counters;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    counters = m_counters;
  }
  // The traffic counters are read after the lock is released, so they may be slightly ahead of the
  // others.
  m_udpIn.Get(&counters.udpIn);
  m_udpOut.Get(&counters.udpOut);
  return counters;
}

size_t E2eEnd::OpenStreams() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_streams.size() + m_finishing;
}

std::string E2eEnd::DescribeStreams() const {
  std::vector<RefCountPtr<E2eStream>> streams;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_streams) streams.push_back(entry.second);
  }
  std::string text;
  for (auto& stream : streams) text += m_name + " stream " + stream->Describe() + "\n";
  return text;
}

uint32_t E2eEnd::OutputPoolFree() const { return m_outputPool->GetFreeCount(); }
uint32_t E2eEnd::InputPoolFree() const { return m_inputPool->GetFreeCount(); }
uint32_t E2eEnd::OutputPoolCount() const { return m_outputPool->GetCount(); }
uint32_t E2eEnd::InputPoolCount() const { return m_inputPool->GetCount(); }

std::string E2eEnd::FatalError() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_fatal;
}

double E2eEnd::WorkerCpuSeconds() const {
  // Gives 0 again once the worker has stopped, because a thread's CPU clock cannot be read after
  // the thread is gone.
  if (!m_bWorkerClock || !m_service.WorkerRunning()) return 0;
  timespec ts{};
  if (clock_gettime(m_workerClock, &ts) != 0) return 0;
  // For example, 1 s and 500000000 ns give 1.5.
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
