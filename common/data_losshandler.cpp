#include "common/data_losshandler.h"

#include "support/logfile.h"

#include <boost/asio/error.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace {
constexpr int32_t kMinRoundTripMs = 300;
// A packet-rate meter idle for longer than this starts afresh.
constexpr uint32_t kBlockrateIdleMs = 200;
// The packet-rate meter's window and granularity.
constexpr uint32_t kBlockrateWindowMs = 1000;
constexpr uint32_t kBlockrateSlotMs = 20;

const boost::system::error_code kSuccess;

// The branch's round-trip time (0 before any login), raised to a floor that keeps the re-send
// and re-ask times from chasing a fast loopback.
int32_t RoundTripMs(DataBranch* branch) {
  int32_t rtt = int32_t(branch->GetRoundTripTime());
  if (rtt >= 0 && rtt < kMinRoundTripMs) rtt = kMinRoundTripMs;
  return rtt;
}

int64_t OneAndHalf(int32_t ms) { return int64_t(ms) * 3 / 2; }

// The last eighth of a pool (at least one block), which stream data never takes: what keeps the
// streams moving (service messages going out, the packet that fills a gap coming in) needs it.
uint32_t PoolReserve(memblockspool_t<DataContext>& pool) { return std::max<uint32_t>(1, pool.GetCount() / 8); }

uint8_t TypeFromFlags(bool start, bool end) {
  if (start && end) return 0xF3;
  if (start) return 0xF0;
  if (end) return 0xF2;
  return 0xF1;
}

uint16_t SeqOf(const memblockref_t<DataContext>& block) { return block.context().seqNum; }

// The quiet-tail acknowledgement waits this long at least and at most, and a gap between packets
// longer than the most is an idle spell, not the stream's pace.
constexpr uint32_t kMinQuietMs = 2 * LossHandler::kTimerPeriodMs;
constexpr uint32_t kMaxQuietMs = 250;

// A pool runs short when less than a quarter of it is free.
bool PoolShort(memblockspool_t<DataContext>& pool) { return pool.GetFreeCount() < pool.GetCount() / 4; }

// A refused block counts as a stream waiting on our pool for this long: the stages that asked
// ask again every kAllocRetryMs.
constexpr uint32_t kAllocRefusedHoldMs = 20 * kAllocRetryMs;

// How many streams of one kind use each pool, for their fair share of it: the streams that send
// through it (they keep packets or wait for a block), those that receive in it and whose local
// client stopped taking what they deliver, and those that send through it and whose far side
// takes nothing; and how many packets such senders parked outside it. Pools of both ends of a
// test live in one process: counted per pool.
class PoolCensus {
 public:
  void Join(memblockspool_t<DataContext>* pool, uint32_t n = 1) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_counts[pool] += n;
  }
  void Leave(memblockspool_t<DataContext>* pool, uint32_t n = 1) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_counts.find(pool);
    if (it == m_counts.end()) return;
    it->second -= std::min(it->second, n);
    if (it->second == 0) m_counts.erase(it);
  }
  uint32_t Count(memblockspool_t<DataContext>* pool) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_counts.find(pool);
    return it == m_counts.end() ? 0 : it->second;
  }

 private:
  std::mutex m_mutex;
  std::unordered_map<memblockspool_t<DataContext>*, uint32_t> m_counts;
};

PoolCensus& Senders() {
  static PoolCensus census;
  return census;
}

PoolCensus& StalledReceivers() {
  static PoolCensus census;
  return census;
}

PoolCensus& StalledSenders() {
  static PoolCensus census;
  return census;
}

PoolCensus& ParkedPackets() {
  static PoolCensus census;
  return census;
}

// What the stalled streams of one kind may each hold of `pool`: together at most half of what it
// holds above its reserve, in equal parts, and each at most `window`.
uint32_t StalledShare(memblockspool_t<DataContext>& pool, PoolCensus& stalled, uint32_t window) {
  const uint32_t usable = pool.GetCount() - std::min(pool.GetCount(), PoolReserve(pool));
  const uint32_t share = usable / 2 / std::max<uint32_t>(1, stalled.Count(&pool));
  return std::min(window, share);
}

// Moves a stream into `census` under `pool` or out of it as `member` says; `counted` is the pool
// it counts in now (null when in none).
void UpdateMembership(PoolCensus& census, bool member, memblockspool_t<DataContext>* pool,
                      memblockspool_t<DataContext>*& counted) {
  if (member && !counted && pool) {
    counted = pool;
    census.Join(pool);
  } else if (!member && counted) {
    census.Leave(counted);
    counted = nullptr;
  }
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// LossHandler

RefCountPtr<LossHandler> LossHandler::Create(const char* name, const RefCountPtr<DataBranch>& branch,
                                             uint32_t streamId, uint32_t bufferDurationMs, uint32_t keepBufferMin,
                                             uint32_t keepBufferMax, uint32_t recvAckMaxCount,
                                             uint32_t recvAckMaxTimeMs, uint32_t recvWaitMaxTimeMs,
                                             uint32_t lossReqDelayTimeMs, uint32_t lossReqRepeatTimeMs) {
  BOOST_ASSERT(branch.get());
  RefCountPtr<LossHandler> lh = AdoptNode(new LossHandler(name, branch, streamId, bufferDurationMs, keepBufferMin,
                                                          keepBufferMax, recvAckMaxCount, recvAckMaxTimeMs,
                                                          recvWaitMaxTimeMs, lossReqDelayTimeMs, lossReqRepeatTimeMs));
  if (lh->GetBranch()->IsNodesShut() && !lh->m_serviceFilter->IsNodeShutdown()) lh->m_serviceFilter->OnShutdown();
  return lh;
}

LossHandler::LossHandler(const char* name, const RefCountPtr<DataBranch>& branch, uint32_t streamId,
                         uint32_t bufferDurationMs, uint32_t keepBufferMin, uint32_t keepBufferMax,
                         uint32_t recvAckMaxCount, uint32_t recvAckMaxTimeMs, uint32_t recvWaitMaxTimeMs,
                         uint32_t lossReqDelayTimeMs, uint32_t lossReqRepeatTimeMs)
    : RefCountBase(name, Child, branch.get()), DualFilter(name, branch), m_streamId(streamId), m_branch(branch.get()) {
  m_serviceFilter.reset(new ServiceFilterClass(std::string(name ? name : "") + "-ServiceFilter", m_branch, this));
  m_o2i.reset(new O2I_Buffer(m_branch, this, recvAckMaxCount, recvAckMaxTimeMs, recvWaitMaxTimeMs, lossReqDelayTimeMs,
                             lossReqRepeatTimeMs, OutOfOrderLimit(keepBufferMax), StalledWindow(keepBufferMin)));
  m_i2o.reset(new I2O_Buffer(m_branch, this, recvAckMaxTimeMs, bufferDurationMs, keepBufferMin, keepBufferMax));
  m_stats.reset(new Statistics);
  m_retryTimer = m_branch->CreateTimer();
  m_peerDrainedTimer = m_branch->CreateTimer();
}

LossHandler::~LossHandler() = default;

uint32_t LossHandler::OutOfOrderLimit(uint32_t keepBufferMax) {
  // Beyond half the sequence space serial arithmetic no longer tells old from new.
  const uint32_t window = std::clamp<uint32_t>(keepBufferMax, 1, kMaxSeqWindow);
  return std::clamp<uint32_t>(2 * window, kMinOutOfOrderPackets, kMaxSeqWindow);
}

void LossHandler::PacketGaps::Note(uint32_t now) {
  const uint32_t gap = TickDiff(now, lastTick);
  if (any && gap <= kMaxQuietMs) meanMs = (meanMs * 7 + gap) / 8;
  any = true;
  lastTick = now;
}

void LossHandler::LeastRoundTrip::Note(uint32_t sample, uint32_t now) {
  sample = std::max<uint32_t>(sample, 1);
  if (ms == 0 || sample <= ms || TickElapsedAtLeast(now, tick, kAckRoundTripWindowMs)) {
    ms = sample;
    tick = now;
  }
}

uint32_t LossHandler::StalledWindow(uint32_t keepBufferMin) {
  return std::clamp<uint32_t>(keepBufferMin, kMinKeptLimit, kMaxSeqWindow);
}

uint32_t LossHandler::QuietMs(uint32_t gapMs) {
  return std::clamp<uint32_t>(std::min<uint32_t>(gapMs, kMaxQuietMs) * 3, kMinQuietMs, kMaxQuietMs);
}

RefCountPtr<LossHandler::ServiceFilterClass> LossHandler::ServiceFilter() {
  return RefCountPtr<ServiceFilterClass>(m_serviceFilter.get());
}

bool LossHandler::IsDrained() { return m_i2o->IsDrained(); }

void LossHandler::ResendUnacknowledged() { m_i2o->ResendUnacknowledged(); }

void LossHandler::WaitDrained(Completion completion, uint32_t timeoutMs) {
  m_i2o->WaitDrained(std::move(completion), timeoutMs);
}

void LossHandler::WaitPeerDrained(Completion completion, uint32_t timeoutMs) {
  BOOST_ASSERT(completion);
  {
    std::lock_guard<std::recursive_mutex> lock(m_svcMutex);
    if (m_peerDrainedCompletion) m_peerDrainedCompletion.post(boost::asio::error::operation_aborted);
    m_peerDrainedCompletion = std::move(completion);
    m_peerDrainedTimer->Start(timeoutMs, ServiceFilter(), ServiceFilterClass::kTimerPeerDrained);
  }
  CheckPeerDrained(false);
}

void LossHandler::CheckPeerDrained(bool timedOut) {
  // Asked before the service mutex is taken: the receiving side's lock is never taken inside it.
  const bool drained = !timedOut && m_o2i->PeerDrained();
  std::lock_guard<std::recursive_mutex> lock(m_svcMutex);
  if (!m_peerDrainedCompletion || (!drained && !timedOut)) return;
  if (drained) m_peerDrainedTimer->Cancel();
  m_peerDrainedCompletion.post(drained ? kSuccess : boost::system::error_code(boost::asio::error::timed_out));
  m_peerDrainedCompletion.reset();
}

bool LossHandler::HoldsUnsentData() { return m_i2o->HoldsUnsentData(); }

bool LossHandler::WaitsOnOurSide() { return m_i2o->HoldsUnsentData() || m_o2i->DroppedForPoolLately(); }

void LossHandler::SetBreakCompletion(const Completion& completion) {
  std::lock_guard<std::recursive_mutex> lock(m_svcMutex);
  if (!m_bBroken) m_breakCompletion = completion;
}

memblockref_t<DataContext> LossHandler::In2Out_Alloc(RefCountPtr<DataConsumer> pConsumer, uint32_t tag) {
  memblockref_t<DataContext> block = pConsumer->Alloc(tag);
  if (!block) {
    m_i2o->NoteAllocRefused(nullptr);
    return block;
  }
  // Stream data leaves the last eighth of the pool its datagrams go out in to the service
  // messages: when kept packets fill it on both ends, nobody could acknowledge anything any more
  // and both would wait for each other for ever. The stages that asked try again shortly.
  if (memblockspool_t<DataContext>* pool = block.block()->pool) {
    if (pool->GetFreeCount() < PoolReserve(*pool)) {
      m_i2o->NoteAllocRefused(pool);
      return memblockref_t<DataContext>();
    }
  }
  m_i2o->NoteAllocGranted();
  // Room for the stream data header in front of what the producer writes.
  block.set_offset(kStreamDataHeaderLength);
  return block;
}

uint32_t LossHandler::In2Out_MaxPacketLength(RefCountPtr<DataConsumer> pConsumer) {
  const uint32_t max = pConsumer->MaxPacketLength();
  return max > kStreamDataHeaderLength ? max - kStreamDataHeaderLength : 0;
}

void LossHandler::In2Out_Post(RefCountPtr<DataConsumer> pConsumer, memblockref_t<DataContext> block,
                              Completion completion) {
  BOOST_ASSERT(pConsumer.get());
  BOOST_ASSERT(block);
  BOOST_ASSERT(completion);
  block.set_offset(0);
  BOOST_ASSERT(block.get_total_length() >= kStreamDataHeaderLength);
  uint8_t* p = block.get_data();
  const DataContext& context = block.context();
  if (context.streamEnd && context.streamBroken) {
    // No last packet: the peer would take the stream for complete. What the packet still
    // carries is of no use to a stream that is broken off.
    RequestBreak();
    completion.post(kSuccess);
    return;
  }
  // Marker, checksum and session key are written downstream; zeroed, no stale pool bytes leave.
  std::memset(p, 0, BaseHeader::size());
  BaseHeader::At(p).type = TypeFromFlags(context.streamStart, context.streamEnd);
  NetOrderT<uint32_t>::At(p + kStreamIdOffset) = context.streamId;
  m_i2o->Queue(std::move(pConsumer), std::move(block), std::move(completion));
}

void LossHandler::In2Out_Complete(RefCountPtr<DataConsumer> pConsumer, const boost::system::error_code& result,
                                  uint32_t cookie) {
  m_i2o->PostComplete(std::move(pConsumer), result, cookie);
}

void LossHandler::In2Out_OnTimer(RefCountPtr<DataConsumer> pConsumer, uint32_t cookie) { m_i2o->OnTimer(); }

void LossHandler::Out2In_Post(RefCountPtr<DataConsumer> pConsumer, memblockref_t<DataContext> block,
                              Completion completion) {
  BOOST_ASSERT(pConsumer.get());
  BOOST_ASSERT(block);
  BOOST_ASSERT(completion);
  block.set_offset(0);
  const uint8_t type = block.get_total_length() >= BaseHeader::size() ? BaseHeader::At(block.get_data()).type : 0;
  // The solver hands over only stream data of at least a header's length; anything else is
  // dropped rather than read past its end.
  if (!IS_PACKET_TYPE_STREAM_DATA(type) || block.get_total_length() < kStreamDataHeaderLength) {
    completion.post(kSuccess);
    return;
  }
  DataContext& context = block.context();
  const uint8_t place = type & ~kStreamDataUnconfirmedBit;
  context.streamStart = (place == 0xF0 || place == 0xF3);
  context.streamEnd = (place == 0xF2 || place == 0xF3);
  context.seqNum = NetOrderT<uint16_t>::At(block.get_data() + kSeqNumOffset);
  // The stages behind name the stream in their log lines; the header is about to be cut off.
  context.streamId = NetOrderT<uint32_t>::At(block.get_data() + kStreamIdOffset);
  block.set_offset(kStreamDataHeaderLength);
  m_o2i->Insert(std::move(pConsumer), std::move(block), std::move(completion));
}

void LossHandler::Out2In_Complete(RefCountPtr<DataConsumer> pConsumer, const boost::system::error_code& result,
                                  uint32_t cookie) {
  m_o2i->PostComplete(std::move(pConsumer), result, cookie);
}

void LossHandler::Out2In_OnTimer(RefCountPtr<DataConsumer> pConsumer, uint32_t cookie) { m_o2i->OnTimer(); }

// ---------------------------------------------------------------------------------------------
// Service channel

RefCountPtr<DataConsumer> LossHandler::SvcConsumer() {
  RefCountPtr<DataConsumer> pConsumer = m_serviceFilter->pConsumer;
  BOOST_ASSERT(pConsumer != 0);
  return pConsumer;
}

RefCountPtr<CompleteHandler> LossHandler::SvcCompleteHandler() {
  RefCountPtr<CompleteHandler> completeHandler(m_serviceFilter.get());
  BOOST_ASSERT(completeHandler.get());
  return completeHandler;
}

memblockref_t<DataContext> LossHandler::AllocService(uint32_t tag) { return SvcConsumer()->Alloc(tag); }

bool LossHandler::SendRecvAck(uint16_t seqNum) {
  memblockref_t<DataContext> block = AllocService(RecvAckHeader::kTag);
  if (!block) return false;
  FormatRecvAck(block, m_streamId, seqNum);
  return PostService(std::move(block), &Statistics::outRecvAck);
}

bool LossHandler::SendLossRequest(const std::vector<LossRequestRange>& ranges) {
  if (ranges.empty()) return true;
  memblockref_t<DataContext> block = AllocService(LossRequestHeader::kTag);
  if (!block) return false;
  uint32_t entries = 0, asked = 0;
  FormatLossRequest(block, m_streamId, ranges, &entries, &asked);
  return PostService(std::move(block), &Statistics::outLossRequests, asked);
}

bool LossHandler::SendBreakRequest() {
  memblockref_t<DataContext> block = AllocService(BreakRequestHeader::kTag);
  if (!block) return false;
  FormatBreakRequest(block, m_streamId);
  return PostService(std::move(block), &Statistics::outBreakReq);
}

bool LossHandler::SendBreakResponse() {
  memblockref_t<DataContext> block = AllocService(BreakResponseHeader::kTag);
  if (!block) return false;
  FormatBreakResponse(block, m_streamId);
  return PostService(std::move(block), &Statistics::outBreakResp);
}

bool LossHandler::SendRecvWait(uint16_t seqNum) {
  memblockref_t<DataContext> block = AllocService(RecvWaitHeader::kTag);
  if (!block) return false;
  FormatRecvWait(block, m_streamId, seqNum);
  return PostService(std::move(block), &Statistics::outRecvWait);
}

void LossHandler::RequestBreak() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_svcMutex);
    if (m_bBreakRequested) return;
  }
  SendOrRetry(kPendingBreakRequest);
}

void LossHandler::SendOrRetry(PendingMessage message, uint16_t seqNum) {
  bool sent = false;
  if (message == kPendingBreakRequest) {
    std::lock_guard<std::recursive_mutex> lock(m_svcMutex);
    m_bBreakRequested = true;
  }
  switch (message) {
    case kPendingBreakRequest:
      sent = SendBreakRequest();
      break;
    case kPendingBreakResponse:
      sent = SendBreakResponse();
      break;
    case kPendingRecvWait:
      sent = SendRecvWait(seqNum);
      break;
  }
  std::lock_guard<std::recursive_mutex> lock(m_svcMutex);
  if (sent) return;
  if (message == kPendingRecvWait) m_pendingRecvWaitSeqNum = seqNum;
  if (m_pendingMessages == 0) m_retryTimer->Start(kAllocRetryMs, ServiceFilter(), ServiceFilterClass::kTimerRetry);
  m_pendingMessages |= message;
}

void LossHandler::RetryPendingMessages() {
  uint32_t pending;
  uint16_t recvWaitSeqNum;
  {
    std::lock_guard<std::recursive_mutex> lock(m_svcMutex);
    pending = m_pendingMessages;
    recvWaitSeqNum = m_pendingRecvWaitSeqNum;
    m_pendingMessages = 0;
  }
  for (PendingMessage message : {kPendingBreakRequest, kPendingBreakResponse, kPendingRecvWait}) {
    if (pending & message) SendOrRetry(message, recvWaitSeqNum);
  }
}

bool LossHandler::PostService(memblockref_t<DataContext> block, uint64_t Statistics::*counter, uint32_t askedCount) {
  {
    std::lock_guard<std::mutex> lock(m_statsMutex);
    m_stats->outServiceBytes += block.get_total_length();
    m_stats->outServicePackets += 1;
    m_stats.get()->*counter += 1;
    m_stats->outLossReqPayloads += askedCount;
  }
  std::lock_guard<std::recursive_mutex> lock(m_svcMutex);
  m_svcQueue.push_back(block);
  if (!m_bSvcInPostBuffered) m_branch->Post([self = SelfPtr(this)] { self->PostNextService(); });
  return true;
}

void LossHandler::PostNextService() {
  memblockref_t<DataContext> block;
  RefCountPtr<DataConsumer> consumer;
  {
    std::lock_guard<std::recursive_mutex> lock(m_svcMutex);
    if (m_bSvcInPostBuffered || m_svcQueue.empty()) return;
    block = m_svcQueue.pop_front();
    consumer = SvcConsumer();
    m_bSvcInPostBuffered = true;
  }
  consumer->Post(std::move(block), Completion(SvcCompleteHandler(), 0));
}

void LossHandler::Svc_Complete(RefCountPtr<DataConsumer> pConsumer, const boost::system::error_code& result,
                               uint32_t cookie) {
  // A lost service message is made good by the next acknowledgement or request: no re-send.
  std::lock_guard<std::recursive_mutex> lock(m_svcMutex);
  BOOST_ASSERT(m_bSvcInPostBuffered);
  m_bSvcInPostBuffered = false;
  m_branch->Post([self = SelfPtr(this)] { self->PostNextService(); });
}

void LossHandler::Svc_Post(RefCountPtr<DataConsumer> pConsumer, memblockref_t<DataContext> block,
                           Completion completion) {
  BOOST_ASSERT(pConsumer.get());
  BOOST_ASSERT(block);
  BOOST_ASSERT(completion);
  block.set_offset(0);
  const uint32_t length = block.get_total_length();
  const uint8_t type = length >= BaseHeader::size() ? BaseHeader::At(block.get_data()).type : 0;
  uint64_t Statistics::*counter = nullptr;
  void (LossHandler::*handle)(const memblockref_t<DataContext>&) = nullptr;
  switch (type) {
    case kTypeRecvAck:
      counter = &Statistics::inRecvAck;
      handle = &LossHandler::HandleRecvAck;
      break;
    case kTypeLossRequest:
      counter = &Statistics::inLossRequests;
      handle = &LossHandler::HandleLossRequest;
      break;
    case kTypeBreakRequest:
      counter = &Statistics::inBreakReq;
      handle = &LossHandler::HandleBreakRequest;
      break;
    case kTypeBreakResponse:
      counter = &Statistics::inBreakResp;
      handle = &LossHandler::HandleBreakResponse;
      break;
    case kTypeRecvWait:
      counter = &Statistics::inRecvWait;
      handle = &LossHandler::HandleRecvWait;
      break;
    default:
      break;
  }
  if (handle) {
    {
      std::lock_guard<std::mutex> lock(m_statsMutex);
      m_stats->inServiceBytes += length;
      m_stats->inServicePackets += 1;
      m_stats.get()->*counter += 1;
    }
    (this->*handle)(block);
  }
  completion.post(kSuccess);
}

void LossHandler::HandleRecvAck(const memblockref_t<DataContext>& block) {
  if (block.get_total_length() != kSeqServiceLength) return;
  m_i2o->ProcessRecvAck(NetOrderT<uint16_t>::At(block.get_data() + kSeqNumOffset));
}

void LossHandler::HandleLossRequest(const memblockref_t<DataContext>& block) {
  const uint32_t length = block.get_total_length();
  if (length < kServiceHeaderLength) return;
  m_i2o->ProcessLossRequest(block.get_data() + kServiceHeaderLength, length - kServiceHeaderLength);
}

void LossHandler::HandleBreakRequest(const memblockref_t<DataContext>& block) {
  if (block.get_total_length() != kServiceHeaderLength) return;
  SendOrRetry(kPendingBreakResponse);
  // The peer's side of the stream has failed and will take nothing more: whatever still comes
  // would reach the local client as a body cut short. The connection resets it and ends.
  m_o2i->Drop();
  Completion completion;
  {
    std::lock_guard<std::recursive_mutex> lock(m_svcMutex);
    if (m_bBroken) return;
    m_bBroken = true;
    completion = std::move(m_breakCompletion);
    m_breakCompletion.reset();
  }
  if (completion) completion.post(boost::asio::error::connection_reset);
}

void LossHandler::HandleBreakResponse(const memblockref_t<DataContext>& block) {}

void LossHandler::HandleRecvWait(const memblockref_t<DataContext>& block) {
  if (block.get_total_length() != kSeqServiceLength) return;
  m_o2i->SetRecvWait(NetOrderT<uint16_t>::At(block.get_data() + kSeqNumOffset));
  CheckPeerDrained(false);
}

void LossHandler::OnBranchShutdown() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_svcMutex);
    m_svcQueue.clear();
    m_pendingMessages = 0;
    m_breakCompletion.reset();
    m_peerDrainedCompletion.reset();
    m_retryTimer->Cancel();
    m_peerDrainedTimer->Cancel();
  }
  m_i2o->Shutdown();
  m_o2i->Shutdown();
}

void LossHandler::AddStatistics(std::initializer_list<std::pair<uint64_t Statistics::*, uint64_t>> additions) {
  std::lock_guard<std::mutex> lock(m_statsMutex);
  for (const auto& [counter, value] : additions) m_stats.get()->*counter += value;
}

// ---------------------------------------------------------------------------------------------
// Statistics

void LossHandler::Statistics::Format(std::string& text) const {
  boost::format f(
      "In[payload %1%/%2% bytes/packets, service %3%/%4% bytes/packets, recv %5%/%6% ack/wait, loss %7%/%8%/%9% "
      "requests/reqpayloads/resend, break %10%/%11% req/resp] Out[payload %12%/%13% bytes/packets, service "
      "%14%/%15% bytes/packets, recv %16%/%17% ack/wait, loss %18%/%19%/%20% requests/reqpayloads/resend, break "
      "%21%/%22% req/resp]");
  f % inPayloadBytes % inPayloadPackets % inServiceBytes % inServicePackets % inRecvAck % inRecvWait % inLossRequests %
      inLossReqPayloads % inLossResend % inBreakReq % inBreakResp;
  f % outPayloadBytes % outPayloadPackets % outServiceBytes % outServicePackets % outRecvAck % outRecvWait %
      outLossRequests % outLossReqPayloads % outLossResend % outBreakReq % outBreakResp;
  text = f.str();
}

namespace {
const RefCountPtr<LossHandler>& CheckedLossHandler(const RefCountPtr<LossHandler>& lh) {
  BOOST_ASSERT(lh.get());
  return lh;
}
}  // namespace

LossHandler::StatisticsLock::StatisticsLock(const RefCountPtr<LossHandler>& lh)
    : m_lh(CheckedLossHandler(lh)), m_lock(m_lh->m_statsMutex) {}

// ---------------------------------------------------------------------------------------------
// ServiceFilterClass

LossHandler::ServiceFilterClass::ServiceFilterClass(const std::string& name, DataBranch* branch, LossHandler* owner)
    : RefCountBase(name.c_str(), Aggregated, owner), DataBranch::Node(branch), DataFilter(branch), m_owner(owner) {}

memblockref_t<DataContext> LossHandler::ServiceFilterClass::Alloc(uint32_t tag) {
  BOOST_ASSERT(pConsumer != 0);
  return pConsumer->Alloc(tag);
}

uint32_t LossHandler::ServiceFilterClass::MaxPacketLength() {
  BOOST_ASSERT(pConsumer != 0);
  return pConsumer->MaxPacketLength();
}

void LossHandler::ServiceFilterClass::Post(memblockref_t<DataContext> block, Completion completion) {
  BOOST_ASSERT(pConsumer != 0);
  m_owner->Svc_Post(pConsumer, std::move(block), std::move(completion));
}

void LossHandler::ServiceFilterClass::Complete(const boost::system::error_code& result, uint32_t cookie) {
  BOOST_ASSERT(pConsumer != 0);
  m_owner->Svc_Complete(pConsumer, result, cookie);
}

void LossHandler::ServiceFilterClass::OnTimer(uint32_t cookie) {
  if (IsNodeShutdown()) return;
  if (cookie == kTimerPeerDrained)
    m_owner->CheckPeerDrained(true);
  else
    m_owner->RetryPendingMessages();
}

void LossHandler::ServiceFilterClass::OnShutdown() {
  DataFilter::OnShutdown();
  // The buffers hold their consumers, the producer's completion and the kept packets: dropping
  // them here breaks the cycles through the neighbouring stages.
  m_owner->OnBranchShutdown();
}

// ---------------------------------------------------------------------------------------------
// I2O_Buffer: the sending side

LossHandler::I2O_Buffer::I2O_Buffer(DataBranch* branch, LossHandler* owner, uint32_t recvAckMaxTimeMs,
                                    uint32_t bufferDurationMs, uint32_t keepBufferMin, uint32_t keepBufferMax)
    : m_branch(branch),
      m_owner(owner),
      m_recvAckMaxTimeMs(recvAckMaxTimeMs),
      m_bufferDurationMs(bufferDurationMs),
      m_keepBufferMin(keepBufferMin),
      // 0 would fail the kept-list check at the first packet; above 32767 serial arithmetic can
      // no longer tell old from new.
      m_keepBufferMax(std::clamp<uint32_t>(keepBufferMax, 1, kMaxSeqWindow)),
      m_timer(branch->CreateTimer()),
      m_stalledWindow(StalledWindow(keepBufferMin)) {
  m_blockrate.Init(kBlockrateWindowMs, kBlockrateSlotMs);
}

LossHandler::I2O_Buffer::~I2O_Buffer() {
  if (m_censusPool) Senders().Leave(m_censusPool);
  if (m_stalledPool) StalledSenders().Leave(m_stalledPool);
  ClearParked();
}

void LossHandler::I2O_Buffer::Queue(RefCountPtr<DataConsumer> pConsumer, memblockref_t<DataContext> block,
                                    Completion completion) {
  BOOST_ASSERT(pConsumer != 0);
  m_owner->AddStatistics(
      {{&Statistics::outPayloadBytes, block.get_total_length()}, {&Statistics::outPayloadPackets, 1}});

  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  BOOST_ASSERT(!m_lastCompletion);
  BOOST_ASSERT(m_blocksList.count() < m_keepBufferMax);
  m_pConsumer = pConsumer;
  if (!m_bTimerStarted) {
    m_bTimerStarted = true;
    m_timer->Start(kTimerPeriodMs, m_owner->In2OutFilter(), 0);
  }
  block.set_offset(0);
  NetOrderT<uint16_t>::At(block.get_data() + kSeqNumOffset) = m_nextSeqNum;
  block.context().seqNum = m_nextSeqNum;
  ++m_nextSeqNum;
  memblockspool_t<DataContext>* pool = block.block()->pool;
  if (!m_parked.empty()) {
    // Behind parked packets: it goes to the end of them, and the producer waits until they are
    // all back in the pool.
    m_parked.emplace_back(block);
    ParkedPackets().Join(m_parkedPool);
    m_lastCompletion = std::move(completion);
    m_heldTick = TickCount();
    return;
  }
  m_blocksList.push_back(block);
  m_sendList.push_back(block);
  UpdateCensus(pool);

  const uint32_t now = TickCount();
  const uint32_t limit = KeptLimit(now);
  const uint32_t share = PoolShare(pool);
  if (m_blocksList.count() >= std::min(limit, share)) {
    m_lastCompletion = std::move(completion);
    m_heldTick = now;
  } else
    completion.post(kSuccess);
  StartPost();
}

uint32_t LossHandler::I2O_Buffer::PoolShare(memblockspool_t<DataContext>* pool) {
  if (!pool || !PoolShort(*pool)) return UINT32_MAX;
  const uint32_t senders = std::max<uint32_t>(1, Senders().Count(pool));
  const uint32_t usable = pool->GetCount() - PoolReserve(*pool);
  return std::max<uint32_t>(1, usable / senders);
}

void LossHandler::I2O_Buffer::UpdateCensus(memblockspool_t<DataContext>* pool) {
  // A refusal from a pool with no block at all does not name it: the one seen before does.
  if (pool) m_knownPool = pool;
  pool = m_knownPool;
  UpdateMembership(Senders(), !m_blocksList.empty() || !m_parked.empty() || m_bAllocRefused, pool, m_censusPool);
}

void LossHandler::I2O_Buffer::NoteAllocRefused(memblockspool_t<DataContext>* pool) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_bAllocRefused = true;
  m_allocRefusedTick = TickCount();
  UpdateCensus(pool);
}

void LossHandler::I2O_Buffer::NoteAllocGranted() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_bAllocRefused) return;
  m_bAllocRefused = false;
  UpdateCensus(nullptr);
}

bool LossHandler::I2O_Buffer::HoldsUnsentData() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Numbered but never handed downstream, or on the first way through the shared stages. What a
  // stalled sender parked waits for its far side, whether it was sent or not.
  if ((m_parked.empty() && SeqAfter(uint16_t(m_nextSeqNum - 1), m_newestSentSeqNum)) || (m_inPost && m_bInPostFirst))
    return true;
  // A producer held by the pool's share waits for acknowledgements like any other: if the peer
  // has gone, its time-out frees the blocks the refused streams wait for.
  return m_bAllocRefused && !TickElapsedAtLeast(TickCount(), m_allocRefusedTick, kAllocRefusedHoldMs);
}

uint32_t LossHandler::I2O_Buffer::KeptLimit(uint32_t now) {
  BlockrateSumItem sum;
  uint32_t period = 0, last = 0;
  m_blockrate.GetSumRestartingAfterIdle(now, kBlockrateIdleMs, sum, period, last);
  const uint64_t rate = period ? uint64_t(sum.value) * 1000 / period : 0;
  uint64_t limit = rate * m_bufferDurationMs / 1000;
  limit = std::max<uint64_t>(limit, kMinKeptLimit);
  limit = std::max<uint64_t>(limit, m_keepBufferMin);
  limit = std::min<uint64_t>(limit, m_keepBufferMax);
  // A stream held by its own window hands fewer packets downstream, and a limit taken from that
  // pace would shrink with every stall (a repair that took long, a lost acknowledgement) until
  // each window ended in a tail of its own: the limit falls only once the stream has gone a whole
  // meter window without being held, when the meter shows its pace rather than its stalls.
  if (limit >= m_windowLimit || TickElapsedAtLeast(now, m_heldTick, kBlockrateWindowMs)) m_windowLimit = uint32_t(limit);
  return m_windowLimit;
}

void LossHandler::I2O_Buffer::StartPost() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_inPost) return;
  m_inPost = true;
  m_branch->Post([self = SelfPtr(m_owner)] { self->m_i2o->Post(); });
}

void LossHandler::I2O_Buffer::Post() {
  memblockref_t<DataContext> block;
  RefCountPtr<DataConsumer> pConsumer;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    BOOST_ASSERT(m_inPost);
    BOOST_ASSERT(m_pConsumer.get());
    block = m_sendList.pop_front();
    if (!block) {
      m_inPost = false;
      return;
    }
    block.set_offset(0);
    uint8_t& type = BaseHeader::At(block.get_data()).type;
    // Rewritten on every hand-over: a re-send tells the peer whether we have heard from it yet.
    if (IS_PACKET_TYPE_STREAM_DATA(type)) type = m_bUnconfirmed ? (type | kStreamDataUnconfirmedBit) : (type & ~kStreamDataUnconfirmedBit);
    m_bInPostFirst = SeqAfter(SeqOf(block), m_newestSentSeqNum);
    const uint32_t now = TickCount();
    if (m_bInPostFirst) {
      // A burst starts when nothing sent before waits for its acknowledgement.
      if (m_blocksList.front() == block) m_burstSent = 0;
      ++m_burstSent;
      m_newestSentSeqNum = SeqOf(block);
      m_tailProbes = 0;
      m_bTailCopied = false;
      m_bCopyQueued = false;
      m_newSends.Note(now);
    }
    // The tail copy goes in its stream's turn: it repairs nothing known to be lost.
    const bool copy = m_bCopyQueued && !m_bInPostFirst && SeqOf(block) == m_newestSentSeqNum;
    if (copy) m_bCopyQueued = false;
    m_bInPostCopy = copy;
    // The multiplexer serves a re-send before the new packets of every stream.
    block.context().repair = !m_bInPostFirst && !copy;
    // Waiting in our own stages is no time on the way: the packet counts as sent once it left.
    block.context().sent = false;
    // A copy is no part of the stream's pace, on which its window is sized.
    if (!copy) m_blockrate.Add(BlockrateSumItem{1}, now);
    m_inPostBlock = block;
    pConsumer = m_pConsumer;
  }
  BOOST_ASSERT(pConsumer != 0);
  pConsumer->Post(std::move(block), Completion(m_owner->In2OutCompleteHandler(), 0));
}

void LossHandler::I2O_Buffer::PostComplete(RefCountPtr<DataConsumer> pConsumer,
                                           const boost::system::error_code& result, uint32_t cookie) {
  // A failed hand-over keeps the packet; a loss request or the time-out sends it again.
  BOOST_ASSERT(pConsumer != 0);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  BOOST_ASSERT(m_inPost);
  // The consumer finishes with a packet once it has left our stages (the multiplexer's turn, the
  // output limit): the time-out, the tail probe and the round trip count from here.
  // A tail copy keeps the first send's time: it answers no request, and the time-out, the probe
  // and the round trip go on from the packet's own send.
  if (m_inPostBlock) {
    m_inPostBlock.context().sent = true;
    if (!m_bInPostCopy) m_inPostBlock.context().sentTime = TickCount();
    m_inPostBlock.reset();
  }
  m_inPost = false;
  m_bInPostFirst = false;
  m_bInPostCopy = false;
  StartPost();
}

void LossHandler::I2O_Buffer::OnTimer() {
  const int32_t rtt = RoundTripMs(m_branch);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const uint32_t now = TickCount();
  if (rtt > 0 && !m_blocksList.empty()) {
    // Packets time out from the oldest on, as long as they are overdue: a gap before a packet that
    // arrived is reported by the peer's loss requests, but nothing tells the peer of a lost tail,
    // and re-sending it one packet per time-out (each waiting for the peer's next periodic
    // acknowledgement) would crawl at a packet a second.
    // Never shorter than the round trip acknowledgements take: a peer's end that does not know
    // it (it has no login to measure) would otherwise send every packet in flight again.
    const int64_t timeoutMs = OneAndHalf(std::max<int32_t>(rtt, int32_t(m_ackRoundTrip.ms))) + m_recvAckMaxTimeMs;
    // A time-out that brought no acknowledgement since: the receiver has the packets and cannot
    // take them (its local client reads nothing), or it is gone. Sending its window again and
    // again would only crowd out the streams that move: the oldest packet alone goes, each time
    // after twice the wait, until an acknowledgement moves the stream on.
    const bool backingOff = m_bTimedOutSinceAck;
    const int64_t dueMs = timeoutMs << m_timeoutBackoff;
    bool queued = false;
    memblockref_t<DataContext> firstNew;
    for (memblockref_t<DataContext> block = m_blocksList.front(); block; m_blocksList.next(block)) {
      DataContext& context = block.context();
      if (!context.sent || int64_t(int32_t(TickDiff(now, context.sentTime))) <= dueMs) break;
      context.sent = false;
      context.sentTime = 0;
      if (!queued) firstNew = FirstNewToSend();
      QueueRepair(block, firstNew);
      queued = true;
      if (backingOff) break;
    }
    if (queued) {
      if (backingOff) m_timeoutBackoff = std::min(m_timeoutBackoff + 1, kMaxTimeoutBackoff);
      m_bTimedOutSinceAck = true;
    }
    if (queued)
      StartPost();
    else if (!CopyTail(now, rtt))
      ProbeTail(now, rtt);
  }
  UpdateStall();
  if (m_drainedCompletion && int32_t(TickDiff(now, m_drainedDeadline)) >= 0)
    FinishDrainWait(boost::asio::error::timed_out);
  m_timer->Start(kTimerPeriodMs, m_owner->In2OutFilter(), 0);
}

int64_t LossHandler::I2O_Buffer::ProbeTimeoutMs(int32_t rtt) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const int64_t roundTrip = m_ackRoundTrip.ms ? int64_t(m_ackRoundTrip.ms) : int64_t(rtt);
  // The receiver acknowledges a tail that arrived once it has been quiet for QuietMs, at its next
  // tick (the packets went about as far apart as they arrive), and our own tick comes on top.
  // The least round trip seen is what the path takes; an eighth of it more leaves room for the
  // queues a burst met on the way.
  return roundTrip + roundTrip / 8 + QuietMs(m_newSends.meanMs) + 2 * kTimerPeriodMs;
}

bool LossHandler::I2O_Buffer::CopyTail(uint32_t now, int32_t rtt) {
  // Only the packet a burst ended with: nothing else waits to go, and it is the newest one sent.
  if (!m_sendList.empty() || m_inPost || m_blocksList.empty() || m_bTailCopied || m_tailProbes != 0) return false;
  // A short burst's (a request's, a short answer's): a bulk stream's tail is found by its probe,
  // and copies at its every pause would only crowd the streams beside it.
  if (m_burstSent > kMaxCopiedBurst) return false;
  memblockref_t<DataContext> newest = m_blocksList.back();
  const DataContext& context = newest.context();
  if (!context.sent || SeqOf(newest) != m_newestSentSeqNum) return false;
  // A moment after it left, or not at all: later the probe has it.
  if (!TickElapsedAtLeast(now, context.sentTime, kTailCopyDelayMs) ||
      TickElapsedAtLeast(now, context.sentTime, kTailCopyDelayMs + 2 * kTimerPeriodMs))
    return false;
  // Only on a long path (or one not measured yet, as a far end's new stream): on a short one the
  // probe finds a lost tail about as soon, and a copy would only crowd the streams that move.
  const uint32_t measured = m_ackRoundTrip.ms ? m_ackRoundTrip.ms : m_branch->GetRoundTripTime();
  if (measured != 0 && measured < kMinCopyRoundTripMs) return false;
  // One a round trip at most: a stream whose packets trickle one by one would otherwise send each
  // of them twice, and a bulk stream its window's end at every pause.
  const uint32_t roundTrip = std::max<uint32_t>(uint32_t(std::max<int32_t>(rtt, 0)), m_ackRoundTrip.ms);
  if (m_bAnyCopy && !TickElapsedAtLeast(now, m_lastCopyTick, roundTrip)) return false;
  m_bTailCopied = true;
  m_bCopyQueued = true;
  m_bAnyCopy = true;
  m_lastCopyTick = now;
  m_sendList.push_back(newest);
  StartPost();
  return true;
}

void LossHandler::I2O_Buffer::ProbeTail(uint32_t now, int32_t rtt) {
  // Only when nothing else waits to go: a packet queued behind it would show the receiver the
  // tail's gap anyway, and a re-send in progress is already a repair.
  if (!m_sendList.empty() || m_inPost || m_blocksList.empty()) return;
  // Nor without a round trip that was measured (this stream's acknowledgements, or the login's):
  // the floor that stands in for it may be far shorter than the path, and every tail would then
  // go twice.
  if (m_ackRoundTrip.ms == 0 && m_branch->GetRoundTripTime() == 0) return;
  memblockref_t<DataContext> newest = m_blocksList.back();
  const DataContext& context = newest.context();
  const uint16_t seqNum = SeqOf(newest);
  if (!context.sent || seqNum != m_newestSentSeqNum || m_tailProbes >= kMaxTailProbes) return;
  // A probe may be lost too, or the acknowledgement it draws: the next one waits twice as long
  // (from the last send), and after the last the time-out has the packet.
  if (int64_t(int32_t(TickDiff(now, context.sentTime))) <= ProbeTimeoutMs(rtt) << m_tailProbes) return;
  ++m_tailProbes;
  QueueRepair(newest, memblockref_t<DataContext>());
  StartPost();
}

void LossHandler::I2O_Buffer::ProcessRecvAck(uint16_t ack) {
  bool recvWaitDue = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (SeqAfter(ack, m_newestSentSeqNum)) {
      // An acknowledgement of packets never sent would release packets the peer never got.
      if (!m_bReportedAckAhead) {
        m_bReportedAckAhead = true;
        g_logfile.Format(LOG_LEVEL_DETAIL, "LossHandler %1$08X: RecvAck %2% after the last sent packet %3%, ignored",
                         m_owner->m_streamId, ack, m_newestSentSeqNum);
      }
      return;
    }
    m_bUnconfirmed = false;
    const uint32_t now = TickCount();
    for (memblockref_t<DataContext> block = m_blocksList.front(); block && SeqDiff(SeqOf(block), ack) <= 0;
         block = m_blocksList.front()) {
      m_bTimedOutSinceAck = false;
      m_timeoutBackoff = 0;
      // The packet the acknowledgement names, sent once: a sample of the round trip.
      const DataContext& context = block.context();
      // (A copied packet's acknowledgement may answer the copy: a sample too long, never too short.)
      if (SeqOf(block) == ack && context.sent && !context.repair)
        m_ackRoundTrip.Note(TickDiff(now, context.sentTime), now);
      m_blocksList.remove(block);
      m_sendList.remove(block);
    }
    if (m_bCopyQueued && !SeqBefore(ack, m_newestSentSeqNum)) m_bCopyQueued = false;
    // The peer may have had parked packets all along (its acknowledgements were lost, not its
    // client stalled).
    if (m_blocksList.empty()) DropParkedUpTo(ack);
    // A stream that moves takes its parked packets back (as the pool allows) before its
    // producer goes on.
    UpdateStall();
    ReleaseProducer();
    UpdateCensus(nullptr);
    if (m_blocksList.empty() && m_parked.empty()) {
      recvWaitDue = true;
      if (m_drainedCompletion) FinishDrainWait(kSuccess);
    }
  }
  if (recvWaitDue) m_owner->SendOrRetry(kPendingRecvWait, ack);
}

void LossHandler::I2O_Buffer::ProcessLossRequest(const uint8_t* groups, uint32_t length) {
  uint32_t asked = 0, resent = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_bUnconfirmed = false;
    memblockref_t<DataContext> cursor;
    const memblockref_t<DataContext> firstNew = FirstNewToSend();
    ForEachLossRequestRange(groups, length, [&](uint16_t from, uint16_t to) {
      QueueResend(from, to, cursor, firstNew, asked, resent);
    });
    if (!m_sendList.empty()) StartPost();
  }
  m_owner->AddStatistics({{&Statistics::inLossReqPayloads, asked}, {&Statistics::outLossResend, resent}});
}

memblockref_t<DataContext> LossHandler::I2O_Buffer::FirstNewToSend() const {
  // Re-sends are queued ahead of new packets, so only they are walked over.
  memblockref_t<DataContext> block = m_sendList.front();
  while (block && !SeqAfter(SeqOf(block), m_newestSentSeqNum)) m_sendList.next(block);
  return block;
}

void LossHandler::I2O_Buffer::QueueRepair(const memblockref_t<DataContext>& block,
                                          const memblockref_t<DataContext>& firstNew) {
  // A tail copy waiting to go becomes this re-send: it goes as a repair, and from a fresh time.
  if (m_bCopyQueued && SeqOf(block) == m_newestSentSeqNum) m_bCopyQueued = false;
  // A lost packet holds up every byte of the stream behind it at the receiver: behind a window of
  // new packets it would wait that many turns of the multiplexer.
  if (firstNew)
    m_sendList.insert(firstNew, block);
  else
    m_sendList.push_back(block);
}

void LossHandler::I2O_Buffer::QueueResend(uint16_t from, uint16_t to, memblockref_t<DataContext>& cursor,
                                          const memblockref_t<DataContext>& firstNew, uint32_t& asked,
                                          uint32_t& resent) {
  asked += SeqRangeCount(from, to);
  // One cursor for the whole request: ranges are found in ascending order, and the walk starts
  // at the oldest packet again only once it has run past the newest.
  if (!cursor) cursor = m_blocksList.front();
  while (cursor) {
    const uint16_t s = SeqOf(cursor);
    if (SeqBefore(s, from)) {
      m_blocksList.next(cursor);
    } else if (SeqAfter(s, to)) {
      return;
    } else {
      if (!m_sendList.contains(cursor) || (m_bCopyQueued && s == m_newestSentSeqNum)) {
        QueueRepair(cursor, firstNew);
        ++resent;
      }
      m_blocksList.next(cursor);
    }
  }
}

void LossHandler::I2O_Buffer::ResendUnacknowledged() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_bTimedOutSinceAck = false;
  m_timeoutBackoff = 0;
  const memblockref_t<DataContext> firstNew = FirstNewToSend();
  bool queued = false;
  for (memblockref_t<DataContext> block = m_blocksList.front(); block; m_blocksList.next(block)) {
    DataContext& context = block.context();
    if (!context.sent || m_sendList.contains(block)) continue;
    context.sent = false;
    context.sentTime = 0;
    QueueRepair(block, firstNew);
    queued = true;
  }
  if (queued) StartPost();
}

bool LossHandler::I2O_Buffer::IsDrained() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_blocksList.empty() && m_parked.empty();
}

void LossHandler::I2O_Buffer::UpdateStall() {
  const bool stalled = m_bTimedOutSinceAck && (!m_blocksList.empty() || !m_parked.empty());
  UpdateMembership(StalledSenders(), stalled, m_knownPool, m_stalledPool);
  if (stalled && m_stalledPool)
    Park(StalledShare(*m_stalledPool, StalledSenders(), m_stalledWindow));
  else if (!stalled)
    Unpark();
}

void LossHandler::I2O_Buffer::Park(uint32_t keep) {
  while (m_blocksList.count() > std::max<uint32_t>(keep, 1)) {
    memblockref_t<DataContext> newest = m_blocksList.back();
    memblockspool_t<DataContext>* pool = newest.block()->pool;
    if (!pool || (m_parkedPool && pool != m_parkedPool)) return;
    // Parked packets cost memory outside the pool: no more of them than the pool has blocks.
    if (ParkedPackets().Count(pool) >= pool->GetCount()) return;
    newest.set_offset(0);
    m_parked.emplace_front(newest);
    m_parkedPool = pool;
    ParkedPackets().Join(pool);
    m_sendList.remove(newest);
    m_blocksList.remove(newest);
  }
}

void LossHandler::I2O_Buffer::Unpark() {
  if (m_parked.empty() || !m_pConsumer) return;
  while (!m_parked.empty()) {
    // The same rules as for a new packet: never the pool's last eighth, and within the share of
    // a pool that runs short.
    if (m_blocksList.count() >= std::min(m_keepBufferMax, PoolShare(m_parkedPool))) break;
    if (m_parkedPool->GetFreeCount() < PoolReserve(*m_parkedPool)) break;
    memblockref_t<DataContext> block = m_pConsumer->Alloc(MakeTag("PACK"));
    if (!block) break;
    ParkedPacket& parked = m_parked.front();
    block.set_offset(0);
    if (parked.bytes.size() > block.size()) break;  // not a block of the pool it came from
    std::memcpy(block.get_data(), parked.bytes.data(), parked.bytes.size());
    block.set_length(uint32_t(parked.bytes.size()));
    // Back as a packet sent now, not sent again at once: a far side that had it acknowledges it,
    // one that dropped it asks for it (or its time-out sends it), as for any packet in flight.
    block.context() = parked.context;
    block.context().sent = true;
    block.context().sentTime = TickCount();
    PopParked();
    m_blocksList.push_back(block);
  }
  ReleaseProducer();
}

void LossHandler::I2O_Buffer::ReleaseProducer() {
  if (!m_lastCompletion || !m_parked.empty() || m_blocksList.count() >= m_keepBufferMax) return;
  Completion taken = std::move(m_lastCompletion);
  m_lastCompletion.reset();
  m_heldTick = TickCount();
  taken.post(kSuccess);
}

void LossHandler::I2O_Buffer::DropParkedUpTo(uint16_t ack) {
  while (!m_parked.empty() && SeqDiff(m_parked.front().context.seqNum, ack) <= 0) PopParked();
}

LossHandler::I2O_Buffer::ParkedPacket::ParkedPacket(const memblockref_t<DataContext>& block)
    : context(block.context()), bytes(block.get_data(), block.get_data() + block.get_total_length()) {}

void LossHandler::I2O_Buffer::PopParked() {
  m_parked.pop_front();
  ParkedPackets().Leave(m_parkedPool);
  if (m_parked.empty()) m_parkedPool = nullptr;
}

void LossHandler::I2O_Buffer::ClearParked() {
  if (m_parkedPool) ParkedPackets().Leave(m_parkedPool, uint32_t(m_parked.size()));
  m_parked.clear();
  m_parkedPool = nullptr;
}

void LossHandler::I2O_Buffer::WaitDrained(Completion completion, uint32_t timeoutMs) {
  BOOST_ASSERT(completion);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_drainedCompletion) FinishDrainWait(boost::asio::error::operation_aborted);
  if (m_blocksList.empty() && m_parked.empty()) {
    completion.post(kSuccess);
    return;
  }
  // Something is kept, so the timer chain runs and watches the deadline.
  m_drainedCompletion = std::move(completion);
  m_drainedDeadline = TickCount() + timeoutMs;
}

void LossHandler::I2O_Buffer::FinishDrainWait(const boost::system::error_code& result) {
  Completion completion = std::move(m_drainedCompletion);
  m_drainedCompletion.reset();
  completion.post(result);
}

void LossHandler::I2O_Buffer::Shutdown() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_timer->Cancel();
  m_pConsumer.reset();
  m_sendList.clear();
  m_blocksList.clear();
  m_inPostBlock.reset();
  m_lastCompletion.reset();
  m_drainedCompletion.reset();
  m_bAllocRefused = false;
  ClearParked();
  UpdateMembership(StalledSenders(), false, m_knownPool, m_stalledPool);
  UpdateCensus(nullptr);
}

// ---------------------------------------------------------------------------------------------
// O2I_Buffer: the receiving side

LossHandler::O2I_Buffer::O2I_Buffer(DataBranch* branch, LossHandler* owner, uint32_t recvAckMaxCount,
                                    uint32_t recvAckMaxTimeMs, uint32_t recvWaitMaxTimeMs,
                                    uint32_t lossReqDelayTimeMs, uint32_t lossReqRepeatTimeMs,
                                    uint32_t outOfOrderLimit, uint32_t stalledWindow)
    : m_branch(branch),
      m_owner(owner),
      m_recvAckMaxCount(std::min(recvAckMaxCount, kMaxSeqWindow)),
      m_recvAckMaxTimeMs(recvAckMaxTimeMs),
      m_recvWaitMaxTimeMs(recvWaitMaxTimeMs),
      m_lossReqDelayTimeMs(lossReqDelayTimeMs),
      m_lossReqRepeatTimeMs(lossReqRepeatTimeMs),
      m_timer(branch->CreateTimer()),
      m_lastAckTime(TickLongAgo()),
      m_lastReAckTime(TickLongAgo()),
      m_lastAckSentTick(TickLongAgo()),
      m_tailLossReqTime(TickLongAgo()),
      m_poolDropTick(TickLongAgo()),
      m_outOfOrderLimit(outOfOrderLimit),
      m_outOfOrderCap(outOfOrderLimit),
      m_stalledWindow(stalledWindow) {}

LossHandler::O2I_Buffer::~O2I_Buffer() {
  if (m_stalledPool) StalledReceivers().Leave(m_stalledPool);
}

uint32_t LossHandler::O2I_Buffer::UpdateStall(uint32_t now) {
  // Once stalled, the stream stays so until its local side has taken everything it held: a
  // client that reads a little now and then must not have the window asked for again each time.
  const bool stalled =
      !m_bClosed && (m_stalledPool || (m_bWithConsumer && TickElapsedAtLeast(now, m_postTick, kStalledDeliveryMs)));
  UpdateMembership(StalledReceivers(), stalled, m_knownPool, m_stalledPool);
  if (!stalled || !m_stalledPool) return UINT32_MAX;
  // The other half of the pool is for the streams that move.
  const uint32_t limit = StalledShare(*m_stalledPool, StalledReceivers(), m_stalledWindow);
  DropTail(limit);
  return limit;
}

void LossHandler::O2I_Buffer::DropTail(uint32_t keep) {
  // The packet expected next does not count: it is never dropped for a limit.
  while (m_recvList.count() > keep + (!m_recvList.empty() && SeqOf(m_recvList.front()) == m_expectedSeqNum)) {
    memblockref_t<DataContext> last = m_recvList.back();
    const uint16_t s = SeqOf(last);
    if (!m_bTailDropped || SeqAfter(s, m_tailDroppedSeqNum)) {
      m_bTailDropped = true;
      m_tailDroppedSeqNum = s;
    }
    if (m_bEndFiled && s == m_endSeqNum) m_bEndFiled = false;
    m_gapsList.remove(last);
    m_recvList.remove(last);
  }
}

void LossHandler::O2I_Buffer::Insert(RefCountPtr<DataConsumer> pConsumer, memblockref_t<DataContext> block,
                                     Completion completion) {
  BOOST_ASSERT(pConsumer != 0);
  const uint16_t s = SeqOf(block);
  const uint32_t length = block.get_total_length();
  bool filed = false;
  bool reAck = false;
  uint16_t reAckSeqNum = 0;
  std::vector<LossRequestRange> ranges;
  uint32_t now = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    now = TickCount();
    if (m_bRecvWait && SeqAfter(s, m_recvWaitSeqNum)) m_bRecvWait = false;
    if (block.block()->pool) m_knownPool = block.block()->pool;
    if (!m_bClosed) {
      m_pConsumer = pConsumer;
      if (!m_bTimerStarted) {
        m_bTimerStarted = true;
        m_timer->Start(kTimerPeriodMs, m_owner->Out2InFilter(), 0);
      }
      // Out-of-order packets are capped per stream: a peer far ahead, or a local reader that
      // stalls behind a large window, must not empty the pool the whole process receives into.
      // Across all streams they never take the last eighth of that pool either: the packet that
      // fills a gap needs a free block to arrive in, or every stream waits for ever.
      uint32_t cap = m_outOfOrderLimit;
      bool poolLow = false;
      bool poolSpent = false;
      if (memblockspool_t<DataContext>* pool = block.block()->pool) {
        const uint32_t reserve = PoolReserve(*pool);
        const uint32_t free = pool->GetFreeCount();
        cap = std::min(cap, reserve);
        poolLow = free < reserve;
        // Lower still, not even the packet expected next is filed (its sender sends it again):
        // the stages behind, which deliver what is filed, must find blocks above the pool's
        // own reserve, and the datagrams that keep the session alive must find that reserve.
        poolSpent = free < 2 * pool->GetReserve();
      }
      // A stream whose local client takes nothing holds no more than its small part (and the packet
      // it expects next, which fills the gap in front of what it holds).
      const uint32_t stalledLimit = UpdateStall(now);
      const bool stalled = stalledLimit != UINT32_MAX;
      cap = std::min(cap, stalledLimit);
      m_outOfOrderCap = cap;
      // A packet inside what the stream holds fills a gap there, which it has asked for: it takes
      // the place of the newest one held rather than being asked for again and again.
      const bool fillsGap = !m_recvList.empty() && SeqBefore(s, SeqOf(m_recvList.back()));
      if (SeqBefore(s, m_expectedSeqNum)) {
        reAck = true;  // old: the peer re-sends because it missed our acknowledgement
      } else if (m_bEndFiled && SeqAfter(s, m_endSeqNum)) {
        // Beyond the stream's end: nothing may follow the end into a half-closed local stream.
      } else if (poolSpent || (s != m_expectedSeqNum && ((m_recvList.count() >= cap && !fillsGap) || poolLow))) {
        // Dropped for the pool (the packet comes again once there is room) or, when stalled, for
        // the stream's own client, which is no reason of ours.
        if (poolSpent || (poolLow && !stalled)) m_poolDropTick = now;
        // Dropped. One inside a gap is asked for again with the gap; one after the last filed
        // packet is known to nobody but us, so the timer asks for the tail up to the newest such
        // number.
        const uint16_t last = m_recvList.empty() ? uint16_t(m_expectedSeqNum - 1) : SeqOf(m_recvList.back());
        if (SeqAfter(s, last) && (!m_bTailDropped || SeqAfter(s, m_tailDroppedSeqNum))) {
          m_bTailDropped = true;
          m_tailDroppedSeqNum = s;
        }
      } else if (InsertBySeqNum(block, now)) {
        filed = true;
        m_arrivals.Note(now);
        DropTail(cap);
        // A link that does not reorder: the gap in front of the packet is a loss, asked for now
        // rather than at the next tick.
        if (m_lossReqDelayTimeMs == 0 && block.context().gapLength != 0 && m_recvList.contains(block))
          CollectDueGaps(now, RepeatTimeMs(), ranges);
      } else {
        reAck = true;  // duplicate
      }
      // The acknowledgement at the stream's end is sent once and its timer stops; answering the
      // peer's re-sends is what makes up for a lost one. A duplicate that comes within a tail
      // copy's moment of the last packet, when that was acknowledged since, is such a copy: the
      // peer cannot have missed the acknowledgement yet (its probe waits a round trip and more).
      const uint16_t last = uint16_t(m_expectedSeqNum - 1);
      const bool ackedJustNow = m_lastAckSeqNum == last && m_arrivals.any &&
                                int32_t(TickDiff(m_lastAckSentTick, m_arrivals.lastTick)) >= 0 &&
                                !TickElapsedAtLeast(now, m_arrivals.lastTick, kTailCopyDelayMs + 2 * kTimerPeriodMs);
      if (reAck && !ackedJustNow && TickElapsedAtLeast(now, m_lastReAckTime, RepeatTimeMs())) {
        m_lastReAckTime = now;
        reAckSeqNum = last;
        // It acknowledges what was delivered: the quiet-tail and periodic ones need not follow.
        m_deliveredSinceAck = 0;
        m_lastAckTime = now;
        NoteAckSent(last, now);
      } else {
        reAck = false;
      }
    }
  }
  if (!ranges.empty()) SendLossRequest(ranges, now);
  if (filed) StartPost();
  // The buffer holds its own reference: the demultiplexer never waits for the delivery.
  completion.post(kSuccess);
  if (reAck && !m_owner->SendRecvAck(reAckSeqNum)) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_lastReAckTime = TickLongAgo();
    AckFailed();
  }
  m_owner->AddStatistics({{&Statistics::inPayloadBytes, length},
                          {&Statistics::inPayloadPackets, 1},
                          {&Statistics::inLossResend, filed ? 0 : 1}});
}

bool LossHandler::O2I_Buffer::InsertBySeqNum(memblockref_t<DataContext>& block, uint32_t now) {
  const uint16_t s = SeqOf(block);
  memblockref_t<DataContext> position = m_recvList.front();
  while (position) {
    const uint16_t p = SeqOf(position);
    if (p == s) return false;
    if (SeqAfter(p, s)) break;
    m_recvList.next(position);
  }
  if (position)
    m_recvList.insert(position, block);
  else
    m_recvList.push_back(block);

  DataContext& context = block.context();
  memblockref_t<DataContext> before = block;
  m_recvList.prev(before);
  const uint16_t prev = before ? SeqOf(before) : uint16_t(m_expectedSeqNum - 1);
  context.gapLength = uint16_t(s - prev - 1);
  context.recvTime = now;
  context.lossReqTime = TickLongAgo();
  context.lossReqCount = 0;
  if (context.gapLength != 0) {
    memblockref_t<DataContext> gapPosition = m_gapsList.front();
    while (gapPosition && !SeqAfter(SeqOf(gapPosition), s)) m_gapsList.next(gapPosition);
    if (gapPosition)
      m_gapsList.insert(gapPosition, block);
    else
      m_gapsList.push_back(block);
  }

  memblockref_t<DataContext> after = block;
  m_recvList.next(after);
  if (after) {
    DataContext& next = after.context();
    // It fills (part of) a gap asked for once: the time a repair takes. One asked for again may
    // answer the first request, and would seem quicker than it was.
    if (next.lossReqCount == 1) m_repairRoundTrip.Note(TickDiff(now, next.lossReqTime), now);
    next.gapLength = uint16_t(SeqOf(after) - s - 1);
    if (next.gapLength == 0) m_gapsList.remove(after);
  }

  if (context.streamEnd) {
    m_bEndFiled = true;
    m_endSeqNum = s;
    // Whatever was filed beyond the end can never be delivered.
    while (after) {
      memblockref_t<DataContext> drop = after;
      m_recvList.next(after);
      m_gapsList.remove(drop);
      m_recvList.remove(drop);
    }
  }
  return true;
}

void LossHandler::O2I_Buffer::StartPost() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_bClosed || m_inPost) return;
  m_inPost = true;
  m_branch->Post([self = SelfPtr(m_owner)] { self->m_o2i->Post(); });
}

void LossHandler::O2I_Buffer::Post() {
  memblockref_t<DataContext> block;
  RefCountPtr<DataConsumer> pConsumer;
  bool ack = false;
  uint16_t ackSeqNum = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    BOOST_ASSERT(m_inPost);
    if (m_bClosed) {
      m_inPost = false;
      return;
    }
    block = m_recvList.front();
    if (!block || SeqOf(block) != m_expectedSeqNum) {
      m_inPost = false;
      return;
    }
    BOOST_ASSERT(!m_gapsList.contains(block));
    m_recvList.remove(block);
    ++m_expectedSeqNum;
    ++m_deliveredSinceAck;
    const bool end = block.context().streamEnd;
    if (end) {
      m_timer->Cancel();
      m_bEnded = true;
    }
    const uint32_t now = TickCount();
    if (end || m_deliveredSinceAck >= m_recvAckMaxCount) {
      m_deliveredSinceAck = 0;
      m_lastAckTime = now;
      ack = true;
      ackSeqNum = SeqOf(block);
      NoteAckSent(ackSeqNum, now);
    }
    m_bWithConsumer = true;
    m_postTick = now;
    pConsumer = m_pConsumer;
  }
  BOOST_ASSERT(pConsumer != 0);
  pConsumer->Post(std::move(block), Completion(m_owner->Out2InCompleteHandler(), 0));
  if (ack && !m_owner->SendRecvAck(ackSeqNum)) AckFailed();
}

void LossHandler::O2I_Buffer::AckFailed() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_bClosed) return;
  m_deliveredSinceAck = m_recvAckMaxCount;
  m_lastAckTime = TickLongAgo();
  m_lastAckSentTick = TickLongAgo();
}

void LossHandler::O2I_Buffer::NoteAckSent(uint16_t seqNum, uint32_t now) {
  m_lastAckSeqNum = seqNum;
  m_lastAckSentTick = now;
}

void LossHandler::O2I_Buffer::CollectDueGaps(uint32_t now, uint32_t repeatMs, std::vector<LossRequestRange>& ranges) {
  for (memblockref_t<DataContext> block = m_gapsList.front(); block; m_gapsList.next(block)) {
    DataContext& context = block.context();
    if (context.gapLength == 0) continue;
    if (!TickElapsedAtLeast(now, context.recvTime, m_lossReqDelayTimeMs) ||
        !TickElapsedAtLeast(now, context.lossReqTime, repeatMs))
      continue;
    ranges.push_back(LossRequestRange{uint16_t(context.seqNum - context.gapLength), uint16_t(context.seqNum - 1)});
    context.lossReqTime = now;
    if (context.lossReqCount < UINT8_MAX) ++context.lossReqCount;
  }
}

void LossHandler::O2I_Buffer::SendLossRequest(const std::vector<LossRequestRange>& ranges, uint32_t now) {
  if (m_owner->SendLossRequest(ranges)) return;
  // Ask again at the next tick; ranges that merely did not fit wait one repeat time.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_bClosed) return;
  for (memblockref_t<DataContext> block = m_gapsList.front(); block; m_gapsList.next(block)) {
    if (block.context().lossReqTime == now) {
      block.context().lossReqTime = TickLongAgo();
      if (block.context().lossReqCount != 0) --block.context().lossReqCount;
    }
  }
  if (m_tailLossReqTime == now) m_tailLossReqTime = TickLongAgo();
}

void LossHandler::O2I_Buffer::PostComplete(RefCountPtr<DataConsumer> pConsumer,
                                           const boost::system::error_code& result, uint32_t cookie) {
  BOOST_ASSERT(pConsumer != 0);
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    BOOST_ASSERT(m_inPost);
    m_inPost = false;
    m_bWithConsumer = false;
    if (m_recvList.empty()) UpdateMembership(StalledReceivers(), false, m_knownPool, m_stalledPool);
  }
  if (result)
    Close();
  else
    StartPost();
}

void LossHandler::O2I_Buffer::Close() {
  m_owner->SendOrRetry(kPendingBreakRequest);
  Drop();
}

void LossHandler::O2I_Buffer::Drop() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_bClosed) return;
  m_bClosed = true;
  m_gapsList.clear();
  m_recvList.clear();
  m_timer->Cancel();
  UpdateMembership(StalledReceivers(), false, m_knownPool, m_stalledPool);
}

uint32_t LossHandler::O2I_Buffer::RepeatTimeMs() {
  int32_t rtt = RoundTripMs(m_branch);
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_repairRoundTrip.ms != 0)
      rtt = std::max<int32_t>(int32_t(std::min<uint32_t>(m_repairRoundTrip.ms, INT32_MAX)),
                              int32_t(m_branch->GetRoundTripTime()));
  }
  const int64_t byRoundTrip = OneAndHalf(rtt);
  return (byRoundTrip > int64_t(m_lossReqRepeatTimeMs)) ? uint32_t(byRoundTrip) : m_lossReqRepeatTimeMs;
}

void LossHandler::O2I_Buffer::OnTimer() {
  bool ack = false;
  uint16_t ackSeqNum = 0;
  std::vector<LossRequestRange> ranges;
  uint32_t now = 0;
  {
    const uint32_t repeatMs = RepeatTimeMs();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // After the end (or a close) the stream asks for nothing: a handler queued before the cancel
    // must not send a stray acknowledgement or start the chain again.
    if (m_bClosed || m_bEnded) return;
    now = TickCount();
    // Lets go of what a stalled stream holds beyond its part as more streams stall.
    const uint32_t stalledLimit = UpdateStall(now);
    if (stalledLimit != UINT32_MAX) m_outOfOrderCap = std::min(m_outOfOrderCap, stalledLimit);
    const uint32_t interval = m_bRecvWait ? m_recvWaitMaxTimeMs : m_recvAckMaxTimeMs;
    // Delivered and not acknowledged yet, and nothing has come for a while: the tail of a burst,
    // which no count of packets will acknowledge.
    // It comes early of the periodic one, which the setting 0 turns off with it.
    const bool quietTail = m_recvAckMaxTimeMs != 0 && m_deliveredSinceAck != 0 && m_arrivals.any &&
                           TickElapsedAtLeast(now, m_arrivals.lastTick, QuietMs(m_arrivals.meanMs));
    if (quietTail || (interval != 0 && TickElapsedAtLeast(now, m_lastAckTime, interval))) {
      m_deliveredSinceAck = 0;
      m_lastAckTime = now;
      ack = true;
      ackSeqNum = uint16_t(m_expectedSeqNum - 1);
      NoteAckSent(ackSeqNum, now);
    }
    CollectDueGaps(now, repeatMs, ranges);
    // The tail dropped for the cap, as much of it as there is room for now; after the gaps, as
    // the sender finds ranges only in ascending order.
    if (m_bTailDropped) {
      const uint16_t last = m_recvList.empty() ? uint16_t(m_expectedSeqNum - 1) : SeqOf(m_recvList.back());
      const uint32_t held = m_recvList.count();
      if (!SeqAfter(m_tailDroppedSeqNum, last)) {
        m_bTailDropped = false;  // filed or delivered since
      } else if (held < m_outOfOrderCap && TickElapsedAtLeast(now, m_tailLossReqTime, repeatMs)) {
        const uint32_t missing = uint16_t(m_tailDroppedSeqNum - last);
        const uint16_t from = uint16_t(last + 1);
        ranges.push_back(LossRequestRange{from, uint16_t(from + std::min(missing, m_outOfOrderCap - held) - 1)});
        m_tailLossReqTime = now;
      }
    }
  }
  if (ack && !m_owner->SendRecvAck(ackSeqNum)) AckFailed();
  if (!ranges.empty()) SendLossRequest(ranges, now);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_bClosed && !m_bEnded) m_timer->Start(kTimerPeriodMs, m_owner->Out2InFilter(), 0);
}

bool LossHandler::O2I_Buffer::DroppedForPoolLately() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return !TickElapsedAtLeast(TickCount(), m_poolDropTick, kAllocRefusedHoldMs);
}

void LossHandler::O2I_Buffer::SetRecvWait(uint16_t seqNum) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_bRecvWait = true;
  m_recvWaitSeqNum = seqNum;
}

bool LossHandler::O2I_Buffer::PeerDrained() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return !m_bEnded || (m_bRecvWait && m_recvWaitSeqNum == m_endSeqNum);
}

void LossHandler::O2I_Buffer::Shutdown() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_timer->Cancel();
  m_pConsumer.reset();
  m_gapsList.clear();
  m_recvList.clear();
  m_bWithConsumer = false;
  UpdateMembership(StalledReceivers(), false, m_knownPool, m_stalledPool);
}
