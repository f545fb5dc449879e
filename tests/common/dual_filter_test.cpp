/*
 * Exercises a filter with two separate directions, Out2In and In2Out, each fronted by an inner
 * filter that is consumer to one side and producer to the other. A block posted to an inner filter
 * reaches the matching slot of the outer object together with that direction's own consumer. The
 * completion then returns through the direction's complete handler to the producer that sent the
 * block. Missing consumers, shutdown and object lifetime are covered as well.
 */
#include "common/data_dualfilter.h"
#include "tests/support/fake_stages.h"
#include "tests/support/io_driver.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Passes each block through in both directions and records every slot call with the consumer
// it was given. The producer's completion is held until the consumer's comes back.
class RecordingDual : public DualFilter {
 public:
  // The meaning of arg depends on the slot: payload length for a post, error value for a
  // completion, cookie for a timer. The consumer pointer is there to be compared and holds no
  // reference.
  struct Call {
    std::string slot;
    DataConsumer* consumer;
    uint32_t arg;
  };

  static RefCountPtr<RecordingDual> Create(const char* name, const RefCountPtr<DataBranch>& branch) {
    return AdoptNode(new RecordingDual(name, branch));
  }

  std::vector<Call> calls;

 protected:
  // Parks the producer's completion and sends the block on with one of its own, so the consumer's
  // result arrives at Out2In_Complete first. There is a single parking place per direction, so the
  // earlier block must be completed before the next is posted.
  void Out2In_Post(RefCountPtr<DataConsumer> pConsumer, memblockref_t<DataContext> block,
                   Completion completion) override {
    calls.push_back({"Out2In_Post", pConsumer.get(), block.get_payload_length()});
    m_out2InHeld = completion;
    DataProducer::StaticPost(pConsumer, block, Completion(Out2InCompleteHandler(), 0));
  }
  // Hands the consumer's result to the parked completion. Posting an empty completion throws, so
  // this must follow an Out2In_Post, and the reset keeps the same completion from being posted
  // twice.
  void Out2In_Complete(RefCountPtr<DataConsumer> pConsumer, const boost::system::error_code& result,
                       uint32_t cookie) override {
    calls.push_back({"Out2In_Complete", pConsumer.get(), uint32_t(result.value())});
    m_out2InHeld.post(result);
    m_out2InHeld.reset();
  }
  void Out2In_OnTimer(RefCountPtr<DataConsumer> pConsumer, uint32_t cookie) override {
    calls.push_back({"Out2In_OnTimer", pConsumer.get(), cookie});
  }
  // Mirrors Out2In_Post with its own parked completion, so blocks may be in flight both ways at
  // once.
  void In2Out_Post(RefCountPtr<DataConsumer> pConsumer, memblockref_t<DataContext> block,
                   Completion completion) override {
    calls.push_back({"In2Out_Post", pConsumer.get(), block.get_payload_length()});
    m_in2OutHeld = completion;
    DataProducer::StaticPost(pConsumer, block, Completion(In2OutCompleteHandler(), 0));
  }
  void In2Out_Complete(RefCountPtr<DataConsumer> pConsumer, const boost::system::error_code& result,
                       uint32_t cookie) override {
    calls.push_back({"In2Out_Complete", pConsumer.get(), uint32_t(result.value())});
    m_in2OutHeld.post(result);
    m_in2OutHeld.reset();
  }
  void In2Out_OnTimer(RefCountPtr<DataConsumer> pConsumer, uint32_t cookie) override {
    calls.push_back({"In2Out_OnTimer", pConsumer.get(), cookie});
  }

 private:
  // RefCountBase is a virtual base, so it is constructed here rather than by DualFilter, and the
  // name has to be given to both.
  RecordingDual(const char* name, const RefCountPtr<DataBranch>& branch)
      : RefCountBase(name, Child, branch.get()), DualFilter(name, branch) {}

  Completion m_out2InHeld;
  Completion m_in2OutHeld;
};

// Two chains cross one dual filter: fromNet to toLocal and fromLocal to toNet. Block sizes 512 and
// 1024 and packet limits 300 and 700 differ, so a mixed-up direction gives a wrong number.
struct DualFixture {
  IoDriver io;
  RefCountPtr<DataBranch> branch = io.MakeBranch();
  RefCountPtr<RecordingDual> dual = RecordingDual::Create("Dual", branch);
  RefCountPtr<FakeProducer> fromNet = FakeProducer::Create(branch);
  RefCountPtr<FakeProducer> fromLocal = FakeProducer::Create(branch);
  RefCountPtr<FakeConsumer> toLocal = FakeConsumer::Create(branch, 512, 8, 300);
  RefCountPtr<FakeConsumer> toNet = FakeConsumer::Create(branch, 1024, 8, 700);

  DualFixture() {
    fromNet->SetConsumer(dual->Out2InFilter());
    dual->Out2InFilter()->SetConsumer(toLocal);
    fromLocal->SetConsumer(dual->In2OutFilter());
    dual->In2OutFilter()->SetConsumer(toNet);
  }
  ~DualFixture() {
    if (!branch->IsShutdown()) branch->Shutdown();
    io.Poll();
  }
};

// Passes only if the call throws a std::runtime_error whose text names the failed pConsumer check.
void ExpectAssertion(const std::function<void()>& call, const std::string& what) {
  SCOPED_TRACE(what);
  try {
    call();
    ADD_FAILURE() << "no assertion";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("pConsumer != 0"), std::string::npos) << e.what();
  }
}

}  // namespace

TEST(DualFilter, EachDirectionReachesItsOwnSlotsWithItsOwnConsumer) {
  DualFixture f;
  f.toLocal->ScriptResults({make_error_code(boost::asio::error::connection_reset)});
  f.fromNet->Send(FakeProducer::MakeBlock(*f.toLocal->pool(), "down", DataContext::DGram));
  f.fromLocal->Send(FakeProducer::MakeBlock(*f.toNet->pool(), "uplink"));
  f.io.Poll();
  auto timer = f.branch->CreateTimer();
  // The In2Out timer is due at 10 and the Out2In timer at 20, so advancing by 25 fires both,
  // In2Out first.
  timer->Start(10, f.dual->In2OutFilter(), 7);
  auto timer2 = f.branch->CreateTimer();
  timer2->Start(20, f.dual->Out2InFilter(), 9);
  f.io.Advance(25);

  ASSERT_EQ(f.toLocal->AllBytes(), "down");
  ASSERT_EQ(f.toNet->AllBytes(), "uplink");
  // Both posts precede both completions because completions are queued, not run inside the post.
  // The arguments 4 and 6 are the lengths of "down" and "uplink".
  const std::vector<RecordingDual::Call> expected = {
      {"Out2In_Post", f.toLocal.get(), 4},
      {"In2Out_Post", f.toNet.get(), 6},
      {"Out2In_Complete", f.toLocal.get(), uint32_t(boost::asio::error::connection_reset)},
      {"In2Out_Complete", f.toNet.get(), 0},
      {"In2Out_OnTimer", f.toNet.get(), 7},
      {"Out2In_OnTimer", f.toLocal.get(), 9},
  };
  ASSERT_EQ(f.dual->calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].slot);
    EXPECT_EQ(f.dual->calls[i].slot, expected[i].slot);
    EXPECT_EQ(f.dual->calls[i].consumer, expected[i].consumer);
    EXPECT_EQ(f.dual->calls[i].arg, expected[i].arg);
  }
  // The downstream completion, error included, came back to the right producer.
  ASSERT_EQ(f.fromNet->completions().size(), 1u);
  EXPECT_EQ(f.fromNet->completions()[0].result, boost::asio::error::connection_reset);
  ASSERT_EQ(f.fromLocal->completions().size(), 1u);
  EXPECT_FALSE(f.fromLocal->completions()[0].result);
}

TEST(DualFilter, DefaultAllocAndMaxPacketLengthAreTheConsumers) {
  DualFixture f;
  EXPECT_EQ(f.dual->Out2InFilter()->MaxPacketLength(), 300u);
  EXPECT_EQ(f.dual->In2OutFilter()->MaxPacketLength(), 700u);
  memblockref_t<DataContext> down = f.dual->Out2InFilter()->Alloc(MakeTag("TEST"));
  memblockref_t<DataContext> up = f.dual->In2OutFilter()->Alloc(MakeTag("UPUP"));
  ASSERT_TRUE(down && up);
  EXPECT_EQ(down.block_size(), 512u);
  EXPECT_EQ(up.block_size(), 1024u);
  EXPECT_EQ(TagToString(down.tag()), "TEST");
  EXPECT_EQ(TagToString(up.tag()), "UPUP");
  EXPECT_EQ(std::string(f.dual->Out2InFilter()->GetName()), "Dual-Out2InFilter");
  EXPECT_EQ(std::string(f.dual->In2OutFilter()->GetName()), "Dual-In2OutFilter");
}

TEST(DualFilter, WithoutConsumerEveryForwardedCallIsAnAssertion) {
  IoDriver io;
  auto branch = io.MakeBranch();
  auto dual = RecordingDual::Create("Lonely", branch);
  DualFilter::InnerFilter* inner[] = {dual->Out2InFilter().get(), dual->In2OutFilter().get()};
  // With no consumer the filters cannot allocate, so the block for Post comes from the pool of an
  // unrelated consumer.
  auto pool = FakeConsumer::Create(branch)->pool();
  for (DualFilter::InnerFilter* f : inner) {
    SCOPED_TRACE(f->GetName());
    ExpectAssertion([&] { f->Alloc(MakeTag("TEST")); }, "Alloc");
    ExpectAssertion([&] { f->MaxPacketLength(); }, "MaxPacketLength");
    ExpectAssertion([&] { f->Post(FakeProducer::MakeBlock(*pool, "x"), Completion(dual->Out2InCompleteHandler(), 0)); },
                    "Post");
    ExpectAssertion([&] { f->Complete({}, 0); }, "Complete");
    ExpectAssertion([&] { f->OnTimer(1); }, "OnTimer");
  }
  // The consumer check comes before the slot is called, so no slot call was recorded.
  EXPECT_TRUE(dual->calls.empty());
  branch->Shutdown();
  io.Poll();
}

TEST(DualFilter, BranchShutdownUnlinksBothDirections) {
  DualFixture f;
  f.branch->Shutdown();
  f.io.Poll();
  // MaxPacketLength serves as the probe because it needs the consumer link that the shutdown has
  // cut.
  ExpectAssertion([&] { f.dual->Out2InFilter()->MaxPacketLength(); }, "Out2In after shutdown");
  ExpectAssertion([&] { f.dual->In2OutFilter()->MaxPacketLength(); }, "In2Out after shutdown");

  // One created after its branch shut its nodes down starts shut down.
  auto late = RecordingDual::Create("Late", f.branch);
  EXPECT_TRUE(late->Out2InFilter()->IsNodeShutdown());
  EXPECT_TRUE(late->In2OutFilter()->IsNodeShutdown());
}

TEST(DualFilter, AReferenceToOneInnerFilterKeepsTheWholeObjectAlive) {
  IoDriver io;
  auto branch = io.MakeBranch();
  auto consumer = FakeConsumer::Create(branch, 256, 4, 100);
  // Read once the branch and consumer exist, so the 3 extra objects expected below are just the
  // dual filter and its two inner filters.
  const int32_t baseline = RefCountBase::ObjectsCount();
  RefCountPtr<DualFilter::In2OutFilterClass> inner;
  {
    auto dual = RecordingDual::Create("Kept", branch);
    dual->Out2InFilter()->SetConsumer(consumer);
    inner = dual->In2OutFilter();
  }
  ASSERT_EQ(RefCountBase::ObjectsCount(), baseline + 3) << "the dual filter and both inner filters live on";
  // Both directions still work through the surviving object.
  inner->SetConsumer(consumer);
  EXPECT_EQ(inner->MaxPacketLength(), 100u);
  inner.reset();
  EXPECT_EQ(RefCountBase::ObjectsCount(), baseline) << "the last reference destroys all three once";
  branch->Shutdown();
  io.Poll();
}
