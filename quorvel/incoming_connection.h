#pragma once
// The tunnel behind one browser connection on the LocalProxy port.
//
// It relays bytes unchanged to one of two local upstreams, chosen by the first byte the browser
// sends: a SOCKS version (0x04, 0x05) goes to the LocalQuorvel listener, anything else to the
// caching proxy on LocalCache (0.0.0.0 and :: stand for the loopback address there). Until then
// a DataAnalyser ("TcpInAnalyser") holds the browser's bytes, with this tunnel as its agent.
//   browser -> TcpInRecv -> TcpInAnalyser -> TcpOutSend -> upstream
//   browser <- TcpInSend <- TcpOutRecv <- upstream
// The browser side counts into the non-cached counters.
//
// Finish cookies: 1 in receiver, 2 in sender, 3 in connector, 4 out receiver, 8 out sender, 12
// out connector, 15 Close; the tunnel leaves the registry when all four bits are in. It does not
// wait for ever where a half never ends by itself: a browser that closes before its first byte,
// and an upstream connect that fails, close the tunnel at once; a side that breaks off (a reset,
// a failed write, a reset seen by an idle sender) ends the whole tunnel and resets both sockets,
// and so does a socket that moved nothing for the inactivity time-out (an upstream that answered
// and then reads no more: the browser's socket is then reset, not left unread).
// Nor does a browser connection that has not sent the head of a request (an HTTP header block, a
// SOCKS request) within kFirstRequestTimeoutMs of its accept, however it trickles bytes: a
// browser's unused spare connections end long before, and a neighbour on the LAN must not hold
// descriptors with connections that never ask for anything. It ends with a "TmO" line and resets.
// Time the browser spends waiting for the upstream's answer to a SOCKS 5 greeting does not count
// (the answer comes through the server, and the link may be down): the deadline starts over
// when the answer has come.

#include "common/completion.h"
#include "common/data_analyser.h"
#include "common/ref_count.h"
#include "quorvel/connection_manager.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/signals2/connection.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class ClientServices;
class http_socks_parser;
class TcpSocketConnector;
class TcpReceiver;
class TcpSender;

class IncomingConnection : public CompleteHandler, public DataAnalyser::Agent {
 public:
  using Manager = ConnectionManager<IncomingConnection>;
  enum : uint32_t {
    kInReceiver = 1,
    kInSender = 2,
    kInConnector = 3,
    kOutReceiver = 4,
    kOutSender = 8,
    kOutConnector = 12,
    kClosed = 15
  };

  static RefCountPtr<IncomingConnection> Create(ClientServices& owner, Manager* manager,
                                                const RefCountPtr<DataBranch>& mainBranch);
  // The target is for the manager's sake and is not used.
  static RefCountPtr<IncomingConnection> Create(ClientServices& owner, Manager* manager,
                                                const RefCountPtr<DataBranch>& mainBranch,
                                                const boost::asio::ip::tcp::endpoint& target);
  ~IncomingConnection() override;

  boost::asio::ip::tcp::socket& GetSocket();
  uint32_t GetId() const { return m_id; }
  RefCountPtr<DataBranch> GetBranch() { return m_branch; }

  void Start();
  void Close();
  void Finish();

  static constexpr uint32_t kFirstRequestTimeoutMs = 20000;
  // The deadline of the tunnels made from now on (kFirstRequestTimeoutMs unless a test shortens it).
  static void SetFirstRequestTimeoutMs(uint32_t ms) { s_firstRequestTimeoutMs = ms; }

  void OnAnalyse(const memblocklist_t<DataContext>& blocks, bool& release, unsigned long cookie) override;
  // The first request's deadline.
  void OnTimer(uint32_t cookie);
  void Complete(const boost::system::error_code& result, uint32_t cookie) override;
  DataBranch* Branch() override { return m_branch.get(); }

  // An upstream endpoint as the tunnel connects to it: "any" becomes the loopback address.
  static boost::asio::ip::tcp::endpoint LocalTarget(const boost::asio::ip::tcp::endpoint& configured);

 private:
  IncomingConnection(ClientServices& owner, Manager* manager, const RefCountPtr<DataBranch>& mainBranch);
  void Decide(bool socks);
  // Feeds the browser's bytes to the request observer until a request head is whole.
  void WatchFirstRequest(const memblockref_t<DataContext>& block);

  ClientServices& m_owner;
  Manager* m_manager;
  RefCountPtr<DataBranch> m_parentBranch;
  const uint32_t m_id;
  RefCountPtr<DataBranch> m_branch;
  RefCountPtr<DataBranch::TCPSocket> m_inSocket;
  RefCountPtr<DataBranch::TCPSocket> m_outSocket;
  RefCountPtr<TcpSocketConnector> m_inConnector;
  RefCountPtr<TcpReceiver> m_inReceiver;
  RefCountPtr<TcpSender> m_inSender;
  RefCountPtr<DataAnalyser> m_analyser;
  RefCountPtr<TcpSocketConnector> m_outConnector;
  RefCountPtr<TcpReceiver> m_outReceiver;
  RefCountPtr<TcpSender> m_outSender;
  boost::signals2::connection m_connectedSlot;
  // Sees the browser's bytes until the first request head is whole; then the deadline is off.
  std::unique_ptr<http_socks_parser> m_requestObserver;
  RefCountPtr<DataBranch::Timer> m_requestTimer;
  std::atomic<bool> m_bRequestSeen{false};
  // The browser has sent all it can before the upstream answers (a SOCKS 5 greeting).
  std::atomic<bool> m_bAwaitingAnswer{false};
  // The bytes sent back to the browser when it began to wait: more means the answer came.
  std::atomic<uint64_t> m_awaitedAtBytes{0};
  // The bytes sent back to the browser when the deadline was last restarted.
  uint64_t m_answeredBytes = 0;
  uint32_t m_firstRequestTimeoutMs = 0;
  static inline std::atomic<uint32_t> s_firstRequestTimeoutMs{kFirstRequestTimeoutMs};

  std::recursive_mutex m_mutex;
  uint32_t m_finishBits = 0;
  bool m_bRemoved = false;
  // Written by the analyser, read by the completions.
  std::atomic<bool> m_bUndecided{true};
  // A side broke off: Finish resets both sockets.
  std::atomic<bool> m_bBroken{false};
  const boost::asio::ip::tcp::endpoint m_socksTarget;
  const boost::asio::ip::tcp::endpoint m_httpTarget;
};
