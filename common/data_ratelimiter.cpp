#include "common/data_ratelimiter.h"

#include "common/ticks.h"

#include <cstdint>
#include <utility>

RefCountPtr<RateLimiter> RateLimiter::Create(const char* name, const RefCountPtr<DataBranch>& branch,
                                             unsigned long meterDurationMs, unsigned long meterDiscreteMs,
                                             unsigned long allowedBurst, unsigned long extraBytesPerPacket) {
  BOOST_ASSERT(branch.get());
  return AdoptNode(new RateLimiter(name, branch.get(), ClampToU32(meterDurationMs), ClampToU32(meterDiscreteMs),
                                   ClampToU32(allowedBurst), ClampToU32(extraBytesPerPacket)));
}

RateLimiter::RateLimiter(const char* name, DataBranch* branch, uint32_t meterDurationMs, uint32_t meterDiscreteMs,
                         uint32_t allowedBurst, uint32_t extraBytesPerPacket)
    : RefCountBase(name, Child, branch),
      DataBranch::Node(branch),
      DataFilter(branch),
      m_meterDurationMs(meterDurationMs),
      m_meterDiscreteMs(meterDiscreteMs),
      m_allowedBurst(allowedBurst),
      m_extraBytesPerPacket(extraBytesPerPacket),
      m_timer(branch->CreateTimer()) {
  m_meter.Init(m_meterDurationMs, m_meterDiscreteMs);
}

void RateLimiter::SetLimit(unsigned long bitsPerSecond, bool enabled) {
  bool recheck = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_limit = ClampToU32(bitsPerSecond);
    m_bEnabled = enabled;
    m_meter.Reset();
    // A disabled limiter holds its datagram without polling for the change; a wait computed
    // under the old limit no longer holds either.
    if (m_bEnabled && m_pendingBlock && !m_bInPost) {
      if (m_bTimerPending) {
        m_timer->Cancel();
        m_bTimerPending = false;
      }
      recheck = true;
    }
  }
  if (recheck) m_branch->Post([self = SelfPtr(this)] { self->TryWriteBlock(false); });
}

void RateLimiter::Post(memblockref_t<DataContext> block, Completion completion) {
  BOOST_ASSERT(block);
  BOOST_ASSERT(completion);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The producer waits for the completion before it posts again.
    BOOST_ASSERT(!m_pendingBlock && !m_bInPost);
    m_pendingBlock = std::move(block);
    m_pendingCompletion = std::move(completion);
  }
  TryWriteBlock(false);
}

void RateLimiter::TryWriteBlock(bool fromTimer) {
  memblockref_t<DataContext> block;
  RefCountPtr<DataConsumer> consumer;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (fromTimer)
      m_bTimerPending = false;
    else if (m_bTimerPending)
      return;  // the timer calls again
    if (!m_pendingBlock || m_bInPost) return;

    uint32_t delayMs = 0;
    if (!GetDelay(delayMs)) {
      if (m_bEnabled) {
        m_timer->Cancel();
        m_timer->Start(delayMs, SelfPtr(this), 0);
        m_bTimerPending = true;
      }
      return;
    }
    m_bInPost = true;
    m_meter.Add(BitrateSumItem{m_pendingBlock.get_total_length() + m_extraBytesPerPacket}, TickCount());
    block = std::move(m_pendingBlock);
    m_pendingBlock.reset();
    consumer = pConsumer;
  }
  BOOST_ASSERT(consumer != 0);
  consumer->Post(std::move(block), Completion(SelfPtr(this), 0));
}

bool RateLimiter::GetDelay(uint32_t& delayMs) {
  delayMs = 0;
  if (!m_bEnabled) return false;
  if (m_limit == 0) return true;

  const uint32_t now = TickCount();
  BitrateSumItem sum;
  uint32_t periodMs = 0;
  uint32_t lastAddTime = 0;
  const uint64_t idleMs = m_allowedBurst != 0 ? uint64_t(m_allowedBurst) * 1000 / m_limit : UINT64_MAX;
  m_meter.GetSumRestartingAfterIdle(now, idleMs, sum, periodMs, lastAddTime);
  // 64-bit: with 32 bits, sum x 8000 overflows once the meter holds 537 kB (above ~4.3 Mbit/s).
  const uint64_t bits = uint64_t(sum.value) * 8000;
  const uint64_t rate = periodMs ? bits / periodMs : 0;
  if (rate <= m_limit) return true;

  // The wait after which the same sum spread over the longer period is exactly at the limit.
  // Rounding can make it 0 while the rate is still above the limit: a 0 ms timer would find the
  // same answer again and spin, so the wait is at least 1 ms.
  const uint64_t spreadMs = bits / m_limit;
  const uint64_t waitMs = spreadMs > periodMs ? spreadMs - periodMs : 0;
  delayMs = waitMs == 0 ? 1 : ClampToU32(waitMs);
  return false;
}

void RateLimiter::Complete(const boost::system::error_code& result, uint32_t) {
  Completion served;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bInPost) return;
    served = std::move(m_pendingCompletion);
    m_pendingCompletion.reset();
    m_bInPost = false;
  }
  // The consumer's result goes back unchanged: a failed send reaches the joiner.
  if (served) served.post(result);
  TryWriteBlock(false);
}

void RateLimiter::OnTimer(uint32_t) { TryWriteBlock(true); }

void RateLimiter::OnShutdown() {
  DataFilter::OnShutdown();
  memblockref_t<DataContext> block;
  Completion completion;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_timer->Cancel();
  m_bTimerPending = false;
  block = std::move(m_pendingBlock);
  completion = std::move(m_pendingCompletion);
  m_bInPost = false;
  // Dropped after the lock: the completion may hold the last reference to the producer.
}
