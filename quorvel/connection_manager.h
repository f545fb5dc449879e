#pragma once
// The listeners of one kind of connection and the registry of its live connections.
//
// One template serves the proxied streams (ProxyConnection) and the browser tunnels
// (IncomingConnection). Every listen endpoint has a ListenerEntry with one outstanding accept
// into a pending, not yet started connection. An accepted connection enters the registry under
// its id, is started, and leaves through Remove, which it calls itself once all its parts have
// ended.
//
// What the connection class provides:
//   static RefCountPtr<Conn> Create(ClientServices&, ConnectionManager<Conn>*, const RefCountPtr<DataBranch>& main)
//   static RefCountPtr<Conn> Create(..., const boost::asio::ip::tcp::endpoint& target)  (port mapping)
//   boost::asio::ip::tcp::socket& GetSocket();  uint32_t GetId() const;  RefCountPtr<DataBranch> GetBranch();
//   void Start();  void Close();  void Finish();
//   for Find: RefCountPtr<DataConsumer> GetDataConsumer(), GetServiceConsumer()
//
// Threads: accepts, timers and connection handlers run on the one worker. The registry and the
// pending connections are guarded by a recursive mutex, taken by the router (Find), the console,
// round-trip updates and the connections' own Remove. Lock order: a connection's mutex, then this
// one. HasConnections is read without the mutex from other threads.
//
// Faults this design refuses to have:
// - An accept that fails (the process ran out of descriptors while browsers open a burst of
//   connections) does not end the listener: the error is logged once per burst (failures less
//   than kAcceptErrorQuietMs apart) and the accept is tried again after kAcceptRetryMs with the
//   same pending connection.
// - A new connection whose id is 0, registered or pending elsewhere is made again: an entry is
//   never replaced, or the first connection's Remove would finish the second one. So is one whose
//   id a connection that ended in the last kRecentIdMs had (RecentIds says why).
// - ReleaseConnections finishes the connections still registered (closes their sockets and shuts
//   their branches down) instead of only dropping them.
// - A connection accepted while the input pool has less than a sixteenth of its blocks free (the
//   connections under way hold the rest, and the streams drop even the packets they expect next
//   for want of room) is refused: closed at once, never started, so that it does not starve the
//   established ones. One log line per burst of refusals, as for failed accepts. Above that the
//   streams keep their own shares of the pool, and a new one gets its own.
// - With limits set (SetLimits: the browser port's), a connection beyond the most that may be
//   open at once, in all or from its source address, is refused the same way: nobody on the LAN
//   takes every descriptor of the process, or all that the others would use.

#include "common/data_branch.h"
#include "common/data_filters.h"
#include "common/io_service.h"
#include "common/ref_count.h"
#include "common/ticks.h"
#include "quorvel/client_services.h"
#include "quorvel/recent_ids.h"
#include "support/assertion.h"
#include "support/logfile.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// A socket's endpoint for a log line as "address:port", or "" when the query failed (a peer that
// reset its connection before the connection started has no remote endpoint any more).
inline std::string EndpointText(const boost::asio::ip::tcp::endpoint& endpoint, const boost::system::error_code& error) {
  if (error) return std::string();
  std::ostringstream text;
  text << endpoint;
  return text.str();
}

// The target of an accept retry timer: a counted stand-in for the manager, which is not counted.
class AcceptRetry : public RefCountT<AcceptRetry> {
 public:
  explicit AcceptRetry(std::function<void(uint32_t)> retry)
      : RefCountBase("AcceptRetry", None), m_retry(std::move(retry)) {}
  void OnTimer(uint32_t index) {
    if (m_retry) m_retry(index);
  }
  void Detach() { m_retry = nullptr; }

 private:
  std::function<void(uint32_t)> m_retry;
};

template <class Conn>
class ConnectionManager {
 public:
  using ConnPtr = RefCountPtr<Conn>;
  using Registry = std::map<uint32_t, ConnPtr>;

  static constexpr uint32_t kAcceptRetryMs = 200;
  // Failed accepts less than this apart are one burst, reported by one log line.
  static constexpr uint32_t kAcceptErrorQuietMs = 10000;
  // Twice the five minutes a server keeps an ended stream's id. The cap bounds the memory (about
  // 50 bytes an id, 6 MB in all) at a rate of streams no user keeps up for long.
  static constexpr uint32_t kRecentIdMs = 600000;
  static constexpr size_t kMaxRecentIds = 131072;

  struct ListenerEntry {
    std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor;
    ConnPtr pending;
    boost::asio::ip::tcp::endpoint target;  // 0.0.0.0 port 0 for a plain listener
    RefCountPtr<DataBranch::Timer> retryTimer;
    bool accepting = false;  // StartAccepting has started its accept loop
    bool failing = false;    // the last accept failed
    bool everFailed = false;
    uint32_t lastFailure = 0;  // TickCount of the last failed accept
  };

  ConnectionManager(ClientServices& owner, IoService* ioService) : m_owner(owner), m_ioService(ioService) {}
  ~ConnectionManager() {
    if (m_retry) m_retry->Detach();
  }
  ConnectionManager(const ConnectionManager&) = delete;
  ConnectionManager& operator=(const ConnectionManager&) = delete;

  // Opens one listener per element of `listen` (reuse-address on, the system's largest backlog)
  // and starts accepting on each (unless `accept` is false: then StartAccepting does, and
  // connections wait in the backlog meanwhile); `targets` pairs with it by position. The bound
  // endpoint is written back into `listen` (port 0 becomes the chosen port). An endpoint that
  // cannot be opened, bound or listened on throws boost::system::system_error; the listeners
  // opened before it stay until StopListening.
  void Listen(std::vector<boost::asio::ip::tcp::endpoint>& listen,
              const std::vector<boost::asio::ip::tcp::endpoint>& targets, bool accept = true) {
    BOOST_ASSERT(listen.size() == targets.size());
    RefCountPtr<DataBranch> main = m_owner.GetMainBranch();
    if (!m_retry) {
      m_retry = RefCountPtr<AcceptRetry>(new AcceptRetry([this](uint32_t index) { RetryAccept(index); }));
    }
    // Every entry exists before the first accept is started: the worker reads the list from
    // then on, so it must not grow under it.
    const size_t first = m_listeners.size();
    for (size_t i = 0; i < listen.size(); ++i) {
      ListenerEntry entry;
      entry.acceptor = std::make_shared<boost::asio::ip::tcp::acceptor>(m_ioService->context());
      entry.target = targets[i];
      entry.retryTimer = main->CreateTimer();
      m_listeners.push_back(entry);
      boost::asio::ip::tcp::acceptor& acceptor = *m_listeners.back().acceptor;
      acceptor.open(listen[i].protocol());
      acceptor.set_option(boost::asio::socket_base::reuse_address(true));
      acceptor.bind(listen[i]);
      listen[i] = acceptor.local_endpoint();
      acceptor.listen(boost::asio::socket_base::max_listen_connections);
    }
    if (accept) StartAccepting(first);
  }

  // Starts accepting on every listener from the `first` on that does not accept yet.
  void StartAccepting(size_t first = 0) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (size_t i = first; i < m_listeners.size(); ++i) {
      if (m_listeners[i].accepting) continue;
      m_listeners[i].accepting = true;
      StartAccept(uint32_t(i));
    }
  }

  // Makes the entry's pending connection and starts an accept into it.
  void StartAccept(uint32_t index) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (index >= m_listeners.size()) return;
    ListenerEntry& entry = m_listeners[index];
    RefCountPtr<DataBranch> main = m_owner.GetMainBranch();
    const bool mapped = !entry.target.address().is_unspecified() && entry.target.port() != 0;
    do {
      entry.pending = mapped ? Conn::Create(m_owner, this, main, entry.target) : Conn::Create(m_owner, this, main);
    } while (IdTaken(entry.pending->GetId(), index));
    AcceptInto(index);
  }

  // At most `total` connections at once, and `perSource` from one source address; 0: no limit.
  // Before Listen.
  void SetLimits(uint32_t total, uint32_t perSource) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_maxTotal = total;
    m_maxPerSource = perSource;
  }

  void OnAccept(uint32_t index, const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted) return;
    if (error) {
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      if (index >= m_listeners.size()) return;
      ListenerEntry& entry = m_listeners[index];
      // At the descriptor limit every attempt fails at once, even with nobody waiting: one line
      // for the whole burst, however many successes and retries it has in between.
      const uint32_t now = TickCount();
      if (!entry.everFailed || TickElapsedAtLeast(now, entry.lastFailure, kAcceptErrorQuietMs)) {
        g_logfile.Format(LOG_LEVEL_BASIC, "Error: can not accept incoming TCP connection: %1%", error.message());
      }
      entry.everFailed = true;
      entry.lastFailure = now;
      entry.failing = true;
      if (entry.acceptor->is_open()) entry.retryTimer->Start(kAcceptRetryMs, m_retry, index);
      return;
    }
    ConnPtr connection;
    {
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      if (index >= m_listeners.size()) return;
      ListenerEntry& entry = m_listeners[index];
      entry.failing = false;
      boost::asio::ip::address source;
      if (entry.pending && (RefuseForLimits(entry.pending->GetSocket(), source) ||
                            RefuseForPool(entry.pending->GetSocket()))) {
        AcceptInto(index);
        return;
      }
      connection.swap(entry.pending);
      if (!connection) return;
      const bool inserted = m_connections.emplace(connection->GetId(), connection).second;
      BOOST_ASSERT(inserted);  // StartAccept made the id unique
      if (m_maxPerSource) {
        m_sources[connection->GetId()] = source;
        ++m_perSource[source];
      }
      m_hasConnections.store(true, std::memory_order_release);
    }
    connection->Start();
    StartAccept(index);
  }

  // The downlink consumer of stream `id` for its data (`data`) or its service datagrams; null
  // when no such stream is registered.
  RefCountPtr<DataConsumer> Find(uint32_t id, bool data) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_connections.find(id);
    if (it == m_connections.end()) return RefCountPtr<DataConsumer>();
    return data ? it->second->GetDataConsumer() : it->second->GetServiceConsumer();
  }

  // Takes connection `id` out of the registry, finishes it (outside the mutex) and returns it.
  // An id that is not registered is an assertion.
  ConnPtr Remove(uint32_t id) {
    ConnPtr connection;
    {
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      auto it = m_connections.find(id);
      const Conn* p_ = it == m_connections.end() ? nullptr : it->second.get();
      BOOST_ASSERT(p_ != 0);
      connection.swap(it->second);
      m_connections.erase(it);
      if (auto source = m_sources.find(id); source != m_sources.end()) {
        auto count = m_perSource.find(source->second);
        if (count != m_perSource.end() && --count->second == 0) m_perSource.erase(count);
        m_sources.erase(source);
      }
      m_recentIds.Add(id, TickCount());
      m_hasConnections.store(!m_connections.empty(), std::memory_order_release);
    }
    connection->Finish();
    return connection;
  }

  // Asks every registered connection to finish; they leave the registry later, on their own.
  void CloseAll() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (auto& [id, connection] : m_connections) connection->Close();
  }

  void SetRoundTripTime(uint32_t ms) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (auto& [id, connection] : m_connections) {
      if (RefCountPtr<DataBranch> branch = connection->GetBranch()) branch->SetRoundTripTime(ms);
    }
  }

  bool HasConnections() const { return m_hasConnections.load(std::memory_order_acquire); }

  // Closes every acceptor and stops the retries; pending accepts end with "operation aborted",
  // which is silent. Errors are ignored. Any thread.
  void StopListening() {
    m_ioService->RunOnWorker([this] {
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      for (ListenerEntry& entry : m_listeners) {
        if (entry.retryTimer) entry.retryTimer->Cancel();
        if (!entry.acceptor) continue;
        boost::system::error_code ignored;
        entry.acceptor->cancel(ignored);
        entry.acceptor->close(ignored);
      }
    });
  }

  // After the worker has ended: finishes and drops every registered connection and drops the
  // pending ones.
  void ReleaseConnections() {
    Registry connections;
    connections.swap(m_connections);
    m_sources.clear();
    m_perSource.clear();
    m_hasConnections.store(false, std::memory_order_release);
    for (auto& [id, connection] : connections) connection->Finish();
    connections.clear();
    for (ListenerEntry& entry : m_listeners) {
      entry.pending.reset();
      entry.retryTimer.reset();
    }
    if (m_retry) m_retry->Detach();
  }

  // For the console: the registry, read under GetMutex().
  std::recursive_mutex& GetMutex() { return m_mutex; }
  const Registry& GetConnections() const { return m_connections; }
  // The listeners, for tests and diagnostics.
  const std::vector<ListenerEntry>& GetListeners() const { return m_listeners; }

 private:
  // Called with the mutex held. Id 0 is the main branch's.
  bool IdTaken(uint32_t id, uint32_t index) {
    if (id == 0 || m_connections.count(id) || m_recentIds.Contains(id, TickCount())) return true;
    for (size_t i = 0; i < m_listeners.size(); ++i) {
      if (i != index && m_listeners[i].pending && m_listeners[i].pending->GetId() == id) return true;
    }
    return false;
  }

  // Called with the mutex held: closes `socket` when it would be one connection too many, in all
  // or from its source address (given back in `source`), and says so once per burst.
  bool RefuseForLimits(boost::asio::ip::tcp::socket& socket, boost::asio::ip::address& source) {
    if (!m_maxTotal && !m_maxPerSource) return false;
    boost::system::error_code error;
    source = socket.remote_endpoint(error).address();
    auto count = m_perSource.find(source);
    const uint32_t fromSource = count == m_perSource.end() ? 0 : count->second;
    if ((!m_maxTotal || m_connections.size() < m_maxTotal) && (!m_maxPerSource || fromSource < m_maxPerSource))
      return false;
    const uint32_t now = TickCount();
    if (!m_bEverLimited || TickElapsedAtLeast(now, m_lastLimited, kAcceptErrorQuietMs)) {
      g_logfile.Format(LOG_LEVEL_BASIC,
                       "Error: too many browser connections (%1% open, %2% of them from %3%): new ones are refused",
                       m_connections.size(), fromSource, source.to_string());
    }
    m_bEverLimited = true;
    m_lastLimited = now;
    boost::system::error_code ignored;
    socket.close(ignored);
    return true;
  }

  // Called with the mutex held: closes `socket` when the input pool is short, and says so once per
  // burst.
  bool RefuseForPool(boost::asio::ip::tcp::socket& socket) {
    const DataPoolRef pool = m_owner.GetInputPool();
    if (!pool.get()) return false;
    const uint32_t count = pool->GetCount();
    const uint32_t free = pool->GetFreeCount();
    if (free >= std::max<uint32_t>(1, count / 16)) return false;
    const uint32_t now = TickCount();
    if (!m_bEverRefused || TickElapsedAtLeast(now, m_lastRefusal, kAcceptErrorQuietMs)) {
      g_logfile.Format(LOG_LEVEL_BASIC, "Error: block pool short (%1% of %2% blocks free): new connections are refused",
                       free, count);
    }
    m_bEverRefused = true;
    m_lastRefusal = now;
    boost::system::error_code ignored;
    socket.close(ignored);
    return true;
  }

  // Called with the mutex held.
  void AcceptInto(uint32_t index) {
    ListenerEntry& entry = m_listeners[index];
    auto onAccept = m_owner.GetMainBranch()->Wrap(
        [this, index](const boost::system::error_code& error) { OnAccept(index, error); });
    // A fixed signature: the branch's variadic wrapper would also fit the accept that makes a
    // new socket.
    entry.acceptor->async_accept(entry.pending->GetSocket(),
                                 [onAccept = std::move(onAccept)](const boost::system::error_code& error) mutable {
                                   onAccept(error);
                                 });
  }

  void RetryAccept(uint32_t index) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (index >= m_listeners.size()) return;
    ListenerEntry& entry = m_listeners[index];
    if (!entry.pending || !entry.acceptor->is_open()) return;
    AcceptInto(index);
  }

  ClientServices& m_owner;
  IoService* m_ioService;
  std::vector<ListenerEntry> m_listeners;
  Registry m_connections;
  RecentIds m_recentIds{kRecentIdMs, kMaxRecentIds};
  std::recursive_mutex m_mutex;
  std::atomic<bool> m_hasConnections{false};
  RefCountPtr<AcceptRetry> m_retry;
  bool m_bEverRefused = false;
  uint32_t m_lastRefusal = 0;  // TickCount of the last refusal for the pool
  // The limits (0: none), the source address of every registered connection and their counts.
  uint32_t m_maxTotal = 0;
  uint32_t m_maxPerSource = 0;
  std::map<uint32_t, boost::asio::ip::address> m_sources;
  std::map<boost::asio::ip::address, uint32_t> m_perSource;
  bool m_bEverLimited = false;
  uint32_t m_lastLimited = 0;
};
