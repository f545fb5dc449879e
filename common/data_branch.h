#pragma once
// A named group of pipeline objects that share one I/O service, one gate and one shutdown.
//
// Every pipeline object registers with its branch as a Node; every socket and timer a pipeline
// object uses is created by the branch and registered with it; every asynchronous handler of a
// pipeline object is wrapped by the branch (Wrap) and runs inside its gate.
//
// The gate is a count of running handlers, not a mutex: handlers are serialised by the single
// worker thread and by each stage's own mutex. After Shutdown the gate refuses every handler by
// throwing Zo_InterruptedException before its body runs; the worker absorbs it.
//
// Shutdown closes the sockets and cancels the timers at once, then, as soon as no handler of the
// branch is running, tells every node to let go of its neighbours (OnShutdown). That breaks the
// reference cycles of the pipeline (producer -> consumer -> stored completion -> producer).
//
// A child branch is a Child of its parent; nodes, sockets and timers are Children of their branch,
// so a branch outlives everything registered with it. The registries hold plain pointers.

#include "common/interrupted_exception.h"
#include "common/io_service.h"
#include "common/ref_count.h"
#include "platform/tick_clock.h"
#include "support/assertion.h"

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

class DataBranch : public RefCountT<DataBranch> {
 public:
  class Node;
  class TCPSocket;
  class UDPSocket;
  class Timer;
  class BranchLock;

  // A branch that is a Child of `parent` (asserted not null) and runs on its I/O service.
  static RefCountPtr<DataBranch> Create(const char* name, const RefCountPtr<DataBranch>& branch, uint32_t id);
  // A stand-alone root branch.
  static RefCountPtr<DataBranch> Create(const char* name, IoService* ioService, uint32_t id);

  RefCountPtr<Timer> CreateTimer();
  RefCountPtr<TCPSocket> CreateTCPSocket();
  RefCountPtr<UDPSocket> CreateUDPSocket();

  // Registry upkeep, called only by the constructors and destructors of the registered objects.
  void AddNode(Node* node);
  void RemoveNode(Node* node);
  void AddTCPSocket(TCPSocket* socket);
  void RemoveTCPSocket(TCPSocket* socket);
  void AddUDPSocket(UDPSocket* socket);
  void RemoveUDPSocket(UDPSocket* socket);
  void AddTimer(Timer* timer);
  void RemoveTimer(Timer* timer);

  // Enters the gate; after Shutdown throws Zo_InterruptedException.
  bool BranchLockEnter();
  // Enters the gate; after Shutdown returns false instead of throwing, for callers that must
  // complete their input either way (a hand-over into another branch).
  bool TryBranchLockEnter();
  // Leaves the gate. An exit without an enter is reported, never thrown: it runs on destructor
  // paths.
  void BranchLockExit();

  // Closes and cancels everything, refuses new handlers and shuts the nodes down once no handler
  // runs. Called from another thread while the worker runs, it is carried out on the worker and
  // waited for. A second Shutdown is an assertion.
  void Shutdown();
  bool IsShutdown() const;
  bool IsNodesShut() const;

  void SetRoundTripTime(uint32_t ms);
  uint32_t GetRoundTripTime() const;

  IoService& GetIoService() const { return *m_ioService; }
  boost::asio::io_context& context() const { return m_ioService->context(); }
  uint32_t GetId() const { return m_id; }

  // A handler that runs `handler` inside this branch's gate; it holds the branch alive.
  template <class Handler>
  auto Wrap(Handler&& handler);
  // Queues `handler`, wrapped, on the I/O service; it never runs inside this call.
  template <class Handler>
  void Post(Handler&& handler) {
    m_ioService->Post(Wrap(std::forward<Handler>(handler)));
  }

 private:
  DataBranch(const char* name, IoService* ioService, uint32_t id);
  DataBranch(const char* name, DataBranch* parent, uint32_t id);

  void DoShutdown();
  void CloseAll();
  void ShutdownNodes();

  template <class T>
  static std::vector<RefCountPtr<T>> LiveCopies(const std::vector<T*>& registry);

  IoService* m_ioService;
  uint32_t m_id;
  mutable std::recursive_mutex m_mutex;
  bool m_bClosed = false;
  std::vector<Node*> m_nodes;
  std::vector<UDPSocket*> m_udpSockets;
  std::vector<TCPSocket*> m_tcpSockets;
  std::vector<Timer*> m_timers;
  std::atomic<bool> m_bShutdown{false};
  std::atomic<bool> m_bNodesShut{false};
  std::atomic<int32_t> m_locksCount{0};
  mutable std::mutex m_rttMutex;
  uint32_t m_roundTripTime = 0;
};

// The registration of a pipeline object with its branch.
class DataBranch::Node : public RefCountT<DataBranch::Node> {
 public:
  explicit Node(DataBranch* branch);
  ~Node() override;

  // Called once when the branch shuts its nodes down. Overrides drop their neighbours, stored
  // completions and held blocks, and call the base.
  virtual void OnShutdown() { m_bShutdown = true; }

  DataBranch* GetBranch() const { return m_branch; }
  bool IsNodeShutdown() const { return m_bShutdown; }

 protected:
  DataBranch* m_branch;
  bool m_bShutdown = false;
};

// Enters the branch gate for its lifetime (the constructor may throw Zo_InterruptedException).
// The std::nothrow form never throws; `entered()` says whether the branch was still open.
class DataBranch::BranchLock {
 public:
  explicit BranchLock(DataBranch* branch) : m_branch(branch) { m_entered = m_branch->BranchLockEnter(); }
  BranchLock(DataBranch* branch, std::nothrow_t) : m_branch(branch) { m_entered = m_branch->TryBranchLockEnter(); }
  bool entered() const { return m_entered; }
  ~BranchLock() {
    if (m_entered) m_branch->BranchLockExit();
  }
  BranchLock(const BranchLock&) = delete;
  BranchLock& operator=(const BranchLock&) = delete;

 private:
  RefCountPtr<DataBranch> m_branch;
  bool m_entered = false;
};

class DataBranch::TCPSocket : public RefCountT<DataBranch::TCPSocket> {
 public:
  explicit TCPSocket(DataBranch* branch);
  ~TCPSocket() override;
  boost::asio::ip::tcp::socket& socket() { return m_socket; }
  DataBranch* GetBranch() const { return m_branch; }

 private:
  DataBranch* m_branch;
  boost::asio::ip::tcp::socket m_socket;
};

class DataBranch::UDPSocket : public RefCountT<DataBranch::UDPSocket> {
 public:
  explicit UDPSocket(DataBranch* branch);
  ~UDPSocket() override;
  boost::asio::ip::udp::socket& socket() { return m_socket; }
  DataBranch* GetBranch() const { return m_branch; }

 private:
  DataBranch* m_branch;
  boost::asio::ip::udp::socket m_socket;
};

// A one-shot timer on the tick clock (monotonic; tests can move it by hand).
//
// Start (re)arms it and Cancel disarms it. A generation count makes both effective even when
// the previous expiry is already queued: a superseded or cancelled wait never calls its target.
class DataBranch::Timer : public RefCountT<DataBranch::Timer> {
 public:
  using clock_timer = boost::asio::basic_waitable_timer<platform::TickClock, platform::TickClockWaitTraits>;

  explicit Timer(DataBranch* branch);
  ~Timer() override;

  // Calls target->OnTimer(cookie) inside the branch gate `ms` milliseconds from now, unless
  // restarted or cancelled before.
  template <class Target>
  void Start(uint32_t ms, const RefCountPtr<Target>& target, uint32_t cookie);
  void Cancel();
  DataBranch* GetBranch() const { return m_branch; }

 private:
  DataBranch* m_branch;
  clock_timer m_timer;
  std::atomic<uint32_t> m_generation{0};
};

template <class Handler>
auto DataBranch::Wrap(Handler&& handler) {
  return [branch = RefCountPtr<DataBranch>(this), handler = std::forward<Handler>(handler)](auto&&... args) mutable {
    // The gate without a BranchLock: the captured reference already keeps the branch alive,
    // and every handler passes here.
    DataBranch* const gate = branch.get();
    gate->BranchLockEnter();
    struct Exit {
      DataBranch* gate;
      ~Exit() { gate->BranchLockExit(); }
    } exit{gate};
    handler(std::forward<decltype(args)>(args)...);
  };
}

template <class Target>
void DataBranch::Timer::Start(uint32_t ms, const RefCountPtr<Target>& target, uint32_t cookie) {
  const uint32_t generation = ++m_generation;
  m_timer.expires_after(std::chrono::milliseconds(ms));
  m_timer.async_wait(m_branch->Wrap(
      [self = RefCountPtr<Timer>(this), target, cookie, generation](const boost::system::error_code& ec) {
        // Any error (a cancel or restart aborts the wait) ends the cycle silently.
        if (ec || generation != self->m_generation.load()) return;
        target->OnTimer(cookie);
      }));
}
