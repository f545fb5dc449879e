#include "quorvel/quorvel.h"

#include "common/data_comprdecompr.h"
#include "common/ticks.h"
#include "platform/open_files.h"
#include "quorvel/port_mapping_entry.h"
#include "support/logfile.h"

#include <boost/asio/ip/address.hpp>
#include <boost/format.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using boost::asio::ip::tcp;
using boost::asio::ip::udp;

namespace {

// A start-up failure: the run hook logs it as "Error: <text>".
[[noreturn]] void Fail(const boost::format& text) { throw std::runtime_error(text.str()); }

boost::asio::ip::address ParseAddress(const std::string& text, const char* option) {
  boost::system::error_code error;
  const boost::asio::ip::address address = boost::asio::ip::make_address(text, error);
  if (error) Fail(boost::format("option Options.%1%: \"%2%\" is not a numeric IP address") % option % text);
  return address;
}

uint16_t CheckPort(uint32_t port, const char* option) {
  if (port > 65535) Fail(boost::format("option Options.%1%: port %2% is above 65535") % option % port);
  return uint16_t(port);
}

template <class Endpoint>
std::string Describe(const Endpoint& endpoint) {
  std::ostringstream text;
  text << endpoint;
  return text.str();
}

}  // namespace

RefCountPtr<Quorvel> Quorvel::Create(const QuorvelMainOptions& options) {
  return RefCountPtr<Quorvel>(new Quorvel(options));
}

Quorvel::Quorvel(const QuorvelMainOptions& options)
    : RefCountBase("Quorvel", None),
      m_options(options),
      m_mainBranch(DataBranch::Create("MainDataBranch", &m_service, 0)),
      m_proxyManager(*this, &m_service),
      m_tunnelManager(*this, &m_service),
      m_localQuorvelEndpoint(boost::asio::ip::address_v4::any(), 0),
      m_localProxyEndpoint(boost::asio::ip::address_v4::any(), 0),
      m_localCacheEndpoint(boost::asio::ip::address_v4::any(), 0),
      m_localClientEndpoint(boost::asio::ip::address_v4::any(), 0),
      m_remoteServerEndpoint(boost::asio::ip::address_v4::any(), 0),
      m_udpSocket(m_mainBranch->CreateUDPSocket()),
      m_terminal(std::make_unique<TcpTerminalServer>(&m_console, m_service.context())) {}

Quorvel::~Quorvel() {
  if (m_bStartEntered && !m_bStopped) Stop();
}

tcp::endpoint Quorvel::GetTerminalEndpoint() const { return m_terminal->GetEndpoint(); }

uint32_t Quorvel::BrowserConnectionLimit(uint32_t openFiles) {
  const uint32_t forTunnels = openFiles > kReservedDescriptors ? openFiles - kReservedDescriptors : 0;
  return std::clamp<uint32_t>(forTunnels / kDescriptorsPerTunnel, 2, kMaxBrowserConnections);
}

uint32_t Quorvel::PerAddressLimit(uint32_t total) {
  return std::min(total, std::max(total / 8, kMinPerAddress));
}

void Quorvel::Start() {
  m_bStartEntered = true;
  g_logfile.Write(LOG_LEVEL_BASIC, "Starting...");
  // Every browser connection costs descriptors; the limit a shell or a service manager gives
  // (1,024) would run out at a few hundred of them.
  const uint32_t openFiles = platform::RaiseOpenFilesLimit();
  const uint32_t browsers = BrowserConnectionLimit(openFiles);
  const uint32_t perAddress = PerAddressLimit(browsers);
  m_tunnelManager.SetLimits(browsers, perAddress);
  g_logfile.Format(LOG_LEVEL_VERBOSE, "Open files at most %1%: at most %2% browser connections, %3% from one address",
                   openFiles, browsers, perAddress);
  ComprDecompr::InitDictionaries();
  if (m_options.EnableLocalProxy && !LocalProxy::IsSupported())
    g_logfile.Write(LOG_LEVEL_BASIC, "Warning: local proxy is not realized yet");

  if (!m_outputPool->Init(m_options.OutUdpPacketMaxSize, m_options.OutUdpPacketsMaxCount))
    Fail(boost::format("can not allocate the output pool of %1% blocks of %2% bytes") %
         m_options.OutUdpPacketsMaxCount % m_options.OutUdpPacketMaxSize);
  if (!m_inputPool->Init(m_options.InUdpPacketMaxSize, m_options.InUdpPacketsMaxCount))
    Fail(boost::format("can not allocate the input pool of %1% blocks of %2% bytes") %
         m_options.InUdpPacketsMaxCount % m_options.InUdpPacketMaxSize);

  SetEndpoints();
  OpenUdpSocket();
  BuildPipeline();
  // The worker starts once the pipeline is wired: nothing below runs beside a handler that uses
  // the same socket or timer unless it is handed to the worker.
  m_service.StartWorker();
  OpenListeners();
  m_service.RunOnWorker([this] { m_udpReceiver->Start(); });
  // Does nothing but prepare when the proxy is disabled; Stop then still ends one left running
  // by an earlier run.
  m_localProxy = std::make_unique<LocalProxy>(m_options);
  // squid's parent is the listener as bound: a configured port 0 is the system's choice.
  m_localProxy->SetQuorvelPort(m_localQuorvelEndpoint.port());
  const tcp::endpoint cache = IncomingConnection::LocalTarget(m_localCacheEndpoint);
  m_localProxy->SetCacheEndpoint(cache);
  // Browsers are taken once squid takes their requests: before, every HTTP request would meet a
  // closed port behind ours and be reset. SOCKS clients wait that long too. A proxy that does not
  // come up fails the start: running on would send every browser's HTTP request to a closed port
  // (and a retry meets the same cause: a port or a shared memory segment another user holds, a
  // cache folder it may not write). The reason is logged above; without the proxy, a user says so.
  if (m_options.EnableLocalProxy &&
      !(m_localProxy->Start() && m_localProxy->WaitUntilListening(cache, kLocalProxyWaitMs)))
    Fail(boost::format("the local proxy did not start, so browsers could not be served on %1% "
                       "(Options.EnableLocalProxy=false runs without it)") % Describe(m_localProxyEndpoint));
  m_tunnelManager.StartAccepting();
  if (m_options.EnableTcpTerminal) StartTerminal();
  g_logfile.Write(LOG_LEVEL_BASIC, "Started");
}

void Quorvel::SetEndpoints() {
  const QuorvelMainOptions& o = m_options;
  m_localQuorvelEndpoint = tcp::endpoint(ParseAddress(o.LocalQuorvelAddr, "LocalQuorvelAddr"),
                                         CheckPort(o.LocalQuorvelPort, "LocalQuorvelPort"));
  m_localProxyEndpoint =
      tcp::endpoint(ParseAddress(o.LocalProxyAddr, "LocalProxyAddr"), CheckPort(o.LocalProxyPort, "LocalProxyPort"));
  m_localCacheEndpoint =
      tcp::endpoint(ParseAddress(o.LocalCacheAddr, "LocalCacheAddr"), CheckPort(o.LocalCachePort, "LocalCachePort"));
  m_localClientEndpoint = udp::endpoint(ParseAddress(o.LocalClientAddr, "LocalClientAddr"),
                                        CheckPort(o.LocalClientPort, "LocalClientPort"));
  m_remoteServerEndpoint = udp::endpoint(ParseAddress(o.RemoteServerAddr, "RemoteServerAddr"),
                                         CheckPort(o.RemoteServerPort, "RemoteServerPort"));
}

void Quorvel::OpenUdpSocket() {
  udp::socket& socket = m_udpSocket->socket();
  try {
    socket.open(m_localClientEndpoint.protocol());
    socket.set_option(boost::asio::socket_base::receive_buffer_size(int(m_options.UDPReceiveBufferSize)));
    socket.set_option(boost::asio::socket_base::send_buffer_size(int(m_options.UDPSendBufferSize)));
    socket.bind(m_localClientEndpoint);
    m_localClientEndpoint = socket.local_endpoint();
  } catch (const boost::system::system_error& e) {
    Fail(boost::format("can not open the UDP socket on %1%: %2%") % Describe(m_localClientEndpoint) %
         e.code().message());
  }
}

void Quorvel::BuildPipeline() {
  const QuorvelMainOptions& o = m_options;
  const RefCountPtr<DataBranch>& branch = m_mainBranch;
  m_streamsMux = Multiplexer::Create("StreamsMux", branch);
  m_streamsDemux = Demultiplexer::Create("StreamsDemux", branch, m_inputPool, o.InUdpPacketMaxSize);
  m_packJoiner = Joiner::Create("PackJoiner", branch, o.EnablePacketJoin, o.MaxJoinDurationMs);
  m_packSplitter = Splitter::Create("PackSplitter", branch);
  m_clientProto = ClientProto::Create("ClientProto", branch, *this);
  m_protoBuffer = PacketsBuffer::Create("ProtoBuffer", branch, true, true, o.ProtocolHandlerBufferSize);
  m_rateLimiter = RateLimiter::Create("RateLimiter", branch, o.BitrateMeterDurationMs, o.BitrateMeterDiscreteMs,
                                      (unsigned long)(uint64_t(o.BitrateMeterAllowedBurstPackets) *
                                                      o.OutUdpPacketMaxSize * 8),
                                      o.OutputBlockExtraLength);
  m_outputFilter = InPlaceFilter::Create("OutputFilter", branch);
  m_udpReceiver = UdpReceiver::Create("UdpReceiver", branch, m_udpSocket, m_receiveContext, &m_udpIn);
  m_udpSender = UdpSender::Create("UdpSender", branch, m_udpSocket, m_outputPool, o.OutUdpPacketMaxSize, &m_udpOut);

  // Stream data waits for the login.
  m_streamsMux->SetDataEnabled(false);
  m_rateLimiter->SetLimit(o.OutputBitrateLimit, true);
  m_sessionEvents.SetServerEndpoint(m_remoteServerEndpoint);
  m_clientProto->SetEndpoints(m_localClientEndpoint, m_remoteServerEndpoint);
  m_clientProto->SetTimeouts(o.LoginTimeoutMs, o.ResponseTimeoutMs, o.ConnectionTimeoutMs, o.ErrorTimeoutMs,
                             o.IdleTimeoutMs);
  m_clientProto->SetCredentials(o.Login, o.Password);

  m_router = DatagramRouter::Create(*m_clientProto, *this, m_protoBuffer);
  m_breakQueue = StreamBreakQueue::Create("StreamBreaks", branch);
  m_breakQueue->SetConsumer(m_streamsMux->CreateDataInput());
  m_outputFilter->SetPacketsFilter(m_clientProto);
  m_udpReceiver->SetConsumer(m_packSplitter);
  m_packSplitter->SetConsumer(m_streamsDemux);
  m_streamsDemux->SetSolver(m_router);
  m_protoBuffer->SetConsumer(m_clientProto);
  m_clientProto->SetConsumer(m_streamsMux->GetCtlInput());
  m_streamsMux->SetConsumer(m_packJoiner);
  m_packJoiner->SetConsumer(m_rateLimiter);
  m_rateLimiter->SetConsumer(m_outputFilter);
  m_outputFilter->SetConsumer(m_udpSender);
}

void Quorvel::OpenListeners() {
  m_bListening = true;
  const tcp::endpoint none(boost::asio::ip::address_v4::any(), 0);
  // One listener per call, so that a failure names its endpoint.
  auto listen = [](auto& manager, tcp::endpoint& endpoint, const tcp::endpoint& target, const char* what,
                   bool accept = true) {
    std::vector<tcp::endpoint> listenList{endpoint};
    try {
      manager.Listen(listenList, {target}, accept);
    } catch (const boost::system::system_error& e) {
      Fail(boost::format("can not listen for %1% on %2%: %3%") % what % Describe(endpoint) % e.code().message());
    }
    endpoint = listenList.front();
  };
  listen(m_proxyManager, m_localQuorvelEndpoint, none, "proxied streams");
  for (const auto& [key, value] : m_options.PortMapping.map) {
    PortMappingEntry entry;
    try {
      entry = PortMappingEntry::Parse(key, value);
    } catch (const std::exception&) {
      g_logfile.Format(LOG_LEVEL_BASIC, "Error: can not parse port mapping option: %1%=%2%", key, value);
      continue;
    }
    listen(m_proxyManager, entry.listen, entry.target, "a port mapping");
  }
  // Bound now, so that a port in use fails the start; browsers wait in its backlog until squid
  // listens too (StartAccepting).
  listen(m_tunnelManager, m_localProxyEndpoint, none, "browsers", false);
}

void Quorvel::StartTerminal() {
  const tcp::endpoint endpoint(ParseAddress(m_options.TcpTerminalListenAddress, "TcpTerminalListenAddress"),
                               CheckPort(m_options.TcpTerminalListenPort, "TcpTerminalListenPort"));
  m_bTerminalStarted = true;
  // The error travels back as a code, not as the exception: an exception object handed from the
  // worker to this thread is freed by whichever thread lets go of it last, through a count that
  // ThreadSanitizer cannot see.
  boost::system::error_code error;
  m_service.RunOnWorker([this, endpoint, &error] {
    try {
      m_terminal->Start(endpoint);
    } catch (const boost::system::system_error& e) {
      error = e.code();
    }
  });
  if (error) Fail(boost::format("can not listen for the console on %1%: %2%") % Describe(endpoint) % error.message());
}

void Quorvel::Stop() {
  if (m_bStopped) return;
  m_bStopped = true;
  g_logfile.Write(LOG_LEVEL_BASIC, "Stopping...");
  if (m_localProxy) m_localProxy->Stop();
  // The console's acceptor, the listeners and the branches are the worker's: it closes them, in
  // one handler. The connections are finished before the main branch shuts down: a stream's
  // branch outlives the main one otherwise, and its stages would go on asking the multiplexer
  // (a node of the main branch) for blocks after it had let go of its consumer.
  m_service.RunOnWorker([this] {
    if (m_bTerminalStarted) m_terminal->Stop();
    if (m_bListening) {
      m_proxyManager.StopListening();
      m_tunnelManager.StopListening();
      m_proxyManager.ReleaseConnections();
      m_tunnelManager.ReleaseConnections();
    }
    m_mainBranch->Shutdown();
  });
  m_service.StopWorker();
  // Connections that were pending in an accept.
  m_proxyManager.ReleaseConnections();
  m_tunnelManager.ReleaseConnections();
  m_streamsMux.reset();
  m_streamsDemux.reset();
  m_packJoiner.reset();
  m_packSplitter.reset();
  m_clientProto.reset();
  m_protoBuffer.reset();
  m_rateLimiter.reset();
  m_outputFilter.reset();
  m_udpReceiver.reset();
  m_udpSender.reset();
  m_router.reset();
  m_breakQueue.reset();
  // What the stopped worker left queued (completions refused by the shut-down branches) lets go
  // of its blocks and objects here.
  m_service.PollAll();
  g_logfile.Write(LOG_LEVEL_BASIC, "Stopped");
}

uint32_t Quorvel::GetRoundTripTime() {
  std::lock_guard<std::mutex> lock(m_roundTripMutex);
  return m_roundTripTime;
}

void Quorvel::SetRoundTripTime(uint32_t ms) {
  {
    std::lock_guard<std::mutex> lock(m_roundTripMutex);
    m_roundTripTime = ms;
  }
  m_mainBranch->SetRoundTripTime(ms);
  m_proxyManager.SetRoundTripTime(ms);
  m_tunnelManager.SetRoundTripTime(ms);
}

void Quorvel::CheckIncomingData() {
  if (!m_clientProto || !m_router) return;
  m_sessionEvents.CheckIncomingData(m_clientProto->IsLoggedIn(), m_router->GetStreamDataTick());
  m_router->LogDrops();
}

void Quorvel::ResendUnacknowledged() {
  std::lock_guard<std::recursive_mutex> lock(m_proxyManager.GetMutex());
  for (const auto& [id, connection] : m_proxyManager.GetConnections()) connection->ResendUnacknowledged();
}

void Quorvel::BreakStream(uint32_t streamId) {
  if (m_breakQueue) m_breakQueue->Add(streamId);
}

void Quorvel::NoteBreakAnswered(uint32_t streamId) {
  if (m_breakQueue) m_breakQueue->Answered(streamId);
}

void Quorvel::CloseAllStreams() {
  m_proxyManager.CloseAll();
  m_tunnelManager.CloseAll();
}

// The registry is copied under its mutex and the connections are asked outside it: the lock
// order is a connection's mutex first, then the registry's (a connection leaving holds its own).
std::vector<ConsoleStream> Quorvel::ListStreams() {
  ConnectionManager<ProxyConnection>::Registry connections;
  {
    std::lock_guard<std::recursive_mutex> lock(m_proxyManager.GetMutex());
    connections = m_proxyManager.GetConnections();
  }
  std::vector<ConsoleStream> list;
  for (const auto& [id, connection] : connections) {
    ConsoleStream stream;
    stream.id = id;
    stream.finishState = connection->GetStatus();
    uint64_t compressed = 0, compressedInput = 0;
    connection->GetUploadStatistics(stream.uploadBytes, compressed, stream.uploadPercent);
    connection->GetDownloadStatistics(compressedInput, stream.downloadBytes, stream.downloadPercent);
    connection->GetLastRequest(stream.lastRequest);
    list.push_back(std::move(stream));
  }
  return list;
}

bool Quorvel::CloseStream(uint32_t id) {
  RefCountPtr<ProxyConnection> connection;
  {
    std::lock_guard<std::recursive_mutex> lock(m_proxyManager.GetMutex());
    const auto& connections = m_proxyManager.GetConnections();
    auto it = connections.find(id);
    if (it == connections.end()) return false;
    connection = it->second;
  }
  connection->Close();
  return true;
}
