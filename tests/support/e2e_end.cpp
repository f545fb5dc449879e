#include "tests/support/e2e_end.h"

#include "common/data_header.h"
#include "common/data_inplacefilter.h"
#include "common/data_joinsplit.h"
#include "common/data_muxdemux.h"
#include "common/data_ratelimiter.h"
#include "common/data_udp_sendrecv.h"
#include "common/loss_service_messages.h"
#include "quorvel/options.h"
#include "tests/support/e2e_stream.h"

#include <boost/asio/ip/address_v4.hpp>

#include <pthread.h>

#include <vector>

namespace {

using boost::asio::ip::tcp;
using boost::asio::ip::udp;

// Stream ids count up from here on the client end.
constexpr uint32_t kFirstStreamId = 0x5E000001;

// A stream's last packet or a RecvWait: what a finished stream lingers for.
bool MattersToLinger(uint8_t type) {
  return (IS_PACKET_TYPE_STREAM_DATA(type) && (type & 0x02)) || type == kTypeRecvWait;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// E2eSettings

E2eSettings E2eSettings::FromOptions(const QuorvelMainOptions& o) {
  E2eSettings s;
  s.outUdpPacketMaxSize = o.OutUdpPacketMaxSize;
  s.inUdpPacketMaxSize = o.InUdpPacketMaxSize;
  s.outUdpPacketsMaxCount = o.OutUdpPacketsMaxCount;
  s.inUdpPacketsMaxCount = o.InUdpPacketsMaxCount;
  s.outputBitrateLimit = o.OutputBitrateLimit;
  s.outputBlockExtraLength = o.OutputBlockExtraLength;
  s.bitrateMeterDurationMs = o.BitrateMeterDurationMs;
  s.bitrateMeterDiscreteMs = o.BitrateMeterDiscreteMs;
  s.bitrateMeterAllowedBurstPackets = o.BitrateMeterAllowedBurstPackets;
  s.enablePacketJoin = o.EnablePacketJoin;
  s.maxJoinDurationMs = o.MaxJoinDurationMs;
  s.udpReceiveBufferSize = o.UDPReceiveBufferSize;
  s.udpSendBufferSize = o.UDPSendBufferSize;
  s.compressionLevel = o.CompressionLevel;
  s.compressionDictionary = o.CompressionDictionary;
  s.lossHandlerBufferDurationMs = o.LossHandlerBufferDurationMs;
  s.lossHandlerKeepBufferMin = o.LossHandlerKeepBufferMin;
  s.lossHandlerKeepBufferMax = o.LossHandlerKeepBufferMax;
  s.lossHandlerRecvAckMaxCount = o.LossHandlerRecvAckMaxCount;
  s.lossHandlerRecvAckMaxTimeMs = o.LossHandlerRecvAckMaxTimeMs;
  s.lossHandlerRecvWaitMaxTimeMs = o.LossHandlerRecvWaitMaxTimeMs;
  s.lossHandlerLossReqDelayTimeMs = o.LossHandlerLossReqDelayTimeMs;
  s.lossHandlerLossReqRepeatTimeMs = o.LossHandlerLossReqRepeatTimeMs;
  s.tcpReceiveBufferSize = o.TCPReceiveBufferSize;
  s.tcpSendBufferSize = o.TCPSendBufferSize;
  s.flushTimeoutMs = o.FlushTimeoutMs;
  s.streamDataTimeoutMs = o.StreamDataTimeoutMs;
  s.nonHttpStreamDataTimeoutMs = o.NonHTTPStreamDataTimeoutMs;
  return s;
}

E2eSettings E2eSettings::TunedForFastLink() {
  E2eSettings s;
  s.maxJoinDurationMs = 0;
  // A window wider than the out-of-order packets a receiver holds (256) only makes it drop.
  s.lossHandlerKeepBufferMin = 100;
  s.lossHandlerKeepBufferMax = 250;
  s.outUdpPacketsMaxCount = 8000;
  s.inUdpPacketsMaxCount = 8000;
  // Room for a whole window of every stream: a burst the worker cannot read at once is lost.
  s.udpReceiveBufferSize = 2 << 20;
  s.udpSendBufferSize = 2 << 20;
  s.compressionLevel = 1;
  return s;
}

int32_t E2eSettings::EffectiveCompressionLevel() const {
  return (compressionLevel >= -1 && compressionLevel <= 9) ? compressionLevel : -1;
}

// ---------------------------------------------------------------------------------------------
// The solver and the output filter's callback

class E2eEnd::Router : public Demultiplexer::Solver {
 public:
  explicit Router(E2eEnd* end) : RefCountBase("E2eRouter", None), m_end(end) {}
  RefCountPtr<DataConsumer> Solve(memblockref_t<DataContext> block) override { return m_end->Route(block); }

 private:
  E2eEnd* m_end;
};

class E2eEnd::Stamp : public InPlaceFilter::PacketsFilter {
 public:
  explicit Stamp(E2eEnd* end) : RefCountBase("E2eStamp", None), m_end(end) {}
  bool ProcessPacket(memblockref_t<DataContext> block) override {
    const udp::endpoint peer = m_end->Peer();
    if (peer.port() == 0 || block.get_total_length() < BaseHeader::size()) return false;
    // The stages before leave the header at the start of the buffer, whatever the offset.
    BaseHeader::At(block.get_buffer()).sessionKey = kSessionKey;
    block.context().dstAddress = peer.address();
    block.context().dstPort = peer.port();
    m_end->NoteOutgoing(block.get_buffer(), block.get_total_length());
    return true;
  }

 private:
  E2eEnd* m_end;
};

// ---------------------------------------------------------------------------------------------
// E2eEnd

E2eEnd::E2eEnd(const char* name, Role role, const E2eSettings& settings)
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
  socket.bind(udp::endpoint(loopback, 0));
  m_udpEndpoint = socket.local_endpoint();

  if (m_role == Client) {
    m_acceptor.open(tcp::v4());
    m_acceptor.set_option(tcp::acceptor::reuse_address(true));
    m_acceptor.bind(tcp::endpoint(loopback, 0));
    m_acceptor.listen();
    m_listenEndpoint = m_acceptor.local_endpoint();
  }
}

E2eEnd::~E2eEnd() { Stop(); }

void E2eEnd::Start(const udp::endpoint& peer, const tcp::endpoint& target) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bStarted || m_bStopped) return;
    m_bStarted = true;
    if (m_role == Client) m_peer = peer;
    m_target = target;
  }
  m_service.StartWorker([this](const std::exception& e) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fatal.empty()) m_fatal = e.what();
  });
  m_service.RunOnWorker([this] { m_bWorkerClock = pthread_getcpuclockid(pthread_self(), &m_workerClock) == 0; });

  // The main branch's filters in the client's order, then its settings and wiring (no login:
  // the data inputs are served from the start and nothing posts into the control input).
  const E2eSettings& s = m_settings;
  m_streamsMux = Multiplexer::Create("StreamsMux", m_mainBranch);
  m_streamsDemux = Demultiplexer::Create("StreamsDemux", m_mainBranch, m_inputPool, s.inUdpPacketMaxSize);
  m_packJoiner = Joiner::Create("PackJoiner", m_mainBranch, s.enablePacketJoin, s.maxJoinDurationMs);
  m_packSplitter = Splitter::Create("PackSplitter", m_mainBranch);
  m_rateLimiter =
      RateLimiter::Create("RateLimiter", m_mainBranch, s.bitrateMeterDurationMs, s.bitrateMeterDiscreteMs,
                          uint64_t(s.bitrateMeterAllowedBurstPackets) * s.outUdpPacketMaxSize * 8, s.outputBlockExtraLength);
  m_outputFilter = InPlaceFilter::Create("OutputFilter", m_mainBranch);
  m_udpReceiver = UdpReceiver::Create("UdpReceiver", m_mainBranch, m_udpSocket, DataContext(), &m_udpIn);
  m_udpSender = UdpSender::Create("UdpSender", m_mainBranch, m_udpSocket, m_outputPool, s.outUdpPacketMaxSize, &m_udpOut);
  m_router = RefCountPtr<Router>(new Router(this));
  m_stamp = RefCountPtr<Stamp>(new Stamp(this));

  m_streamsMux->SetDataEnabled(true);
  m_rateLimiter->SetLimit(s.outputBitrateLimit, true);

  m_outputFilter->SetPacketsFilter(m_stamp);
  m_udpReceiver->SetConsumer(m_packSplitter);
  m_packSplitter->SetConsumer(m_streamsDemux);
  m_streamsDemux->SetSolver(m_router);
  m_streamsMux->SetConsumer(m_packJoiner);
  m_packJoiner->SetConsumer(m_rateLimiter);
  m_rateLimiter->SetConsumer(m_outputFilter);
  m_outputFilter->SetConsumer(m_udpSender);

  if (m_role == Client && !m_externalStreams) m_service.RunOnWorker([this] { Accept(); });
  m_udpReceiver->Start();
}

RefCountPtr<Multiplexer> E2eEnd::StreamsMux() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_streamsMux;
}

void E2eEnd::Stop() {
  bool started;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bStopped) return;
    m_bStopped = true;
    started = m_bStarted;
  }
  m_service.RunOnWorker([this] {
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    std::map<uint32_t, RefCountPtr<E2eStream>> streams;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      streams.swap(m_streams);
      m_counters.streamsFinished += streams.size();
      m_counters.streamsClosed += streams.size();
    }
    for (auto& entry : streams) entry.second->Finish();
    m_mainBranch->Shutdown();
  });
  if (started) m_service.StopWorker();
  m_service.PollAll();
  m_streamsMux.reset();
  m_streamsDemux.reset();
  m_packJoiner.reset();
  m_packSplitter.reset();
  m_rateLimiter.reset();
  m_outputFilter.reset();
  m_udpReceiver.reset();
  m_udpSender.reset();
  m_router.reset();
  m_stamp.reset();
  m_udpSocket.reset();
  m_service.PollAll();
}

void E2eEnd::Accept() {
  uint32_t id;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    id = m_nextId++;
  }
  RefCountPtr<E2eStream> stream = E2eStream::Create(this, id);
  m_acceptor.async_accept(stream->GetSocket()->socket(), [this, stream](const boost::system::error_code& ec) {
    if (ec) return;  // closed: the end stops
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_bStopped) return;
      m_streams[stream->GetId()] = stream;
      ++m_counters.streamsOpened;
    }
    stream->Start(std::nullopt);
    Accept();
  });
}

RefCountPtr<DataConsumer> E2eEnd::CreateDataInput() { return m_streamsMux->CreateDataInput(); }

RefCountPtr<DataConsumer> E2eEnd::Route(memblockref_t<DataContext>& block) {
  block.set_offset(0);
  const uint32_t length = block.get_total_length();
  const uint8_t* p = block.get_buffer();
  bool data = false;
  uint32_t minimum = 0;
  const uint8_t type = length >= BaseHeader::size() ? p[1] : 0;
  if (length < BaseHeader::size()) {
    // too short for anything
  } else if (IS_PACKET_TYPE_STREAM_DATA(type)) {
    data = true;
    minimum = kStreamDataHeaderLength;
  } else if (type == kTypeRecvAck || type == kTypeRecvWait) {
    minimum = kSeqServiceLength;
  } else if (type == kTypeLossRequest || type == kTypeBreakRequest || type == kTypeBreakResponse) {
    minimum = kServiceHeaderLength;
  }
  RefCountPtr<E2eStream> stream;
  bool create = false;
  if (minimum != 0 && length >= minimum && BaseHeader::At(p).sessionKey == kSessionKey && m_externalStreams) {
    const uint32_t id = NetOrderT<uint32_t>::At(p + kStreamIdOffset);
    block.context().streamId = id;
    RefCountPtr<DataConsumer> consumer = m_externalStreams(id, data);
    std::lock_guard<std::mutex> lock(m_mutex);
    ++(consumer ? m_counters.datagramsRouted : m_counters.datagramsDropped);
    return consumer;
  }
  if (minimum != 0 && length >= minimum && BaseHeader::At(p).sessionKey == kSessionKey) {
    const uint32_t id = NetOrderT<uint32_t>::At(p + kStreamIdOffset);
    block.context().streamId = id;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_role == Server) m_peer = udp::endpoint(block.context().srcAddress, block.context().srcPort);
    auto it = m_streams.find(id);
    if (it != m_streams.end()) {
      stream = it->second;
    } else if (m_role == Server && data && (type & kStreamDataUnconfirmedBit) && !m_finishedIds.count(id) && !m_bStopped) {
      // Only a packet whose sender has heard nothing of the stream yet opens one here.
      stream = E2eStream::Create(this, id);
      m_streams[id] = stream;
      ++m_counters.streamsOpened;
      create = true;
    }
  }
  if (create) stream->Start(m_target);
  RefCountPtr<DataConsumer> consumer;
  if (stream) consumer = data ? stream->GetDataConsumer() : stream->GetServiceConsumer();
  if (consumer && MattersToLinger(type) && length >= kSeqServiceLength)
    stream->NoteIncoming(type, NetOrderT<uint16_t>::At(p + kSeqNumOffset));
  std::lock_guard<std::mutex> lock(m_mutex);
  ++(consumer ? m_counters.datagramsRouted : m_counters.datagramsDropped);
  return consumer;
}

void E2eEnd::NoteOutgoing(const uint8_t* datagram, uint32_t length) {
  // `body` is a message without its 8-byte header: stream id, then the sequence number.
  auto note = [this](uint8_t type, const uint8_t* body, uint32_t bodyLength) {
    if (!MattersToLinger(type) || bodyLength < StreamIdHeader::size() + 2) return;
    RefCountPtr<E2eStream> stream;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      auto it = m_streams.find(NetOrderT<uint32_t>::At(body));
      if (it == m_streams.end()) return;
      stream = it->second;
    }
    stream->NoteOutgoing(type, NetOrderT<uint16_t>::At(body + StreamIdHeader::size()));
  };
  const uint8_t type = datagram[1];
  if (type != kTypeCombined) return note(type, datagram + BaseHeader::size(), length - BaseHeader::size());
  for (uint32_t pos = BaseHeader::size(); pos + CombinedHeader::size() <= length;) {
    const uint32_t itemLength = datagram[pos + 1];
    if (pos + CombinedHeader::size() + itemLength > length) break;
    note(datagram[pos], datagram + pos + CombinedHeader::size(), itemLength);
    pos += CombinedHeader::size() + itemLength;
  }
}

udp::endpoint E2eEnd::Peer() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_peer;
}

void E2eEnd::StreamFinished(const RefCountPtr<E2eStream>& stream, bool closed, bool drained) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streams.erase(stream->GetId());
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
  if (!m_bWorkerClock || !m_service.WorkerRunning()) return 0;
  timespec ts{};
  if (clock_gettime(m_workerClock, &ts) != 0) return 0;
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
