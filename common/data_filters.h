#pragma once
// The pipeline contract.
//
// A pipeline is a chain of stages, each a producer for the next and a consumer for the one before.
// Every stage keeps these rules:
// 1. A producer has at most one block outstanding at its consumer: it posts the next block only
//    after the completion of the previous one ran (a buffering consumer may complete early).
// 2. Alloc and MaxPacketLength of a filter are those of its consumer (less any header the filter
//    reserves); the last stage of a chain owns the pool.
// 3. Every posted block comes with a non-empty completion, which the consumer posts exactly once,
//    with success or the error it met, unless its branch shuts down first and drops it.
// 4. A completion never runs inside the call that posts it (it always goes through the service).
// 5. A block is the consumer's from Post until it posts the completion.
// 6. A producer without a consumer completes its own output at once with success.
// 7. A pool-owning stage answers Alloc with null when its pool is empty: the worker thread is
//    also the thread that frees blocks, so it must never sleep waiting for one. A stage that gets
//    null leaves its state as it was and asks again kAllocRetryMs later.
// Shutdown of a branch calls OnShutdown on every node: producers drop their consumer, filters
// drop their stored completion; that breaks the pipeline's reference cycles.

#include "common/completion.h"
#include "common/data_branch.h"
#include "common/data_context.h"
#include "common/memblock.h"

#include <cstdint>
#include <limits>

using DataBlock = memblockref_t<DataContext>;
using DataPool = memblockspool_t<DataContext>;
using DataPoolRef = memblockspoolref_t<DataContext>;

// How long a stage that found its consumer's pool empty waits before it asks again.
constexpr uint32_t kAllocRetryMs = 5;

// Settings arrive as unsigned long, 64 bits wide on Linux, while the stages keep 32-bit fields:
// a larger value means as much as fits rather than its low 32 bits.
constexpr uint32_t ClampToU32(uint64_t value) {
  return value > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(value);
}

class DataConsumerIfc {
 public:
  virtual ~DataConsumerIfc() = default;
  // A block for the caller to fill and then post here; sized for this consumer.
  virtual memblockref_t<DataContext> Alloc(uint32_t tag) = 0;
  // The largest payload this consumer accepts in one block.
  virtual uint32_t MaxPacketLength() = 0;
  // Hands one block over; `completion` is posted when the consumer is done with it.
  virtual void Post(memblockref_t<DataContext> block, Completion completion) = 0;
  // Enters / leaves the gate of the consumer's branch (enter throws after its shutdown).
  virtual bool BranchLockEnter() = 0;
  virtual void BranchLockExit() = 0;
};

class DataConsumer;

class DataProducerIfc {
 public:
  virtual ~DataProducerIfc() = default;
  // Wires the producer to its consumer once, when the pipeline is built; null unlinks.
  virtual void SetConsumer(const RefCountPtr<DataConsumer>& consumer) = 0;
};

class DataConsumer : public DataConsumerIfc, public virtual DataBranch::Node {
 public:
  bool BranchLockEnter() override { return m_branch->BranchLockEnter(); }
  void BranchLockExit() override { m_branch->BranchLockExit(); }

 protected:
  explicit DataConsumer(DataBranch* branch)
      : RefCountBase("AbstractDataConsumer", Child, branch), DataBranch::Node(branch) {}
};

class DataProducer : public DataProducerIfc, public virtual DataBranch::Node {
 public:
  void SetConsumer(const RefCountPtr<DataConsumer>& consumer) override { pConsumer = consumer; }
  void OnShutdown() override {
    DataBranch::Node::OnShutdown();
    SetConsumer(nullptr);
  }

  // Hands `block` to `consumer`; with no consumer the block goes back to its pool and the
  // completion never runs.
  static void StaticPost(const RefCountPtr<DataConsumer>& consumer, memblockref_t<DataContext> block,
                         Completion completion);

 protected:
  explicit DataProducer(DataBranch* branch)
      : RefCountBase("AbstractDataProducer", Child, branch), DataBranch::Node(branch) {}

  RefCountPtr<DataConsumer> pConsumer;
};

class DataFilter : public DataConsumer, public DataProducer {
 public:
  // The consumer's answers, unchanged; a filter that reserves header room or routes elsewhere
  // overrides them.
  memblockref_t<DataContext> Alloc(uint32_t tag) override;
  uint32_t MaxPacketLength() override;
  void OnShutdown() override { DataProducer::OnShutdown(); }

 protected:
  explicit DataFilter(DataBranch* branch)
      : RefCountBase("AbstractDataFilter", Child, branch),
        DataBranch::Node(branch),
        DataConsumer(branch),
        DataProducer(branch) {}
};

// Wraps a newly constructed pipeline object; every Create ends with it. A node created after its
// branch already shut its nodes down is shut down at once, so that it cannot keep a reference
// cycle alive.
template <class T>
RefCountPtr<T> AdoptNode(T* created) {
  RefCountPtr<T> node(created);
  if (node->GetBranch()->IsNodesShut()) node->OnShutdown();
  return node;
}
