#pragma once
// The ends of a pipeline for fuzz targets: a producer that posts the fuzzer's bytes and counts
// its completions, and a consumer that records what reaches it.

#include "bench/fuzz/fuzz_check.h"
#include "common/data_filters.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Records the payload of every block posted to it and completes it at once with success.
class FuzzSink : public DataConsumer {
 public:
  static RefCountPtr<FuzzSink> Create(const RefCountPtr<DataBranch>& branch, const DataPoolRef& pool) {
    return AdoptNode(new FuzzSink(branch.get(), pool));
  }
  memblockref_t<DataContext> Alloc(uint32_t tag) override { return m_pool->TryAlloc(tag); }
  uint32_t MaxPacketLength() override { return m_pool->GetBlockSize(); }
  void Post(memblockref_t<DataContext> block, Completion completion) override {
    FUZZ_CHECK(block && completion);
    FUZZ_CHECK(block.get_total_length() <= block.block_size());
    if (onPost) onPost(block);
    received.emplace_back(reinterpret_cast<const char*>(block.get_data()), block.get_payload_length());
    completion.post(boost::system::error_code());
  }

  std::vector<std::string> received;
  // Runs first for every block, for checks that must see the moment of the post.
  std::function<void(const memblockref_t<DataContext>&)> onPost;

 private:
  FuzzSink(DataBranch* branch, const DataPoolRef& pool)
      : RefCountBase("FuzzSink", Child, branch), DataBranch::Node(branch), DataConsumer(branch), m_pool(pool) {}
  DataPoolRef m_pool;
};

// Posts blocks to its consumer and counts what comes back.
class FuzzSource : public DataProducer, public CompleteHandler {
 public:
  static RefCountPtr<FuzzSource> Create(const RefCountPtr<DataBranch>& branch) {
    return AdoptNode(new FuzzSource(branch.get()));
  }
  void Send(memblockref_t<DataContext> block) {
    ++posted;
    pConsumer->Post(std::move(block), Completion(SelfPtr(this), 0));
  }
  void Complete(const boost::system::error_code& result, uint32_t) override {
    ++completions;
    if (result) failed = true;
  }
  DataBranch* Branch() override { return m_branch; }

  int posted = 0;
  int completions = 0;
  bool failed = false;

 private:
  explicit FuzzSource(DataBranch* branch)
      : RefCountBase("FuzzSource", Child, branch), DataBranch::Node(branch), DataProducer(branch) {}
};
