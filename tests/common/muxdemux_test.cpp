#include "common/data_header.h"
#include "common/data_muxdemux.h"
#include "tests/support/fake_stages.h"
#include "tests/support/io_driver.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const auto kReset = make_error_code(boost::asio::error::connection_reset);

// The main branch with "StreamsMux", its consumer (the joiner's place), a control producer and
// data producers A, B, C, each in a stream branch of its own as in the client.
struct MuxFixture {
  int32_t baseline = RefCountBase::ObjectsCount();
  IoDriver io;
  RefCountPtr<DataBranch> branch = io.MakeBranch();
  RefCountPtr<FakeConsumer> consumer;
  RefCountPtr<Multiplexer> mux = Multiplexer::Create("StreamsMux", branch);
  RefCountPtr<FakeProducer> ctl = FakeProducer::Create(branch);
  std::map<char, RefCountPtr<DataBranch>> streamBranches;
  std::map<char, RefCountPtr<FakeProducer>> producers;
  std::map<char, RefCountPtr<DataConsumer>> inputs;

  explicit MuxFixture(uint32_t blockSize = 64) : consumer(FakeConsumer::Create(branch, blockSize, 64, 1400)) {
    mux->SetConsumer(consumer);
    ctl->SetConsumer(mux->GetCtlInput());
    consumer->SetAutoComplete(false);
    for (char name : std::string("ABC")) {
      streamBranches[name] = DataBranch::Create("StreamDataBranch", branch, uint32_t(name));
      producers[name] = FakeProducer::Create(streamBranches[name]);
      inputs[name] = mux->CreateDataInput();
      producers[name]->SetConsumer(inputs[name]);
    }
  }
  ~MuxFixture() {
    for (auto& [name, stream] : streamBranches)
      if (!stream->IsShutdown()) stream->Shutdown();
    if (!branch->IsShutdown()) branch->Shutdown();
    io.Poll();
  }
  // Posts `bytes` on input `name` ('K' is the control input), polling afterwards unless told not;
  // `repair` marks it as a loss handler's re-send.
  void Park(char name, const std::string& bytes, bool poll = true, bool repair = false) {
    FakeProducer* producer = name == 'K' ? ctl.get() : producers[name].get();
    memblockref_t<DataContext> block = FakeProducer::MakeBlock(*consumer->pool(), bytes, DataContext::DGram);
    block.context().repair = repair;
    producer->Send(block);
    if (poll) io.Poll();
  }
  void CompleteOne(const boost::system::error_code& result = {}) {
    ASSERT_TRUE(consumer->CompleteNext(result));
    io.Poll();
  }
  std::string Served() const {
    std::string all;
    for (const auto& r : consumer->received()) all += (all.empty() ? "" : " ") + r.bytes;
    return all;
  }
  size_t Completions(char name) { return (name == 'K' ? ctl : producers[name])->completions().size(); }
  // Serves `steps` blocks of `size` bytes, each input of `busy` posting its next one as soon as it
  // hears back; the names of the inputs served, in order.
  std::string Serve(const std::string& busy, size_t steps, size_t size) {
    std::string order;
    for (size_t i = 0; i < steps; ++i) {
      for (char name : busy) {
        if (posted[name] == Completions(name)) {
          ++posted[name];
          Park(name, std::string(size, name), false);
        }
      }
      io.Poll();
      if (consumer->received().empty()) break;
      order += consumer->received().back().bytes[0];
      consumer->ForgetReceived();
      CompleteOne();
    }
    return order;
  }
  std::map<char, size_t> posted;
};

}  // namespace

TEST(Multiplexer, DataInputsTakeTurnsStartingAfterTheLastServed) {
  MuxFixture f;
  f.Park('A', "A1");
  f.Park('B', "B1");
  f.Park('C', "C1");
  EXPECT_EQ(f.Served(), "") << "data is off at creation";

  f.mux->SetDataEnabled(true);
  f.io.Poll();
  EXPECT_EQ(f.Served(), "A1") << "one block at a time";
  f.CompleteOne();
  f.CompleteOne();
  EXPECT_EQ(f.Served(), "A1 B1 C1");
  f.CompleteOne();

  // Turns follow the inputs, not the arrival: C posts first, A still goes first.
  f.Park('C', "C2", false);
  f.Park('A', "A2", false);
  f.io.Poll();
  EXPECT_EQ(f.Served(), "A1 B1 C1 A2");
  // A posts again as soon as it hears back; C has waited for a turn and goes first.
  f.CompleteOne();  // A2 done: C2 goes
  ASSERT_EQ(f.Completions('A'), 2u);
  f.Park('A', "A3");
  EXPECT_EQ(f.Served(), "A1 B1 C1 A2 C2");
  f.CompleteOne();  // C2 done: the turn wraps round to A
  EXPECT_EQ(f.Served(), "A1 B1 C1 A2 C2 A3");
  f.CompleteOne();
  EXPECT_EQ(f.Completions('A'), 3u);
  EXPECT_EQ(f.Completions('B'), 1u);
  EXPECT_EQ(f.Completions('C'), 2u);

  // All three waiting, in any order of arrival: one round in creation order from after A.
  f.Park('C', "C3", false);
  f.Park('B', "B2", false);
  f.Park('A', "A4", false);
  f.io.Poll();
  f.CompleteOne();
  f.CompleteOne();
  EXPECT_EQ(f.Served(), "A1 B1 C1 A2 C2 A3 B2 C3 A4");
  f.CompleteOne();
}

// A re-send goes before the new data of every stream (the peer holds back all bytes behind the
// lost one), in turn order among re-sends, and takes nobody's turn: the round goes on where it was.
TEST(Multiplexer, ResendsGoFirstWithoutTakingTurns) {
  MuxFixture f;
  f.mux->SetDataEnabled(true);
  f.Park('A', "A1");  // with the consumer
  f.Park('B', "B1", false);
  f.Park('C', "C1r", false, true);
  f.io.Poll();
  f.CompleteOne();
  EXPECT_EQ(f.Served(), "A1 C1r");
  f.Park('A', "A2r", false, true);
  f.CompleteOne();
  EXPECT_EQ(f.Served(), "A1 C1r A2r");
  f.Park('C', "C2", false);
  f.Park('A', "A3", false);
  f.CompleteOne();
  f.CompleteOne();
  f.CompleteOne();
  EXPECT_EQ(f.Served(), "A1 C1r A2r B1 C2 A3");
  f.CompleteOne();
  // The control input still goes before any re-send.
  f.Park('B', "B2r", false, true);
  f.Park('K', "K1", false);
  f.io.Poll();
  f.CompleteOne();
  EXPECT_EQ(f.Served(), "A1 C1r A2r B1 C2 A3 K1 B2r");
  f.CompleteOne();
  EXPECT_EQ(f.Completions('A'), 3u);
  EXPECT_EQ(f.Completions('B'), 2u);
  EXPECT_EQ(f.Completions('C'), 2u);
}

// A stream that waited (its window full behind a lost packet) is served before the others until
// it has caught up with the streams that went on, or it ends that much after them; but by at most
// kMaxLagBytes, or a stream that wakes after a long idle spell would shut the others out. A new
// stream (one that started a little later) catches up the same way. The input served last has not
// posted its next block yet when the next is chosen, so a late input alone goes every other time.
TEST(Multiplexer, AnInputThatFellBehindCatchesUpByAtMostTheLag) {
  constexpr size_t kSize = 1024;
  constexpr size_t kLagBlocks = Multiplexer::kMaxLagBytes / kSize;
  struct Case {
    size_t aheadBlocks;  // blocks each of A and B is served while the late input waits
    bool newInput;       // the late input is created only then
    size_t behind;       // blocks the late input has to catch up on
  } cases[] = {{10, false, 10}, {1000, false, kLagBlocks}, {10, true, 10}, {1000, true, kLagBlocks}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.aheadBlocks << (c.newInput ? " new" : " waiting"));
    MuxFixture f(kSize);
    f.mux->SetDataEnabled(true);
    std::string turns;
    for (size_t i = 0; i < c.aheadBlocks; ++i) turns += "AB";
    ASSERT_EQ(f.Serve("AB", 2 * c.aheadBlocks, kSize), turns);
    char late = 'C';
    if (c.newInput) {
      late = 'D';
      f.inputs[late] = f.mux->CreateDataInput();
      f.producers[late] = FakeProducer::Create(f.branch);
      f.producers[late]->SetConsumer(f.inputs[late]);
    }
    // Every other block is the late input's, and A and B share the rest: it gains a quarter of a
    // block each time.
    const std::string order = f.Serve(std::string("AB") + late, 4 * c.behind + 30, kSize);
    const std::string catchingUp = order.substr(0, 4 * c.behind), after = order.substr(4 * c.behind);
    EXPECT_NEAR(double(std::count(catchingUp.begin(), catchingUp.end(), late)), 2.0 * c.behind, 1) << order;
    EXPECT_NEAR(double(std::count(after.begin(), after.end(), late)), 10, 1) << "then a turn each: " << order;
  }
}

TEST(Multiplexer, ControlInputGoesFirstAndDataWaitsWhileSwitchedOff) {
  MuxFixture f;
  f.Park('A', "A1");
  f.Park('B', "B1");
  f.Park('C', "C1");
  f.Park('K', "K1");
  EXPECT_EQ(f.Served(), "K1") << "control traffic flows while data is off";
  f.CompleteOne();
  EXPECT_EQ(f.Served(), "K1");
  EXPECT_EQ(f.Completions('K'), 1u);
  EXPECT_EQ(f.Completions('A') + f.Completions('B') + f.Completions('C'), 0u);

  f.mux->SetDataEnabled(true);
  f.io.Poll();
  EXPECT_EQ(f.Served(), "K1 A1") << "switching on sends one block per completion";
  // A control block that arrives while data waits goes next.
  f.Park('K', "K2");
  f.CompleteOne();
  EXPECT_EQ(f.Served(), "K1 A1 K2");
  // Switching off holds back what is parked; the block with the consumer finishes normally.
  f.mux->SetDataEnabled(false);
  f.CompleteOne();
  EXPECT_EQ(f.Served(), "K1 A1 K2");
  f.mux->SetDataEnabled(true);
  f.io.Poll();
  f.CompleteOne();
  EXPECT_EQ(f.Served(), "K1 A1 K2 B1 C1");
}

TEST(Multiplexer, ServedProducerGetsTheConsumersResult) {
  MuxFixture f;
  f.mux->SetDataEnabled(true);
  f.Park('A', "A1");
  f.CompleteOne(kReset);
  ASSERT_EQ(f.Completions('A'), 1u);
  EXPECT_EQ(f.producers['A']->completions()[0].result, kReset);
  f.Park('K', "K1");
  f.CompleteOne();
  ASSERT_EQ(f.Completions('K'), 1u);
  EXPECT_FALSE(f.ctl->completions()[0].result);

  // Alloc and MaxPacketLength of any input are the consumer's.
  EXPECT_EQ(f.inputs['B']->MaxPacketLength(), 1400u);
  EXPECT_EQ(f.mux->GetCtlInput()->MaxPacketLength(), 1400u);
  EXPECT_EQ(f.inputs['B']->Alloc(MakeTag("LHRA")).tag(), MakeTag("LHRA"));
}

TEST(Multiplexer, SecondPostOnAnInputIsAnAssertion) {
  MuxFixture f;
  f.Park('A', "A1");
  try {
    f.Park('A', "A2");
    FAIL() << "an input carries one block";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("!pInput->m_block|", 0), 0u) << e.what();
  }
}

TEST(Multiplexer, ResetDataInputsDropsParkedDataUnanswered) {
  MuxFixture f;
  f.Park('A', "A1");
  f.Park('B', "B1");
  f.Park('K', "K1", false);
  DataPoolRef pool = f.consumer->pool();
  f.mux->ResetDataInputs();
  f.io.Poll();
  EXPECT_EQ(f.Served(), "K1") << "the control input is untouched";
  f.CompleteOne();
  f.mux->SetDataEnabled(true);
  f.io.Poll();
  EXPECT_EQ(f.Served(), "K1");
  EXPECT_EQ(f.Completions('A') + f.Completions('B'), 0u) << "no completion for dropped data";
  EXPECT_EQ(f.Completions('K'), 1u);
  EXPECT_EQ(pool->GetCount() - pool->GetFreeCount(), 1u) << "only K1, which the consumer keeps";
  // The inputs are free again.
  f.Park('B', "B2");
  EXPECT_EQ(f.Served(), "K1 B2");
}

TEST(Multiplexer, DataInputsKeepTheMultiplexerAliveAndLeaveTheTurnsWhenGone) {
  int32_t baseline;
  {
    MuxFixture f;
    baseline = f.baseline;
    f.Park('A', "A1");
    f.Park('B', "B1");
    // Stream A goes away with its block still parked: its branch shuts down and its pipeline
    // lets go of the input.
    f.streamBranches['A']->Shutdown();
    f.io.Poll();
    f.inputs.erase('A');
    f.producers.erase('A');
    f.mux->SetDataEnabled(true);
    f.io.Poll();
    EXPECT_EQ(f.Served(), "B1");
    f.CompleteOne();

    // Only a data input is left holding the multiplexer: it still works through it.
    RefCountPtr<DataConsumer> input = f.inputs['C'];
    f.inputs.clear();
    f.mux.reset();
    f.Park('C', "C1");
    EXPECT_EQ(f.Served(), "B1 C1");
    f.CompleteOne();
    EXPECT_EQ(f.Completions('C'), 1u);
  }
  EXPECT_EQ(RefCountBase::ObjectsCount(), baseline) << "nothing leaks, nothing is destroyed twice";
}

// An input that goes while another waits for its turn: the turn stays with the input that was
// next, which would otherwise wait a whole round more (a stream starved behind a slow limit).
TEST(Multiplexer, AnInputThatGoesLeavesTheTurnWithTheNextOne) {
  MuxFixture f;
  f.mux->SetDataEnabled(true);
  f.Park('A', "A1");
  f.Park('B', "B1", false);
  f.Park('C', "C1", false);
  f.io.Poll();
  EXPECT_EQ(f.Served(), "A1");
  f.streamBranches['A']->Shutdown();
  f.io.Poll();
  f.inputs.erase('A');
  f.producers.erase('A');
  f.CompleteOne();
  EXPECT_EQ(f.Served(), "A1 B1");
  f.CompleteOne();
  EXPECT_EQ(f.Served(), "A1 B1 C1");
  f.CompleteOne();
}

TEST(Multiplexer, ShutdownDropsParkedBlocksUnanswered) {
  int32_t baseline;
  DataPoolRef pool;
  {
    MuxFixture f;
    baseline = f.baseline;
    pool = f.consumer->pool();
    f.mux->SetDataEnabled(true);
    f.Park('A', "A1");  // with the consumer
    f.Park('B', "B1");
    f.Park('K', "K1");
    f.branch->Shutdown();
    f.io.Poll();
    EXPECT_EQ(f.Completions('A') + f.Completions('B') + f.Completions('K'), 0u);
  }
  EXPECT_EQ(pool->GetFreeCount(), pool->GetCount());
  EXPECT_EQ(RefCountBase::ObjectsCount(), baseline);
}

namespace {

// Routes like the client: control types to the protocol buffer, stream messages by stream id,
// answered service types of unknown streams to the protocol buffer, the rest nowhere.
class TableSolver : public Demultiplexer::Solver {
 public:
  TableSolver() : RefCountBase("TableSolver", None) {}
  RefCountPtr<DataConsumer> Solve(memblockref_t<DataContext> block) override {
    const uint8_t* p = block.get_data();
    const uint32_t length = block.get_payload_length();
    if (length < BaseHeader::size()) return nullptr;
    const uint8_t type = p[1];
    if (type <= 0xEF) return proto;
    if (length < 12) return nullptr;
    const uint32_t id = NetOrderT<uint32_t>::At(p + 8);
    block.context().streamId = id;
    auto it = streams.find(id);
    if (it != streams.end()) return it->second;
    if (type == kTypeRecvAck || type == kTypeRecvWait || type == kTypeBreakRequest) return proto;
    return nullptr;
  }
  RefCountPtr<DataConsumer> proto;
  std::map<uint32_t, RefCountPtr<DataConsumer>> streams;
};

std::string Datagram(uint8_t type, uint32_t streamId, size_t length = 14) {
  std::string bytes(length, '\0');
  bytes[0] = char(kDatagramMarker);
  if (length > 1) bytes[1] = char(type);
  for (int i = 0; i < 4 && 8 + i < int(length); ++i) bytes[8 + i] = char(streamId >> (24 - 8 * i));
  return bytes;
}

}  // namespace

TEST(Demultiplexer, RoutingTable) {
  struct Case {
    const char* name;
    std::string datagram;
    const char* to;  // "" when dropped
    boost::system::error_code result;
  };
  const Case cases[] = {
      {"login reply", Datagram(kTypeLoginReply, 0, 16), "proto", {}},
      {"server error", Datagram(kTypeLoginError, 0, 16), "proto", {}},
      {"stream data", Datagram(kTypeStreamData | 3, 1), "stream1", {}},
      {"acknowledgement, the stream fails it", Datagram(kTypeRecvAck, 2), "stream2", kReset},
      {"stream data of an unknown stream", Datagram(kTypeStreamData, 9), "", {}},
      {"break request of an unknown stream", Datagram(kTypeBreakRequest, 9, 12), "proto", {}},
      {"shorter than a header", Datagram(kTypeStreamData, 1, 7), "", {}},
      {"stream whose branch has shut down", Datagram(kTypeStreamData, 3), "", {}},
      {"service message of a shut-down stream", Datagram(kTypeRecvAck, 3), "", {}},
  };

  IoDriver io;
  auto branch = io.MakeBranch();
  DataPoolRef pool;
  pool->Init(1600, 16);
  auto demux = Demultiplexer::Create("StreamsDemux", branch, pool, 1600);
  auto splitter = FakeProducer::Create(branch);
  splitter->SetConsumer(demux);
  RefCountPtr<TableSolver> solver(new TableSolver);
  demux->SetSolver(solver);

  std::map<std::string, RefCountPtr<FakeConsumer>> consumers;
  consumers["proto"] = FakeConsumer::Create(branch);
  solver->proto = consumers["proto"];
  std::vector<RefCountPtr<DataBranch>> streams;
  for (uint32_t id = 1; id <= 3; ++id) {
    streams.push_back(DataBranch::Create("StreamDataBranch", branch, id));
    auto consumer = FakeConsumer::Create(streams.back());
    consumers["stream" + std::to_string(id)] = consumer;
    solver->streams[id] = consumer;
  }
  consumers["stream2"]->ScriptResults(std::vector<boost::system::error_code>(10, kReset));
  // Stream 3 shuts down while the router still finds it.
  streams[2]->Shutdown();
  io.Poll();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, size_t> before;
    for (auto& [name, consumer] : consumers) before[name] = consumer->received().size();
    const size_t completed = splitter->completions().size();

    memblockref_t<DataContext> block = demux->Alloc(MakeTag("SPLT"));
    std::memcpy(block.get_data(), c.datagram.data(), c.datagram.size());
    block.set_length(uint32_t(c.datagram.size()));
    ASSERT_NO_THROW(splitter->Send(block));
    block.reset();
    io.Poll();

    ASSERT_EQ(splitter->completions().size(), completed + 1) << "every datagram is completed once";
    EXPECT_EQ(splitter->completions().back().result, c.result);
    for (auto& [name, consumer] : consumers)
      EXPECT_EQ(consumer->received().size(), before[name] + (name == c.to ? 1 : 0)) << name;
  }
  branch->Shutdown();
  io.Poll();
  // The consumers keep what they received until they go; the solver is the last to hold them.
  consumers.clear();
  solver.reset();
  EXPECT_EQ(pool->GetFreeCount(), pool->GetCount()) << "every datagram goes back to the pool";
}

TEST(Demultiplexer, PoolSizeAndShutdown) {
  IoDriver io;
  auto branch = io.MakeBranch();
  DataPoolRef pool;
  pool->Init(1600, 4);
  auto demux = Demultiplexer::Create("StreamsDemux", branch, pool, 1500);
  EXPECT_EQ(demux->MaxPacketLength(), 1500u);
  memblockref_t<DataContext> block = demux->Alloc(MakeTag("UDPR"));
  EXPECT_EQ(block.tag(), MakeTag("UDPR"));
  EXPECT_EQ(block.block_size(), 1600u);
  {
    // An empty pool answers at once: a wait on the worker thread would never end.
    std::vector<memblockref_t<DataContext>> rest;
    while (memblockref_t<DataContext> more = demux->Alloc(MakeTag("SPLT"))) rest.push_back(more);
    EXPECT_EQ(rest.size(), 3u);
  }

  RefCountPtr<TableSolver> solver(new TableSolver);
  solver->proto = FakeConsumer::Create(branch);
  demux->SetSolver(solver);
  EXPECT_EQ(solver->RefCount(), 2);
  branch->Shutdown();
  io.Poll();
  EXPECT_EQ(solver->RefCount(), 1) << "shutdown breaks the cycle with the client object";

  // Without a solver the datagram is dropped unanswered: only a shut-down pipeline gets here.
  auto splitter = FakeProducer::Create(branch);
  splitter->SetConsumer(demux);
  std::memcpy(block.get_data(), Datagram(kTypeLoginReply, 0, 16).data(), 16);
  block.set_length(16);
  splitter->Send(std::move(block));
  io.Poll();
  EXPECT_TRUE(splitter->completions().empty());
  EXPECT_EQ(pool->GetFreeCount(), pool->GetCount());
}
