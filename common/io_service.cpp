#include "common/io_service.h"

#include "common/interrupted_exception.h"
#include "support/logfile.h"

#include <future>
#include <memory>

#include <unistd.h>

IoService::IoService() : m_context(1), m_work(boost::asio::make_work_guard(m_context)) {}

namespace {
// The service whose handlers this thread runs now. Kept out of the header: only this file
// reads it.
thread_local IoService* t_running = nullptr;
}  // namespace

void IoService::Enqueue(Task* task) {
  if (t_running == this) {
    PostLocal(task);
  } else {
    PostForeign(task);
  }
}

IoService::~IoService() {
  StopWorker();
  FreeAllTasks();
  for (void* chunk : m_freeChunks) ::operator delete(chunk);
  m_freeChunks.clear();
}

void IoService::FreeAllTasks() {
  // Handlers never run still hold references: let go of them as Asio does of its own. Their
  // destructors may post again.
  for (;;) {
    TakeForeign();
    Task* task = m_local.pop();
    if (!task) break;
    FreeTask(task);
  }
}

void IoService::TaskRing::push(Task* task) {
  if (m_count == m_slots.size()) {
    std::vector<Task*> grown(m_slots.empty() ? 64 : m_slots.size() * 2);
    for (size_t i = 0; i < m_count; ++i) grown[i] = m_slots[(m_head + i) % m_slots.size()];
    m_slots.swap(grown);
    m_head = 0;
  }
  m_slots[(m_head + m_count) % m_slots.size()] = task;
  ++m_count;
}

IoService::Task* IoService::TaskRing::pop() {
  if (m_count == 0) return nullptr;
  Task* task = m_slots[m_head];
  m_head = (m_head + 1) % m_slots.size();
  --m_count;
  return task;
}

void* IoService::TakeChunk() {
  if (t_running == this && !m_freeChunks.empty()) {
    void* chunk = m_freeChunks.back();
    m_freeChunks.pop_back();
    return chunk;
  }
  return ::operator new(kTaskChunk);
}

void IoService::FreeTask(Task* task) {
  if (!task->recycled) {
    delete task;
    return;
  }
  task->~Task();
  // Only this thread's posts take chunks from the list, but the chunks of every post come back
  // to it: without a bound it would grow by every handler another thread posted.
  if (m_freeChunks.size() >= kMaxSpareChunks) {
    ::operator delete(task);
    return;
  }
  m_freeChunks.push_back(task);
}

void IoService::PostLocal(Task* task) {
  // What another thread posted before stays ahead of what this thread posts now.
  if (m_foreignCount.load(std::memory_order_acquire) != 0) TakeForeign();
  m_local.push(task);
  // A running pass picks it up; a socket's or a timer's handler needs a pass posted.
  if (!m_bInPass) EnsurePass();
}

void IoService::PostForeign(Task* task) {
  bool postPass = false;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_foreign.push(task);
    m_foreignCount.fetch_add(1, std::memory_order_release);
    if (!m_bPassPosted) {
      m_bPassPosted = true;
      postPass = true;
    }
  }
  if (postPass) boost::asio::post(m_context, [this] { Pass(); });
}

void IoService::TakeForeign() {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  while (Task* task = m_foreign.pop()) m_local.push(task);
  m_foreignCount.store(0, std::memory_order_release);
}

void IoService::EnsurePass() {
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

void IoService::Pass() {
  ++m_passesRun;
  // Whatever way the pass ends, a queue left non-empty gets a pass of its own; an exception out of a handler goes on to the worker's loop as it did without the queue.
  struct Ending {
    IoService* self;
    IoService* previous;
    ~Ending() {
      self->m_bInPass = false;
      t_running = previous;
      bool postPass = false;
      {
        std::lock_guard<std::mutex> lock(self->m_queueMutex);
        if (self->m_local.empty() && self->m_foreign.empty()) {
          self->m_bPassPosted = false;
        } else {
          postPass = true;
        }
      }
      if (postPass) boost::asio::post(self->m_context, [s = self] { s->Pass(); });
    }
  } ending{this, t_running};
  t_running = this;
  m_bInPass = true;
  for (size_t ran = 0; ran < kMaxPassHandlers; ++ran) {
    if (m_foreignCount.load(std::memory_order_acquire) != 0) TakeForeign();
    Task* task = m_local.pop();
    if (!task) break;
    ++m_tasksRun;
    struct Release {
      IoService* self;
      Task* task;
      ~Release() { self->FreeTask(task); }
    } release{this, task};
    task->Run();
  }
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
  t_running = this;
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
  struct Running {
    IoService* previous = t_running;
    ~Running() { t_running = previous; }
  } running;
  t_running = this;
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
