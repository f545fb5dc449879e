#include "common/data_filters.h"
#include "tests/support/fake_stages.h"
#include "tests/support/io_driver.h"
#include "tests/support/stack_log_path.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A node that records the order of OnShutdown calls.
class RecordingNode : public DataBranch::Node {
 public:
  static RefCountPtr<RecordingNode> Create(const RefCountPtr<DataBranch>& branch, std::string name,
                                           std::vector<std::string>* log) {
    return AdoptNode(new RecordingNode(branch.get(), std::move(name), log));
  }
  void OnShutdown() override {
    DataBranch::Node::OnShutdown();
    m_log->push_back(m_name);
  }

 private:
  RecordingNode(DataBranch* branch, std::string name, std::vector<std::string>* log)
      : RefCountBase("RecordingNode", Child, branch), DataBranch::Node(branch), m_name(std::move(name)), m_log(log) {}
  std::string m_name;
  std::vector<std::string>* m_log;
};

// A timer target that counts its calls.
class TimerTarget : public RefCountT<TimerTarget> {
 public:
  TimerTarget() : RefCountBase("TimerTarget", None) {}
  void OnTimer(uint32_t cookie) { cookies.push_back(cookie); }
  std::vector<uint32_t> cookies;
};

class DataBranchTest : public ::testing::Test {
 protected:
  void SetUp() override { baseline = RefCountBase::ObjectsCount(); }
  void TearDown() override { EXPECT_EQ(RefCountBase::ObjectsCount(), baseline); }
  int32_t baseline = 0;
};

}  // namespace

TEST_F(DataBranchTest, NamesAndOwnership) {
  IoDriver io;
  auto root = io.MakeBranch("MainDataBranch");
  {
    auto child = DataBranch::Create("StreamDataBranch", root, 7);
    EXPECT_EQ(root->RefCount(), 2);
    EXPECT_EQ(child->GetId(), 7u);
    EXPECT_EQ(&child->GetIoService(), io.get());
    EXPECT_STREQ(child->CreateTimer()->GetName(), "StreamDataBranch::Timer");
    EXPECT_STREQ(child->CreateTCPSocket()->GetName(), "StreamDataBranch::TCPSocket");
    EXPECT_STREQ(child->CreateUDPSocket()->GetName(), "StreamDataBranch::UDPSocket");
    std::vector<std::string> log;
    EXPECT_STREQ(static_cast<DataBranch::Node*>(RecordingNode::Create(child, "n", &log).get())->GetName(),
                 "RecordingNode");
  }
  EXPECT_EQ(root->RefCount(), 1);  // the child and everything in it are gone
  EXPECT_THROW(DataBranch::Create("orphan", RefCountPtr<DataBranch>(), 0), std::runtime_error);
}

TEST_F(DataBranchTest, ShutdownWithoutHandlersShutsNodesInCreationOrderAndRefusesHandlers) {
  IoDriver io;
  auto branch = io.MakeBranch();
  std::vector<std::string> log;
  auto a = RecordingNode::Create(branch, "a", &log);
  auto b = RecordingNode::Create(branch, "b", &log);
  bool ran = false;
  branch->Post([&] { ran = true; });
  branch->Shutdown();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  io.Poll();
  EXPECT_FALSE(ran);  // queued before the shutdown, refused at the gate
  EXPECT_THROW(branch->Shutdown(), std::runtime_error);
  EXPECT_FALSE(branch->TryBranchLockEnter());
  EXPECT_THROW(branch->BranchLockEnter(), Zo_InterruptedException);

  // A node created afterwards is shut down at once.
  auto late = RecordingNode::Create(branch, "late", &log);
  EXPECT_TRUE(late->IsNodeShutdown());
}

TEST_F(DataBranchTest, ShutdownInsideAHandlerWaitsForItToLeave) {
  IoDriver io;
  auto branch = io.MakeBranch();
  std::vector<std::string> log;
  auto node = RecordingNode::Create(branch, "n", &log);
  bool second = false;
  branch->Post([&] {
    branch->Post([&] { second = true; });
    branch->Shutdown();
    EXPECT_TRUE(log.empty());  // deferred while this handler runs
  });
  io.Poll();
  EXPECT_EQ(log, std::vector<std::string>{"n"});
  EXPECT_FALSE(second);
}

TEST_F(DataBranchTest, ShutdownBreaksPipelineCyclesAndReturnsBlocks) {
  IoDriver io;
  auto branch = io.MakeBranch();
  auto consumer = FakeConsumer::Create(branch, 64, 4);
  consumer->SetAutoComplete(false);
  auto producer = FakeProducer::Create(branch);
  producer->SetConsumer(consumer);
  // The consumer now holds the producer's completion and the producer holds the consumer.
  producer->Send(FakeProducer::MakeBlock(*consumer->pool(), "abc"));
  DataPoolRef pool = consumer->pool();
  EXPECT_EQ(pool->GetFreeCount(), 3u);

  // A queued static post is discarded with its block and completion.
  branch->Post([c = RefCountPtr<DataConsumer>(consumer), blk = FakeProducer::MakeBlock(*pool, "x"),
                cmp = Completion(producer, 9)] { DataProducer::StaticPost(c, blk, cmp); });
  EXPECT_EQ(pool->GetFreeCount(), 2u);

  branch->Shutdown();
  io.Poll();
  producer.reset();
  consumer.reset();
  // The received block is still recorded by the consumer only while it lives; now all are back.
  branch.reset();
  EXPECT_EQ(pool->GetFreeCount(), 4u);
}

TEST_F(DataBranchTest, CompletionNeverRunsInsidePostAndNullBranchDropsIt) {
  IoDriver io;
  auto branch = io.MakeBranch();
  auto consumer = FakeConsumer::Create(branch);
  auto producer = FakeProducer::Create(branch);
  producer->SetConsumer(consumer);
  producer->Send(FakeProducer::MakeBlock(*consumer->pool(), "abc"), 5);
  EXPECT_TRUE(producer->completions().empty());  // auto-completed, but only queued
  io.Poll();
  ASSERT_EQ(producer->completions().size(), 1u);
  EXPECT_EQ(producer->completions()[0].cookie, 5u);
  EXPECT_FALSE(producer->completions()[0].result);

  // Unwired: the producer completes its own output with success, also posted.
  producer->SetConsumer(nullptr);
  producer->Send(FakeProducer::MakeBlock(*consumer->pool(), "d"), 6);
  EXPECT_EQ(producer->completions().size(), 1u);
  io.Poll();
  EXPECT_EQ(producer->completions().size(), 2u);

  struct Homeless : CompleteHandler {
    Homeless() : RefCountBase("Homeless", None) {}
    void Complete(const boost::system::error_code&, uint32_t) override { ++calls; }
    DataBranch* Branch() override { return nullptr; }
    int calls = 0;
  };
  RefCountPtr<Homeless> homeless(new Homeless);
  Completion(homeless, 0).post(boost::system::error_code());
  io.Poll();
  EXPECT_EQ(homeless->calls, 0);
  EXPECT_THROW(Completion().post(boost::system::error_code()), std::runtime_error);

  branch->Shutdown();
}

TEST_F(DataBranchTest, TimerCallsTargetOnceForTheLastStart) {
  IoDriver io;
  auto branch = io.MakeBranch();
  auto timer = branch->CreateTimer();
  RefCountPtr<TimerTarget> target(new TimerTarget);

  timer->Start(100, target, 1);
  io.Advance(50);
  timer->Start(100, target, 2);  // restart before it fired
  io.Advance(99);
  EXPECT_TRUE(target->cookies.empty());
  io.Advance(1);
  EXPECT_EQ(target->cookies, std::vector<uint32_t>{2});

  // The wait expires but its handler has not run yet when the timer is restarted: the stale
  // expiry must not call the target.
  timer->Start(10, target, 3);
  platform::AdvanceClock(10 * 1000000);
  timer->Start(10, target, 4);
  io.Poll();
  EXPECT_EQ(target->cookies, std::vector<uint32_t>{2});
  io.Advance(10);
  EXPECT_EQ(target->cookies, (std::vector<uint32_t>{2, 4}));

  // Cancel after expiry, before dispatch: nothing.
  timer->Start(5, target, 5);
  platform::AdvanceClock(5 * 1000000);
  timer->Cancel();
  io.Advance(20);
  EXPECT_EQ(target->cookies, (std::vector<uint32_t>{2, 4}));

  // Shutdown cancels pending waits.
  timer->Start(5, target, 6);
  branch->Shutdown();
  io.Advance(20);
  EXPECT_EQ(target->cookies, (std::vector<uint32_t>{2, 4}));
}

TEST_F(DataBranchTest, ShutdownFromAnotherThreadRunsOnTheWorker) {
  IoDriver io;
  auto branch = io.MakeBranch();
  auto socket = branch->CreateUDPSocket();
  socket->socket().open(boost::asio::ip::udp::v4());
  socket->socket().bind(boost::asio::ip::udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  std::promise<boost::system::error_code> result;
  char byte;
  socket->socket().async_receive(boost::asio::buffer(&byte, 1),
                                 [&, keep = socket](const boost::system::error_code& ec, size_t) { result.set_value(ec); });
  std::vector<std::string> log;
  auto node = RecordingNode::Create(branch, "n", &log);

  io.service().StartWorker();
  std::thread::id shutdownThread;
  branch->Post([&] { shutdownThread = std::this_thread::get_id(); });
  branch->Shutdown();  // from the test thread, while the worker runs
  auto ec = result.get_future().get();
  EXPECT_EQ(ec, boost::asio::error::operation_aborted);
  EXPECT_FALSE(socket->socket().is_open());
  io.service().StopWorker();
  EXPECT_EQ(log, std::vector<std::string>{"n"});
}

TEST_F(DataBranchTest, ExitWithoutEnterIsReportedAndLeavesTheCountAlone) {
  TempDir dir;
  StackLogPath path(dir.File("quorvel-stack.log"));
  IoDriver io;
  auto branch = io.MakeBranch();
  EXPECT_NO_THROW(branch->BranchLockExit());
  EXPECT_THAT(ReadFileText(dir.File("quorvel-stack.log")), ::testing::HasSubstr("\nm_locksCount > 0|"));
  // The count did not go below zero: a shutdown now still reaches the nodes at once.
  std::vector<std::string> log;
  auto node = RecordingNode::Create(branch, "n", &log);
  branch->Shutdown();
  EXPECT_EQ(log, std::vector<std::string>{"n"});
}

TEST_F(DataBranchTest, NodesShutDownOutsideTheBranchMutex) {
  // A node's shutdown takes the node's own lock, which another thread may hold while it creates a
  // timer of the branch: the branch's registries must not be locked during the node calls.
  class WaitingNode : public DataBranch::Node {
   public:
    static RefCountPtr<WaitingNode> Create(const RefCountPtr<DataBranch>& branch) {
      return AdoptNode(new WaitingNode(branch.get()));
    }
    void OnShutdown() override {
      DataBranch::Node::OnShutdown();
      other = std::async(std::launch::async, [branch = m_branch] { branch->CreateTimer(); });
      otherThreadGotThrough = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }
    bool otherThreadGotThrough = false;
    std::future<void> other;  // joined after the shutdown, whatever happens in it

   private:
    explicit WaitingNode(DataBranch* branch)
        : RefCountBase("WaitingNode", Child, branch), DataBranch::Node(branch) {}
  };
  IoDriver io;
  auto branch = io.MakeBranch();
  auto node = WaitingNode::Create(branch);
  branch->Shutdown();
  io.Poll();
  EXPECT_TRUE(node->otherThreadGotThrough);
  node->other.wait();
}
