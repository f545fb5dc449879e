#include "common/io_service.h"

#include "common/interrupted_exception.h"
#include "support/logfile.h"

#include <future>
#include <memory>

#include <unistd.h>

IoService::IoService() : m_context(1), m_work(boost::asio::make_work_guard(m_context)) {}

IoService::~IoService() { StopWorker(); }

void IoService::StartWorker(FatalHandler onFatal) {
  if (m_worker.joinable()) return;
  m_stopRequested = false;
  m_workerRunning = true;
  m_worker = std::thread([this, onFatal] { WorkerThread(onFatal); });
}

void IoService::StopWorker() {
  if (!m_worker.joinable()) return;
  m_stopRequested = true;
  m_context.stop();
  m_worker.join();
  m_workerRunning = false;
  m_context.restart();
}

void IoService::WorkerThread(FatalHandler onFatal) {
  while (!m_stopRequested.load(std::memory_order_acquire)) {
    try {
      m_context.run();
      if (m_context.stopped()) break;
    } catch (const Zo_InterruptedException&) {
      // A handler refused by a shut-down branch: harmless, run again.
    } catch (const std::exception& e) {
      if (onFatal) {
        onFatal(e);
      } else {
        g_logfile.Format(LOG_LEVEL_BASIC, "Error: Thread exception: %s", e.what());
        g_logfile.Write(LOG_LEVEL_BASIC, "Error: Stop client by exceptions");
        _exit(100);
      }
    }
  }
  m_workerRunning = false;
}

bool IoService::RunOnWorker(const std::function<void()>& fn, std::chrono::milliseconds timeout) {
  if (!WorkerRunning() || RunningInThisThread()) {
    fn();
    return true;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  Post([fn, done] {
    try {
      fn();
      done->set_value();
    } catch (...) {
      // The caller rethrows it; the worker goes on.
      done->set_exception(std::current_exception());
    }
  });
  if (finished.wait_for(timeout) != std::future_status::ready) {
    g_logfile.Format(LOG_LEVEL_BASIC, "Error: worker did not answer within %u ms", unsigned(timeout.count()));
    return false;
  }
  finished.get();
  return true;
}

size_t IoService::PollAll() {
  size_t count = 0;
  for (;;) {
    try {
      const size_t ran = m_context.poll();
      count += ran;
      if (ran == 0) break;
    } catch (const Zo_InterruptedException&) {
      ++count;
    }
  }
  if (m_context.stopped()) m_context.restart();
  return count;
}
