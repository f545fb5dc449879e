/*
 * Runs a PacketsBuffer between a fake producer and a fake consumer on one branch, and checks what
 * it does when blocks arrive faster than they are completed. The producer posts a block, the
 * buffer passes it on or queues it, and the next queued block moves when the test completes the
 * one the consumer holds. Completions recorded by the producer show when a post was answered and
 * with what result; the consumer's record shows which blocks got through and in what order.
 */
#include "common/data_packbuffer.h"
#include "tests/support/fake_stages.h"
#include "tests/support/io_driver.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include <stdexcept>
#include <string>

namespace {

const auto kReset = make_error_code(boost::asio::error::connection_reset);

struct BufferFixture {
  IoDriver io;
  RefCountPtr<DataBranch> branch = io.MakeBranch();
  RefCountPtr<FakeProducer> producer = FakeProducer::Create(branch);
  RefCountPtr<FakeConsumer> consumer = FakeConsumer::Create(branch, 64, 64);
  RefCountPtr<PacketsBuffer> buffer;

  BufferFixture(bool dropWhenFull, bool limited, unsigned long capacity) {
    buffer = PacketsBuffer::Create("ProtoBuffer", branch, dropWhenFull, limited, capacity);
    producer->SetConsumer(buffer);
    buffer->SetConsumer(consumer);
    // With automatic completion the queue would empty during each poll and never fill up.
    consumer->SetAutoComplete(false);
  }
  ~BufferFixture() {
    // The shutdown test has already closed the branch by the time this runs; the poll then lets
    // pending handlers finish while the members still exist.
    if (!branch->IsShutdown()) branch->Shutdown();
    io.Poll();
  }
  void Send(const std::string& bytes) {
    // Blocks come from the consumer's pool, so its free count reveals any block still queued.
    producer->Send(FakeProducer::MakeBlock(*consumer->pool(), bytes));
    io.Poll();
  }
  // Completes what the consumer holds, one block at a time, until it holds nothing.
  void DrainConsumer() {
    while (consumer->CompleteNext()) io.Poll();
  }
  std::string Received() const {
    std::string all;
    for (const auto& r : consumer->received()) all += r.bytes + " ";
    return all;
  }
};

}  // namespace

// The consumer never completes while the posts arrive: the first block is with it, the queue
// fills up, and what happens next depends on the settings.
TEST(PacketsBuffer, CapacityTable) {
  struct Case {
    const char* name;
    bool dropWhenFull, limited;
    unsigned long capacity;
    int posts;
    std::string delivered;  // once the consumer completes everything
  };
  const Case cases[] = {
      {"ProtoBuffer: one with the consumer, ten queued, the rest dropped", true, true, 10, 14,
       "0 1 2 3 4 5 6 7 8 9 10 "},
      {"capacity 0 is 1", true, true, 0, 4, "0 1 "},
      {"unlimited queues everything", true, false, 0, 40,
       "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 "
       "38 39 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BufferFixture f(c.dropWhenFull, c.limited, c.capacity);
    for (int i = 0; i < c.posts; ++i) {
      f.Send(std::to_string(i));
      ASSERT_EQ(f.producer->completions().size(), size_t(i + 1)) << "every post completes at once";
      // Dropped posts succeed too: in the first case 11, 12 and 13 never arrive, yet the producer
      // sees no error.
      EXPECT_FALSE(f.producer->completions().back().result);
    }
    EXPECT_EQ(f.consumer->received().size(), 1u) << "one block with the consumer at a time";
    f.DrainConsumer();
    EXPECT_EQ(f.Received(), c.delivered);
  }
}

TEST(PacketsBuffer, HoldingBufferReleasesThePostWithTheConsumersResult) {
  BufferFixture f(false, true, 2);
  f.Send("a");  // straight on to the consumer
  f.Send("b");  // queued: one of two
  ASSERT_EQ(f.producer->completions().size(), 2u);
  f.Send("c");  // fills the queue: the post waits
  EXPECT_EQ(f.producer->completions().size(), 2u);

  try {
    f.Send("d");
    FAIL() << "a post while the previous one is held";
  } catch (const std::runtime_error& e) {
    // The failed condition opens the message, so the prefix shows that the post was refused by a
    // check on a member.
    EXPECT_EQ(std::string(e.what()).rfind("!m_", 0), 0u) << e.what();
  }

  f.consumer->CompleteNext(kReset);
  f.io.Poll();
  ASSERT_EQ(f.producer->completions().size(), 3u);
  // The error belongs to "a", whose completion made room; "c" itself is still queued and arrives
  // later.
  EXPECT_EQ(f.producer->completions()[2].result, kReset) << "the held post carries the consumer's result";
  EXPECT_EQ(f.consumer->received().size(), 2u) << "an error neither stops the queue nor drops blocks";
  f.DrainConsumer();
  EXPECT_EQ(f.Received(), "a b c ");

  // Capacity 0 is 1: every post waits for its own block's completion.
  BufferFixture g(false, true, 0);
  g.Send("x");
  EXPECT_TRUE(g.producer->completions().empty());
  g.consumer->CompleteNext();
  g.io.Poll();
  ASSERT_EQ(g.producer->completions().size(), 1u);
  g.Send("y");
  g.DrainConsumer();
  EXPECT_EQ(g.producer->completions().size(), 2u);
  EXPECT_EQ(g.Received(), "x y ");
}

TEST(PacketsBuffer, ShutdownReturnsQueuedBlocksUnanswered) {
  BufferFixture f(true, true, 10);
  for (int i = 0; i < 5; ++i) f.Send(std::to_string(i));
  DataPoolRef pool = f.consumer->pool();
  // One block is with the consumer and four are queued.
  EXPECT_EQ(pool->GetCount() - pool->GetFreeCount(), 5u);
  f.branch->Shutdown();
  f.io.Poll();
  f.consumer->CompleteNext();  // the block that was with the consumer
  f.io.Poll();
  // The consumer keeps the blocks it received, so it must go before the pool can be full again.
  f.consumer.reset();
  EXPECT_EQ(pool->GetFreeCount(), pool->GetCount());
}
