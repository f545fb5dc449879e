#include "common/data_ratelimiter.h"
#include "common/ticks.h"
#include "tests/support/fake_stages.h"
#include "tests/support/io_driver.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace {

const auto kReset = make_error_code(boost::asio::error::connection_reset);

// The client's settings: a 1000 ms meter in 10 ms slots, 5 x 1400 x 8 bits of burst.
constexpr unsigned long kDurationMs = 1000, kDiscreteMs = 10, kBurstBits = 56000;

// producer -> "RateLimiter" -> consumer, on the settable clock.
struct LimiterRig {
  IoDriver io;
  RefCountPtr<DataBranch> branch = io.MakeBranch();
  RefCountPtr<FakeProducer> producer = FakeProducer::Create(branch);
  RefCountPtr<FakeConsumer> consumer = FakeConsumer::Create(branch, 1400, 32);
  RefCountPtr<RateLimiter> limiter;

  explicit LimiterRig(unsigned long discreteMs = kDiscreteMs, unsigned long burstBits = kBurstBits,
                      unsigned long extraBytes = 0) {
    limiter = RateLimiter::Create("RateLimiter", branch, kDurationMs, discreteMs, burstBits, extraBytes);
    producer->SetConsumer(limiter);
    limiter->SetConsumer(consumer);
  }
  ~LimiterRig() {
    if (!branch->IsShutdown()) branch->Shutdown();
    io.Poll();
  }
  void Send(uint32_t bytes = 1400) {
    producer->Send(FakeProducer::MakeBlock(*consumer->pool(), std::string(bytes, 'd'), DataContext::DGram));
    io.Poll();
  }
  size_t Received() const { return consumer->received().size(); }
  // Advances the clock 1 ms at a time until the consumer holds `count` datagrams; the ms waited.
  uint32_t WaitFor(size_t count, uint32_t limitMs = 5000) {
    uint32_t waited = 0;
    while (Received() < count && waited < limitMs) {
      io.Advance(1);
      ++waited;
    }
    return waited;
  }
};

}  // namespace

TEST(RateLimiter, SecondDatagramWaitsUntilTheMeterIsAtTheLimit) {
  // 1400 bytes sent, the next 5 ms later: sum 1400 over 5 + 10 ms, far above 50 kbit/s. The wait
  // is 1400 x 8000 / 50000 - 15 = 209 ms. Extra bytes per packet count in the meter only.
  struct Case {
    const char* name;
    unsigned long extraBytes;
    uint32_t waitMs;
  };
  const Case cases[] = {
      {"defaults", 0, 209},
      {"600 extra bytes per packet", 600, 2000 * 8000 / 50000 - 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LimiterRig r(kDiscreteMs, kBurstBits, c.extraBytes);
    r.limiter->SetLimit(50000, true);
    r.Send();
    EXPECT_EQ(r.Received(), 1u) << "the first datagram goes at once";
    r.io.Advance(5);
    r.Send();
    EXPECT_EQ(r.WaitFor(2), c.waitMs);
    EXPECT_EQ(r.consumer->received()[1].bytes, std::string(1400, 'd')) << "the datagram itself is not changed";
    ASSERT_EQ(r.producer->completions().size(), 2u);
  }
}

TEST(RateLimiter, MeterStartsAfreshAfterTheIdleTime) {
  // 8000 bits of burst at 50 kbit/s: the meter starts afresh after 160 ms without a datagram.
  // 1400 bytes over 160 + 10 ms is still above the limit; one more millisecond and the meter is
  // empty.
  for (uint32_t idleMs : {160u, 161u}) {
    SCOPED_TRACE(idleMs);
    LimiterRig r(kDiscreteMs, 8000);
    r.limiter->SetLimit(50000, true);
    r.Send();
    r.io.Advance(idleMs);
    r.Send();
    EXPECT_EQ(r.Received(), idleMs == 160 ? 1u : 2u);
  }
}

TEST(RateLimiter, PassesAtOnceWithoutLimitOrMeterButOneAtATime) {
  struct Case {
    const char* name;
    unsigned long limit;
    unsigned long discreteMs;
  };
  const Case cases[] = {
      {"limit 0", 0, kDiscreteMs},
      {"meter discrete 0", 50000, 0},
      {"meter discrete above the duration", 50000, 2 * kDurationMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LimiterRig r(c.discreteMs);
    r.consumer->SetAutoComplete(false);
    r.limiter->SetLimit(c.limit, true);
    for (size_t i = 1; i <= 5; ++i) {
      r.Send();
      ASSERT_EQ(r.Received(), i) << "every datagram goes at once";
      EXPECT_EQ(r.producer->completions().size(), i - 1) << "the post completes behind the consumer";
      r.consumer->CompleteNext(i == 3 ? kReset : boost::system::error_code());
      r.io.Poll();
      ASSERT_EQ(r.producer->completions().size(), i);
      EXPECT_EQ(r.producer->completions().back().result, i == 3 ? kReset : boost::system::error_code())
          << "the consumer's result reaches the producer";
    }
  }
}

TEST(RateLimiter, HoldsWithoutPollingUntilEnabled) {
  LimiterRig r;
  r.Send();
  // A held datagram must not keep the service busy: with the clock standing still a 0 ms timer
  // would make this poll run for ever.
  EXPECT_LE(r.io.Poll(), 1u);
  r.io.Advance(100);
  EXPECT_EQ(r.Received(), 0u);
  r.limiter->SetLimit(50000, true);
  r.io.Poll();
  EXPECT_EQ(r.Received(), 1u) << "enabling looks at the held datagram at once";

  // A new limit replaces a wait computed under the old one.
  r.Send();
  r.io.Advance(50);
  EXPECT_EQ(r.Received(), 1u);
  r.limiter->SetLimit(0, true);
  r.io.Poll();
  EXPECT_EQ(r.Received(), 2u);
  r.io.Advance(500);
  EXPECT_EQ(r.Received(), 2u) << "the cancelled wait sends nothing";
  EXPECT_EQ(r.producer->completions().size(), 2u);
}

TEST(RateLimiter, ShutdownDropsTheHeldDatagramUnanswered) {
  int32_t baseline = RefCountBase::ObjectsCount();
  DataPoolRef pool;
  {
    LimiterRig r;
    pool = r.consumer->pool();
    r.limiter->SetLimit(50000, true);
    r.Send();
    r.Send();  // waits for the meter
    r.branch->Shutdown();
    r.io.Advance(1000);
    EXPECT_EQ(r.Received(), 1u);
    EXPECT_EQ(r.producer->completions().size(), 1u);
  }
  EXPECT_EQ(pool->GetFreeCount(), pool->GetCount());
  EXPECT_EQ(RefCountBase::ObjectsCount(), baseline);
}

namespace {

// Posts numbered datagrams of one size back to back: the next as soon as the previous completes,
// up to `maxCount` (so that a limiter that fails to hold back cannot keep the test busy for ever).
class SaturatingSource : public DataProducer, public CompleteHandler {
 public:
  static RefCountPtr<SaturatingSource> Create(const RefCountPtr<DataBranch>& branch, uint32_t size,
                                              uint32_t maxCount) {
    return AdoptNode(new SaturatingSource(branch.get(), size, maxCount));
  }
  void SendNext() {
    memblockref_t<DataContext> block = pConsumer->Alloc(MakeTag("TEST"));
    ASSERT_TRUE(block);
    std::memset(block.get_data(), 0, m_size);
    std::memcpy(block.get_data(), &m_next, sizeof(m_next));
    ++m_next;
    block.set_length(m_size);
    pConsumer->Post(std::move(block), Completion(SelfPtr(this), 0));
  }
  void Complete(const boost::system::error_code&, uint32_t) override {
    if (pConsumer && m_next < m_maxCount) SendNext();
  }
  DataBranch* Branch() override { return m_branch; }

 private:
  SaturatingSource(DataBranch* branch, uint32_t size, uint32_t maxCount)
      : RefCountBase("SaturatingSource", Child, branch),
        DataBranch::Node(branch),
        DataProducer(branch),
        m_size(size),
        m_maxCount(maxCount) {}
  uint32_t m_size;
  uint32_t m_maxCount;
  uint32_t m_next = 0;
};

// Counts the bytes it gets before `endTick` and checks their numbering; gives every block back at once.
class CountingSink : public DataConsumer {
 public:
  static RefCountPtr<CountingSink> Create(const RefCountPtr<DataBranch>& branch, uint32_t endTick) {
    auto sink = AdoptNode(new CountingSink(branch.get(), endTick));
    sink->m_pool->Init(1400, 8);
    return sink;
  }
  memblockref_t<DataContext> Alloc(uint32_t tag) override { return m_pool->TryAlloc(tag); }
  uint32_t MaxPacketLength() override { return 1400; }
  void Post(memblockref_t<DataContext> block, Completion completion) override {
    uint32_t number;
    std::memcpy(&number, block.get_data(), sizeof(number));
    if (number != m_expected) inOrder = false;
    ++m_expected;
    if (int32_t(TickDiff(TickCount(), m_endTick)) < 0) bytes += block.get_payload_length();
    completion.post(boost::system::error_code());
  }
  uint64_t bytes = 0;
  bool inOrder = true;

 private:
  CountingSink(DataBranch* branch, uint32_t endTick)
      : RefCountBase("CountingSink", Child, branch), DataBranch::Node(branch), DataConsumer(branch), m_endTick(endTick) {}
  DataPoolRef m_pool;
  uint32_t m_endTick;
  uint32_t m_expected = 0;
};

}  // namespace

TEST(RateLimiter, SaturatedOutputStaysWithinTwoPercentOfTheLimitOver10Seconds) {
  // 20 Mbit/s puts 2.5 MB in the meter: sum x 8000 no longer fits 32 bits.
  struct Case {
    unsigned long limit;
    uint32_t size;
  };
  const Case cases[] = {{64000, 1400}, {64000, 100}, {20000000, 1400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " bit/s, " + std::to_string(c.size) + " bytes");
    IoDriver io;
    auto branch = io.MakeBranch();
    const uint32_t start = TickCount();
    auto source = SaturatingSource::Create(branch, c.size, uint32_t(c.limit / 8 * 10 / c.size * 2));
    auto limiter = RateLimiter::Create("RateLimiter", branch, kDurationMs, kDiscreteMs, kBurstBits, 0);
    auto sink = CountingSink::Create(branch, start + 10000);
    source->SetConsumer(limiter);
    limiter->SetConsumer(sink);
    limiter->SetLimit(c.limit, true);
    source->SendNext();
    io.Advance(10000);

    const double rate = double(sink->bytes) * 8 / 10;
    EXPECT_NEAR(rate, double(c.limit), 0.02 * c.limit);
    EXPECT_TRUE(sink->inOrder) << "no datagram lost or reordered";
    branch->Shutdown();
    io.Poll();
  }
}
