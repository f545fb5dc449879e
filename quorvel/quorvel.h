#pragma once
// The one client object: it owns the I/O service and its worker, the main branch, the two block
// pools, the endpoints, the ten filters of the datagram pipeline, the UDP socket, the listeners
// of proxied streams and of browser tunnels, the traffic counters, the console and the local
// caching proxy.
//
// Pipeline of the main branch "MainDataBranch":
//   incoming: "UdpReceiver" -> "PackSplitter" -> "StreamsDemux" -> (DatagramRouter) the streams'
//             loss handlers, or "ProtoBuffer" -> "ClientProto"
//   outgoing: the streams' data inputs, "StreamBreaks" and "ClientProto" (control input)
//             -> "StreamsMux"
//             -> "PackJoiner" -> "RateLimiter" -> "OutputFilter" (ClientProto stamps)
//             -> "UdpSender"
//
// Start builds everything in a fixed order and throws on the first failure, with a message that
// names the option or endpoint at fault. Stop takes down exactly what Start had built, whether
// Start finished or not, so the run hook calls it after a failed Start too. Work that touches
// sockets, timers or branches the worker uses (the console's acceptor, the branch shutdown, the
// listeners) runs on the worker; Start starts the worker only once the pipeline is wired.
//
// An exception other than an interrupted branch that escapes a handler on the worker logs
// "Error: Thread exception: %s" and "Error: Stop client by exceptions" and ends the process with
// code 100.
//
// Start and Stop are called once each, from one thread (the run hook's).

#include "common/data_branch.h"
#include "common/data_filters.h"
#include "common/data_inplacefilter.h"
#include "common/data_joinsplit.h"
#include "common/data_muxdemux.h"
#include "common/data_packbuffer.h"
#include "common/data_ratelimiter.h"
#include "common/data_udp_sendrecv.h"
#include "common/io_service.h"
#include "common/traffic_counter.h"
#include "quorvel/client_proto_host.h"
#include "quorvel/client_services.h"
#include "quorvel/connection_manager.h"
#include "quorvel/console_commands.h"
#include "quorvel/data_clientproto.h"
#include "quorvel/datagram_router.h"
#include "quorvel/incoming_connection.h"
#include "quorvel/local_proxy.h"
#include "quorvel/options.h"
#include "quorvel/proxy_connection.h"
#include "quorvel/session_events.h"
#include "quorvel/stream_break_queue.h"
#include "quorvel/tcp_terminal_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <memory>
#include <mutex>

class Quorvel : public RefCountT<Quorvel>,
                public ClientServices,
                public ClientProtoHost,
                public StreamLookup,
                public ConsoleModel {
 public:
  // Nothing is opened or started. `options` must outlive the object.
  static RefCountPtr<Quorvel> Create(const QuorvelMainOptions& options = Options);
  // Stops what a Start left running when nobody called Stop.
  ~Quorvel() override;

  void Start();
  void Stop();

  // Descriptors kept for everything but the browser tunnels (the server's socket, the console,
  // squid's own connections, the logs), and what one tunnel may take: its two sockets and the
  // proxied stream of a SOCKS client or of squid.
  static constexpr uint32_t kReservedDescriptors = 64;
  static constexpr uint32_t kDescriptorsPerTunnel = 3;
  static constexpr uint32_t kMaxBrowserConnections = 8192;
  // How long Start waits for the caching proxy to take connections before it takes browsers
  // anyway (SOCKS clients need no proxy).
  static constexpr int kLocalProxyWaitMs = 30000;
  // How many browser connections may be open at once with `openFiles` descriptors.
  static uint32_t BrowserConnectionLimit(uint32_t openFiles);
  // How many of `total` browser connections one source address may hold: an eighth (at least
  // kMinPerAddress, a browser's connections to its proxy, and never more than `total`), so that
  // a few hosts, or one host with several addresses, cannot hold every slot.
  static constexpr uint32_t kMinPerAddress = 32;
  static uint32_t PerAddressLimit(uint32_t total);

  // The bound endpoints (port 0 in the options becomes the chosen port).
  boost::asio::ip::tcp::endpoint GetLocalProxyEndpoint() const { return m_localProxyEndpoint; }
  boost::asio::ip::udp::endpoint GetLocalClientEndpoint() const { return m_localClientEndpoint; }
  // The console's endpoint; meaningful while it listens.
  boost::asio::ip::tcp::endpoint GetTerminalEndpoint() const;
  IoService& GetIoService() { return m_service; }
  RefCountPtr<ClientProto> GetClientProto() const { return m_clientProto; }
  ConnectionManager<ProxyConnection>& GetProxyManager() { return m_proxyManager; }

  // ClientServices
  RefCountPtr<DataBranch> GetMainBranch() override { return m_mainBranch; }
  DataPoolRef GetInputPool() override { return m_inputPool; }
  boost::asio::ip::tcp::endpoint GetLocalQuorvelEndpoint() override { return m_localQuorvelEndpoint; }
  boost::asio::ip::tcp::endpoint GetLocalCacheEndpoint() override { return m_localCacheEndpoint; }
  boost::asio::ip::udp::endpoint GetRemoteServerEndpoint() override { return m_remoteServerEndpoint; }
  uint32_t GetRoundTripTime() override;
  RefCountPtr<Multiplexer> GetStreamsMux() override { return m_streamsMux; }
  TrafficCounter* GetTcpInCounter() override { return &m_tcpIn; }
  TrafficCounter* GetTcpOutCounter() override { return &m_tcpOut; }
  TrafficCounter* GetNonCachedInCounter() override { return &m_nonCachedIn; }
  TrafficCounter* GetNonCachedOutCounter() override { return &m_nonCachedOut; }
  void BreakStream(uint32_t streamId) override;

  // ClientProtoHost
  void OnConnecting(const char* login) override { m_sessionEvents.OnConnecting(login); }
  void OnConnected(uint32_t responseMs) override { m_sessionEvents.OnConnected(responseMs); }
  void OnDisconnected() override { m_sessionEvents.OnDisconnected(); }
  void OnLoginTimeout() override { m_sessionEvents.OnLoginTimeout(); }
  void OnServerError(uint32_t code) override { m_sessionEvents.OnServerError(code); }
  void OnSessionLost(uint32_t silentMs) override { m_sessionEvents.OnSessionLost(silentMs); }
  void ResendUnacknowledged() override;
  void CheckIncomingData() override;
  bool HasProxyConnections() override { return m_proxyManager.HasConnections(); }
  bool HasAnyConnections() override { return m_proxyManager.HasConnections() || m_tunnelManager.HasConnections(); }
  void CloseAllStreams() override;
  void SetRoundTripTime(uint32_t ms) override;

  // StreamLookup
  RefCountPtr<DataConsumer> Find(uint32_t streamId, bool data) override { return m_proxyManager.Find(streamId, data); }
  void NoteBreakAnswered(uint32_t streamId) override;

  // ConsoleModel
  DataPoolRef GetOutputPool() override { return m_outputPool; }
  std::vector<ConsoleStream> ListStreams() override;
  bool CloseStream(uint32_t id) override;
  int32_t ObjectsAlive() override { return RefCountBase::ObjectsCount(); }
  ConsoleCounters GetCounters() override {
    return {&m_udpIn, &m_udpOut, &m_tcpIn, &m_tcpOut, &m_nonCachedIn, &m_nonCachedOut};
  }

 private:
  explicit Quorvel(const QuorvelMainOptions& options);

  void SetEndpoints();
  void OpenUdpSocket();
  void BuildPipeline();
  void OpenListeners();
  void StartTerminal();

  const QuorvelMainOptions& m_options;
  IoService m_service;
  RefCountPtr<DataBranch> m_mainBranch;
  ConnectionManager<ProxyConnection> m_proxyManager;
  ConnectionManager<IncomingConnection> m_tunnelManager;
  DataPoolRef m_outputPool;
  DataPoolRef m_inputPool;
  boost::asio::ip::tcp::endpoint m_localQuorvelEndpoint;
  boost::asio::ip::tcp::endpoint m_localProxyEndpoint;
  boost::asio::ip::tcp::endpoint m_localCacheEndpoint;
  boost::asio::ip::udp::endpoint m_localClientEndpoint;
  boost::asio::ip::udp::endpoint m_remoteServerEndpoint;

  RefCountPtr<Multiplexer> m_streamsMux;
  RefCountPtr<Demultiplexer> m_streamsDemux;
  RefCountPtr<Joiner> m_packJoiner;
  RefCountPtr<Splitter> m_packSplitter;
  RefCountPtr<ClientProto> m_clientProto;
  RefCountPtr<PacketsBuffer> m_protoBuffer;
  RefCountPtr<RateLimiter> m_rateLimiter;
  RefCountPtr<InPlaceFilter> m_outputFilter;
  RefCountPtr<UdpReceiver> m_udpReceiver;
  RefCountPtr<UdpSender> m_udpSender;
  RefCountPtr<DatagramRouter> m_router;
  RefCountPtr<StreamBreakQueue> m_breakQueue;

  RefCountPtr<DataBranch::UDPSocket> m_udpSocket;
  DataContext m_receiveContext;
  ConsoleCommands m_console{*this};
  std::unique_ptr<TcpTerminalServer> m_terminal;

  TrafficCounter m_udpIn;
  TrafficCounter m_udpOut;
  TrafficCounter m_tcpIn;
  TrafficCounter m_tcpOut;
  TrafficCounter m_nonCachedIn;
  TrafficCounter m_nonCachedOut;

  std::mutex m_roundTripMutex;
  uint32_t m_roundTripTime = 0;

  // Made when Start reaches it: its destructor stops a proxy left by an earlier run, which a
  // Start that failed before it must leave alone.
  std::unique_ptr<LocalProxy> m_localProxy;
  SessionEvents m_sessionEvents;

  // How far Start came, so that Stop takes down exactly that.
  bool m_bStartEntered = false;
  bool m_bStopped = false;
  bool m_bListening = false;
  bool m_bTerminalStarted = false;
};
