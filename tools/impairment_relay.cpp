#include "tools/impairment_relay.h"

#include <boost/asio/socket_base.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

using boost::asio::ip::udp;
using Clock = std::chrono::steady_clock;

namespace {

// Draws per datagram, in this order, whatever the profile uses.
enum Draw { kDrawLoss, kDrawBurstStep, kDrawBurstLoss, kDrawCorrupt, kDrawCorruptWhere, kDrawDuplicate, kDrawReorder, kDraws };

// 53 random bits as a double in [0, 1): the same on every standard library, unlike
// std::uniform_real_distribution.
double Uniform(uint64_t bits) { return double(bits >> 11) * 0x1.0p-53; }

// SplitMix64 spreads a small seed over the generator's state.
uint64_t SplitMix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint32_t ReadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t ReadBE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

void PutBE(uint8_t* p, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) p[i] = uint8_t(value);
}

bool CarriesSeqNum(uint8_t type) { return (type >= 0xF0 && type <= 0xF8) || type == 0xFC; }

// Loopback bursts from a fast sender overflow the default 208 KiB receive buffer long before the
// relay falls behind; as root the kernel's cap can be passed by.
void EnlargeBuffers(udp::socket& socket) {
  int size = 8 * 1024 * 1024;
  int fd = socket.native_handle();
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

}  // namespace

struct ImpairmentRelay::Flow {
  explicit Flow(boost::asio::io_context& context) : socketB(context) {}
  udp::endpoint client;
  udp::socket socketB;
  std::array<uint8_t, 65536> buffer{};
};

ImpairmentRelay::ImpairmentRelay(const Options& options)
    : m_socketA(m_context),
      m_target(options.target),
      m_maxFlows(options.maxFlows),
      m_timer(m_context) {
  m_socketA.open(options.listen.protocol());
  m_socketA.bind(options.listen);
  EnlargeBuffers(m_socketA);
  m_listenEndpoint = m_socketA.local_endpoint();
  const ImpairmentProfile* profiles[2] = {&options.aToB, &options.bToA};
  for (int d = 0; d < 2; ++d) {
    m_directions[d].profile = *profiles[d];
    m_directions[d].random.seed(SplitMix(options.seed * 2 + d));
    m_directions[d].ruleMatches.assign(profiles[d]->drops.size(), 0);
  }
  if (!options.capturePath.empty()) {
    m_capture = std::fopen(options.capturePath.c_str(), "wb");
    if (!m_capture) throw std::runtime_error("cannot create capture file " + options.capturePath);
    m_captureBuffer.resize(1 << 20);
    std::setvbuf(m_capture, m_captureBuffer.data(), _IOFBF, m_captureBuffer.size());
    std::fwrite(kCaptureMagic, 1, sizeof kCaptureMagic, m_capture);
  }
}

ImpairmentRelay::~ImpairmentRelay() { Stop(); }

void ImpairmentRelay::Start() {
  if (m_started) return;
  m_started = true;
  m_start = Clock::now();
  ReceiveFromA();
  m_thread = std::thread([this] { m_context.run(); });
}

void ImpairmentRelay::Stop() {
  if (m_stopped) return;
  m_stopped = true;
  m_context.stop();
  if (m_thread.joinable()) m_thread.join();
  {
    std::lock_guard<std::mutex> lock(m_countersMutex);
    while (!m_pending.empty()) {
      ++m_directions[int(m_pending.top().direction)].counters.pendingAtStop;
      m_pending.pop();
    }
  }
  boost::system::error_code ignored;
  m_socketA.close(ignored);
  for (auto& flow : m_flows) flow->socketB.close(ignored);
  if (m_capture) {
    std::fclose(m_capture);
    m_capture = nullptr;
  }
}

RelayCounters ImpairmentRelay::GetCounters(RelayDirection direction) const {
  std::lock_guard<std::mutex> lock(m_countersMutex);
  return m_directions[int(direction)].counters;
}

size_t ImpairmentRelay::FlowCount() const {
  std::lock_guard<std::mutex> lock(m_countersMutex);
  return m_flows.size();
}

void ImpairmentRelay::ReceiveFromA() {
  m_socketA.async_receive_from(
      boost::asio::buffer(m_bufferA), m_sender,
      [this](const boost::system::error_code& ec, size_t size) {
        if (ec == boost::asio::error::operation_aborted) return;
        if (!ec) {
          if (std::optional<size_t> flow = FlowFor(m_sender))
            Handle(RelayDirection::AtoB, *flow, m_bufferA.data(), size);
        }
        // Other errors (an ICMP refusal reported on the socket) end nothing: the next
        // datagram is still wanted.
        ReceiveFromA();
      });
}

void ImpairmentRelay::ReceiveFromB(size_t index) {
  Flow& flow = *m_flows[index];
  flow.socketB.async_receive(
      boost::asio::buffer(flow.buffer), [this, index](const boost::system::error_code& ec, size_t size) {
        if (ec == boost::asio::error::operation_aborted) return;
        // A connected socket reports the target's port being closed as connection_refused on
        // the next receive; the target may come up later, so keep receiving.
        if (!ec) Handle(RelayDirection::BtoA, index, m_flows[index]->buffer.data(), size);
        ReceiveFromB(index);
      });
}

std::optional<size_t> ImpairmentRelay::FlowFor(const udp::endpoint& client) {
  auto found = m_flowIndex.find(client);
  if (found != m_flowIndex.end()) return found->second;
  if (m_flows.size() >= m_maxFlows) return std::nullopt;
  auto flow = std::make_unique<Flow>(m_context);
  flow->client = client;
  boost::system::error_code ec;
  flow->socketB.open(m_target.protocol(), ec);
  if (!ec) flow->socketB.bind(udp::endpoint(m_listenEndpoint.address(), 0), ec);
  if (!ec) flow->socketB.connect(m_target, ec);
  if (ec) return std::nullopt;
  EnlargeBuffers(flow->socketB);
  size_t index;
  {
    std::lock_guard<std::mutex> lock(m_countersMutex);
    index = m_flows.size();
    m_flows.push_back(std::move(flow));
  }
  m_flowIndex[client] = index;
  ReceiveFromB(index);
  return index;
}

bool ImpairmentRelay::MatchesDropRule(DirectionState& state, const uint8_t* data, size_t size,
                                      std::chrono::microseconds sinceStart) {
  bool drop = false;
  for (size_t i = 0; i < state.profile.drops.size(); ++i) {
    const DropRule& rule = state.profile.drops[i];
    if (size < 2 || data[1] < rule.typeFrom || data[1] > rule.typeTo) continue;
    if (sinceStart < rule.from || sinceStart >= rule.to) continue;
    if (rule.streamId && (size < 12 || ReadBE32(data + 8) != *rule.streamId)) continue;
    if (rule.seqNum) {
      bool wholeRange = rule.typeFrom == 0x00 && rule.typeTo == 0xFF;
      bool typeOk = wholeRange ? (data[1] >= 0xF0 && data[1] <= 0xF7) : CarriesSeqNum(data[1]);
      if (!typeOk || size < 14 || ReadBE16(data + 12) != *rule.seqNum) continue;
    }
    // Every rule counts its own matches, also when another rule already drops the datagram,
    // so that "the n-th" of a rule does not depend on the other rules.
    uint64_t n = ++state.ruleMatches[i];
    if (n >= rule.first && n - rule.first < rule.count) drop = true;
  }
  return drop;
}

void ImpairmentRelay::Handle(RelayDirection direction, size_t flow, const uint8_t* data, size_t size) {
  DirectionState& state = m_directions[int(direction)];
  const ImpairmentProfile& profile = state.profile;
  Clock::time_point now = Clock::now();
  auto sinceStart = std::chrono::duration_cast<std::chrono::microseconds>(now - m_start);

  uint64_t draws[kDraws];
  for (uint64_t& d : draws) d = state.random();

  enum { kNone, kTargeted, kLoss, kBurst, kRate } dropped = kNone;
  if (MatchesDropRule(state, data, size, sinceStart)) dropped = kTargeted;
  if (!dropped && Uniform(draws[kDrawLoss]) < profile.loss) dropped = kLoss;
  if (profile.enterBad > 0 || profile.lossGood > 0) {
    double step = Uniform(draws[kDrawBurstStep]);
    if (state.burstBad ? step < profile.leaveBad : step < profile.enterBad) state.burstBad = !state.burstBad;
    double lossHere = state.burstBad ? profile.lossBad : profile.lossGood;
    if (!dropped && Uniform(draws[kDrawBurstLoss]) < lossHere) dropped = kBurst;
  }

  uint8_t flags = 0;
  std::vector<uint8_t> bytes;
  int copies = 0;
  Clock::time_point departures[2];
  if (!dropped) {
    bytes.assign(data, data + size);
    if (profile.rewrite) {
      profile.rewrite(bytes);
      if (bytes.size() != size || !std::equal(bytes.begin(), bytes.end(), data)) flags |= kCaptureCorrupted;
    }
    if (!bytes.empty() && Uniform(draws[kDrawCorrupt]) < profile.corrupt) {
      uint64_t where = draws[kDrawCorruptWhere];
      size_t offset = size_t((where & 0xFFFFFFFFu) % bytes.size());
      if (profile.corruptMode == CorruptMode::FlipBit)
        bytes[offset] ^= uint8_t(1u << ((where >> 32) % 8));
      else
        bytes[offset] ^= uint8_t(1 + (where >> 32) % 255);
      flags |= kCaptureCorrupted;
    }
    int wanted = Uniform(draws[kDrawDuplicate]) < profile.duplicate ? 2 : 1;
    bool holdBack = Uniform(draws[kDrawReorder]) < profile.reorder;
    for (int copy = 0; copy < wanted; ++copy) {
      Clock::time_point departure = now;
      if (profile.rateBitsPerSecond) {
        // The link sends one datagram after the other; what waits for it must fit the queue.
        Clock::time_point start = std::max(now, state.linkFree);
        double waitingBytes = std::chrono::duration<double>(start - now).count() *
                              double(profile.rateBitsPerSecond) / 8;
        if (waitingBytes + double(size) > double(profile.queueBytes)) break;
        auto onLink = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(size) * 8 / double(profile.rateBitsPerSecond)));
        state.linkFree = start + onLink;
        departure = state.linkFree;
      }
      departure += profile.delay;
      if (holdBack) departure += profile.reorderDelay;
      departures[copies++] = departure;
    }
    if (copies == 0) dropped = kRate;
    if (copies == 2) flags |= kCaptureDuplicated;
    if (copies > 0 && holdBack) flags |= kCaptureHeldBack;
  }
  if (dropped) flags = kCaptureDropped;

  {
    std::lock_guard<std::mutex> lock(m_countersMutex);
    RelayCounters& c = state.counters;
    ++c.received;
    c.receivedBytes += size;
    switch (dropped) {
      case kTargeted: ++c.droppedTargeted; break;
      case kLoss: ++c.droppedLoss; break;
      case kBurst: ++c.droppedBurst; break;
      case kRate: ++c.droppedRate; break;
      case kNone: break;
    }
    if (flags & kCaptureCorrupted) ++c.corrupted;
    if (flags & kCaptureDuplicated) ++c.duplicated;
    if (flags & kCaptureHeldBack) ++c.heldBack;
  }

  WriteCapture(direction, flags, flow, sinceStart, data, size);
  if (flags & kCaptureCorrupted)
    WriteCapture(direction, kCaptureCorruptCopy, flow, sinceStart, bytes.data(), bytes.size());

  for (int copy = 0; copy < copies; ++copy) {
    Schedule(Pending{departures[copy], m_order++, direction, flow,
                     copy + 1 < copies ? bytes : std::move(bytes)});
  }
}

void ImpairmentRelay::Schedule(Pending pending) {
  if (m_pending.empty() && pending.departure <= Clock::now()) {
    Send(pending);
    return;
  }
  m_pending.push(std::move(pending));
  SendDue();
}

void ImpairmentRelay::SendDue() {
  Clock::time_point now = Clock::now();
  while (!m_pending.empty() && m_pending.top().departure <= now) {
    Send(m_pending.top());
    m_pending.pop();
  }
  if (m_pending.empty()) return;
  Clock::time_point next = m_pending.top().departure;
  if (m_timerArmedFor && *m_timerArmedFor <= next) return;
  m_timerArmedFor = next;
  m_timer.expires_at(next);
  m_timer.async_wait([this](const boost::system::error_code& ec) {
    if (ec == boost::asio::error::operation_aborted) return;
    m_timerArmedFor.reset();
    SendDue();
  });
}

void ImpairmentRelay::Send(const Pending& pending) {
  boost::system::error_code ec;
  Flow& flow = *m_flows[pending.flow];
  auto buffer = boost::asio::buffer(pending.bytes);
  if (pending.direction == RelayDirection::AtoB)
    flow.socketB.send(buffer, 0, ec);
  else
    m_socketA.send_to(buffer, flow.client, 0, ec);
  std::lock_guard<std::mutex> lock(m_countersMutex);
  RelayCounters& c = m_directions[int(pending.direction)].counters;
  if (ec) {
    ++c.sendErrors;
  } else {
    ++c.forwarded;
    c.forwardedBytes += pending.bytes.size();
  }
}

void ImpairmentRelay::WriteCapture(RelayDirection direction, uint8_t flags, size_t flow,
                                   std::chrono::microseconds sinceStart, const uint8_t* data,
                                   size_t size) {
  if (!m_capture) return;
  uint8_t header[kCaptureRecordHeaderSize];
  header[0] = uint8_t(direction);
  header[1] = flags;
  PutBE(header + 2, flow, 2);
  PutBE(header + 4, size, 4);
  PutBE(header + 8, uint64_t(sinceStart.count()), 8);
  std::fwrite(header, 1, sizeof header, m_capture);
  if (size) std::fwrite(data, 1, size, m_capture);
}
