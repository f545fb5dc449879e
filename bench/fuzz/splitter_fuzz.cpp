// The splitter cuts datagrams that come straight from the network. Whatever the bytes, it must
// emit exactly the well-formed items before the first malformed one (each as the combined header
// with the item's type, then the item's data), pass anything that is not a combined datagram
// unchanged, complete its input once with success, and never touch memory outside its blocks.
// Each input is also split while every block of the consumer's pool is held: nothing may come
// out or complete until the blocks are back, and then the same items must follow.

#include "bench/fuzz/fuzz_check.h"
#include "common/data_header.h"
#include "common/data_joinsplit.h"
#include "tests/support/io_driver.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

class Sink : public DataConsumer {
 public:
  static RefCountPtr<Sink> Create(const RefCountPtr<DataBranch>& branch, const DataPoolRef& pool) {
    return AdoptNode(new Sink(branch.get(), pool));
  }
  memblockref_t<DataContext> Alloc(uint32_t tag) override { return m_pool->TryAlloc(tag); }
  uint32_t MaxPacketLength() override { return m_pool->GetBlockSize(); }
  void Post(memblockref_t<DataContext> block, Completion completion) override {
    FUZZ_CHECK(block && completion);
    FUZZ_CHECK(block.get_total_length() <= block.block_size());
    received.emplace_back(reinterpret_cast<const char*>(block.get_data()), block.get_payload_length());
    completion.post(boost::system::error_code());
  }
  std::vector<std::string> received;

 private:
  Sink(DataBranch* branch, const DataPoolRef& pool)
      : RefCountBase("Sink", Child, branch), DataBranch::Node(branch), DataConsumer(branch), m_pool(pool) {}
  DataPoolRef m_pool;
};

class Source : public DataProducer, public CompleteHandler {
 public:
  static RefCountPtr<Source> Create(const RefCountPtr<DataBranch>& branch) {
    return AdoptNode(new Source(branch.get()));
  }
  void Send(memblockref_t<DataContext> block) { pConsumer->Post(std::move(block), Completion(SelfPtr(this), 0)); }
  void Complete(const boost::system::error_code& result, uint32_t) override {
    ++completions;
    if (result) failed = true;
  }
  DataBranch* Branch() override { return m_branch; }
  int completions = 0;
  bool failed = false;

 private:
  explicit Source(DataBranch* branch)
      : RefCountBase("Source", Child, branch), DataBranch::Node(branch), DataProducer(branch) {}
};

// What the splitter must emit for `in` when its consumer's blocks hold `outputSize` bytes.
std::vector<std::string> Expected(const std::string& in, uint32_t outputSize) {
  if (in.size() < 8 || uint8_t(in[1]) != 0xFF) return {in};
  std::vector<std::string> out;
  size_t pos = 8;
  while (in.size() - pos >= 2) {
    const size_t len = uint8_t(in[pos + 1]);
    if (in.size() - pos < 2 + len || outputSize < 8 + len) break;
    std::string item = in.substr(0, 8);
    item[1] = in[pos];
    out.push_back(item + in.substr(pos + 2, len));
    pos += 2 + len;
  }
  return out;
}

constexpr uint32_t kInputBlockSize = 4096;

void RunOnce(const std::string& in, uint32_t outputSize, bool starve) {
  const int32_t objectsBefore = RefCountBase::ObjectsCount();
  DataPoolRef inputPool, outputPool;
  FUZZ_CHECK(inputPool->Init(kInputBlockSize, 1));
  FUZZ_CHECK(outputPool->Init(outputSize, 4));
  {
    IoDriver io;
    auto branch = io.MakeBranch("FuzzBranch");
    auto source = Source::Create(branch);
    auto splitter = Splitter::Create("PackSplitter", branch);
    auto sink = Sink::Create(branch, outputPool);
    source->SetConsumer(splitter);
    splitter->SetConsumer(sink);

    memblockref_t<DataContext> block = inputPool->TryAlloc(MakeTag("TEST"));
    FUZZ_CHECK(block);
    std::memcpy(block.get_data(), in.data(), in.size());
    block.set_length(uint32_t(in.size()));
    std::vector<memblockref_t<DataContext>> held;
    if (starve) {
      while (auto b = outputPool->TryAlloc(MakeTag("HOLD"))) held.push_back(b);
    }
    source->Send(std::move(block));
    io.Poll();
    if (starve) {
      io.Advance(3 * kAllocRetryMs);
      const bool combined = in.size() >= 8 && uint8_t(in[1]) == 0xFF;
      if (combined && !Expected(in, outputSize).empty()) {
        FUZZ_CHECK(source->completions == 0);
        FUZZ_CHECK(sink->received.empty());
      }
      held.clear();
      io.Advance(kAllocRetryMs);
    }

    FUZZ_CHECK(source->completions == 1);
    FUZZ_CHECK(!source->failed);
    FUZZ_CHECK(sink->received == Expected(in, outputSize));
    branch->Shutdown();
    io.Poll();
  }
  FUZZ_CHECK_ALL_RETURNED(objectsBefore, &inputPool, &outputPool);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size < kInputBlockSize ? size : kInputBlockSize);
  // Blocks that hold any item, and blocks too small for the longer ones (which ends the split).
  for (bool starve : {false, true}) {
    RunOnce(in, 8 + 255, starve);
    RunOnce(in, 100, starve);
  }
  return 0;
}
