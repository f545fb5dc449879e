#pragma once
// The one I/O service of the client and the worker thread that runs it.
//
// A single boost::asio::io_context (concurrency hint 1) kept alive by a work guard. Every
// completion, timer and filter step runs as a handler on the worker. Work is always handed over
// with post, never dispatch, so a handler never runs inside the call that queued it.
//
// Asio objects (sockets, timers) must not be used from two threads at once: code that must close
// or cancel them from another thread uses RunOnWorker.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <thread>

class IoService {
 public:
  IoService();
  ~IoService();  // stops and joins the worker
  IoService(const IoService&) = delete;
  IoService& operator=(const IoService&) = delete;

  boost::asio::io_context& context() { return m_context; }

  // Queues `handler` to run later on the worker; never runs it inside this call.
  template <class Handler>
  void Post(Handler&& handler) {
    boost::asio::post(m_context, std::forward<Handler>(handler));
  }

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

 private:
  void WorkerThread(FatalHandler onFatal);

  mutable boost::asio::io_context m_context;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
  std::thread m_worker;
  std::atomic<bool> m_workerRunning{false};
  std::atomic<bool> m_stopRequested{false};
};
