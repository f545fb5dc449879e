#pragma once
// Holds the datagrams that leave the client to a configured bit rate.
//
// One datagram at a time: it goes on at once while the measured output rate is within the limit,
// otherwise after the delay that brings the measured rate down to the limit. The producer's
// completion is posted only when the consumer has finished with the datagram, and carries the
// consumer's result unchanged.
//
// The rate is measured by a sliding bit-rate meter (bytes sent over the last meter duration, in
// slots of meter discrete ms); each datagram counts with its whole length plus the configured
// extra bytes per packet. After an idle time of allowed burst / limit the meter starts afresh,
// so a quiet uplink may send that many bits back to back. Rates are computed in 64 bits, so
// limits of tens of Mbit/s are held as well as low ones.
//
// Until SetLimit has enabled it, the limiter holds the datagram it has (no timer runs); enabling
// re-checks it at once. A limit of 0 passes every datagram at once, still one at a time.
//
// The client's "RateLimiter" sits between the joiner and the output filter. All entry points run
// as handlers of its branch; a mutex guards the fields against SetLimit from the building thread.
// Nothing is allocated per datagram.

#include "common/data_filters.h"
#include "common/recent_sum.h"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <mutex>

class RateLimiter : public DataFilter, public CompleteHandler {
 public:
  // The meter's item: bytes sent.
  using BitrateSumItem = WrappingCount32;

  // A meter discrete of 0 or above the meter duration leaves the meter without slots: the
  // measured rate is then always 0. `allowedBurst` is in bits; 0 never restarts the meter.
  static RefCountPtr<RateLimiter> Create(const char* name, const RefCountPtr<DataBranch>& branch,
                                         unsigned long meterDurationMs, unsigned long meterDiscreteMs,
                                         unsigned long allowedBurst, unsigned long extraBytesPerPacket);

  // Sets the limit in bits per second (0: none) and whether the limiter lets anything through,
  // and starts the meter afresh. A held datagram is looked at again in a handler of the branch.
  void SetLimit(unsigned long bitsPerSecond, bool enabled);

  // Takes one datagram; posting again before its completion ran is an assertion.
  void Post(memblockref_t<DataContext> block, Completion completion) override;

  // The consumer is done with the datagram.
  void Complete(const boost::system::error_code& result, uint32_t cookie) override;
  DataBranch* Branch() override { return m_branch; }
  // The delay timer has run out.
  void OnTimer(uint32_t cookie);
  // Unlinks the consumer, stops the timer and drops the held datagram and its completion unposted.
  void OnShutdown() override;

 private:
  RateLimiter(const char* name, DataBranch* branch, uint32_t meterDurationMs, uint32_t meterDiscreteMs,
              uint32_t allowedBurst, uint32_t extraBytesPerPacket);

  // Sends the held datagram when the meter allows it, or starts the timer for the rest of the wait.
  void TryWriteBlock(bool fromTimer);
  // With m_mutex held: true when a datagram may go now; otherwise `delayMs` is the wait (none
  // while disabled).
  bool GetDelay(uint32_t& delayMs);

  std::mutex m_mutex;
  uint32_t m_limit = 0;
  bool m_bEnabled = false;
  const uint32_t m_meterDurationMs;
  const uint32_t m_meterDiscreteMs;
  const uint32_t m_allowedBurst;
  const uint32_t m_extraBytesPerPacket;
  RefCountPtr<DataBranch::Timer> m_timer;
  bool m_bTimerPending = false;
  RecentSumT<BitrateSumItem> m_meter;
  memblockref_t<DataContext> m_pendingBlock;
  Completion m_pendingCompletion;
  bool m_bInPost = false;
};
