#pragma once
// A first-in first-out queue of whole blocks between a producer and a consumer.
//
// The buffer accepts blocks as fast as its producer posts them and hands them to its consumer one
// at a time, oldest first, each hand-over a separately queued handler of the branch. With a
// capacity limit it either drops the blocks that find the queue full (their posts complete with
// success) or holds the producer back: the post that fills the queue completes only when the
// consumer completes a block, and with that completion's result. The consumer's result touches
// nothing else: it neither stops the queue nor drops queued blocks.
//
// The client puts one ("ProtoBuffer", dropping, capacity 10) in front of the login protocol
// handler. Blocks are linked, never copied. Everything runs inside handlers of the branch, under
// the buffer's lock.

#include "common/data_filters_common.h"
#include "common/memblock_list.h"

#include <cstdint>

class PacketsBuffer : public DataBufferImpl {
 public:
  // `limited` turns the capacity on (0 counts as 1); `dropWhenFull` drops the blocks that find a
  // limited queue full instead of holding the producer's completion.
  static RefCountPtr<PacketsBuffer> Create(const char* name, const RefCountPtr<DataBranch>& branch, bool dropWhenFull,
                                           bool limited, unsigned long capacity);

  // Unlinks the consumer, drops the held input completion unposted and gives the queued blocks
  // back to their pool.
  void OnShutdown() override;

 protected:
  void Input(memblockref_t<DataContext>& block) override;
  void ReceiveOutputComplete(const boost::system::error_code& result) override;

 private:
  PacketsBuffer(const char* name, DataBranch* branch, bool dropWhenFull, bool limited, uint32_t capacity);

  bool IsFull() const { return m_bLimited && m_queue.count() >= m_capacity; }
  // Queues PostBufferedOutputBlock on the branch.
  void StartOutputPost();
  // The handler that hands the oldest queued block to the consumer.
  void PostBufferedOutputBlock();

  const bool m_bDropWhenFull;
  const bool m_bLimited;
  const uint32_t m_capacity;
  memblocklist_t<DataContext> m_queue{0};
  bool m_bInOutputPost = false;
  bool m_bHasUnsentInputCompletion = false;
};
