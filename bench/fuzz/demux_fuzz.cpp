// Datagrams from the network go splitter -> demultiplexer -> the consumer its solver names: a
// stream in a branch of its own, a stream whose branch has already shut down, or nowhere. The
// input is a script of datagrams (plain or combined, any bytes), consumers finishing with what
// they hold, and time passing, against a pool of four blocks, so the splitter often finds no
// block. Whatever the script: every datagram's producer is completed once, with success; each
// live consumer gets exactly the messages routed to it, in order and byte for byte; and after
// shutdown every block and object is gone.

#include "bench/fuzz/fuzz_check.h"
#include "common/data_header.h"
#include "common/data_joinsplit.h"
#include "common/data_muxdemux.h"
#include "tests/support/fake_stages.h"
#include "tests/support/io_driver.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// A stream's consumer: keeps what it is given until the script lets it finish, then drops it.
class StreamEnd : public DataConsumer {
 public:
  static RefCountPtr<StreamEnd> Create(const RefCountPtr<DataBranch>& branch) {
    return AdoptNode(new StreamEnd(branch.get()));
  }
  memblockref_t<DataContext> Alloc(uint32_t) override { return memblockref_t<DataContext>(); }
  uint32_t MaxPacketLength() override { return 0; }
  void Post(memblockref_t<DataContext> block, Completion completion) override {
    received.emplace_back(reinterpret_cast<const char*>(block.get_data()), block.get_payload_length());
    held.push_back({std::move(block), std::move(completion)});
  }
  bool FinishOne() {
    if (held.empty()) return false;
    held.front().second.post(boost::system::error_code());
    held.pop_front();
    return true;
  }
  void OnShutdown() override {
    DataConsumer::OnShutdown();
    held.clear();
  }
  std::vector<std::string> received;
  std::deque<std::pair<memblockref_t<DataContext>, Completion>> held;

 private:
  explicit StreamEnd(DataBranch* branch)
      : RefCountBase("StreamEnd", Child, branch), DataBranch::Node(branch), DataConsumer(branch) {}
};

// Streams 0 and 1 live, stream 2 in a branch already shut down, stream 3 and anything too short
// for a stream id routed nowhere.
constexpr uint32_t kStreams = 4;
constexpr uint32_t kDeadStream = 2, kNowhere = 3;

int RouteOf(const std::string& d) {
  if (d.size() < 12) return -1;
  const uint32_t id = uint32_t(uint8_t(d[8])) << 24 | uint32_t(uint8_t(d[9])) << 16 | uint32_t(uint8_t(d[10])) << 8 |
                      uint8_t(d[11]);
  return int(id % kStreams);
}

class Router : public Demultiplexer::Solver {
 public:
  Router() : RefCountBase("Router", None) {}
  RefCountPtr<DataConsumer> Solve(memblockref_t<DataContext> block) override {
    const int route = RouteOf(std::string(reinterpret_cast<const char*>(block.get_data()), block.get_payload_length()));
    if (route < 0 || route == int(kNowhere)) return nullptr;
    return streams[route];
  }
  RefCountPtr<DataConsumer> streams[kStreams];
};

// What the splitter makes of one datagram (its blocks hold any item).
std::vector<std::string> Split(const std::string& in) {
  if (in.size() < 8 || uint8_t(in[1]) != 0xFF) return {in};
  std::vector<std::string> out;
  for (size_t pos = 8; in.size() - pos >= 2;) {
    const size_t len = uint8_t(in[pos + 1]);
    if (in.size() - pos < 2 + len) break;
    std::string item = in.substr(0, 8);
    item[1] = in[pos];
    out.push_back(item + in.substr(pos + 2, len));
    pos += 2 + len;
  }
  return out;
}

void Run(FuzzInput& in) {
  const int32_t objectsBefore = RefCountBase::ObjectsCount();
  DataPoolRef pool, inputPool;
  FUZZ_CHECK(pool->Init(8 + 255, 4));
  FUZZ_CHECK(inputPool->Init(1500, 2));
  {
    IoDriver io;
    auto main = io.MakeBranch("MainDataBranch");
    auto source = FakeProducer::Create(main);
    auto splitter = Splitter::Create("PackSplitter", main);
    auto demux = Demultiplexer::Create("StreamsDemux", main, pool, 8 + 255);
    RefCountPtr<Router> router(new Router);
    RefCountPtr<DataBranch> branches[kStreams];
    RefCountPtr<StreamEnd> ends[kStreams];
    for (uint32_t i = 0; i < kStreams; ++i) {
      branches[i] = DataBranch::Create("StreamDataBranch", main, i + 1);
      ends[i] = StreamEnd::Create(branches[i]);
      router->streams[i] = ends[i];
    }
    branches[kDeadStream]->Shutdown();
    io.Poll();
    source->SetConsumer(splitter);
    splitter->SetConsumer(demux);
    demux->SetSolver(router);

    std::vector<std::string> expected[kStreams];
    size_t sent = 0;
    for (int op = 0; op < 200 && !in.empty(); ++op) {
      const uint8_t code = in.Byte();
      if (code % 4 == 0) {
        if (source->completions().size() != sent) continue;  // one datagram at a time
        size_t n = 0;
        const unsigned char* bytes = in.Take(in.Byte() % 200, &n);
        std::string d(reinterpret_cast<const char*>(bytes), n);
        if ((code & 0x30) == 0x30 && d.size() >= 2) d[1] = char(0xFF);
        memblockref_t<DataContext> block = inputPool->TryAlloc(MakeTag("UDPR"));
        FUZZ_CHECK(block);
        std::memcpy(block.get_data(), d.data(), d.size());
        block.set_length(uint32_t(d.size()));
        source->Send(block);
        ++sent;
        for (const std::string& m : Split(d)) {
          const int route = RouteOf(m);
          if (route >= 0 && route != int(kDeadStream) && route != int(kNowhere)) expected[route].push_back(m);
        }
      } else if (code % 4 == 1) {
        ends[(code >> 2) % kStreams]->FinishOne();
      } else {
        io.Advance(1 + (code >> 4));
      }
      io.Poll();
    }
    // Everything held is let go; every datagram must then come through.
    for (int round = 0; round < 10000 && source->completions().size() != sent; ++round) {
      for (auto& end : ends) end->FinishOne();
      io.Advance(1);
    }
    FUZZ_CHECK(source->completions().size() == sent);
    for (const auto& c : source->completions()) FUZZ_CHECK(!c.result);
    for (uint32_t i = 0; i < kStreams; ++i) FUZZ_CHECK(ends[i]->received == expected[i]);

    for (uint32_t i = 0; i < kStreams; ++i)
      if (i != kDeadStream) branches[i]->Shutdown();
    main->Shutdown();
    io.Poll();
  }
  FUZZ_CHECK_ALL_RETURNED(objectsBefore, &pool, &inputPool);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  Run(in);
  return 0;
}
