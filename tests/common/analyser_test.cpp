/*
 * Puts a DataAnalyser between a fake producer and a fake consumer and checks when posted blocks
 * pass, when posts complete and what happens once too many blocks are held. The consumer's
 * automatic completion is off, so a test lets blocks finish one at a time with CompleteOne. An
 * agent decides at each arriving post whether the held blocks go on; with no agent set, a post
 * lets them all through. Send and CompleteOne both poll the io driver, so the assertions that
 * follow see its effects.
 */
#include "common/data_analyser.h"
#include "tests/support/fake_stages.h"
#include "tests/support/io_driver.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include <string>

namespace {

const auto kReset = make_error_code(boost::asio::error::connection_reset);

// Releases once the oldest buffered block holds a byte (the tunnel's rule), once the newest one
// does, or never.
class FirstByteAgent : public DataAnalyser::Agent {
 public:
  enum Rule { Oldest, Newest, Never };
  explicit FirstByteAgent(Rule rule = Oldest) : m_rule(rule) {}
  // Sets `release` on each call. With the Oldest rule and the blocks "" and "\x05", the front
  // block has length 0, so both stay held; with Newest the same pair would be released.
  void OnAnalyse(const memblocklist_t<DataContext>& blocks, bool& release, unsigned long cookie) override {
    ++calls;
    lastCookie = cookie;
    lastCount = blocks.count();
    const memblockref_t<DataContext> looked = m_rule == Oldest ? blocks.front() : blocks.back();
    release = m_rule != Never && looked && looked.get_payload_length() > 0;
  }
  int calls = 0;
  unsigned long lastCookie = 0;
  uint32_t lastCount = 0;

 private:
  Rule m_rule;
};

// The members are built in the order they are declared: the branch needs `io`, and both fake
// stages need the branch. Keep `io` first, so that it is also destroyed last.
struct AnalyserFixture {
  IoDriver io;
  RefCountPtr<DataBranch> branch = io.MakeBranch("IncomingDataBranch", 0x1234ABCD);
  RefCountPtr<FakeProducer> producer = FakeProducer::Create(branch);
  RefCountPtr<FakeConsumer> consumer = FakeConsumer::Create(branch, 64, 32);
  RefCountPtr<DataAnalyser> analyser;

  explicit AnalyserFixture(unsigned long maxHeld = DataAnalyser::kDefaultMaxHeldBlocks) {
    analyser = DataAnalyser::Create("TcpInAnalyser", branch, maxHeld);
    producer->SetConsumer(analyser);
    analyser->SetConsumer(consumer);
    consumer->SetAutoComplete(false);
  }
  // The tests declare their agents after the fixture, so those are already destroyed here. The
  // pointer is cleared before the poll runs what is still pending.
  ~AnalyserFixture() {
    if (!branch->IsShutdown()) branch->Shutdown();
    analyser->SetAgent(nullptr, 0);
    io.Poll();
  }
  void Send(const std::string& bytes) {
    // Blocks come from the consumer's pool, which lets the tests count the blocks still held by
    // comparing that pool's total with its free count.
    producer->Send(FakeProducer::MakeBlock(*consumer->pool(), bytes));
    io.Poll();
  }
  void CompleteOne(const boost::system::error_code& result = {}) {
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_TRUE(consumer->CompleteNext(result));
    io.Poll();
  }
  // Brackets keep block boundaries and empty blocks visible: "" followed by "GET" reads "[][GET]".
  std::string Received() const {
    std::string all;
    for (const auto& r : consumer->received()) all += "[" + r.bytes + "]";
    return all;
  }
};

}  // namespace

TEST(DataAnalyser, WithoutAgentEachPostWaitsForTheConsumer) {
  AnalyserFixture f;
  f.Send("GET");
  EXPECT_EQ(f.Received(), "[GET]");
  EXPECT_TRUE(f.producer->completions().empty());
  f.CompleteOne();
  ASSERT_EQ(f.producer->completions().size(), 1u);
  f.Send(" /");
  f.CompleteOne(kReset);
  ASSERT_EQ(f.producer->completions().size(), 2u);
  // The consumer's result is handed back unchanged as the result of the producer's post.
  EXPECT_EQ(f.producer->completions()[1].result, kReset);
  EXPECT_EQ(f.Received(), "[GET][ /]");
}

TEST(DataAnalyser, HoldsUntilTheAgentDecidesThenReleasesInOrder) {
  AnalyserFixture f;
  FirstByteAgent agent;
  f.analyser->SetAgent(&agent, 7);
  f.Send("");
  ASSERT_EQ(f.producer->completions().size(), 1u) << "a held post completes at once";
  EXPECT_FALSE(f.producer->completions()[0].result);
  EXPECT_EQ(f.Received(), "");

  // The agent looks at the oldest block; a new agent is not asked until a block arrives.
  FirstByteAgent later;
  f.analyser->SetAgent(&later, 8);
  f.io.Poll();
  EXPECT_EQ(later.calls, 0);
  f.analyser->SetAgent(nullptr, 0);
  EXPECT_EQ(f.Received(), "") << "SetAgent releases nothing by itself";

  f.analyser->SetAgent(&agent, 7);
  f.Send("\x05");  // still held behind the empty first block
  EXPECT_EQ(agent.lastCount, 2u);
  EXPECT_EQ(agent.lastCookie, 7u);
  f.analyser->SetAgent(nullptr, 0);
  f.Send("GET");  // no agent: released
  EXPECT_EQ(f.Received(), "[]") << "one block at a time";
  f.CompleteOne();
  EXPECT_EQ(f.Received(), "[][\x05]");
  f.CompleteOne();
  EXPECT_EQ(f.producer->completions().size(), 2u) << "the releasing post waits for the last block";
  f.CompleteOne();
  ASSERT_EQ(f.producer->completions().size(), 3u);
  EXPECT_FALSE(f.producer->completions()[2].result);
  EXPECT_EQ(f.Received(), "[][\x05][GET]");
}

TEST(DataAnalyser, ConsumerErrorEndsTheRelease) {
  AnalyserFixture f;
  FirstByteAgent agent(FirstByteAgent::Never);
  f.analyser->SetAgent(&agent, 0);
  f.Send("a");
  f.Send("b");
  f.analyser->SetAgent(nullptr, 0);
  f.Send("c");
  f.CompleteOne(kReset);
  EXPECT_EQ(f.Received(), "[a]") << "the rest never reaches the consumer";
  ASSERT_EQ(f.producer->completions().size(), 3u);
  // The posts of "a" and "b" completed when they were held, so the error can only reach the third
  // post, the one that started the release.
  EXPECT_EQ(f.producer->completions()[2].result, kReset);
  DataPoolRef pool = f.consumer->pool();
  EXPECT_EQ(pool->GetCount() - pool->GetFreeCount(), 1u) << "only the block the consumer keeps";
}

TEST(DataAnalyser, CapsTheBlocksItHolds) {
  struct Case {
    const char* name;
    FirstByteAgent::Rule rule;
    std::string received;
    bool overflow;
  };
  // Four empty blocks fill the cap; the fifth holds a byte.
  const Case cases[] = {
      {"agent never decides: the stream is dropped", FirstByteAgent::Never, "", true},
      {"agent decides on the block past the cap: all flow", FirstByteAgent::Newest, "[][][][][x]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    AnalyserFixture f(4);
    FirstByteAgent agent(c.rule);
    f.analyser->SetAgent(&agent, 0);
    for (int i = 0; i < 4; ++i) f.Send("");
    ASSERT_EQ(f.producer->completions().size(), 4u);
    // The agent is asked about this fifth block before the cap of 4 is enforced. Newest sees the
    // byte and all five blocks flow; Never leaves the post to fail with no_buffer_space. The loop
    // then completes blocks until the consumer has none outstanding.
    f.Send("x");
    while (f.consumer->CompleteNext()) f.io.Poll();
    EXPECT_EQ(f.Received(), c.received);
    ASSERT_EQ(f.producer->completions().size(), 5u);
    const auto overflow = make_error_code(boost::asio::error::no_buffer_space);
    EXPECT_EQ(f.producer->completions()[4].result, c.overflow ? overflow : boost::system::error_code());
    if (!c.overflow) continue;

    DataPoolRef pool = f.consumer->pool();
    EXPECT_EQ(pool->GetFreeCount(), pool->GetCount()) << "the held blocks are given back";
    EXPECT_TRUE(log.Contains("TcpInAnalyser[1234ABCD]: no decision after 5 blocks, stream dropped"));
    // The stream has lost its first bytes: nothing later may pass, whatever the agent says.
    f.analyser->SetAgent(nullptr, 0);
    // Without an agent a post normally releases everything, so this shows that the dropped state
    // outlasts the agent.
    f.Send("late");
    EXPECT_EQ(f.Received(), "");
    EXPECT_EQ(f.producer->completions().back().result, overflow);
  }
}

TEST(DataAnalyser, PostDuringReleaseIsAnAssertion) {
  AnalyserFixture f;
  f.Send("a");
  // The producer ignores that its post has not completed yet.
  try {
    f.Send("b");
    FAIL();
  } catch (const std::runtime_error& e) {
    // The exception text must begin with the failed condition; `rfind` with position 0 matches
    // only at the start.
    EXPECT_EQ(std::string(e.what()).rfind("!m_", 0), 0u) << e.what();
  }
}
