// The splitter cuts datagrams that come straight from the network. Whatever the bytes, it must
// emit exactly the well-formed items before the first malformed one (each as the combined header
// with the item's type, then the item's data), pass anything that is not a combined datagram
// unchanged, complete its input once with success, and never touch memory outside its blocks.

#include "common/data_header.h"
#include "common/data_joinsplit.h"
#include "common/io_service.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

#define FUZZ_CHECK(cond)                                                 \
  do {                                                                   \
    if (!(cond)) {                                                       \
      std::fprintf(stderr, "check failed: %s (line %d)\n", #cond, __LINE__); \
      std::abort();                                                      \
    }                                                                    \
  } while (0)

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

void RunOnce(IoService& service, const std::string& in, uint32_t outputSize) {
  const int32_t objectsBefore = RefCountBase::ObjectsCount();
  DataPoolRef inputPool, outputPool;
  FUZZ_CHECK(inputPool->Init(kInputBlockSize, 1));
  FUZZ_CHECK(outputPool->Init(outputSize, 4));
  {
    auto branch = DataBranch::Create("FuzzBranch", &service, 0);
    auto source = Source::Create(branch);
    auto splitter = Splitter::Create("PackSplitter", branch);
    auto sink = Sink::Create(branch, outputPool);
    source->SetConsumer(splitter);
    splitter->SetConsumer(sink);

    memblockref_t<DataContext> block = inputPool->TryAlloc(MakeTag("TEST"));
    FUZZ_CHECK(block);
    std::memcpy(block.get_data(), in.data(), in.size());
    block.set_length(uint32_t(in.size()));
    source->Send(std::move(block));
    service.PollAll();

    FUZZ_CHECK(source->completions == 1);
    FUZZ_CHECK(!source->failed);
    FUZZ_CHECK(sink->received == Expected(in, outputSize));
    branch->Shutdown();
    service.PollAll();
  }
  FUZZ_CHECK(inputPool->GetFreeCount() == inputPool->GetCount());
  FUZZ_CHECK(outputPool->GetFreeCount() == outputPool->GetCount());
  FUZZ_CHECK(RefCountBase::ObjectsCount() == objectsBefore);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static IoService service;
  const std::string in(reinterpret_cast<const char*>(data), size < kInputBlockSize ? size : kInputBlockSize);
  // Blocks that hold any item, and blocks too small for the longer ones (which ends the split).
  RunOnce(service, in, 8 + 255);
  RunOnce(service, in, 100);
  return 0;
}
