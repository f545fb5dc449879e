#pragma once
// Fake ends of a pipeline for driving one stage through the producer/consumer contract.
//
// FakeProducer posts blocks into the stage under test and records the completions it gets back.
// FakeConsumer owns the pool the stage allocates from, records every block posted to it and
// completes them automatically (with a scripted result) or when the test says so.

#include "common/data_filters.h"

#include <boost/system/error_code.hpp>

#include <deque>
#include <string>
#include <vector>

class FakeConsumer : public DataConsumer {
 public:
  struct Received {
    memblockref_t<DataContext> block;
    Completion completion;
    std::string bytes;  // the payload as it was at Post
  };

  static RefCountPtr<FakeConsumer> Create(const RefCountPtr<DataBranch>& branch, uint32_t blockSize = 2048,
                                          uint32_t blockCount = 64, uint32_t maxPacketLength = 0);

  memblockref_t<DataContext> Alloc(uint32_t tag) override { return m_pool->TryAlloc(tag); }
  uint32_t MaxPacketLength() override { return m_maxPacketLength; }
  void Post(memblockref_t<DataContext> block, Completion completion) override;

  // With auto-completion on (the default) each block is completed at once with the next
  // scripted result (success when the script is empty).
  void SetAutoComplete(bool on) { m_autoComplete = on; }
  void ScriptResults(std::vector<boost::system::error_code> results) {
    m_results.assign(results.begin(), results.end());
  }
  // Completes the oldest block still held (manual mode); false when none is held.
  bool CompleteNext(const boost::system::error_code& result = {});

  const std::vector<Received>& received() const { return m_received; }
  // Lets go of the blocks received so far (each record holds its block): what is left of the pool
  // is then what the stages before hold.
  void ForgetReceived() { m_received.clear(); }
  std::string AllBytes() const;  // every payload received, concatenated
  size_t pending() const { return m_pending.size(); }
  DataPoolRef& pool() { return m_pool; }

 private:
  FakeConsumer(DataBranch* branch, uint32_t maxPacketLength);

  DataPoolRef m_pool;
  uint32_t m_maxPacketLength;
  bool m_autoComplete = true;
  std::deque<boost::system::error_code> m_results;
  std::vector<Received> m_received;
  std::deque<Completion> m_pending;
};

class FakeProducer : public DataProducer, public CompleteHandler {
 public:
  struct Completed {
    boost::system::error_code result;
    uint32_t cookie;
  };

  static RefCountPtr<FakeProducer> Create(const RefCountPtr<DataBranch>& branch);

  // Posts `block` to the consumer with Completion(this, cookie); without a consumer the block is
  // completed at once with success, as every producer does.
  void Send(memblockref_t<DataContext> block, uint32_t cookie = 0);
  // A block of `pool` holding `bytes` (a Stream block unless told otherwise).
  static memblockref_t<DataContext> MakeBlock(DataPool& pool, const std::string& bytes,
                                              DataContext::Type type = DataContext::Stream);

  void Complete(const boost::system::error_code& result, uint32_t cookie) override;
  DataBranch* Branch() override { return m_branch; }

  const std::vector<Completed>& completions() const { return m_completions; }

 private:
  explicit FakeProducer(DataBranch* branch);
  std::vector<Completed> m_completions;
};
