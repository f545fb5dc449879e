#include "common/io_service.h"

#include "common/interrupted_exception.h"
#include "support/logfile.h"

#include <future>
#include <memory>

#include <unistd.h>

IoService::IoService() : m_context(1), m_work(boost::asio::make_work_guard(m_context)) {}

IoService::~IoService() {
  StopWorker();
  // Handlers never run still hold references: let go of them as Asio does of its own.
  for (;;) {
    Task* task = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_queueMutex);
      if (m_readyCount == 0) break;
      task = m_ready[m_readyHead];
      m_readyHead = (m_readyHead + 1) % m_ready.size();
      --m_readyCount;
    }
    FreeTask(task);
  }
  m_beforePoll.clear();
  for (void* chunk : m_freeChunks) ::operator delete(chunk);
  m_freeChunks.clear();
}

void IoService::Enqueue(Task* task) {
  if (m_readyCount == m_ready.size()) {
    // Grow the ring, oldest first.
    std::vector<Task*> grown(m_ready.empty() ? 64 : m_ready.size() * 2);
    for (size_t i = 0; i < m_readyCount; ++i) grown[i] = m_ready[(m_readyHead + i) % m_ready.size()];
    m_ready.swap(grown);
    m_readyHead = 0;
  }
  m_ready[(m_readyHead + m_readyCount) % m_ready.size()] = task;
  ++m_readyCount;
}

void IoService::FreeTask(Task* task) {
  if (!task->recycled) {
    delete task;
    return;
  }
  task->~Task();
  std::lock_guard<std::mutex> lock(m_queueMutex);
  m_freeChunks.push_back(task);
}

void IoService::BeforePoll(std::function<void()> hook) {
  m_beforePoll.push_back(std::move(hook));
  // Registered from a socket's or a timer's handler, outside any pass: a pass of its own runs it.
  bool postPass = false;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (!m_bPassPosted) {
      m_bPassPosted = true;
      postPass = true;
    }
  }
  if (postPass) boost::asio::post(m_context, [this] { Pass(); });
}

void IoService::RunBeforePollHooks() {
  // A hook registered by a hook waits for the next pass.
  std::vector<std::function<void()>> hooks;
  hooks.swap(m_beforePoll);
  for (auto& hook : hooks) hook();
}

void IoService::Pass() {
  ++m_passesRun;
  // Whatever way the pass ends, a queue left non-empty or a hook left waiting gets a pass of its
  // own; an exception out of a handler goes on to the worker's loop as it did without the queue.
  struct Ending {
    IoService* self;
    ~Ending() {
      bool postPass = false;
      {
        std::lock_guard<std::mutex> lock(self->m_queueMutex);
        if (self->m_readyCount == 0 && self->m_beforePoll.empty()) {
          self->m_bPassPosted = false;
        } else {
          postPass = true;
        }
      }
      if (postPass) boost::asio::post(self->m_context, [s = self] { s->Pass(); });
    }
  } ending{this};
  for (size_t ran = 0; ran < kMaxPassHandlers; ++ran) {
    Task* task = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_queueMutex);
      if (m_readyCount == 0) break;
      task = m_ready[m_readyHead];
      m_readyHead = (m_readyHead + 1) % m_ready.size();
      --m_readyCount;
    }
    ++m_tasksRun;
    struct Release {
      IoService* self;
      Task* task;
      ~Release() { self->FreeTask(task); }
    } release{this, task};
    task->Run();
  }
  if (!m_beforePoll.empty()) RunBeforePollHooks();
}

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
  // Counts the handlers that ran, each queued one apart, not the passes that ran them.
  const size_t tasks0 = m_tasksRun;
  const size_t passes0 = m_passesRun;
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
  count = count + (m_tasksRun - tasks0) - (m_passesRun - passes0);
  if (m_context.stopped()) m_context.restart();
  return count;
}
