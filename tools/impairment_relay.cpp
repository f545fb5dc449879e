/*
 * Moves UDP datagrams from socket reads through their direction's impairments and out again, on
 * one thread that runs an io_context. A readable socket leads to Drain, which passes batches to
 * Handle; Handle decides, counts and captures, then gives the surviving copies to Schedule. Copies
 * due at once collect in m_outgoing, later ones wait in m_pending until the timer calls SendDue,
 * and FlushOutgoing writes both kinds out. The working state belongs to that thread, so
 * m_countersMutex guards just the counters and the growth of the flow list, which other threads
 * may read. Stop joins the thread before it touches the queue, the sockets or the capture.
 */
#include "tools/impairment_relay.h"

#include <boost/asio/socket_base.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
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

// Writes the low `bytes` bytes of value, last byte first: PutBE(p, 0x0102, 2) stores 01 02. Higher
// bytes are cut off without notice, so the field must be wide enough for its value.
void PutBE(uint8_t* p, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) p[i] = uint8_t(value);
}

bool CarriesSeqNum(uint8_t type) { return (type >= 0xF0 && type <= 0xF8) || type == 0xFC; }

// Loopback bursts from a fast sender overflow the default 208 KiB receive buffer long before the
// relay falls behind; as root the kernel's cap can be passed by.
void EnlargeBuffers(udp::socket& socket) {
  int size = 8 * 1024 * 1024;
  int fd = socket.native_handle();
  // The FORCE variants need a privilege; without it the plain option is used, which the kernel
  // limits. The final result is not checked, because the relay also works with smaller buffers.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

}  // namespace

// One client address and the socket that stands for it towards B. Flows are held by pointer and
// never removed while the relay exists, so an index into m_flows stays valid in handlers and
// queued datagrams.
struct ImpairmentRelay::Flow {
  explicit Flow(boost::asio::io_context& context) : socketB(context) {}
  udp::endpoint client;
  udp::socket socketB;
};

ImpairmentRelay::ImpairmentRelay(const Options& options)
    : m_socketA(m_context),
      m_target(options.target),
      m_maxFlows(options.maxFlows),
      m_timer(m_context) {
  m_socketA.open(options.listen.protocol());
  m_socketA.bind(options.listen);
  EnlargeBuffers(m_socketA);
  // Read back after the bind, because a requested port of 0 is replaced by one the system picks.
  m_listenEndpoint = m_socketA.local_endpoint();
  const ImpairmentProfile* profiles[2] = {&options.aToB, &options.bToA};
  for (int d = 0; d < 2; ++d) {
    m_directions[d].profile = *profiles[d];
    // The two directions get different inputs, so their sequences differ: seed 1 gives 2 for A to
    // B and 3 for B to A.
    m_directions[d].random.seed(SplitMix(options.seed * 2 + d));
    // One counter per rule, in the order of profile.drops; MatchesDropRule uses the same index for
    // both.
    m_directions[d].ruleMatches.assign(profiles[d]->drops.size(), 0);
  }
  if (!options.capturePath.empty()) {
    m_capture = std::fopen(options.capturePath.c_str(), "wb");
    if (!m_capture) throw std::runtime_error("cannot create capture file " + options.capturePath);
    m_captureBuffer.resize(1 << 20);
    // The buffer must be set before the first write and outlive the stream; it is a member, and
    // Stop closes the stream before the members are destroyed.
    std::setvbuf(m_capture, m_captureBuffer.data(), _IOFBF, m_captureBuffer.size());
    std::fwrite(kCaptureMagic, 1, sizeof kCaptureMagic, m_capture);
  }
}

ImpairmentRelay::~ImpairmentRelay() { Stop(); }

void ImpairmentRelay::Start() {
  if (m_started) return;
  m_started = true;
  m_start = Clock::now();
  // The first wait is registered before the thread starts, since run() returns at once when it has
  // no work.
  ReceiveFromA();
  m_thread = std::thread([this] { m_context.run(); });
}

void ImpairmentRelay::Stop() {
  if (m_stopped) return;
  m_stopped = true;
  m_context.stop();
  // After the join nothing else uses m_pending, the sockets or the capture, so the rest of the
  // shutdown can touch them. The lock below is still needed for threads that read counters.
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

// Copies one direction's counters as a consistent set. Handle counts a datagram as received before
// it is sent, so a reading in between can show more received than forwarded and dropped together.
RelayCounters ImpairmentRelay::GetCounters(RelayDirection direction) const {
  std::lock_guard<std::mutex> lock(m_countersMutex);
  return m_directions[int(direction)].counters;
}

size_t ImpairmentRelay::FlowCount() const {
  std::lock_guard<std::mutex> lock(m_countersMutex);
  return m_flows.size();
}

// Waits for readability only and leaves the reading to Drain. Each wait fires once, so the handler
// registers the next; data that Drain left behind makes that wait complete again.
void ImpairmentRelay::ReceiveFromA() {
  m_socketA.async_wait(udp::socket::wait_read, [this](const boost::system::error_code& ec) {
    if (ec == boost::asio::error::operation_aborted) return;
    if (!ec) Drain(m_socketA, RelayDirection::AtoB, std::nullopt);
    ReceiveFromA();
  });
}

void ImpairmentRelay::ReceiveFromB(size_t index) {
  m_flows[index]->socketB.async_wait(udp::socket::wait_read, [this, index](const boost::system::error_code& ec) {
    if (ec == boost::asio::error::operation_aborted) return;
    if (!ec) Drain(m_flows[index]->socketB, RelayDirection::BtoA, index);
    ReceiveFromB(index);
  });
}

// Answers from B belong to the flow whose socket they arrived on, so `flow` must be set for BtoA.
// For AtoB it is empty and each datagram's sender decides.
void ImpairmentRelay::Drain(udp::socket& socket, RelayDirection direction, std::optional<size_t> flow) {
  if (m_readMessages.empty()) {
    m_readBuffers.resize(kReadBatch * 65536);
    m_readMessages.resize(kReadBatch);
    m_readVectors.resize(kReadBatch);
    m_readNames.resize(kReadBatch);
  }
  const int fd = int(socket.native_handle());
  // A few batches at most, so that the other sockets and the timer get their turn.
  for (int round = 0; round < 8; ++round) {
    for (size_t i = 0; i < kReadBatch; ++i) {
      // Each slot has 65536 bytes, more than a UDP payload can fill, so nothing is truncated.
      m_readVectors[i] = {m_readBuffers.data() + i * 65536, 65536};
      // The headers are rebuilt every round because the kernel overwrites fields such as
      // msg_namelen with what it received.
      m_readMessages[i].msg_hdr = {};
      m_readMessages[i].msg_hdr.msg_iov = &m_readVectors[i];
      m_readMessages[i].msg_hdr.msg_iovlen = 1;
      m_readMessages[i].msg_hdr.msg_name = &m_readNames[i];
      m_readMessages[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
    }
    const int got = ::recvmmsg(fd, m_readMessages.data(), unsigned(kReadBatch), MSG_DONTWAIT, nullptr);
    // Nothing more, or an error reported on the socket (a connected socket's ICMP refusal: the
    // target may come up later): the next wait goes on.
    if (got <= 0) break;
    for (int i = 0; i < got; ++i) {
      const uint8_t* data = m_readBuffers.data() + size_t(i) * 65536;
      const size_t size = m_readMessages[i].msg_len;
      if (direction == RelayDirection::BtoA) {
        Handle(direction, *flow, data, size);
        continue;
      }
      udp::endpoint sender;
      const size_t nameLength = std::min<size_t>(m_readMessages[i].msg_hdr.msg_namelen, sender.capacity());
      std::memcpy(sender.data(), &m_readNames[i], nameLength);
      sender.resize(nameLength);
      if (std::optional<size_t> from = FlowFor(sender)) Handle(direction, *from, data, size);
    }
    // A batch that is not full means the socket was just emptied, which saves a further system
    // call.
    if (size_t(got) < kReadBatch) break;
  }
  FlushOutgoing();
}

// Finds the client's flow or creates it. Returns nothing when the flow limit is reached or the
// socket cannot be set up; the caller then skips the datagram before it is counted or captured,
// and a later one from that client tries again.
std::optional<size_t> ImpairmentRelay::FlowFor(const udp::endpoint& client) {
  auto found = m_flowIndex.find(client);
  if (found != m_flowIndex.end()) return found->second;
  if (m_flows.size() >= m_maxFlows) return std::nullopt;
  auto flow = std::make_unique<Flow>(m_context);
  flow->client = client;
  boost::system::error_code ec;
  flow->socketB.open(m_target.protocol(), ec);
  // Uses the listen address with a port chosen by the system, so listen and target must be of the
  // same address family.
  if (!ec) flow->socketB.bind(udp::endpoint(m_listenEndpoint.address(), 0), ec);
  // Connecting lets the socket receive from the target alone, and lets FlushOutgoing send without
  // an address.
  if (!ec) flow->socketB.connect(m_target, ec);
  if (ec) return std::nullopt;
  EnlargeBuffers(flow->socketB);
  size_t index;
  {
    // Only this thread changes m_flows, so its own reads need no lock; the lock is for FlowCount
    // on other threads.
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
    // A datagram without a type byte matches no rule, not even one with the whole type range.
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
    // Written as a subtraction because first + count would overflow with the default count. With
    // first 3 and count 2, n = 3 and 4 give differences 0 and 1 and are dropped; n = 5 gives 2 and
    // passes.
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
  // All seven values are taken before any decision, so a datagram dropped early uses up as many as
  // one that passes.
  for (uint64_t& d : draws) d = state.random();

  enum { kNone, kTargeted, kLoss, kBurst, kRate, kOutage } dropped = kNone;
  if (MatchesDropRule(state, data, size, sinceStart)) dropped = kTargeted;
  // Checked after the rules, so their match counts advance during an outage too; the drop is then
  // counted as an outage even if a rule also matched.
  if (m_bLinkDown.load(std::memory_order_relaxed)) dropped = kOutage;
  if (!dropped && Uniform(draws[kDrawLoss]) < profile.loss) dropped = kLoss;
  if (profile.enterBad > 0 || profile.lossGood > 0) {
    double step = Uniform(draws[kDrawBurstStep]);
    // The burst state steps even for a datagram that is already dropped, so other kinds of loss do
    // not shift where bursts begin and end.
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
      // The low 32 bits choose the offset, the high 32 the change. With low 1003 and high 10, a
      // 100-byte datagram changes at offset 3: FlipBit xors 0x04 (bit 2), FlipByte xors 11. The
      // byte mask lies in 1 to 255, so the byte always changes.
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
        // Time until the link is free, turned into bytes. At 10 Mbit/s a 1250-byte datagram
        // occupies the link for 1 ms, so a second one arriving at the same moment finds 1250 bytes
        // waiting and leaves after 2 ms. Its own size counts towards queueBytes as well.
        double waitingBytes = std::chrono::duration<double>(start - now).count() *
                              double(profile.rateBitsPerSecond) / 8;
        // When only the second copy does not fit, the first still goes out and the datagram counts
        // as neither dropped nor duplicated.
        if (waitingBytes + double(size) > double(profile.queueBytes)) break;
        auto onLink = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(size) * 8 / double(profile.rateBitsPerSecond)));
        state.linkFree = start + onLink;
        departure = state.linkFree;
      }
      // Delay and hold-back are added after linkFree is set, so they do not occupy the link and
      // later datagrams can overtake a held one.
      departure += profile.delay;
      if (holdBack) departure += profile.reorderDelay;
      departures[copies++] = departure;
    }
    if (copies == 0) dropped = kRate;
    if (copies == 2) flags |= kCaptureDuplicated;
    if (copies > 0 && holdBack) flags |= kCaptureHeldBack;
  }
  // Replaces flags set earlier: a datagram corrupted and then refused by the rate cap counts only
  // as dropped and gets no corrupt-copy record.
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
      case kOutage: ++c.droppedOutage; break;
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
    // The last copy takes over the bytes, so they are copied only when a duplicate needs them.
    Schedule(Pending{departures[copy], m_order++, direction, flow,
                     copy + 1 < copies ? bytes : std::move(bytes)});
  }
}

void ImpairmentRelay::Schedule(Pending pending) {
  // The direct path is open only while nothing is queued; otherwise a new datagram could overtake
  // one that is already due. It goes into m_outgoing and leaves with the flush at the end of
  // Drain.
  if (m_pending.empty() && pending.departure <= Clock::now()) {
    Send(std::move(pending));
    return;
  }
  m_pending.push(std::move(pending));
  SendDue();
}

void ImpairmentRelay::SendDue() {
  Clock::time_point now = Clock::now();
  while (!m_pending.empty() && m_pending.top().departure <= now) {
    // Its bytes move out just before it leaves the queue; the queue's order reads only the
    // departure and the sequence.
    Send(std::move(const_cast<Pending&>(m_pending.top())));
    m_pending.pop();
  }
  FlushOutgoing();
  if (m_pending.empty()) return;
  Clock::time_point next = m_pending.top().departure;
  // A timer set for the same time or earlier is kept, since its handler calls SendDue again and
  // arms the next one. Only an earlier departure replaces it, and expires_at then cancels the old
  // wait.
  if (m_timerArmedFor && *m_timerArmedFor <= next) return;
  m_timerArmedFor = next;
  m_timer.expires_at(next);
  m_timer.async_wait([this](const boost::system::error_code& ec) {
    if (ec == boost::asio::error::operation_aborted) return;
    m_timerArmedFor.reset();
    SendDue();
  });
}

void ImpairmentRelay::Send(Pending pending) { m_outgoing.push_back(std::move(pending)); }

void ImpairmentRelay::FlushOutgoing() {
  if (m_outgoing.empty()) return;
  // Kept between calls: the relay sends after every read and every timer.
  std::vector<mmsghdr>& messages = m_sendMessages;
  std::vector<iovec>& vectors = m_sendVectors;
  messages.assign(m_outgoing.size(), mmsghdr{});
  vectors.assign(m_outgoing.size(), iovec{});
  // The headers point into m_outgoing and the flows' endpoints, so m_outgoing must not change
  // until the sends are done.
  for (size_t i = 0; i < m_outgoing.size(); ++i) {
    Pending& p = m_outgoing[i];
    vectors[i] = {p.bytes.data(), p.bytes.size()};
    messages[i].msg_hdr.msg_iov = &vectors[i];
    messages[i].msg_hdr.msg_iovlen = 1;
    if (p.direction == RelayDirection::BtoA) {
      // Towards A every client has its address; towards B every flow its connected socket.
      const udp::endpoint& client = m_flows[p.flow]->client;
      messages[i].msg_hdr.msg_name = const_cast<void*>(static_cast<const void*>(client.data()));
      messages[i].msg_hdr.msg_namelen = socklen_t(client.size());
    }
  }
  auto socketOf = [&](const Pending& p) -> udp::socket& {
    return p.direction == RelayDirection::AtoB ? m_flows[p.flow]->socketB : m_socketA;
  };
  uint64_t forwarded[2] = {0, 0}, bytes[2] = {0, 0}, errors[2] = {0, 0};
  // Splits the list into runs of one socket without reordering it: two datagrams for A, one for a
  // flow's B socket and one more for A make three runs.
  for (size_t start = 0; start < m_outgoing.size();) {
    udp::socket& socket = socketOf(m_outgoing[start]);
    size_t end = start + 1;
    while (end < m_outgoing.size() && &socketOf(m_outgoing[end]) == &socket) ++end;
    // The run of one socket; a datagram the socket refuses counts as an error and is skipped. A
    // full send buffer is waited for, as a blocking send would: the relay's own drops would be
    // loss the profile did not ask for.
    int waits = 0;
    for (size_t at = start; at < end;) {
      const int sent = ::sendmmsg(int(socket.native_handle()), &messages[at], unsigned(end - at), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      // Up to ten waits of 100 ms, about a second without progress; after that the datagram counts
      // as a send error. Any progress or skip resets the count.
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waits < 10) {
        pollfd writable{int(socket.native_handle()), POLLOUT, 0};
        ::poll(&writable, 1, 100);
        ++waits;
        continue;
      }
      waits = 0;
      const size_t done = sent > 0 ? size_t(sent) : 0;
      for (size_t i = at; i < at + done; ++i) {
        ++forwarded[int(m_outgoing[i].direction)];
        bytes[int(m_outgoing[i].direction)] += m_outgoing[i].bytes.size();
      }
      // sendmmsg may send only part of the run. The loop goes on behind what was sent, and an
      // error is charged to the first unsent datagram, which is skipped so that the loop always
      // advances.
      at += done;
      if (sent <= 0) ++errors[int(m_outgoing[at++].direction)];
    }
    start = end;
  }
  m_outgoing.clear();
  // Totals are gathered locally and added once, so the lock is not held during system calls or
  // waits.
  std::lock_guard<std::mutex> lock(m_countersMutex);
  for (int d = 0; d < 2; ++d) {
    RelayCounters& c = m_directions[d].counters;
    c.forwarded += forwarded[d];
    c.forwardedBytes += bytes[d];
    c.sendErrors += errors[d];
  }
}

void ImpairmentRelay::WriteCapture(RelayDirection direction, uint8_t flags, size_t flow,
                                   std::chrono::microseconds sinceStart, const uint8_t* data,
                                   size_t size) {
  if (!m_capture) return;
  uint8_t header[kCaptureRecordHeaderSize];
  header[0] = uint8_t(direction);
  header[1] = flags;
  // Two bytes hold flow indexes up to 65535; larger ones would wrap.
  PutBE(header + 2, flow, 2);
  PutBE(header + 4, size, 4);
  PutBE(header + 8, uint64_t(sinceStart.count()), 8);
  std::fwrite(header, 1, sizeof header, m_capture);
  if (size) std::fwrite(data, 1, size, m_capture);
}
