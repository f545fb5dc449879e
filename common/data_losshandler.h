#pragma once
// The loss handler of one proxied stream: makes the stream's packets arrive complete and in
// order over datagrams.
//
// A LossHandler is a DualFilter with a third inner filter:
//   In2Out (sending side, I2O_Buffer): numbers every packet of the stream's packetizer, keeps it
//     until the peer acknowledges it, sends it once and again when the peer asks for it or when
//     no acknowledgement comes in time;
//   Out2In (receiving side, O2I_Buffer): files the peer's packets by sequence number, delivers
//     them to the depacketizer strictly in order and one at a time, acknowledges them and asks
//     for the missing ones;
//   ServiceFilter: carries the stream's service messages (common/loss_service_messages.h) in
//     both directions: as a consumer it takes those the demultiplexer routes to this stream, as a
//     producer it sends the ones the loss handler builds, one at a time and in order.
//
// Wiring (done by the proxy connection): packetizer -> In2OutFilter -> a multiplexer data input;
// ServiceFilter -> a second multiplexer data input; the demultiplexer hands this stream's data to
// Out2InFilter and its service datagrams to ServiceFilter; Out2InFilter -> depacketizer.
//
// Stream data message (types 0xF0..0xF7), offsets from the start of the datagram, big-endian:
//   0 BaseHeader (8)  8 stream id (4)  12 seqNum (2)  14 payload (n >= 0)
// Type 0xF0 first packet, 0xF1 neither first nor last, 0xF2 last, 0xF3 first and last; 0x04 is
// added while the sending side has heard no RecvAck or LossRequest of the stream yet. Sequence
// numbers start at 0 in each direction and compare in 16-bit serial arithmetic.
//
// Flow control: the producer gets its completion back at once while fewer packets than the
// kept-packet limit are unacknowledged (the packet rate of the last second times
// bufferDurationMs, at least max(10, keepBufferMin), at most keepBufferMax); otherwise its
// completion waits until a RecvAck leaves fewer than keepBufferMax kept. The limit does not fall
// while the stream is held by it, nor for a second after: the pace of a stream stalled by its own
// window is no measure of the window it needs.
//
// Beyond the wire protocol the loss handler guards itself and its connection:
// - the receiving side answers an old or duplicate packet (a peer re-sending because it missed
//   our acknowledgement) with a RecvAck of the last delivered number, at most once per loss
//   request repeat time, so a lost final acknowledgement does not lose the stream's end;
// - it holds at most OutOfOrderLimit(keepBufferMax) undelivered packets (our own window stands in
//   for the peer's, which it never learns; never more than an eighth of the pool they came in),
//   and files none out of order while less than an eighth of that pool is free, whoever holds
//   the rest: a hostile peer can fill no more than that. Beyond it it files only the packet it
//   expects next, and that one too only while at least twice the pool's reserve (the blocks
//   kept for the datagram receiver, memblockspool_t::SetReserve) is free, so that the stages
//   that deliver what it holds find blocks above that reserve. It asks again itself for the
//   packets it dropped after the last one it holds, as far as there is room (nothing else tells
//   their sender which ones). It drops packets after the stream's end, and its timer stops
//   there;
// - a stream whose local side has not taken a delivery for kStalledDeliveryMs (its client reads
//   nothing) is stalled until it has taken everything the stream held: it holds no more than the
//   window a sender keeps for a stream that moves nothing (StalledWindow), and the stalled streams
//   of a pool together no more than half of what the pool holds above its last eighth, in equal
//   parts; what it held beyond that it lets go of (not acknowledged, so its sender keeps it), and
//   it asks for no more than fits its part. The streams that move keep the rest of the pool;
// - the sending side mirrors that: a stream whose time-out brought no acknowledgement (its far
//   side takes nothing, or is gone) is a stalled sender; it keeps in the pool no more of its
//   unacknowledged packets than a stalled receiver holds (StalledWindow, the oldest ones, which
//   the far side holds too), and the stalled senders of a pool together no more than half of what
//   the pool holds above its last eighth, in equal parts. The rest it parks outside the pool (a
//   copy of each datagram; no more parked packets per pool than the pool has blocks, beyond that
//   they stay in it), and takes them back into the pool as packets in flight (sent again when
//   asked for or at their time-out) once an acknowledgement moves the stream; while it parks
//   anything, its producer is held. The streams that move keep the rest of the pool;
// - the sending side ignores a RecvAck for a packet it never sent, keeps keepBufferMax within
//   1..32767, and tells a waiting connection when every sent packet has been acknowledged
//   (WaitDrained), so that a connection that ends under loss does not drop its last packets;
// - on a time-out it sends again every overdue packet from the oldest on, not the oldest alone,
//   since nothing reports a lost tail of the stream to the receiver; the time-out takes the
//   round trip its acknowledgements show when that is longer than the branch's (an end that has
//   no login to measure it would otherwise send every packet in flight again). When no
//   acknowledgement has released a packet since such a time-out, the receiver holds them and
//   cannot take them (or is gone): the oldest packet alone goes again, each time after twice
//   the wait (up to kMaxTimeoutBackoff doublings), until an acknowledgement moves the stream;
// - the receiver asks again for a gap after one and a half of the round trips its repairs took
//   (from a loss request to the arrival of a packet it named), not of the floor that stands in
//   for a round trip nobody measured: on a fast link each lost request or repair would otherwise
//   cost 450 ms; never sooner than LossReqRepeatTimeMs, nor than the login's round trip allows;
// - a lost tail costs next to nothing: the packet a burst ends with (nothing else waits to go,
//   and no acknowledgement named it kTailCopyDelayMs after it left) is sent once more, in its
//   stream's normal turn (the tail copy; at most one a round trip, so that a stream that trickles
//   does not go twice; only a burst of at most kMaxCopiedBurst packets, and only on a path of
//   kMinCopyRoundTripMs or more, or not measured yet). On a long round trip a lost request, or a
//   short answer's lost last datagram, then waits that moment instead of a round trip and more;
//   the receiver drops the copy that was not needed as a duplicate;
// - a lost tail copy (or both) costs about a round trip, not the time-out: when the newest packet
//   sent has no acknowledgement ProbeTimeoutMs after it left and nothing else waits to go, it is
//   sent once more (a tail probe; up to kMaxTailProbes of them, each waiting twice as long as the
//   last).
//   Arrived, it either fills the tail or shows the receiver the gap in front of it, which its
//   loss request then names; a duplicate makes the receiver acknowledge again. The receiver for
//   its part acknowledges what it delivered once its stream has been quiet for QuietMs (about
//   three of its usual gaps between packets, 50 to 250 ms; not when recvAckMaxTimeMs 0 turns the
//   periodic acknowledgement off), so that a tail that did arrive is acknowledged before the
//   probe would go. A duplicate is answered with an acknowledgement (which then stands for the
//   quiet-tail one), except a tail copy of a packet acknowledged already: one that came within
//   the copy's moment (kTailCopyDelayMs and two ticks) of the last packet. The round trip is the
//   least time from a packet's first send to an acknowledgement naming it, seen over the last
//   kAckRoundTripWindowMs (the branch's round trip until there is one; with neither, as at a far
//   end that has no login to measure it, no probe goes);
// - with lossReqDelayTimeMs 0 the receiver asks for a gap as soon as the packet behind it is
//   filed, not at its next tick;
// - a packet sent again (asked for or timed out) goes on the send list ahead of the packets never
//   sent, behind the earlier re-sends, and is marked (DataContext::repair) for the multiplexer to
//   serve before the new data of every stream: the receiver holds back every byte behind it;
// - a packet counts as sent once it has left our stages (its consumer finished with it), not at
//   its hand-over: behind a slow output limit it may wait in the multiplexer for a whole turn of
//   every stream, longer than the time-out, and a re-send would then only follow it as a
//   duplicate served out of turn, ahead of every other stream's packets. The time-out, the tail
//   probe and the round trip count from then;
// - the blocks it hands out for stream data (In2Out Alloc) never take the last eighth of their
//   pool, which stays for the service messages of every stream: it answers null instead, and
//   the stages asking try again shortly.
//
// Concurrency: every entry point runs as a handler of the connection's branch; each buffer still
// guards its state with its own recursive mutex, the service queue and the statistics have their
// own mutexes (the connection reads the statistics under StatisticsLock from any thread). Blocks
// go downstream and completions go upstream only as posted handlers, never inside the call that
// caused them.

#include "common/data_dualfilter.h"
#include "common/loss_service_messages.h"
#include "common/memblock_list.h"
#include "common/recent_sum.h"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class LossHandler : public DualFilter {
 public:
  class ServiceFilterClass;
  class I2O_Buffer;
  class O2I_Buffer;
  struct Statistics;
  class StatisticsLock;

  // Undelivered packets the receiving side holds per stream at most, besides the expected one,
  // before the pool's share bounds it: twice the window, at least kMinOutOfOrderPackets. A whole
  // window behind one lost packet must fit, or every loss costs a second round trip.
  static constexpr uint32_t kMinOutOfOrderPackets = 256;
  static uint32_t OutOfOrderLimit(uint32_t keepBufferMax);
  // The sending side's kept-packet limit never falls below this.
  static constexpr uint32_t kMinKeptLimit = 10;
  // What the receiving side of a stream whose local client takes nothing holds at most: the
  // window a sender keeps for a stream that moves nothing, max(10, keepBufferMin).
  static uint32_t StalledWindow(uint32_t keepBufferMin);
  // A delivery the local side has not taken for this long stalls the stream.
  static constexpr uint32_t kStalledDeliveryMs = 500;
  static constexpr uint32_t kTimerPeriodMs = 25;
  static constexpr uint32_t kAckRoundTripWindowMs = 10000;
  // Probes of one tail, each waiting twice as long as the one before.
  static constexpr uint32_t kMaxTailProbes = 3;
  // How long the packet a burst ends with waits, unacknowledged and with nothing behind it,
  // before its copy goes (at the sender's next tick after that).
  static constexpr uint32_t kTailCopyDelayMs = 25;
  // Tails are copied only on a path whose round trip (this stream's acknowledgements', else the
  // branch's) is at least this long, or not known yet.
  static constexpr uint32_t kMinCopyRoundTripMs = 100;
  // Only a burst of at most this many packets (sent since nothing was left unacknowledged) has
  // its tail copied.
  static constexpr uint32_t kMaxCopiedBurst = 64;
  // Time-outs that no acknowledgement answers double their wait up to this many times (16 times
  // the time-out).
  static constexpr uint32_t kMaxTimeoutBackoff = 4;
  // How long a stream whose packets came (or went) about `gapMs` apart is quiet before its
  // receiver acknowledges the tail: three gaps, within 50..250 ms.
  static uint32_t QuietMs(uint32_t gapMs);

  // The settings are the Options.LossHandler* values of the same names. keepBufferMax is kept
  // within 1..32767 and recvAckMaxCount at most 32767; recvAckMaxTimeMs 0 turns the periodic
  // acknowledgement off.
  static RefCountPtr<LossHandler> Create(const char* name, const RefCountPtr<DataBranch>& branch, uint32_t streamId,
                                         uint32_t bufferDurationMs, uint32_t keepBufferMin, uint32_t keepBufferMax,
                                         uint32_t recvAckMaxCount, uint32_t recvAckMaxTimeMs,
                                         uint32_t recvWaitMaxTimeMs, uint32_t lossReqDelayTimeMs,
                                         uint32_t lossReqRepeatTimeMs);
  ~LossHandler() override;

  RefCountPtr<ServiceFilterClass> ServiceFilter();
  uint32_t GetStreamId() const { return m_streamId; }

  // Build one service message and queue it for the service consumer. False only when the
  // consumer's Alloc gave no block (then nothing is sent or counted).
  bool SendRecvAck(uint16_t seqNum);
  // Sends as many ranges as fit into one message, in list order; an empty list sends nothing.
  bool SendLossRequest(const std::vector<LossRequestRange>& ranges);
  bool SendBreakRequest();
  bool SendBreakResponse();
  bool SendRecvWait(uint16_t seqNum);

  // Tells the peer that this side of the stream has failed with a BreakRequest (built again
  // until a block is free), once however often it is asked. A stream whose local end broke off
  // (its last packet comes with streamBroken: a reset, a failed decompression) is broken off
  // this way instead of being ended: the peer resets its TCP end rather than close it cleanly.
  void RequestBreak();

  // Posted once, with boost::asio::error::connection_reset, when the peer breaks the stream off
  // (a BreakRequest): the connection ends the stream at once and resets its TCP client. From
  // then on nothing more is delivered to the local side.
  void SetBreakCompletion(const Completion& completion);
  // True while this stream's data waits on our side rather than for the peer: packets never
  // handed downstream yet (or on their first way through the multiplexer and the rate limiter),
  // or a block refused lately for want of room in the pool. The receiver's inactivity check asks
  // it: such a stream is not idle. Kept packets that wait for the peer's acknowledgement do not
  // count, however small the pool's share made the window.
  bool HoldsUnsentData();
  // HoldsUnsentData, or the peer's packets were dropped lately because the pool they arrived in
  // ran short (they come again): either way the stream waits on our side, not on its peers.
  bool WaitsOnOurSide();

  // Sends again at once every packet sent and not acknowledged yet: they went to a peer that
  // dropped them (a server that had lost the session).
  void ResendUnacknowledged();

  // True when every packet queued so far has been acknowledged by the peer.
  bool IsDrained();
  // Posts `completion` once every queued packet has been acknowledged (at once when that is
  // already so) with success, or with boost::asio::error::timed_out when `timeoutMs` pass first.
  // One waiter at a time: a new call replaces the old one, which is posted with
  // operation_aborted. A branch shutdown drops the waiter without posting.
  void WaitDrained(Completion completion, uint32_t timeoutMs);
  // The same for the other direction: posts `completion` once the peer has shown that it holds
  // our acknowledgement of its whole stream (a RecvWait naming the stream's last packet, which was
  // delivered here), at once when that is so already or when no end of the peer's stream was
  // delivered here, or with timed_out after `timeoutMs`. A stream dropped as soon as its own
  // packets are acknowledged leaves a peer whose last acknowledgement was lost sending its tail
  // again and again to no one, on the downlink every other stream shares; kept, the receiving
  // side answers the first such re-send with its acknowledgement. Waiters as for WaitDrained.
  void WaitPeerDrained(Completion completion, uint32_t timeoutMs);

 protected:
  memblockref_t<DataContext> In2Out_Alloc(RefCountPtr<DataConsumer> pConsumer, uint32_t tag) override;
  uint32_t In2Out_MaxPacketLength(RefCountPtr<DataConsumer> pConsumer) override;
  void In2Out_Post(RefCountPtr<DataConsumer> pConsumer, memblockref_t<DataContext> block,
                   Completion completion) override;
  void In2Out_Complete(RefCountPtr<DataConsumer> pConsumer, const boost::system::error_code& result,
                       uint32_t cookie) override;
  void In2Out_OnTimer(RefCountPtr<DataConsumer> pConsumer, uint32_t cookie) override;

  void Out2In_Post(RefCountPtr<DataConsumer> pConsumer, memblockref_t<DataContext> block,
                   Completion completion) override;
  void Out2In_Complete(RefCountPtr<DataConsumer> pConsumer, const boost::system::error_code& result,
                       uint32_t cookie) override;
  void Out2In_OnTimer(RefCountPtr<DataConsumer> pConsumer, uint32_t cookie) override;

 private:
  friend class ServiceFilterClass;
  friend class I2O_Buffer;
  friend class O2I_Buffer;

  // The least of the round trips seen over the last kAckRoundTripWindowMs (0: none yet): longer
  // ones waited for something else on the way (a count, a timer, a repair in front of them).
  struct LeastRoundTrip {
    uint32_t ms = 0;
    uint32_t tick = 0;
    void Note(uint32_t sample, uint32_t now);
  };

  // A stream's pace: the mean gap between its packets (a gap longer than an idle spell's bound
  // left out) and when the last one came or went.
  struct PacketGaps {
    uint32_t meanMs = 0;
    uint32_t lastTick = 0;
    bool any = false;
    void Note(uint32_t now);
  };

  LossHandler(const char* name, const RefCountPtr<DataBranch>& branch, uint32_t streamId, uint32_t bufferDurationMs,
              uint32_t keepBufferMin, uint32_t keepBufferMax, uint32_t recvAckMaxCount, uint32_t recvAckMaxTimeMs,
              uint32_t recvWaitMaxTimeMs, uint32_t lossReqDelayTimeMs, uint32_t lossReqRepeatTimeMs);

  // Service channel.
  RefCountPtr<DataConsumer> SvcConsumer();
  RefCountPtr<CompleteHandler> SvcCompleteHandler();
  void Svc_Post(RefCountPtr<DataConsumer> pConsumer, memblockref_t<DataContext> block, Completion completion);
  void Svc_Complete(RefCountPtr<DataConsumer> pConsumer, const boost::system::error_code& result, uint32_t cookie);
  void HandleRecvAck(const memblockref_t<DataContext>& block);
  void HandleLossRequest(const memblockref_t<DataContext>& block);
  void HandleBreakRequest(const memblockref_t<DataContext>& block);
  void HandleBreakResponse(const memblockref_t<DataContext>& block);
  void HandleRecvWait(const memblockref_t<DataContext>& block);
  // Allocates a service block with `tag` from the service consumer (null when it has none).
  memblockref_t<DataContext> AllocService(uint32_t tag);
  // Counts a built message and queues it.
  bool PostService(memblockref_t<DataContext> block, uint64_t Statistics::*counter, uint32_t askedCount = 0);
  void PostNextService();
  // Lets go of everything the loss handler holds when its branch shuts down.
  void OnBranchShutdown();
  // Posts the WaitPeerDrained waiter with success when the peer has shown it, or with `timedOut`.
  void CheckPeerDrained(bool timedOut);

  // Service messages that must not be lost for want of a block (a BreakRequest, the
  // BreakResponse that answers one, a RecvWait): sent now, or built again every kAllocRetryMs
  // until a block is free. RecvAck and LossRequest have their own retries (O2I_Buffer).
  enum PendingMessage : uint32_t { kPendingBreakRequest = 1, kPendingBreakResponse = 2, kPendingRecvWait = 4 };
  void SendOrRetry(PendingMessage message, uint16_t seqNum = 0);
  void RetryPendingMessages();

  // Adds each value to its counter, all under one lock of the statistics mutex.
  void AddStatistics(std::initializer_list<std::pair<uint64_t Statistics::*, uint64_t>> additions);

  const uint32_t m_streamId;
  std::recursive_mutex m_svcMutex;
  std::unique_ptr<ServiceFilterClass> m_serviceFilter;
  memblocklist_t<DataContext> m_svcQueue{0};
  bool m_bSvcInPostBuffered = false;
  DataBranch* m_branch;
  std::unique_ptr<O2I_Buffer> m_o2i;
  std::unique_ptr<I2O_Buffer> m_i2o;
  std::mutex m_statsMutex;
  std::unique_ptr<Statistics> m_stats;
  // Under m_svcMutex: the messages waiting for a block, the sequence number of the RecvWait, the
  // peer's break and who is told of it.
  uint32_t m_pendingMessages = 0;
  uint16_t m_pendingRecvWaitSeqNum = 0;
  RefCountPtr<DataBranch::Timer> m_retryTimer;
  Completion m_breakCompletion;
  bool m_bBroken = false;
  // Under m_svcMutex: our BreakRequest was asked for.
  bool m_bBreakRequested = false;
  // Under m_svcMutex: who waits for the peer to show that it has our acknowledgement of its end.
  Completion m_peerDrainedCompletion;
  RefCountPtr<DataBranch::Timer> m_peerDrainedTimer;
};

// The 22 traffic counters of a stream; In counts what came from the network, Out what was sent.
struct LossHandler::Statistics {
  uint64_t inPayloadBytes = 0, outPayloadBytes = 0;      // stream data datagrams, header included
  uint64_t inPayloadPackets = 0, outPayloadPackets = 0;  // stream data datagrams
  uint64_t inServiceBytes = 0, outServiceBytes = 0;
  uint64_t inServicePackets = 0, outServicePackets = 0;
  uint64_t inRecvAck = 0, outRecvAck = 0;
  uint64_t inRecvWait = 0, outRecvWait = 0;
  uint64_t inLossRequests = 0, outLossRequests = 0;
  uint64_t inLossReqPayloads = 0, outLossReqPayloads = 0;  // sequence numbers asked for
  uint64_t inLossResend = 0;   // stream data packets not filed: old, duplicate, dropped or closed
  uint64_t outLossResend = 0;  // packets put on the send list again by a received LossRequest
  uint64_t inBreakReq = 0, outBreakReq = 0;
  uint64_t inBreakResp = 0, outBreakResp = 0;

  // "In[payload .../... bytes/packets, ...] Out[...]", the line the connection logs at its end.
  void Format(std::string& text) const;
};

// Holds the statistics mutex of a loss handler for its lifetime.
class LossHandler::StatisticsLock {
 public:
  explicit StatisticsLock(const RefCountPtr<LossHandler>& lh);
  StatisticsLock(const StatisticsLock&) = delete;
  StatisticsLock& operator=(const StatisticsLock&) = delete;

  Statistics& operator*() const { return *m_lh->m_stats; }
  Statistics* operator->() const { return m_lh->m_stats.get(); }

 private:
  RefCountPtr<LossHandler> m_lh;
  std::unique_lock<std::mutex> m_lock;
};

// The service channel: consumer of the stream's incoming service datagrams, producer of the ones
// the loss handler builds. Shares the loss handler's reference counter.
class LossHandler::ServiceFilterClass : public DataFilter, public CompleteHandler {
 public:
  memblockref_t<DataContext> Alloc(uint32_t tag) override;
  uint32_t MaxPacketLength() override;
  void Post(memblockref_t<DataContext> block, Completion completion) override;
  void Complete(const boost::system::error_code& result, uint32_t cookie) override;
  DataBranch* Branch() override { return m_branch; }
  // Besides dropping its consumer, releases what the whole loss handler holds.
  void OnShutdown() override;
  // kTimerRetry: the retry of service messages that found no block; kTimerPeerDrained:
  // WaitPeerDrained's time-out.
  enum : uint32_t { kTimerRetry = 0, kTimerPeerDrained = 1 };
  void OnTimer(uint32_t cookie);

 private:
  friend class LossHandler;
  ServiceFilterClass(const std::string& name, DataBranch* branch, LossHandler* owner);

  LossHandler* m_owner;
};

// The sending side.
class LossHandler::I2O_Buffer {
 public:
  // Packets handed downstream, for the packet-rate meter.
  using BlockrateSumItem = WrappingCount32;

  I2O_Buffer(DataBranch* branch, LossHandler* owner, uint32_t recvAckMaxTimeMs, uint32_t bufferDurationMs,
             uint32_t keepBufferMin, uint32_t keepBufferMax);
  ~I2O_Buffer();

  // Numbers `block` (a whole stream data datagram from offset 0), keeps it and schedules its send.
  void Queue(RefCountPtr<DataConsumer> pConsumer, memblockref_t<DataContext> block, Completion completion);
  // The consumer is done with the packet handed over last; the result does not matter.
  void PostComplete(RefCountPtr<DataConsumer> pConsumer, const boost::system::error_code& result, uint32_t cookie);
  void OnTimer();
  // The peer delivered everything up to and including `ack`.
  void ProcessRecvAck(uint16_t ack);
  // The peer asks for the sequence numbers in `groups` again.
  void ProcessLossRequest(const uint8_t* groups, uint32_t length);

  bool IsDrained();
  void WaitDrained(Completion completion, uint32_t timeoutMs);
  void ResendUnacknowledged();
  void Shutdown();
  bool HoldsUnsentData();
  // The stream asked for a block of `pool` and was refused (the pool is short): it takes part
  // in the pool's share from now on.
  void NoteAllocRefused(memblockspool_t<DataContext>* pool);
  void NoteAllocGranted();

  uint32_t KeepBufferMax() const { return m_keepBufferMax; }
  // How long the newest packet waits for its acknowledgement before the tail probe; `rtt` is the
  // branch's round trip as the time-out uses it.
  int64_t ProbeTimeoutMs(int32_t rtt);

 private:
  void StartPost();
  void Post();
  // Sends the newest packet once more when it is overdue and nothing else waits (mutex held).
  void ProbeTail(uint32_t now, int32_t rtt);
  // Sends the packet a burst ended with once more, a moment after it left (mutex held); true
  // when it did.
  bool CopyTail(uint32_t now, int32_t rtt);
  // With the mutex held; the one cursor walks the kept list over all ranges of one request, and
  // each packet found goes on the send list before `firstNew`.
  void QueueResend(uint16_t from, uint16_t to, memblockref_t<DataContext>& cursor,
                   const memblockref_t<DataContext>& firstNew, uint32_t& asked, uint32_t& resent);
  // The first packet on the send list that was never handed downstream (null when there is
  // none): re-sends go in before it, behind the re-sends queued earlier. Mutex held.
  memblockref_t<DataContext> FirstNewToSend() const;
  void QueueRepair(const memblockref_t<DataContext>& block, const memblockref_t<DataContext>& firstNew);
  // The kept-packet limit (mutex held): the packet rate of the last second times
  // bufferDurationMs within max(10, keepBufferMin)..keepBufferMax, lowered only while the stream
  // is not held by it.
  uint32_t KeptLimit(uint32_t now);
  // The kept-packet limit in a pool that runs short: every stream that sends through the pool
  // gets an equal part of it, so that the windows of the first streams do not starve the
  // others. No limit (UINT32_MAX) while the pool has room. Mutex held.
  uint32_t PoolShare(memblockspool_t<DataContext>* pool);
  // Takes part in the census of `pool`'s senders or leaves it, as the stream keeps packets or
  // waits for a block (mutex held).
  void UpdateCensus(memblockspool_t<DataContext>* pool);
  // Posts the drained waiter with `result` (mutex held).
  void FinishDrainWait(const boost::system::error_code& result);
  // With the mutex held: whether the stream is a stalled sender (a time-out brought no
  // acknowledgement since); such a stream counts among the stalled senders of its pool and parks
  // what it keeps beyond its part. Otherwise it takes its parked packets back as the pool allows.
  void UpdateStall();
  // With the mutex held: parks the newest kept packets until `keep` remain in the pool.
  void Park(uint32_t keep);
  // With the mutex held: takes parked packets back into pool blocks, oldest first, while the
  // pool has room above its reserve and the stream's share, as packets in flight.
  void Unpark();
  // With the mutex held: lets the held producer go once nothing is parked and the window has room.
  void ReleaseProducer();
  // With the mutex held: forgets the parked packets up to and including `ack` (the peer has them).
  void DropParkedUpTo(uint16_t ack);
  void ClearParked();

  DataBranch* m_branch;
  LossHandler* m_owner;
  const uint32_t m_recvAckMaxTimeMs;
  const uint32_t m_bufferDurationMs;
  const uint32_t m_keepBufferMin;
  const uint32_t m_keepBufferMax;
  std::recursive_mutex m_mutex;
  RefCountPtr<DataConsumer> m_pConsumer;
  memblocklist_t<DataContext> m_blocksList{0};
  memblocklist_t<DataContext> m_sendList{1};
  uint16_t m_nextSeqNum = 0;
  Completion m_lastCompletion;
  // The kept-packet limit last taken, and when the producer was last held (or let go).
  uint32_t m_windowLimit = 0;
  uint32_t m_heldTick = TickLongAgo();
  bool m_inPost = false;
  bool m_bUnconfirmed = true;
  RefCountPtr<DataBranch::Timer> m_timer;
  bool m_bTimerStarted = false;
  RecentSumT<BlockrateSumItem> m_blockrate;
  // The newest packet handed downstream at least once (65535 before the first): an
  // acknowledgement beyond it names a packet the peer cannot have, and is ignored.
  uint16_t m_newestSentSeqNum = 0xFFFF;
  bool m_bReportedAckAhead = false;
  Completion m_drainedCompletion;
  uint32_t m_drainedDeadline = 0;
  // The packet with the consumer is on its first way downstream; it is a tail copy.
  bool m_bInPostFirst = false;
  bool m_bInPostCopy = false;
  // The packet with the consumer: it counts as sent once the consumer has finished with it.
  memblockref_t<DataContext> m_inPostBlock;
  bool m_bAllocRefused = false;
  uint32_t m_allocRefusedTick = 0;
  // The pool in whose census of senders this stream counts (null when in none), and the pool
  // its blocks came from last.
  memblockspool_t<DataContext>* m_censusPool = nullptr;
  memblockspool_t<DataContext>* m_knownPool = nullptr;
  // The tail probe: how often the newest packet was probed, the least acknowledgement round
  // trip (0: none yet) and when it was taken, and the pace of new packets.
  uint32_t m_tailProbes = 0;
  // The tail copy: the newest packet sent was copied, the copy waits on the send list, and when
  // the last one went.
  bool m_bTailCopied = false;
  bool m_bCopyQueued = false;
  bool m_bAnyCopy = false;
  uint32_t m_lastCopyTick = 0;
  // Packets sent for the first time since nothing was left unacknowledged.
  uint32_t m_burstSent = 0;
  // A time-out re-sent packets and no acknowledgement released one since; how often the wait
  // for the next has doubled.
  bool m_bTimedOutSinceAck = false;
  uint32_t m_timeoutBackoff = 0;
  // From a packet's first send to the acknowledgement naming it.
  LeastRoundTrip m_ackRoundTrip;
  PacketGaps m_newSends;
  // A stalled sender's newest unacknowledged packets, parked outside the pool, oldest first; the
  // pool they were parked from (they count in its census of parked packets), and the pool the
  // stream counts in as a stalled sender (null when not stalled).
  struct ParkedPacket {
    // A copy of the whole datagram in `block`, with its context.
    explicit ParkedPacket(const memblockref_t<DataContext>& block);
    DataContext context;
    std::vector<uint8_t> bytes;
  };
  // Forgets the oldest parked packet.
  void PopParked();
  const uint32_t m_stalledWindow;
  std::deque<ParkedPacket> m_parked;
  memblockspool_t<DataContext>* m_parkedPool = nullptr;
  memblockspool_t<DataContext>* m_stalledPool = nullptr;
};

// The receiving side.
class LossHandler::O2I_Buffer {
 public:
  O2I_Buffer(DataBranch* branch, LossHandler* owner, uint32_t recvAckMaxCount, uint32_t recvAckMaxTimeMs,
             uint32_t recvWaitMaxTimeMs, uint32_t lossReqDelayTimeMs, uint32_t lossReqRepeatTimeMs,
             uint32_t outOfOrderLimit, uint32_t stalledWindow);
  ~O2I_Buffer();

  // Files one peer packet (the block holds only its payload; the context has its seqNum and
  // flags). The producer's completion is always posted at once.
  void Insert(RefCountPtr<DataConsumer> pConsumer, memblockref_t<DataContext> block, Completion completion);
  void PostComplete(RefCountPtr<DataConsumer> pConsumer, const boost::system::error_code& result, uint32_t cookie);
  void OnTimer();
  // The peer keeps nothing unacknowledged after `seqNum`: acknowledge less often until a later
  // packet arrives.
  void SetRecvWait(uint16_t seqNum);
  // The peer's stream ended here and its RecvWait names the last packet: it knows we hold all of
  // it. Also true when no end was delivered here: then there is nothing of the kind to learn.
  bool PeerDrained();
  // The peer broke the stream off: drops everything for good, delivers nothing more.
  void Drop();
  void Shutdown();
  // A packet was dropped for want of room in the pool it arrived in, a short while ago.
  bool DroppedForPoolLately();

 private:
  void StartPost();
  void Post();
  // Delivery failed: ask the peer to break the stream off and drop everything for good.
  void Close();
  // With the mutex held: files `block`; false for a duplicate.
  bool InsertBySeqNum(memblockref_t<DataContext>& block, uint32_t now);
  // The least time between two loss requests for one gap: LossReqRepeatTimeMs, or one and a half
  // round trips when that is longer; the round trip a repair took here once one did (never less
  // than the login's), the branch's with its floor until then.
  uint32_t RepeatTimeMs();
  // A RecvAck could not be built: make the next delivery and the next tick try again.
  void AckFailed();
  // With the mutex held: a RecvAck of `seqNum` leaves now.
  void NoteAckSent(uint16_t seqNum, uint32_t now);
  // With the mutex held: the ranges of the gaps due for a LossRequest (their lossReqTime set to
  // `now`), appended to `ranges`.
  void CollectDueGaps(uint32_t now, uint32_t repeatMs, std::vector<LossRequestRange>& ranges);
  // Sends `ranges` collected at `now`; when no block was free, they are asked for at the next tick.
  void SendLossRequest(const std::vector<LossRequestRange>& ranges, uint32_t now);
  // With the mutex held: whether the stream is stalled (the local side left a delivery untaken for
  // kStalledDeliveryMs, and has not taken everything held since); such a stream counts among the
  // stalled receivers of its pool and drops what it holds beyond its part. Its limit, or
  // UINT32_MAX when it is not stalled.
  uint32_t UpdateStall(uint32_t now);
  // With the mutex held: drops the newest filed packets until `keep` remain besides the one
  // expected next; they are asked for again, as a dropped tail, once there is room.
  void DropTail(uint32_t keep);

  DataBranch* m_branch;
  LossHandler* m_owner;
  std::recursive_mutex m_mutex;
  bool m_bClosed = false;
  RefCountPtr<DataConsumer> m_pConsumer;
  memblocklist_t<DataContext> m_recvList{0};
  memblocklist_t<DataContext> m_gapsList{1};
  uint16_t m_expectedSeqNum = 0;
  bool m_inPost = false;
  uint32_t m_deliveredSinceAck = 0;
  const uint32_t m_recvAckMaxCount;
  const uint32_t m_recvAckMaxTimeMs;
  const uint32_t m_recvWaitMaxTimeMs;
  const uint32_t m_lossReqDelayTimeMs;
  const uint32_t m_lossReqRepeatTimeMs;
  RefCountPtr<DataBranch::Timer> m_timer;
  bool m_bTimerStarted = false;
  uint32_t m_lastAckTime;
  bool m_bRecvWait = false;
  uint16_t m_recvWaitSeqNum = 0;
  // The packet with streamEnd: once filed nothing after it is filed, once delivered the stream is
  // over and the timer does nothing.
  bool m_bEndFiled = false;
  uint16_t m_endSeqNum = 0;
  bool m_bEnded = false;
  uint32_t m_lastReAckTime;
  // The last RecvAck that left, and when.
  uint16_t m_lastAckSeqNum = 0;
  uint32_t m_lastAckSentTick;
  // Packets after the last filed one were dropped for the out-of-order cap (the newest of them,
  // and when the tail was last asked for); the cap met last.
  bool m_bTailDropped = false;
  uint16_t m_tailDroppedSeqNum = 0;
  uint32_t m_tailLossReqTime;
  uint32_t m_poolDropTick;
  const uint32_t m_outOfOrderLimit;
  uint32_t m_outOfOrderCap;
  // A delivery is with the consumer, since when; the pool the packets come in, and the one the
  // stream counts in as stalled (null when not stalled).
  const uint32_t m_stalledWindow;
  bool m_bWithConsumer = false;
  uint32_t m_postTick = 0;
  memblockspool_t<DataContext>* m_knownPool = nullptr;
  memblockspool_t<DataContext>* m_stalledPool = nullptr;
  // The pace of filed packets, for the quiet-tail acknowledgement.
  PacketGaps m_arrivals;
  // From a loss request to the arrival of a packet it asked for (a gap asked for once only).
  LeastRoundTrip m_repairRoundTrip;
};
