#pragma once
// Combined datagrams (type 0xFF): many small service messages in one datagram.
//
// Acknowledgements, loss requests and the other stream service messages are small and frequent.
// On the way out the Joiner packs them into one combined datagram; on the way in the Splitter cuts
// combined datagrams back into their messages. Every other datagram passes both unchanged.
//
// Combined datagram: the first packed message's 8-byte header with the type byte set to 0xFF,
// then items back to back up to the end: u8 item type, u8 item length (0..255), and that many
// bytes, which are the packed message without its 8-byte header. Marker, checksum and session key
// are written downstream like for any datagram.

#include "common/data_filters_common.h"

#include <cstdint>

// Packs service messages (type 0xF8 and above, at most 255 bytes after the header) into combined
// datagrams. A packed message leaves when its combined datagram is full (with the arrival of the
// message that does not fit), or once the combined datagram is at least the join duration old: at
// the next 25 ms tick or the next input at which nothing is with the consumer. A combined datagram
// that holds a single message leaves as that plain message.
//
// The producer's completion of a packed message is posted at once; that of any other message (and
// of the message whose arrival sends a full combined datagram) waits for the consumer, and carries
// the consumer's result. At most one datagram is with the consumer at a time. Errors on sends of
// the timer are reported to no one. Runs in one branch; input and timer hold the buffer's mutex.
class Joiner : public DataBufferImpl {
 public:
  // `enabled` false passes every datagram unchanged and one at a time. The consumer's blocks must
  // hold at least 8 + 2 + 255 bytes.
  static RefCountPtr<Joiner> Create(const char* name, const RefCountPtr<DataBranch>& branch, bool enabled,
                                    unsigned long maxJoinDurationMs);

  // The 25 ms tick.
  void OnTimer(uint32_t cookie);
  // Drops the consumer, the input completion, the combined and the queued datagram, and stops the
  // timer.
  void OnShutdown() override;

  static constexpr uint32_t kTimerPeriodMs = 25;

 protected:
  void Input(memblockref_t<DataContext>& block) override;
  void ReceiveOutputComplete(const boost::system::error_code& result) override;

 private:
  Joiner(const char* name, DataBranch* branch, bool enabled, uint32_t maxJoinDurationMs);

  // Sends `block` for an input, or queues it behind a send of the timer; true when sent.
  bool PostOnInput(memblockref_t<DataContext> block);
  // Sends the combined datagram when it is due and nothing is with the consumer; true when sent.
  bool PostOnTimer();
  // Starts a combined datagram with the header of `block` when none is pending; false when no
  // block could be had from the consumer.
  bool StartCombinedBlock(const memblockref_t<DataContext>& block);
  // The bytes the pending combined datagram can still take.
  uint32_t CombinedRoom();
  void StartTimer();

  bool m_bEnabled;
  uint32_t m_maxJoinDurationMs;
  memblockref_t<DataContext> m_combinedBlock;
  uint32_t m_itemsCount = 0;
  uint32_t m_startTime = 0;
  memblockref_t<DataContext> m_queuedBlock;
  // A message whose arrival sent a full combined datagram when no block was free for the next
  // one: it is sent on its own once the full one has gone, and the error of that first send.
  memblockref_t<DataContext> m_followingBlock;
  boost::system::error_code m_followingError;
  bool m_bInPost = false;
  bool m_bPostOnTimer = false;
  RefCountPtr<DataBranch::Timer> m_timer;
  bool m_bTimerPending = false;
};

// Cuts each combined datagram into its messages, one output per item in item order, each with the
// combined datagram's header (marker, checksum and session key) and the item's type. The first
// malformed item ends the split silently; the items before it have been passed on. So does an
// item larger than the consumer's blocks. While the consumer's pool is empty the split waits and
// asks again, holding its input. A datagram shorter than 8 bytes or of any other type passes
// unchanged. The input completes with success unless the consumer reported an error.
class Splitter : public DataFilterImpl {
 public:
  static RefCountPtr<Splitter> Create(const char* name, const RefCountPtr<DataBranch>& branch);

 protected:
  void BeginInput(memblockref_t<DataContext>& input) override;
  void Filter(memblockref_t<DataContext>& input, memblockref_t<DataContext>& output) override;

 private:
  Splitter(const char* name, DataBranch* branch);

  uint32_t m_itemOffset = 0;  // where the next item of the current input starts
};
