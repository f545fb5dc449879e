/*
 * Simulates an unreliable datagram link between two loss handlers, in simulated time and with
 * seeded randomness. A StreamSource posts packets into its side's In2Out filter; LinkEntry passes
 * the output to Transmit, which drops, delays or duplicates it. DeliverDue later hands due
 * datagrams to the other side's injectors, and the stream ends up in that side's StreamSink.
 * Service packets cross the same link through the service filters. RunUntil moves the clock and
 * the datagrams, so after Send a test has to call it before anything arrives.
 */
#include "tests/support/lossy_link.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace {
constexpr uint32_t kStreamId = 0x5157AB01;
constexpr uint32_t kPoolBlockSize = 512;
constexpr uint32_t kEntryPoolBlocks = 1024;
// Deliver asserts that it gets a block, so this pool must cover the datagrams that injectors and
// handlers hold at one time.
constexpr uint32_t kReceivePoolBlocks = 4096;

// Clears the unconfirmed bit of stream data, so both forms are counted and matched as one type.
// Other types pass unchanged, as the bit has that meaning for stream data alone.
uint8_t CountedType(uint8_t type) { return IS_PACKET_TYPE_STREAM_DATA(type) ? uint8_t(type & ~kStreamDataUnconfirmedBit) : type; }

// Where a loss handler's output enters the link: copies the datagram and completes at once, as a
// socket write would.
class LinkEntry : public DataConsumer {
 public:
  static RefCountPtr<LinkEntry> Create(const RefCountPtr<DataBranch>& branch, LossyLink* link, LossyLink::SideId side,
                                       DataPoolRef pool, uint32_t maxPacketLength) {
    return AdoptNode(new LinkEntry(branch.get(), link, side, std::move(pool), maxPacketLength));
  }
  memblockref_t<DataContext> Alloc(uint32_t tag) override { return m_pool->TryAlloc(tag); }
  uint32_t MaxPacketLength() override { return m_maxPacketLength; }
  // A datagram the link drops completes with success as well, so the sender learns of a loss
  // through the protocol and not from its write.
  void Post(memblockref_t<DataContext> block, Completion completion) override {
    BOOST_ASSERT(block);
    BOOST_ASSERT(completion);
    m_link->Transmit(m_side, block.get_data(), block.get_payload_length());
    completion.post(boost::system::error_code());
  }

 private:
  LinkEntry(DataBranch* branch, LossyLink* link, LossyLink::SideId side, DataPoolRef pool, uint32_t maxPacketLength)
      : RefCountBase("LinkEntry", Child, branch),
        DataBranch::Node(branch),
        DataConsumer(branch),
        m_link(link),
        m_side(side),
        m_pool(std::move(pool)),
        m_maxPacketLength(maxPacketLength) {}

  LossyLink* m_link;
  LossyLink::SideId m_side;
  DataPoolRef m_pool;
  uint32_t m_maxPacketLength;
};

// Hands arriving datagrams to one filter of a loss handler, one at a time like the demultiplexer.
class LinkInjector : public DataProducer, public CompleteHandler {
 public:
  static RefCountPtr<LinkInjector> Create(const RefCountPtr<DataBranch>& branch) {
    return AdoptNode(new LinkInjector(branch.get()));
  }
  void Inject(memblockref_t<DataContext> block) {
    m_queue.push_back(std::move(block));
    SendNext();
  }
  void Complete(const boost::system::error_code&, uint32_t) override {
    m_busy = false;
    SendNext();
  }
  DataBranch* Branch() override { return m_branch; }
  void OnShutdown() override {
    DataProducer::OnShutdown();
    m_queue.clear();
  }

 private:
  explicit LinkInjector(DataBranch* branch)
      : RefCountBase("LinkInjector", Child, branch), DataBranch::Node(branch), DataProducer(branch) {}
  // m_busy holds from a Post to its completion, which keeps one datagram in the filter while later
  // ones queue in order. The flag and the queue are updated before Post, so they are right
  // whenever the completion runs.
  void SendNext() {
    if (m_busy || m_queue.empty() || !pConsumer) return;
    m_busy = true;
    memblockref_t<DataContext> block = std::move(m_queue.front());
    m_queue.pop_front();
    pConsumer->Post(std::move(block), Completion(SelfPtr(this), 0));
  }
  std::deque<memblockref_t<DataContext>> m_queue;
  bool m_busy = false;
};

// Plays the packetizer: posts the stream's packets one at a time into the In2Out filter.
class StreamSource : public DataProducer, public CompleteHandler {
 public:
  static RefCountPtr<StreamSource> Create(const RefCountPtr<DataBranch>& branch) {
    return AdoptNode(new StreamSource(branch.get()));
  }
  void Start(std::string data, std::vector<uint32_t> sizes, bool emptyEnd) {
    m_data = std::move(data);
    m_sizes = std::move(sizes);
    m_emptyEnd = emptyEnd;
    m_started = true;
    SendNext();
  }
  // Retries a packet that found the pool empty.
  void Pump() {
    if (m_waitingForBlock) SendNext();
  }
  void Complete(const boost::system::error_code&, uint32_t) override {
    m_busy = false;
    SendNext();
  }
  DataBranch* Branch() override { return m_branch; }

 private:
  explicit StreamSource(DataBranch* branch)
      : RefCountBase("StreamSource", Child, branch), DataBranch::Node(branch), DataProducer(branch) {}

  // Sizes {3, 2} give a 3-byte packet with the start flag and a 2-byte packet with the end flag.
  // With m_emptyEnd the end flag moves to a third packet of 0 bytes. With no sizes, a single empty
  // packet carries both flags. When no block is free nothing has changed yet, so Pump can simply
  // call this again.
  void SendNext() {
    if (!m_started || m_busy || m_finished || !pConsumer) return;
    memblockref_t<DataContext> block = pConsumer->Alloc(MakeTag("PACK"));
    m_waitingForBlock = !block;
    if (!block) return;
    const bool endPacket = m_next == m_sizes.size();  // the extra empty packet, or the only one
    const uint32_t size = endPacket ? 0 : m_sizes[m_next];
    std::memcpy(block.get_data(), m_data.data() + m_offset, size);
    block.set_length(size);
    DataContext& context = block.context();
    context.type = DataContext::DGram;
    context.streamId = kStreamId;
    context.streamStart = m_next == 0;
    context.streamEnd = endPacket || (!m_emptyEnd && m_next + 1 == m_sizes.size());
    m_offset += size;
    ++m_next;
    m_finished = context.streamEnd;
    m_busy = true;
    pConsumer->Post(std::move(block), Completion(SelfPtr(this), 0));
  }

  std::string m_data;
  std::vector<uint32_t> m_sizes;
  bool m_emptyEnd = false;
  bool m_started = false;
  bool m_busy = false;
  bool m_finished = false;
  bool m_waitingForBlock = false;
  size_t m_next = 0;
  size_t m_offset = 0;
};

// Plays the depacketizer: records what is delivered and how.
class StreamSink : public DataConsumer {
 public:
  static RefCountPtr<StreamSink> Create(const RefCountPtr<DataBranch>& branch) {
    return AdoptNode(new StreamSink(branch.get()));
  }
  memblockref_t<DataContext> Alloc(uint32_t) override { return memblockref_t<DataContext>(); }
  uint32_t MaxPacketLength() override { return 0xFFFF; }
  void Post(memblockref_t<DataContext> block, Completion completion) override {
    BOOST_ASSERT(block);
    BOOST_ASSERT(completion);
    LossyLink::SinkRecord& r = record;
    // Packets after the end are counted but still appended, so the size comparison in AllDelivered
    // fails for them too.
    if (r.ended) ++r.afterEnd;
    if (r.packets == 0) r.started = block.context().streamStart;
    else if (block.context().streamStart) ++r.misplacedStart;
    ++r.packets;
    r.bytes.append(reinterpret_cast<const char*>(block.get_data()), block.get_payload_length());
    if (block.context().streamEnd) r.ended = true;
    completion.post(boost::system::error_code());
  }
  LossyLink::SinkRecord record;

 private:
  explicit StreamSink(DataBranch* branch)
      : RefCountBase("StreamSink", Child, branch), DataBranch::Node(branch), DataConsumer(branch) {}
};
}  // namespace

RefCountPtr<LossHandler> LossHandlerSettings::Create(const char* name, const RefCountPtr<DataBranch>& branch,
                                                     uint32_t streamId) const {
  return LossHandler::Create(name, branch, streamId, bufferDurationMs, keepBufferMin, keepBufferMax, recvAckMaxCount,
                             recvAckMaxTimeMs, recvWaitMaxTimeMs, lossReqDelayTimeMs, lossReqRepeatTimeMs);
}

struct LossyLink::Side {
  RefCountPtr<DataBranch> branch;
  RefCountPtr<LossHandler> lh;
  DataPoolRef entryPool;
  DataPoolRef receivePool;
  RefCountPtr<LinkEntry> dataEntry;
  RefCountPtr<LinkEntry> serviceEntry;
  RefCountPtr<LinkInjector> dataInjector;
  RefCountPtr<LinkInjector> serviceInjector;
  RefCountPtr<StreamSource> source;
  RefCountPtr<StreamSink> sink;
  std::string sent;
  bool sending = false;
  uint32_t packets = 0;
};

LossyLink::LossyLink(IoDriver& driver, const LinkProfile& profile, uint32_t seed, const LossHandlerSettings& settings,
                     uint32_t maxPayload)
    : m_driver(driver), m_profile(profile), m_rng(seed), m_maxPayload(maxPayload), m_start(TickCount()) {
  // Send takes random numbers modulo maxPayload, which therefore must not be 0, and a full data
  // packet with its header has to fit one pool block.
  BOOST_ASSERT(maxPayload > 0 && maxPayload + kStreamDataHeaderLength <= kPoolBlockSize);
  // With a positive delay, anything transmitted during DeliverDue is due later than the current
  // time, so the loop there comes to an end.
  BOOST_ASSERT(profile.delayMs > 0);
  for (SideId id : {A, B}) {
    auto side = std::make_unique<Side>();
    side->branch = driver.MakeBranch(id == A ? "SideA" : "SideB", id);
    side->lh = settings.Create("LossHandler", side->branch, kStreamId);
    side->entryPool->Init(kPoolBlockSize, kEntryPoolBlocks);
    side->receivePool->Init(kPoolBlockSize, kReceivePoolBlocks);
    side->dataEntry =
        LinkEntry::Create(side->branch, this, id, side->entryPool, maxPayload + kStreamDataHeaderLength);
    side->serviceEntry = LinkEntry::Create(side->branch, this, id, side->entryPool, kPoolBlockSize);
    side->dataInjector = LinkInjector::Create(side->branch);
    side->serviceInjector = LinkInjector::Create(side->branch);
    side->source = StreamSource::Create(side->branch);
    side->sink = StreamSink::Create(side->branch);

    side->lh->In2OutFilter()->SetConsumer(side->dataEntry);
    side->lh->ServiceFilter()->SetConsumer(side->serviceEntry);
    side->lh->Out2InFilter()->SetConsumer(side->sink);
    side->source->SetConsumer(side->lh->In2OutFilter());
    side->dataInjector->SetConsumer(side->lh->Out2InFilter());
    side->serviceInjector->SetConsumer(side->lh->ServiceFilter());
    m_sides[id] = std::move(side);
  }
}

// The last poll runs completions still queued while the link, to which the entries keep plain
// pointers, exists.
LossyLink::~LossyLink() {
  for (auto& side : m_sides) side->branch->Shutdown();
  m_driver.Poll();
}

// Can be called once per side, as `sending` is not reset. The data is cut into random sizes from 1
// to m_maxPayload, the last one capped by what is left: with a maximum of 100, a draw of 4299
// gives 100 bytes, or 40 if 40 remain. Empty data still makes one packet, the empty end.
void LossyLink::Send(SideId from, std::string data, bool emptyEndPacket) {
  Side& side = *m_sides[from];
  BOOST_ASSERT(!side.sending);
  std::vector<uint32_t> sizes;
  for (size_t left = data.size(); left > 0;) {
    const uint32_t size = std::min<uint32_t>(uint32_t(left), 1 + m_rng() % m_maxPayload);
    sizes.push_back(size);
    left -= size;
  }
  side.packets = uint32_t(sizes.size()) + ((emptyEndPacket || sizes.empty()) ? 1 : 0);
  const bool emptyEnd = emptyEndPacket || data.empty();
  side.sent = data;
  side.sending = true;
  // Nothing reaches the link before the next poll, so drop rules added after Send still apply.
  side.source->Start(std::move(data), std::move(sizes), emptyEnd);
}

uint32_t LossyLink::PacketsOf(SideId from) const { return m_sides[from]->packets; }

// Each pass delivers, runs handlers, lets sources retry with blocks those handlers may have freed,
// and runs handlers again before asking `done`. The driver's clock and m_nowMs advance together by
// 1 ms. The limit counts from the current time and its last millisecond is included: from 50 with
// a limit of 10, passes run at 50 to 60.
bool LossyLink::RunUntil(const std::function<bool()>& done, uint32_t limitMs) {
  const uint64_t until = m_nowMs + limitMs;
  for (;;) {
    DeliverDue();
    m_driver.Poll();
    for (auto& side : m_sides) side->source->Pump();
    m_driver.Poll();
    if (done()) return true;
    if (m_nowMs >= until) return false;
    m_driver.Advance(1);
    ++m_nowMs;
  }
}

// Sides that have not sent are skipped, so the result is true when neither has. Sizes are compared
// here, not contents; those can be checked through Sink and Sent.
bool LossyLink::AllDelivered() const {
  for (SideId from : {A, B}) {
    const Side& side = *m_sides[from];
    if (!side.sending) continue;
    // Relies on the side ids being 0 and 1: what one side sent is recorded in the other's sink.
    const SinkRecord& r = m_sides[1 - from]->sink->record;
    if (!r.ended || r.bytes.size() != side.sent.size() || !side.lh->IsDrained()) return false;
  }
  return true;
}

uint32_t LossyLink::ElapsedMs() const { return uint32_t(m_nowMs); }

const LossyLink::SinkRecord& LossyLink::Sink(SideId side) const { return m_sides[side]->sink->record; }
LossHandler& LossyLink::Handler(SideId side) const { return *m_sides[side]->lh; }
const std::string& LossyLink::Sent(SideId side) const { return m_sides[side]->sent; }

// Counts datagrams handed to the link, dropped ones included and the link's own duplicates not.
// Stream data is stored without the unconfirmed bit, so `type` must be given without it.
uint32_t LossyLink::CountSent(SideId from, uint8_t type) const {
  auto it = m_sentCount[from].find(type);
  return it == m_sentCount[from].end() ? 0 : it->second;
}

// Dividing by 2^32 keeps a 32-bit draw below 1: a probability of 0 never hits and one of 1 always
// does.
double LossyLink::Random() { return double(m_rng()) / 4294967296.0; }

bool LossyLink::Drops(SideId from, const uint8_t* data, uint32_t length) {
  // Drawn for every datagram, so the random pattern does not depend on the rules.
  const bool lost = Random() < m_profile.loss;
  const uint8_t type = data[1];
  const uint32_t since = TickDiff(TickCount(), m_start);
  // The first matching rule takes the datagram and uses up one of its drops, even if random loss
  // would have taken it anyway. A count of 0 means no limit.
  for (LinkDropRule& rule : m_rules) {
    if (rule.direction != LinkDropRule::Both && int(rule.direction) != int(from)) continue;
    if (rule.type == LinkDropRule::kAnyData ? !IS_PACKET_TYPE_STREAM_DATA(type)
                                        : (rule.type != LinkDropRule::kAnyType && rule.type != CountedType(type)))
      continue;
    // The length is tested first, so a datagram too short to hold a sequence number is not read
    // past its end and does not match.
    if (rule.seqNum != LinkDropRule::kAnySeqNum &&
        (length < kSeqServiceLength || NetOrderT<uint16_t>::At(data + kSeqNumOffset) != uint16_t(rule.seqNum)))
      continue;
    // The window includes its start but not its end: from 10 to 20 matches 10 through 19 ms after
    // construction.
    if (since < rule.fromMs || since >= rule.untilMs) continue;
    if (rule.count != 0 && rule.dropped >= rule.count) continue;
    ++rule.dropped;
    return true;
  }
  return lost;
}

void LossyLink::Transmit(SideId from, const uint8_t* data, uint32_t length) {
  BOOST_ASSERT(length >= kServiceHeaderLength);
  const uint8_t type = CountedType(data[1]);
  ++m_sentCount[from][type];
  // Both draws come before the drop decision, so a datagram uses three random numbers whether or
  // not it is lost, and a rule does not shift the pattern for the datagrams after it.
  const bool reordered = Random() < m_profile.reorder;
  const bool duplicated = Random() < m_profile.duplicate;
  if (Drops(from, data, length)) return;
  const SideId to = from == A ? B : A;
  // At time 100 with a delay of 20 and a reorder delay of 15, a reordered datagram is due at 135,
  // so normal ones sent up to 114 overtake it. Its duplicate would follow at 136.
  const uint64_t due = m_nowMs + m_profile.delayMs + (reordered ? m_profile.reorderDelayMs : 0);
  std::string bytes(reinterpret_cast<const char*>(data), length);
  if (duplicated) m_inFlight.emplace(due + 1, InFlight{to, bytes});
  m_inFlight.emplace(due, InFlight{to, std::move(bytes)});
}

void LossyLink::DeliverDue() {
  while (!m_inFlight.empty() && m_inFlight.begin()->first <= m_nowMs) {
    // Taken out of the map before delivery, because a handler's answer may add to the map while
    // Deliver runs.
    InFlight datagram = std::move(m_inFlight.begin()->second);
    m_inFlight.erase(m_inFlight.begin());
    Deliver(datagram);
  }
}

// Copies the datagram into a fresh block, as a receive would. One that meets neither condition at
// the end is discarded with its block.
void LossyLink::Deliver(const InFlight& datagram) {
  Side& side = *m_sides[datagram.to];
  memblockref_t<DataContext> block = side.receivePool->TryAlloc(MakeTag("SPLT"));
  BOOST_ASSERT(block);
  std::memcpy(block.get_data(), datagram.bytes.data(), datagram.bytes.size());
  block.set_length(uint32_t(datagram.bytes.size()));
  block.context().type = DataContext::DGram;
  block.context().streamId = kStreamId;
  const uint8_t type = uint8_t(datagram.bytes[1]);
  // The length rules of the demultiplexer's solver.
  if (IS_PACKET_TYPE_STREAM_DATA(type) && datagram.bytes.size() >= kStreamDataHeaderLength)
    side.dataInjector->Inject(std::move(block));
  else if (type >= kTypeRecvAck && type <= kTypeRecvWait && datagram.bytes.size() >= kServiceHeaderLength)
    side.serviceInjector->Inject(std::move(block));
}
