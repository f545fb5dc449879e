#include "common/data_branch.h"
#include "common/io_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

TEST(IoService, WorkerAbsorbsInterruptedHandlersAndReportsOthers) {
  IoService io;
  std::promise<std::string> fatal;
  io.StartWorker([&](const std::exception& e) { fatal.set_value(e.what()); });
  std::promise<void> after;
  io.Post([] { throw Zo_InterruptedException(); });
  io.Post([&] { after.set_value(); });  // the worker runs on after the refused handler
  EXPECT_EQ(after.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  io.Post([] { throw std::runtime_error("boom"); });
  auto f = fatal.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(f.get(), "boom");
  io.StopWorker();
  EXPECT_FALSE(io.WorkerRunning());
}

TEST(IoService, RunOnWorkerRunsThereAndPassesErrorsBack) {
  IoService io;
  io.StartWorker();
  std::thread::id ranOn;
  EXPECT_TRUE(io.RunOnWorker([&] { ranOn = std::this_thread::get_id(); }));
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_THROW(io.RunOnWorker([] { throw std::runtime_error("x"); }), std::runtime_error);
  // Bounded: a worker that does not answer in time is reported, not waited for forever.
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  io.Post([gate] { gate.wait(); });
  EXPECT_FALSE(io.RunOnWorker([] {}, std::chrono::milliseconds(20)));
  release.set_value();
  io.StopWorker();
  // Without a worker the call runs here.
  EXPECT_TRUE(io.RunOnWorker([&] { ranOn = std::this_thread::get_id(); }));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// Handlers posted from another thread take new chunks and give them back to the running thread's
// spares: a long run of them must not grow the spares without end.
TEST(IoService, SparesOfHandlersPostedFromOtherThreadsStayBounded) {
  IoService io;
  int ran = 0;
  for (int round = 0; round < 3; ++round) {
    std::thread poster([&] {
      for (size_t i = 0; i < IoService::kMaxSpareChunks; ++i) io.Post([&ran] { ++ran; });
    });
    poster.join();
    io.PollAll();
  }
  EXPECT_EQ(ran, 3 * int(IoService::kMaxSpareChunks));
  EXPECT_LE(io.SpareChunks(), IoService::kMaxSpareChunks);
}
