/*
 * Runs the server end of the datagram protocol on one worker thread. Incoming messages reach
 * Route, which hands login messages to the session table and gives the rest to the consumer of
 * their stream, creating or refusing streams on the way. Datagrams the server makes itself queue
 * in Control, which posts them one at a time into the multiplexer, and Stamp then gives each
 * outgoing datagram its session value and address. A timer drives Housekeep, which closes idle
 * streams and forgets old ids. The mutex guards the maps and counters that other threads query,
 * while the session table and the Control queue are used on the worker without it.
 */
#include "tools/accel_server.h"

#include "common/data_comprdecompr.h"
#include "common/data_header.h"
#include "common/data_inplacefilter.h"
#include "common/loss_service_messages.h"
#include "common/ticks.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

using boost::asio::ip::udp;

// How often the server looks for idle streams, old tombstones and expired clients.
constexpr uint32_t kHousekeepingMs = 100;
// How long the client of an answer about an unknown stream is remembered for the stamp.
constexpr uint32_t kAnswerClientMs = 10000;

}  // namespace

PipelineSettings AccelServerOptions::DefaultPipeline() {
  PipelineSettings s;
  s.flushTimeoutMs = 50;
  return s;
}

PipelineSettings AccelServerOptions::PipelineFromConfig(const std::string& path) {
  PipelineSettings s = PipelineSettings::FromConfigFile(path);
  // Zero means no limit here, so the uplink limit read from the file does not slow the server's
  // sending.
  s.outputBitrateLimit = 0;
  s.flushTimeoutMs = DefaultPipeline().flushTimeoutMs;
  return s;
}

// ---------------------------------------------------------------------------------------------
// The solver, the stamp, the input counter and the control sender

class AccelServer::Router : public Demultiplexer::Solver {
 public:
  explicit Router(AccelServer* server) : RefCountBase("AccelRouter", None), m_server(server) {}
  // Runs for each message after combined datagrams are split. A null result means that the message
  // ends here, either dropped or already handled by Route.
  RefCountPtr<DataConsumer> Solve(memblockref_t<DataContext> block) override { return m_server->Route(block); }

 private:
  AccelServer* m_server;
};

// Lets Stamp see whole outgoing datagrams, which may join several messages. When Stamp returns
// false the datagram is not to be sent.
class AccelServer::Stamper : public InPlaceFilter::PacketsFilter {
 public:
  explicit Stamper(AccelServer* server) : RefCountBase("AccelStamp", None), m_server(server) {}
  bool ProcessPacket(memblockref_t<DataContext> block) override { return m_server->Stamp(block); }

 private:
  AccelServer* m_server;
};

// Counts the datagrams that got past the receiver's checks and lets them all through. GetCounters
// subtracts this count from the datagrams read to find the bad ones.
class AccelServer::InputCount : public InPlaceFilter::PacketsFilter {
 public:
  explicit InputCount(AccelServer* server) : RefCountBase("AccelInputCount", None), m_server(server) {}
  bool ProcessPacket(memblockref_t<DataContext> block) override {
    m_server->CountIncoming();
    return true;
  }

 private:
  AccelServer* m_server;
};

// Posts the server's own datagrams (login answers, answers about unknown streams) into the
// multiplexer's control input, one at a time, and runs the housekeeping timer.
class AccelServer::Control : public CompleteHandler {
 public:
  // The cookie tells OnTimer which of the two timers fired, as both call the same handler.
  enum : uint32_t { kTimerRetry = 0, kTimerHousekeeping = 1 };

  Control(AccelServer* server, const RefCountPtr<DataBranch>& branch, const RefCountPtr<DataConsumer>& input)
      : RefCountBase("AccelControl", None),
        m_server(server),
        m_branch(branch),
        m_input(input),
        m_retryTimer(branch->CreateTimer()),
        m_housekeepingTimer(branch->CreateTimer()) {}

  struct Item {
    std::vector<uint8_t> bytes;
    udp::endpoint destination;  // unspecified for stream messages: the stamp finds it
    // Copied into the block's context. Stays 0 for login answers, which belong to no stream.
    uint32_t streamId = 0;
  };

  // False when the queue is full.
  bool Push(Item item, size_t cap) {
    // The cap counts waiting items only, since the one being sent has already left the queue. With
    // a cap of 64, the push that finds 64 waiting is refused. There is no lock, so calls must come
    // from the worker.
    if (m_queue.size() >= cap) return false;
    m_queue.push_back(std::move(item));
    SendNext();
    return true;
  }

  // The timer fires once per start, so OnTimer starts it again after each round. The interval
  // therefore runs from the end of one Housekeep to the next.
  void StartHousekeeping() { m_housekeepingTimer->Start(kHousekeepingMs, RefCountPtr<Control>(this), kTimerHousekeeping); }

  void OnTimer(uint32_t cookie) {
    if (cookie == kTimerHousekeeping) {
      m_server->Housekeep();
      StartHousekeeping();
      return;
    }
    m_bRetryArmed = false;
    SendNext();
  }

  // The error is ignored: a datagram that failed is not sent again, and the next one follows.
  // Clients repeat their requests when they get no answer.
  void Complete(const boost::system::error_code&, uint32_t) override {
    m_bBusy = false;
    SendNext();
  }
  DataBranch* Branch() override { return m_branch.get(); }

  // Clearing m_input also makes any later SendNext return at once, so a late completion or timer
  // does no harm to the dropped members.
  void Release() {
    m_queue.clear();
    m_input.reset();
    m_retryTimer.reset();
    m_housekeepingTimer.reset();
    m_branch.reset();
  }

 private:
  // Sends the front item if nothing is in flight. Push, Complete and the retry timer all come
  // here, so the queue keeps moving whichever of them happens last.
  void SendNext() {
    if (m_bBusy || m_queue.empty() || !m_input) return;
    memblockref_t<DataContext> block = m_input->Alloc(MakeTag("SRVC"));
    // With no free block the item stays at the front, keeping the order, and a timer tries again.
    // The flag keeps further pushes from starting the timer anew and so putting the retry off.
    if (!block) {
      if (!m_bRetryArmed) m_retryTimer->Start(kAllocRetryMs, RefCountPtr<Control>(this), kTimerRetry);
      m_bRetryArmed = true;
      return;
    }
    Item item = std::move(m_queue.front());
    m_queue.pop_front();
    block.set_offset(0);
    // The copy never exceeds the block: an item longer than the block is cut to the block's size.
    const uint32_t n = std::min<uint32_t>(uint32_t(item.bytes.size()), block.block_size());
    std::memcpy(block.get_buffer(), item.bytes.data(), n);
    block.set_length(n);
    DataContext& context = block.context();
    context.streamId = item.streamId;
    // Port 0 marks an item without a destination of its own. Stamp then finds the client through
    // the stream id in the message.
    if (item.destination.port() != 0) {
      context.dstAddress = item.destination.address();
      context.dstPort = item.destination.port();
    }
    // Set before the post, because a completion that ran inside StaticPost would clear the flag,
    // and setting it afterwards would leave the queue stuck.
    m_bBusy = true;
    DataProducer::StaticPost(m_input, std::move(block), Completion(RefCountPtr<CompleteHandler>(this), 0));
  }

  AccelServer* m_server;
  RefCountPtr<DataBranch> m_branch;
  RefCountPtr<DataConsumer> m_input;
  RefCountPtr<DataBranch::Timer> m_retryTimer;
  RefCountPtr<DataBranch::Timer> m_housekeepingTimer;
  std::deque<Item> m_queue;
  // True from the post of a block until its Complete, which keeps at most one control datagram in
  // flight.
  bool m_bBusy = false;
  bool m_bRetryArmed = false;
};

// ---------------------------------------------------------------------------------------------
// AccelServer

AccelServer::AccelServer(const Options& options, std::unique_ptr<SessionTable> sessions)
    : m_options(options),
      m_sessions(std::move(sessions)),
      m_mainBranch(DataBranch::Create("ServerMainBranch", &m_service, 0)) {
  const PipelineSettings& s = m_options.pipeline;
  if (!m_outputPool->Init(s.outUdpPacketMaxSize, s.outUdpPacketsMaxCount) ||
      !m_inputPool->Init(s.inUdpPacketMaxSize, s.inUdpPacketsMaxCount))
    throw std::runtime_error("AccelServer: the block pools cannot be allocated");
  ComprDecompr::InitDictionaries();
  if (!m_options.tracePath.empty()) m_trace = std::make_unique<StreamTrace>(m_options.tracePath);

  m_udpSocket = m_mainBranch->CreateUDPSocket();
  udp::socket& socket = m_udpSocket->socket();
  udp::endpoint listen = m_options.listen;
  // Behind the relay the server's own socket takes any free port; the relay has the address.
  if (m_options.impair) listen.port(0);
  // These asio calls take no error_code, so a failure such as a port already in use throws out of
  // the constructor.
  socket.open(listen.protocol());
  socket.set_option(boost::asio::socket_base::receive_buffer_size(int(s.udpReceiveBufferSize)));
  socket.set_option(boost::asio::socket_base::send_buffer_size(int(s.udpSendBufferSize)));
  socket.bind(listen);
  // Read after the bind, when a requested port 0 has become a real one. The relay below needs that
  // port as its target.
  m_socketEndpoint = socket.local_endpoint();

  if (m_options.impair) {
    ImpairmentRelay::Options relay;
    relay.listen = m_options.listen;
    relay.target = m_socketEndpoint;
    relay.seed = m_options.seed;
    relay.aToB = m_options.toServer;
    relay.bToA = m_options.toClient;
    relay.capturePath = m_options.capturePath;
    m_relay = std::make_unique<ImpairmentRelay>(relay);
  }
}

// Stop does nothing on a second call, so an earlier explicit Stop is fine.
AccelServer::~AccelServer() { Stop(); }

udp::endpoint AccelServer::Endpoint() const { return m_relay ? m_relay->listenEndpoint() : m_socketEndpoint; }

// Works once: a second call, or a call after Stop, returns without effect. The stages are built
// before the relay and the path start, because the first datagram may need the router, the stamp
// and m_control.
void AccelServer::Start() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bStarted || m_bStopped) return;
    m_bStarted = true;
  }
  m_service.StartWorker([this](const std::exception& e) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Keeps only the first message, as later exceptions are often consequences of it.
    if (m_fatal.empty()) m_fatal = e.what();
  });
  m_router = RefCountPtr<Router>(new Router(this));
  m_stamper = RefCountPtr<Stamper>(new Stamper(this));
  m_inputCount = RefCountPtr<InputCount>(new InputCount(this));
  m_inputCounter = InPlaceFilter::Create("InputCounter", m_mainBranch);
  m_inputCounter->SetPacketsFilter(m_inputCount);
  m_path.Build(m_mainBranch, m_udpSocket, m_options.pipeline, m_inputPool, m_outputPool, m_router, m_stamper,
               m_inputCounter, &m_udpIn, &m_udpOut);
  m_control = RefCountPtr<Control>(new Control(this, m_mainBranch, m_path.streamsMux->GetCtlInput()));
  // Started on the worker because Control has no lock of its own and its timers belong to the
  // worker's branch.
  m_service.RunOnWorker([this] { m_control->StartHousekeeping(); });
  if (m_relay) m_relay->Start();
  m_path.Start();
}

// Ends in a fixed order: the relay first, then the streams on the worker, then the worker itself,
// and only then the stages. Releasing stages earlier would take them from under running handlers.
void AccelServer::Stop() {
  bool started;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bStopped) return;
    // Set under the mutex before the streams are taken, so Route cannot create a new stream
    // afterwards that nobody would close.
    m_bStopped = true;
    started = m_bStarted;
  }
  if (m_relay) m_relay->Stop();
  m_service.RunOnWorker([this] {
    std::map<uint32_t, RefCountPtr<AccelStream>> streams;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Emptying the map makes this code the owner of the streams' ends. A StreamEnded call for
      // one of them finds no entry and returns, so no stream is recorded twice.
      streams.swap(m_streams);
    }
    for (auto& entry : streams) {
      // Called without the mutex, which is not recursive: a call back into StreamEnded from here
      // would otherwise deadlock.
      entry.second->CloseFor(AccelStream::End::Stopped);
      StreamRecord record;
      record.client = entry.second->Client();
      record.id = entry.first;
      record.end = AccelStream::End::Stopped;
      record.summary = entry.second->GetSummary();
      record.statistics = entry.second->Finish();
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_counters.streamsEnded;
      ++m_counters.streamsClosed;
      m_ended.push_back(record);
    }
    m_mainBranch->Shutdown();
  });
  if (started) m_service.StopWorker();
  m_service.PollAll();
  if (m_control) m_control->Release();
  m_path.Release();
  m_inputCounter.reset();
  m_router.reset();
  m_stamper.reset();
  m_inputCount.reset();
  m_control.reset();
  m_udpSocket.reset();
  m_service.PollAll();
}

RefCountPtr<DataConsumer> AccelServer::CreateDataInput() { return m_path.streamsMux->CreateDataInput(); }

// Decides where one message goes. The checks run from cheap to costly: length, login or stream
// range, form, session, then stream. No stream state changes before the sender is authenticated.
RefCountPtr<DataConsumer> AccelServer::Route(memblockref_t<DataContext>& block) {
  block.set_offset(0);
  const uint32_t length = block.get_total_length();
  const uint8_t* p = block.get_buffer();
  // The type and the session field are read below, so a message shorter than the base header must
  // stop here, before it is even counted.
  if (length < BaseHeader::size()) return nullptr;
  const uint8_t type = p[1];
  const uint32_t sessionField = BaseHeader::At(p).sessionKey;
  const udp::endpoint source(block.context().srcAddress, block.context().srcPort);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counters.messages;
    // Counted before any check of the type, so unknown types show up here too. The array has 256
    // entries, one for every value of the byte.
    ++m_counters.byType[type];
  }

  if (type <= 0xEF) {
    std::vector<SessionTable::Reply> replies;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_counters.loginMessages;
      // A login message comes from a client without a session yet, so one with a session field set
      // is dropped as an unknown session.
      if (sessionField != 0) {
        ++m_counters.unknownSessionDrops;
        return nullptr;
      }
    }
    m_sessions->OnLoginMessage(p, length, source, &replies);
    for (auto& reply : replies) {
      Control::Item item;
      item.bytes = std::move(reply.bytes);
      item.destination = reply.destination;
      // Login answers are not capped, unlike the answers about unknown streams that Answer queues.
      m_control->Push(std::move(item), SIZE_MAX);
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_counters.loginReplies;
    }
    return nullptr;
  }

  bool data = false;
  // Must come before the stream id is read at its offset, as it checks the length for the type. It
  // also reports whether this is a data or a service message.
  if (!IsStreamMessage(p, length, &data)) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counters.malformedMessages;
    return nullptr;
  }
  const uint32_t client = m_sessions->Authenticate(sessionField, source);
  if (client == 0) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counters.unknownSessionDrops;
    return nullptr;
  }
  const uint32_t id = NetOrderT<uint32_t>::At(p + kStreamIdOffset);
  block.context().streamId = id;

  RefCountPtr<AccelStream> stream;
  bool create = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_streams.find(id);
    if (it != m_streams.end()) {
      if (it->second->Client() != client) {
        ++m_counters.unknownSessionDrops;
        return nullptr;
      }
      stream = it->second;
    } else if (data && (type & kStreamDataUnconfirmedBit) && !m_tombstones.count(id) && !m_bStopped) {
      stream = AccelStream::Create(this, client, id);
      m_streams[id] = stream;
      ++m_counters.streamsCreated;
      create = true;
    }
  }
  // Started after the lock is released, so the stream may call back into the server. Only the
  // worker creates streams, so no other message can overtake the start.
  if (create) stream->Start();
  if (!stream) {
    if (type == kTypeRecvAck || type == kTypeRecvWait) {
      Answer(kTypeBreakRequest, id, client);
    } else if (type == kTypeBreakRequest) {
      Answer(kTypeBreakResponse, id, client);
    } else {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_counters.unknownStreamDrops;
    }
    return nullptr;
  }
  // Any authenticated message for the stream counts as activity, and puts off the idle close in
  // Housekeep.
  stream->Touch();
  if (type == kTypeBreakRequest) {
    // The client's side is gone or broken: the stream goes now, and the answer comes from here.
    stream->BrokenByClient();
    Answer(kTypeBreakResponse, id, client);
    return nullptr;
  }
  RefCountPtr<DataConsumer> consumer = data ? stream->GetDataConsumer() : stream->GetServiceConsumer();
  // The sequence number is read only when the message is long enough to hold it.
  if (consumer && StreamEndMarks::Matters(type) && length >= kSeqServiceLength)
    stream->NoteIncoming(type, NetOrderT<uint16_t>::At(p + kSeqNumOffset));
  return consumer;
}

// The limit is per type and id. With the default 1000 ms, a repeat after 400 ms is suppressed and
// one after 1000 ms is answered.
void AccelServer::Answer(uint8_t type, uint32_t id, uint32_t client) {
  const uint32_t now = TickCount();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_answered.find({type, id});
    if (it != m_answered.end() && TickElapsed(it->second) < m_options.answerIntervalMs) {
      ++m_counters.answersSuppressed;
      return;
    }
    m_answered[{type, id}] = now;
    // Stamp needs this to address the answer, since the stream is unknown or may have just left
    // m_streams.
    m_answerClients[id] = {client, now};
  }
  Control::Item item;
  // The bytes not set here stay zero, the session field among them until Stamp fills it.
  item.bytes.assign(kServiceHeaderLength, 0);
  item.bytes[1] = type;
  NetOrderT<uint32_t>::At(item.bytes.data() + kStreamIdOffset) = id;
  item.streamId = id;
  const bool queued = m_control->Push(std::move(item), m_options.maxQueuedAnswers);
  std::lock_guard<std::mutex> lock(m_mutex);
  ++(queued ? m_counters.answersSent : m_counters.answersSuppressed);
}

// Finds the client from the first message only and addresses the whole datagram to it. Returns
// false, counting a stamp drop, when no client or no address for it is known.
bool AccelServer::Stamp(memblockref_t<DataContext>& block) {
  const uint32_t length = block.get_total_length();
  uint8_t* p = block.get_buffer();
  if (length < BaseHeader::size()) return false;
  const uint8_t type = p[1];
  if (type < 0xF0) {
    // Login answers carry their destination and no session.
    BaseHeader::At(p).sessionKey = 0;
    return block.context().dstPort != 0;
  }
  // The client of the datagram's first message, by its stream.
  uint32_t id = 0;
  bool found = false;
  ForEachMessage(p, length, [&](uint8_t, const uint8_t* body, uint32_t bodyLength) {
    if (!found && bodyLength >= StreamIdHeader::size()) {
      id = NetOrderT<uint32_t>::At(body);
      found = true;
    }
  });
  uint32_t client = 0;
  // Collected under the lock, with references that keep the streams alive, and delivered at the
  // end. A datagram dropped in between is thus never noted as sent.
  std::vector<std::pair<RefCountPtr<AccelStream>, std::pair<uint8_t, uint16_t>>> notes;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_streams.find(id);
    if (found && it != m_streams.end()) {
      client = it->second->Client();
    } else if (auto answer = m_answerClients.find(id); found && answer != m_answerClients.end()) {
      client = answer->second.first;
    } else if (auto ended = m_tombstones.find(id); found && ended != m_tombstones.end()) {
      // The last messages of a stream that ended just now, still on their way out.
      client = ended->second.client;
    }
    ForEachMessage(p, length, [&](uint8_t itemType, const uint8_t* body, uint32_t bodyLength) {
      uint16_t seqNum;
      if (!StreamEndMarks::MattersOutgoing(itemType, body, bodyLength, &seqNum)) return;
      auto s = m_streams.find(NetOrderT<uint32_t>::At(body));
      if (s != m_streams.end()) notes.push_back({s->second, {itemType, seqNum}});
    });
  }
  udp::endpoint destination;
  uint32_t sessionValue = 0;
  if (client == 0 || !m_sessions->Address(client, &destination, &sessionValue)) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counters.stampDrops;
    return false;
  }
  BaseHeader::At(p).sessionKey = sessionValue;
  block.context().dstAddress = destination.address();
  block.context().dstPort = destination.port();
  for (auto& note : notes) note.first->NoteOutgoing(note.second.first, note.second.second);
  return true;
}

// First collects the streams to close under the lock, then closes them without it. Closing may
// lead to StreamEnded, which takes the same mutex and erases from m_streams, and that would break
// the loop here.
void AccelServer::Housekeep() {
  std::vector<RefCountPtr<AccelStream>> idle;
  const std::vector<uint32_t> expired = m_sessions->Expire();
  std::vector<RefCountPtr<AccelStream>> gone;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_streams) {
      // Strictly greater: at the default limit a stream quiet for 30000 ms stays and one quiet for
      // 30001 ms goes, at the next round.
      if (TickElapsed(entry.second->LastActivity()) > m_options.streamIdleMs) idle.push_back(entry.second);
      for (uint32_t client : expired)
        if (entry.second->Client() == client) gone.push_back(entry.second);
    }
    // erase returns the following entry, so the loop goes on without touching the removed one.
    for (auto it = m_tombstones.begin(); it != m_tombstones.end();)
      it = TickElapsed(it->second.tick) > m_options.tombstoneMs ? m_tombstones.erase(it) : std::next(it);
    for (auto it = m_answered.begin(); it != m_answered.end();)
      it = TickElapsed(it->second) > m_options.answerIntervalMs ? m_answered.erase(it) : std::next(it);
    for (auto it = m_answerClients.begin(); it != m_answerClients.end();)
      it = TickElapsed(it->second.second) > kAnswerClientMs ? m_answerClients.erase(it) : std::next(it);
  }
  for (auto& stream : idle) stream->CloseFor(AccelStream::End::Idle);
  for (auto& stream : gone) stream->CloseFor(AccelStream::End::Expired);
}

void AccelServer::StreamEnded(const RefCountPtr<AccelStream>& stream, bool drained) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_streams.find(stream->GetId());
    // The pointer is compared as well as the id, so a late call from an old stream cannot remove
    // another one with the same id.
    if (it == m_streams.end() || it->second != stream) return;  // the stop took it
    m_streams.erase(it);
    // Written under the same lock as the erase, so no message finds the id neither open nor
    // tombstoned and creates it again.
    m_tombstones[stream->GetId()] = Tombstone{stream->Client(), TickCount()};
    // Keeps the stream in OpenStreams until its record is stored. A caller that waits for zero
    // open streams then finds the records complete.
    ++m_ending;
  }
  StreamRecord record;
  record.client = stream->Client();
  record.id = stream->GetId();
  record.end = stream->GetEndReason();
  record.drained = drained;
  record.summary = stream->GetSummary();
  record.statistics = stream->Finish();
  std::lock_guard<std::mutex> lock(m_mutex);
  --m_ending;
  Counters& c = m_counters;
  ++c.streamsEnded;
  AddSummary(record.summary, c);
  switch (record.end) {
    case AccelStream::End::Finished:
      ++c.streamsFinished;
      break;
    case AccelStream::End::Broken:
      ++c.streamsBroken;
      break;
    case AccelStream::End::Idle:
      ++c.streamsIdle;
      break;
    // Expired clients and the other ends that have no counter of their own land here.
    default:
      ++c.streamsClosed;
      break;
  }
  if (!drained) ++c.drainTimeouts;
  m_ended.push_back(record);
}

void AccelServer::AddSummary(const AccelStream::Summary& summary, Counters& c) {
  switch (summary.outcome) {
    case ProxyFront::Outcome::Connected:
      ++c.proxyConnected;
      break;
    case ProxyFront::Outcome::Empty:
      ++c.proxyEmpty;
      break;
    case ProxyFront::Outcome::Rejected:
      ++c.proxyRejected;
      break;
    case ProxyFront::Outcome::NoTarget:
      ++c.proxyNoTarget;
      break;
    case ProxyFront::Outcome::ConnectFailed:
      ++c.proxyConnectFailed;
      break;
    // An outcome not settled yet adds to no outcome counter, but the bytes below still count.
    default:
      break;
  }
  c.bytesToTargets += summary.bytesToTarget;
  c.bytesFromTargets += summary.bytesFromTarget;
}

AccelServer::Counters AccelServer::GetCounters() const {
  Counters counters;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    counters = m_counters;
    counters.openStreams = m_streams.size() + m_ending;
    counters.tombstones = m_tombstones.size();
    // What the open streams did so far counts too: a browser's proxy keeps its connections open
    // long after their last exchange.
    for (const auto& entry : m_streams) AddSummary(entry.second->GetSummary(), counters);
  }
  int64_t in = 0, out = 0;
  m_udpIn.Get(&in);
  m_udpOut.Get(&out);
  counters.datagramsIn = uint64_t(in);
  counters.datagramsOut = uint64_t(out);
  counters.inputPoolFree = m_inputPool->GetFreeCount();
  counters.outputPoolFree = m_outputPool->GetFreeCount();
  // Read after the datagram counters, so it may already be ahead of them. With 100 read and 97
  // passed the result is 3; with 97 read and 98 passed it is 0, where a plain unsigned subtraction
  // would wrap.
  const uint64_t passed = m_passedIn.load(std::memory_order_relaxed);
  // A datagram is counted as read before it passes the input counter: the difference may lag.
  counters.badDatagrams = counters.datagramsIn > passed ? counters.datagramsIn - passed : 0;
  return counters;
}

std::string AccelServer::CountersJson() const {
  const Counters c = GetCounters();
  std::ostringstream json;
  json << "{\"datagramsIn\":" << c.datagramsIn << ",\"badDatagrams\":" << c.badDatagrams
       << ",\"datagramsOut\":" << c.datagramsOut << ",\"messages\":" << c.messages
       << ",\"loginMessages\":" << c.loginMessages << ",\"loginReplies\":" << c.loginReplies
       << ",\"malformedMessages\":" << c.malformedMessages << ",\"unknownSessionDrops\":" << c.unknownSessionDrops
       << ",\"unknownStreamDrops\":" << c.unknownStreamDrops << ",\"answersSent\":" << c.answersSent
       << ",\"answersSuppressed\":" << c.answersSuppressed << ",\"stampDrops\":" << c.stampDrops
       << ",\"streamsCreated\":" << c.streamsCreated << ",\"streamsEnded\":" << c.streamsEnded
       << ",\"streamsFinished\":" << c.streamsFinished << ",\"streamsBroken\":" << c.streamsBroken
       << ",\"streamsIdle\":" << c.streamsIdle << ",\"streamsClosed\":" << c.streamsClosed
       << ",\"drainTimeouts\":" << c.drainTimeouts << ",\"openStreams\":" << c.openStreams
       << ",\"tombstones\":" << c.tombstones << ",\"proxyConnected\":" << c.proxyConnected
       << ",\"proxyEmpty\":" << c.proxyEmpty << ",\"proxyRejected\":" << c.proxyRejected << ",\"proxyNoTarget\":" << c.proxyNoTarget
       << ",\"proxyConnectFailed\":" << c.proxyConnectFailed << ",\"bytesToTargets\":" << c.bytesToTargets
       << ",\"bytesFromTargets\":" << c.bytesFromTargets << ",\"inputPoolFree\":" << c.inputPoolFree
       << ",\"outputPoolFree\":" << c.outputPoolFree << ",\"byType\":{";
  bool first = true;
  for (size_t type = 0; type < c.byType.size(); ++type) {
    // Only types that were seen are listed, in rising order with two hex digits as the key: twelve
    // messages of type 0xF4 give "F4":12.
    if (!c.byType[type]) continue;
    char name[8];
    std::snprintf(name, sizeof(name), "%02X", unsigned(type));
    json << (first ? "" : ",") << "\"" << name << "\":" << c.byType[type];
    first = false;
  }
  json << "}}";
  return json.str();
}

std::vector<AccelServer::StreamRecord> AccelServer::EndedStreams() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_ended;
}

size_t AccelServer::OpenStreams() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_streams.size() + m_ending;
}

// Polls every 5 ms without holding the mutex, so `done` may call the queries. It is tested before
// the deadline, so a condition that already holds gives true even with a timeout of 0.
bool AccelServer::WaitFor(const std::function<bool()>& done, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void AccelServer::SendRaw(std::vector<uint8_t> bytes, uint32_t sessionField, const udp::endpoint& to) {
  if (bytes.size() < BaseHeader::size()) return;
  BaseHeader::At(bytes.data()).sessionKey = sessionField;
  // Sealed last, after the session field is in place, as any later change to the bytes would not
  // match the checksum.
  SealDatagram(bytes.data(), uint32_t(bytes.size()));
  m_service.RunOnWorker([this, bytes, to] {
    boost::system::error_code ignored;
    // Goes straight to the socket, past the multiplexer and the stamp. The socket is checked on
    // the worker because Stop may have let go of it by then, and a failed send is ignored.
    if (m_udpSocket) m_udpSocket->socket().send_to(boost::asio::buffer(bytes), to, 0, ignored);
  });
}

std::string AccelServer::FatalError() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_fatal;
}
