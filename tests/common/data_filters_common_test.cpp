/*
 * Drives the filter and buffer base classes through a chain of fake producer, stage under test and
 * fake consumer, all on one branch. Handlers queue up until a test polls the driver or advances
 * its clock, so the state between steps can be checked. Blocks travel down to the consumer, while
 * completions come back up to the producer with the result. Inputs and filter outputs draw on the
 * consumer's one pool, which lets the tests starve a filter and count the blocks that return.
 */
#include "common/data_filters_common.h"
#include "tests/support/fake_stages.h"
#include "tests/support/io_driver.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Splits each input into `parts` outputs (or none), one at a time.
class SplitFilter : public DataFilterImpl {
 public:
  static RefCountPtr<SplitFilter> Create(const RefCountPtr<DataBranch>& branch, int parts) {
    return AdoptNode(new SplitFilter(branch.get(), parts));
  }
  int begins = 0, ends = 0;

 protected:
  void BeginInput(memblockref_t<DataContext>&) override {
    ++begins;
    m_left = m_parts;
  }
  void EndInput(memblockref_t<DataContext>&) override { ++ends; }
  // Runs again after each output has been completed. Leaving output empty with m_left at 0 ends
  // the input, whereas leaving it empty after a failed AllocOutput makes the base try again later.
  // m_left drops only once a block is in hand, so a retried step still yields the letter it owed.
  void Filter(memblockref_t<DataContext>& input, memblockref_t<DataContext>& output) override {
    if (m_left == 0) return;
    output = AllocOutput(MakeTag("TEST"));
    if (!output) return;
    --m_left;
    output.set_length(1);
    // With 3 parts m_left is 2, 1 and 0 here, which gives 'a', 'b' and 'c'.
    output.get_data()[0] = char('a' + (m_parts - m_left - 1));
  }

 private:
  SplitFilter(DataBranch* branch, int parts)
      : RefCountBase("SplitFilter", Child, branch), DataBranch::Node(branch), DataFilterImpl(branch), m_parts(parts) {}
  int m_parts;
  int m_left = 0;
};

class PassFilter : public DataFilterImpl {
 public:
  static RefCountPtr<PassFilter> Create(const RefCountPtr<DataBranch>& branch) {
    return AdoptNode(new PassFilter(branch.get()));
  }

 private:
  explicit PassFilter(DataBranch* branch)
      : RefCountBase("PassFilter", Child, branch), DataBranch::Node(branch), DataFilterImpl(branch) {}
};

// A buffer that releases its input early (finished = false) and outputs later on demand.
class EarlyBuffer : public DataBufferImpl {
 public:
  static RefCountPtr<EarlyBuffer> Create(const RefCountPtr<DataBranch>& branch, bool early) {
    return AdoptNode(new EarlyBuffer(branch.get(), early));
  }
  // Sends the oldest held block, or does nothing when none is held. The block goes out before it
  // is erased, because after the erase front() would name the next one.
  void Flush() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_held.empty()) return;
    Output(m_held.front());
    m_held.erase(m_held.begin());
  }
  std::vector<memblockref_t<DataContext>> m_held;

 protected:
  void Input(memblockref_t<DataContext>& input) override {
    if (!m_early) return DataBufferImpl::Input(input);
    m_held.push_back(input);
    // The false means that work on the block goes on after its release: the producer gets its
    // completion while the block still sits in m_held.
    SendInputComplete(false, boost::system::error_code());
  }
  // In early mode the input has already been completed, so the consumer's result is dropped;
  // otherwise the base passes it upstream.
  void ReceiveOutputComplete(const boost::system::error_code& result) override {
    if (!m_early) DataBufferImpl::ReceiveOutputComplete(result);
  }

 private:
  EarlyBuffer(DataBranch* branch, bool early)
      : RefCountBase("EarlyBuffer", Child, branch), DataBranch::Node(branch), DataBufferImpl(branch), m_early(early) {}
  bool m_early;
};

// Declaration order matters: the branch is built from io and both fakes from the branch, and
// destruction runs the other way round.
struct Pipeline {
  IoDriver io;
  RefCountPtr<DataBranch> branch = io.MakeBranch();
  RefCountPtr<FakeProducer> producer = FakeProducer::Create(branch);
  RefCountPtr<FakeConsumer> consumer = FakeConsumer::Create(branch, 64, 8);

  template <class Stage>
  void Wire(const RefCountPtr<Stage>& stage) {
    producer->SetConsumer(stage);
    stage->SetConsumer(consumer);
  }
  void Send(const std::string& bytes) { producer->Send(FakeProducer::MakeBlock(*consumer->pool(), bytes)); }
  ~Pipeline() {
    // A second Shutdown throws, which must not happen in a destructor, and some tests have already
    // shut the branch down.
    if (!branch->IsShutdown()) branch->Shutdown();
    io.Poll();
  }
};

const auto kReset = make_error_code(boost::asio::error::connection_reset);
const auto kRefused = make_error_code(boost::asio::error::connection_refused);

}  // namespace

TEST(DataFilterImpl, OutputsOneAtATimeAndCompletesInputWithLastError) {
  struct Case {
    const char* name;
    int parts;
    std::vector<boost::system::error_code> results;
    boost::system::error_code expected;
  };
  // The last error wins and a later success does not clear it: success, reset, success ends as
  // reset, while reset, success, refused ends as refused.
  const std::vector<Case> cases = {
      {"no output", 0, {}, {}},
      {"one output, consumer ok", 1, {}, {}},
      {"second of three fails", 3, {{}, kReset, {}}, kReset},
      {"later error replaces earlier", 3, {kReset, {}, kRefused}, kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipeline p;
    auto filter = SplitFilter::Create(p.branch, c.parts);
    p.Wire(filter);
    p.consumer->SetAutoComplete(false);
    p.Send("in");
    for (int i = 0; i < c.parts; ++i) {
      p.io.Poll();
      ASSERT_EQ(p.consumer->received().size(), size_t(i + 1)) << "one output outstanding at a time";
      EXPECT_TRUE(p.producer->completions().empty());
      p.consumer->CompleteNext(i < int(c.results.size()) ? c.results[i] : boost::system::error_code());
    }
    p.io.Poll();
    EXPECT_EQ(p.consumer->AllBytes(), std::string("abc").substr(0, c.parts));
    ASSERT_EQ(p.producer->completions().size(), 1u);
    EXPECT_EQ(p.producer->completions()[0].result, c.expected);
    EXPECT_EQ(filter->begins, 1);
    EXPECT_EQ(filter->ends, 1);
  }
}

TEST(DataFilterImpl, PassThroughAndSecondPostIsAnAssertion) {
  Pipeline p;
  auto filter = PassFilter::Create(p.branch);
  p.Wire(filter);
  p.consumer->ScriptResults({kReset});
  p.Send("hello");
  p.io.Poll();
  EXPECT_EQ(p.consumer->AllBytes(), "hello");
  ASSERT_EQ(p.producer->completions().size(), 1u);
  EXPECT_EQ(p.producer->completions()[0].result, kReset);

  p.consumer->SetAutoComplete(false);
  p.Send("one");
  // No poll separates the two sends, so the busy flag has to be set by the post itself, and the
  // exception comes straight out of Send.
  try {
    p.Send("two");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("!m_bProcessing|", 0), 0u) << e.what();
  }
}

TEST(DataFilterImpl, ShutdownMidInputDropsCompletionAndReturnsBlocks) {
  Pipeline p;
  auto filter = SplitFilter::Create(p.branch, 2);
  p.Wire(filter);
  p.consumer->SetAutoComplete(false);
  p.Send("x");
  p.io.Poll();
  // Kept apart from the consumer, which must be released before the free blocks are counted
  // because it holds on to the blocks it received.
  DataPoolRef pool = p.consumer->pool();
  p.branch->Shutdown();
  p.io.Poll();
  EXPECT_TRUE(p.producer->completions().empty());
  p.consumer.reset();
  filter.reset();
  p.producer.reset();
  EXPECT_EQ(pool->GetFreeCount(), pool->GetCount());
}

TEST(DataFilterImpl, AnEmptyPoolDelaysTheStepInsteadOfEndingTheInput) {
  Pipeline p;
  auto filter = SplitFilter::Create(p.branch, 2);
  p.Wire(filter);
  // Taken before the pool is drained, as it needs one of the same 8 blocks; the loop below then
  // holds the other 7.
  memblockref_t<DataContext> input = FakeProducer::MakeBlock(*p.consumer->pool(), "in");
  std::vector<memblockref_t<DataContext>> held;
  while (auto block = p.consumer->pool()->TryAlloc(MakeTag("HOLD"))) held.push_back(block);
  p.producer->Send(std::move(input));
  p.io.Poll();
  EXPECT_TRUE(p.consumer->received().empty());
  p.io.Advance(kAllocRetryMs * 3);
  EXPECT_TRUE(p.consumer->received().empty()) << "still no block: still waiting, nothing lost";
  EXPECT_TRUE(p.producer->completions().empty()) << "the input is not given up";

  held.pop_back();  // room for "a"; the fake consumer keeps what it received
  p.io.Advance(kAllocRetryMs);
  EXPECT_EQ(p.consumer->AllBytes(), "a");
  held.pop_back();
  p.io.Advance(kAllocRetryMs);
  EXPECT_EQ(p.consumer->AllBytes(), "ab");
  // At this point 5 blocks are held and 2 sit in the consumer, so the block of the finished input
  // is the one left for the next send.
  ASSERT_EQ(p.producer->completions().size(), 1u);
  EXPECT_FALSE(p.producer->completions()[0].result);
  EXPECT_EQ(filter->ends, 1);

  // Shut down while starved: the retry does nothing and every block comes back.
  input = FakeProducer::MakeBlock(*p.consumer->pool(), "again");
  while (auto block = p.consumer->pool()->TryAlloc(MakeTag("HOLD"))) held.push_back(block);
  p.producer->Send(std::move(input));
  p.io.Poll();
  DataPoolRef pool = p.consumer->pool();
  p.branch->Shutdown();
  p.io.Advance(kAllocRetryMs * 2);
  EXPECT_EQ(p.producer->completions().size(), 1u);
  held.clear();
  p.consumer.reset();
  filter.reset();
  p.producer.reset();
  EXPECT_EQ(pool->GetFreeCount(), pool->GetCount());
}

TEST(DataBufferImpl, DefaultBufferPassesResultUpstream) {
  Pipeline p;
  auto buffer = EarlyBuffer::Create(p.branch, false);
  p.Wire(buffer);
  p.consumer->ScriptResults({kRefused});
  p.Send("abc");
  p.io.Poll();
  EXPECT_EQ(p.consumer->AllBytes(), "abc");
  ASSERT_EQ(p.producer->completions().size(), 1u);
  EXPECT_EQ(p.producer->completions()[0].result, kRefused);
}

TEST(DataBufferImpl, EarlyReleaseAcceptsNextInputWhileWorking) {
  Pipeline p;
  auto buffer = EarlyBuffer::Create(p.branch, true);
  p.Wire(buffer);
  p.Send("one");
  p.io.Poll();
  // This completion comes from the early release, since no block has been output yet.
  ASSERT_EQ(p.producer->completions().size(), 1u);
  p.Send("two");  // accepted though "one" is still held
  p.io.Poll();
  EXPECT_EQ(p.producer->completions().size(), 2u);
  buffer->Flush();
  buffer->Flush();
  p.io.Poll();
  EXPECT_EQ(p.consumer->AllBytes(), "onetwo");

  // Without an early release a second input is an assertion.
  auto strict = EarlyBuffer::Create(p.branch, false);
  p.producer->SetConsumer(strict);
  strict->SetConsumer(p.consumer);
  // Leaves "a" uncompleted downstream, so the strict buffer still has its input completion when
  // "b" arrives.
  p.consumer->SetAutoComplete(false);
  p.Send("a");
  try {
    p.Send("b");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("!m_inputCompletion|", 0), 0u) << e.what();
  }
}
