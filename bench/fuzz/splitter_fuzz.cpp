// The splitter cuts datagrams that come straight from the network. Whatever the bytes, it must
// emit exactly the well-formed items before the first malformed one (each as the combined header
// with the item's type, then the item's data), pass anything that is not a combined datagram
// unchanged, complete its input once with success, and never touch memory outside its blocks.
// Each input is also split while every block of the consumer's pool is held: nothing may come
// out or complete until the blocks are back, and then the same items must follow.

#include "bench/fuzz/fuzz_check.h"
#include "bench/fuzz/fuzz_stages.h"
#include "common/data_header.h"
#include "common/data_joinsplit.h"
#include "tests/support/io_driver.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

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
    auto source = FuzzSource::Create(branch);
    auto splitter = Splitter::Create("PackSplitter", branch);
    auto sink = FuzzSink::Create(branch, outputPool);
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
