/*
 * Runs single blocks through an InPlaceFilter placed between a fake producer and a fake consumer,
 * and checks what comes out. The fixture wires producer to filter to consumer on one branch, and
 * Send posts a block and polls the driver, so results can be read as soon as it returns. The tests
 * cover editing, dropping and the release of the callback by shutdown or by setting null.
 */
#include "common/data_inplacefilter.h"
#include "tests/support/fake_stages.h"
#include "tests/support/io_driver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Stamps the first byte and the destination port, and refuses blocks that begin with 'd'.
class StampingFilter : public InPlaceFilter::PacketsFilter {
 public:
  StampingFilter() : RefCountBase("StampingFilter", None) {}
  bool ProcessPacket(memblockref_t<DataContext> block) override {
    ++calls;
    // The length test has to come first: an empty block has no byte 0 to read.
    if (block.get_payload_length() == 0 || block.get_data()[0] == 'd') return false;
    block.get_data()[0] = 'X';
    block.context().dstPort = 4000;
    return true;
  }
  int calls = 0;
};

// Members initialize in declaration order: the branch needs io, and the stages need the branch.
struct FilterFixture {
  IoDriver io;
  RefCountPtr<DataBranch> branch = io.MakeBranch();
  RefCountPtr<FakeProducer> producer = FakeProducer::Create(branch);
  RefCountPtr<FakeConsumer> consumer = FakeConsumer::Create(branch, 64, 8);
  RefCountPtr<InPlaceFilter> filter = InPlaceFilter::Create("OutputFilter", branch);
  RefCountPtr<StampingFilter> stamper{new StampingFilter};

  FilterFixture() {
    producer->SetConsumer(filter);
    filter->SetConsumer(consumer);
  }
  ~FilterFixture() {
    // A test may have shut the branch down itself, as ShutdownDetachesTheCallback does.
    if (!branch->IsShutdown()) branch->Shutdown();
    io.Poll();
  }
  memblockref_t<DataContext> Send(const std::string& bytes) {
    memblockref_t<DataContext> block = FakeProducer::MakeBlock(*consumer->pool(), bytes, DataContext::DGram);
    producer->Send(block);
    io.Poll();
    return block;
  }
};

}  // namespace

TEST(InPlaceFilter, EditsInPlaceOrDrops) {
  struct Case {
    const char* name;
    bool attach;
    std::string in;
    std::string out;  // empty: dropped
  };
  const Case cases[] = {
      {"edited", true, "abc", "Xbc"},
      {"refused by the callback", true, "drop", ""},
      {"no callback: dropped", false, "abc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps the completion and received counts starting at zero.
    FilterFixture f;
    if (c.attach) f.filter->SetPacketsFilter(f.stamper);
    memblockref_t<DataContext> sent = f.Send(c.in);
    ASSERT_EQ(f.producer->completions().size(), 1u);
    EXPECT_FALSE(f.producer->completions()[0].result) << "a dropped block still completes with success";
    if (c.out.empty()) {
      EXPECT_TRUE(f.consumer->received().empty());
      // Nothing was received, so received()[0] below would not exist.
      continue;
    }
    ASSERT_EQ(f.consumer->received().size(), 1u);
    const auto& got = f.consumer->received()[0];
    EXPECT_EQ(got.bytes, c.out);
    EXPECT_EQ(got.block, sent) << "the same block goes on, no copy";
    EXPECT_EQ(got.block.context().dstPort, 4000);
  }
}

TEST(InPlaceFilter, ShutdownDetachesTheCallback) {
  FilterFixture f;
  f.filter->SetPacketsFilter(f.stamper);
  // One reference is the fixture's own, the other the filter's.
  EXPECT_EQ(f.stamper->RefCount(), 2);
  f.branch->Shutdown();
  f.io.Poll();
  EXPECT_EQ(f.stamper->RefCount(), 1) << "the output filter lets go of the login handler";

  // Detaching by hand works the same way.
  FilterFixture g;
  g.filter->SetPacketsFilter(g.stamper);
  g.filter->SetPacketsFilter(nullptr);
  EXPECT_EQ(g.stamper->RefCount(), 1);
  g.Send("abc");
  EXPECT_TRUE(g.consumer->received().empty());
}
