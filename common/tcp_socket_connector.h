#pragma once
// The shared owner of one TCP connection's socket, on behalf of its receiver and sender.
//
// The connector knows whether the socket is connected, connects it when the connection was not
// accepted but has to be opened, and tells its subscribers (the receiver and the sender) through
// the "connected" signal when that connect finishes, with its result, error or not. It keeps the
// tick of the last activity in either direction, which the receiver's flush and inactivity
// timers read, and fires the connection's finish completion once when the connection ends for
// a reason that is neither side's own end of stream (the receiver's inactivity time-out).
//
// Also here: the SOCKS4 CONNECT request with which a port-mapped stream opens (the receiver
// emits it as the stream's first bytes) and the 8-byte reply that the sender consumes.
//
// Threads: every caller runs on the I/O service's worker; Connect may be called from any thread
// (the socket is touched on the worker). The finish completion and the slot list have a mutex
// each, never held together. The signal is emitted outside its mutex, so a slot may take its
// subscriber's locks, and a subscriber may unsubscribe while it holds them. Unsubscribe on a
// thread other than the emitting one waits until the emission has ended, so that a subscriber
// can unsubscribe in its destructor.

#include "common/completion.h"
#include "common/data_branch.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// A completion that fires at most once. Setting it after it fired changes nothing; firing with
// none stored only marks it fired (connections store an empty one while they shut down).
class FinishCompletion {
 public:
  void Set(const Completion& completion) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_completion = completion;
  }
  // Fires the stored completion with success the first time; later calls do nothing.
  void Fire() {
    Completion taken;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_finished) return;
      m_finished = true;
      taken = m_completion;
      m_completion.reset();
    }
    if (taken) taken.post(boost::system::error_code());
  }

 private:
  std::mutex m_mutex;
  Completion m_completion;
  bool m_finished = false;
};

class TcpSocketConnector : public RefCountT<TcpSocketConnector> {
 public:
  using ConnectedSignal = boost::signals2::signal<void(const boost::system::error_code&)>;
  using ConnectedSlot = std::function<void(const boost::system::error_code&)>;

  // For a socket an acceptor has just connected: connected from the start, no target.
  static RefCountPtr<TcpSocketConnector> CreateConnected(const char* name, const RefCountPtr<DataBranch>& branch,
                                                         RefCountPtr<DataBranch::TCPSocket>& socket);
  // For a socket still to be connected with Connect.
  static RefCountPtr<TcpSocketConnector> CreateToConnect(const char* name, const RefCountPtr<DataBranch>& branch,
                                                         RefCountPtr<DataBranch::TCPSocket>& socket);

  // Stores the target and starts connecting to it. When the connect ends with anything but an
  // abort (the socket's close), the connector counts as connected, even after an error, and
  // emits "connected" with the result; each subscriber decides what an error means.
  void Connect(const boost::asio::ip::tcp::endpoint& target);

  bool IsConnected() const { return m_bConnected.load(std::memory_order_acquire); }
  // Stamps activity now.
  void Touch();
  // Whether no activity was stamped for longer than `limitMs`; a limit of 0 or less always
  // counts as idle.
  bool IsIdle(int32_t limitMs) const;

  void SetFinishCompletion(const Completion& completion) { m_finish.Set(completion); }
  // Fires the finish completion once, with success.
  void Finish() { m_finish.Fire(); }

  // Subscribes `slot` to "connected"; keep the connection and give it back to Unsubscribe.
  boost::signals2::connection Subscribe(const ConnectedSlot& slot);
  void Unsubscribe(boost::signals2::connection& connection);

  const RefCountPtr<DataBranch::TCPSocket>& GetSocket() const { return m_socket; }
  DataBranch* GetBranch() const { return m_branch; }

 private:
  TcpSocketConnector(const char* name, DataBranch* branch, RefCountPtr<DataBranch::TCPSocket>& socket,
                     bool connected);

  void OnConnect(const boost::system::error_code& ec);

  DataBranch* m_branch;
  RefCountPtr<DataBranch::TCPSocket> m_socket;
  boost::asio::ip::tcp::endpoint m_target;
  std::atomic<bool> m_bConnected;
  FinishCompletion m_finish;
  std::mutex m_signalMutex;
  ConnectedSignal m_connected;
  // Emissions in progress and the thread that runs them, under m_signalMutex.
  uint32_t m_emissions = 0;
  std::thread::id m_emitter;
  std::condition_variable m_emissionEnded;
  // Read by the receiver's timer while either side stamps it; a plain word, no lock needed.
  std::atomic<uint32_t> m_lastActivity;
};

// The SOCKS4 CONNECT request of a port-mapped stream: version 4, command 1, the target's port
// and IPv4 address (big-endian), the user id cut to kPortMappingUserIdMax characters, and a zero
// byte. Writes at most kPortMappingRequestMax bytes to `out` (`room` must hold them) and
// returns the request's length.
constexpr uint32_t kPortMappingUserIdMax = 255;
constexpr uint32_t kPortMappingRequestMax = 9 + kPortMappingUserIdMax;
uint32_t BuildPortMappingRequest(uint8_t* out, uint32_t room, const boost::asio::ip::tcp::endpoint& target,
                                 const std::string& userId);

// The reply that opens the downlink of a port-mapped stream: version 0, then the result.
constexpr uint32_t kPortMappingReplySize = 8;
constexpr uint8_t kPortMappingReplyVersion = 0;
constexpr uint8_t kPortMappingGranted = 90;   // 0x5A
constexpr uint8_t kPortMappingRejected = 91;  // 0x5B
