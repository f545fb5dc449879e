#pragma once
// The one I/O service of the client and the worker thread that runs it.
//
// A single boost::asio::io_context (concurrency hint 1) kept alive by a work guard. Every
// completion, timer and filter step runs as a handler on the worker. Work is always handed over
// with post, never dispatch, so a handler never runs inside the call that queued it.
//
// Posted handlers wait in a queue of our own, first in first out, which one Asio handler drains
// in one pass: Asio alone polls the reactor (an epoll_wait) between any two handlers of a chain,
// and a datagram's road through the pipeline is a chain of about ten. A pass ends when the queue
// is empty or after kMaxPassHandlers, so sockets and timers are still looked at under a steady
// load.
//
// Asio objects (sockets, timers) must not be used from two threads at once: code that must close
// or cancel them from another thread uses RunOnWorker.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

class IoService {
 public:
  IoService();
  ~IoService();  // stops and joins the worker
  IoService(const IoService&) = delete;
  IoService& operator=(const IoService&) = delete;

  boost::asio::io_context& context() { return m_context; }

  // The most handlers one pass runs before the reactor is polled again.
  static constexpr size_t kMaxPassHandlers = 256;

  // Queues `handler` to run later on the worker; never runs it inside this call. Handlers run in
  // the order they were posted.
  template <class Handler>
  void Post(Handler&& handler);

  // Called on the worker with any exception other than Zo_InterruptedException that escapes a
  // handler. The default logs "Error: Thread exception: %s" and "Error: Stop client by
  // exceptions" and ends the process at once with exit code 100.
  using FatalHandler = std::function<void(const std::exception&)>;

  // Starts the worker thread. A Zo_InterruptedException out of a handler is absorbed and the
  // service runs again.
  void StartWorker(FatalHandler onFatal = FatalHandler());
  // Stops the service, joins the worker and makes the service ready to run again.
  void StopWorker();
  bool WorkerRunning() const { return m_workerRunning.load(std::memory_order_acquire); }
  // True inside a handler of this service (on the worker or in a run/poll of this thread).
  bool RunningInThisThread() const { return m_context.get_executor().running_in_this_thread(); }

  // Runs `fn` on the worker and waits for it, at most `timeout`, when called from another thread
  // while the worker runs; otherwise runs it here. False when the wait timed out (fn may still
  // run later, so it must hold what it uses).
  bool RunOnWorker(const std::function<void()>& fn,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

  // Runs handlers on this thread until the service has none ready, absorbing interrupted
  // handlers like the worker does. For tests and for shutting down without a worker.
  size_t PollAll();

  // Chunks of run handlers kept for the next ones; at most kMaxSpareChunks. For tests.
  size_t SpareChunks() const { return m_freeChunks.size(); }
  static constexpr size_t kMaxSpareChunks = 1024;

 private:
  // A queued handler, type-erased, in a recycled chunk of kTaskChunk bytes when it fits.
  struct Task {
    virtual void Run() = 0;
    virtual ~Task() = default;
    bool recycled = false;
  };
  template <class Handler>
  struct TaskT final : Task {
    template <class H>
    explicit TaskT(H&& h) : handler(std::forward<H>(h)) {}
    void Run() override { handler(); }
    Handler handler;
  };
  static constexpr size_t kTaskChunk = 192;

  // First in, first out, growing as needed.
  class TaskRing {
   public:
    bool empty() const { return m_count == 0; }
    void push(Task* task);
    Task* pop();

   private:
    std::vector<Task*> m_slots;
    size_t m_head = 0;
    size_t m_count = 0;
  };

  void* TakeChunk();  // a chunk for a task: recycled on the running thread, new elsewhere
  // Queues a task: without a lock on the thread that runs this service's handlers (the worker,
  // or a PollAll), under the lock from any other.
  void Enqueue(Task* task);
  void PostLocal(Task* task);
  void PostForeign(Task* task);
  void TakeForeign();  // moves the other threads' posts behind the local ones
  void EnsurePass();
  void Pass();
  void FreeTask(Task* task);
  void FreeAllTasks();

  void WorkerThread(FatalHandler onFatal);

  // Only the running thread touches these.
  TaskRing m_local;
  std::vector<void*> m_freeChunks;
  bool m_bInPass = false;
  size_t m_tasksRun = 0;
  size_t m_passesRun = 0;
  // Posts of other threads, and whether a pass is on Asio's queue or running.
  std::mutex m_queueMutex;
  TaskRing m_foreign;
  std::atomic<size_t> m_foreignCount{0};
  bool m_bPassPosted = false;

  mutable boost::asio::io_context m_context;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
  std::thread m_worker;
  std::atomic<bool> m_workerRunning{false};
  std::atomic<bool> m_stopRequested{false};
};

template <class Handler>
void IoService::Post(Handler&& handler) {
  using Node = TaskT<std::decay_t<Handler>>;
  Task* task;
  if constexpr (sizeof(Node) <= kTaskChunk && alignof(Node) <= alignof(std::max_align_t)) {
    void* chunk = TakeChunk();
    try {
      task = new (chunk) Node(std::forward<Handler>(handler));
    } catch (...) {
      ::operator delete(chunk);
      throw;
    }
    task->recycled = true;
  } else {
    task = new Node(std::forward<Handler>(handler));
  }
  Enqueue(task);
}
