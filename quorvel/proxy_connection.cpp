#include "quorvel/proxy_connection.h"

#include "common/data_comprdecompr.h"
#include "common/data_losshandler.h"
#include "common/data_muxdemux.h"
#include "common/data_packdepack.h"
#include "common/data_tcp_sendrecv.h"
#include "common/tcp_socket_connector.h"
#include "common/ticks.h"
#include "http/http_socks_parser.h"
#include "quorvel/client_services.h"
#include "quorvel/options.h"
#include "quorvel/random_id.h"
#include "support/logfile.h"

#include <boost/format.hpp>

using boost::asio::ip::tcp;

RefCountPtr<ProxyConnection> ProxyConnection::Create(ClientServices& owner, Manager* manager,
                                                     const RefCountPtr<DataBranch>& mainBranch) {
  return RefCountPtr<ProxyConnection>(new ProxyConnection(owner, manager, mainBranch, false, tcp::endpoint()));
}

RefCountPtr<ProxyConnection> ProxyConnection::Create(ClientServices& owner, Manager* manager,
                                                     const RefCountPtr<DataBranch>& mainBranch,
                                                     const tcp::endpoint& target) {
  return RefCountPtr<ProxyConnection>(new ProxyConnection(owner, manager, mainBranch, true, target));
}

ProxyConnection::ProxyConnection(ClientServices& owner, Manager* manager, const RefCountPtr<DataBranch>& mainBranch,
                                 bool portMapping, const tcp::endpoint& target)
    : RefCountBase("ProxyConnection", None),
      m_owner(owner),
      m_manager(manager),
      m_parentBranch(mainBranch),
      m_bPortMapping(portMapping),
      m_target(target),
      m_id(GenerateRandomId(TickCount())) {
  m_branch = DataBranch::Create("StreamDataBranch", m_parentBranch, m_id);
  m_branch->SetRoundTripTime(m_owner.GetRoundTripTime());
  m_socket = m_branch->CreateTCPSocket();
}

ProxyConnection::~ProxyConnection() = default;

tcp::socket& ProxyConnection::GetSocket() { return m_socket->socket(); }

int ProxyConnection::EffectiveCompressionLevel(int32_t configured) {
  return (configured >= -1 && configured <= 9) ? configured : -1;
}

std::string ProxyConnection::DumpName(const std::string& prefix, uint32_t id) {
  return prefix + (boost::format("%1$08X") % id).str() + "-P";
}

void ProxyConnection::Start() {
  tcp::socket& socket = m_socket->socket();
  boost::system::error_code remoteError, localError;
  const tcp::endpoint remote = socket.remote_endpoint(remoteError);
  const tcp::endpoint local = socket.local_endpoint(localError);
  if (m_bPortMapping) {
    g_logfile.Format(LOG_LEVEL_VERBOSE, "StC[%1$08X] Port mapping [%2%->%3%->%4%]", m_id,
                     EndpointText(remote, remoteError), EndpointText(local, localError),
                     EndpointText(m_target, boost::system::error_code()));
  } else {
    g_logfile.Format(LOG_LEVEL_VERBOSE, "StC[%1$08X] Proxy [%2%->%3%]", m_id, EndpointText(remote, remoteError),
                     EndpointText(local, localError));
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_finishBits = 0;
  }
  RefCountPtr<Multiplexer> mux = m_owner.GetStreamsMux();
  BOOST_ASSERT(mux.get());
  RefCountPtr<DataConsumer> dataInput = mux->CreateDataInput();
  RefCountPtr<DataConsumer> serviceInput = mux->CreateDataInput();

  boost::system::error_code ignored;
  socket.set_option(boost::asio::socket_base::receive_buffer_size(int(Options.TCPReceiveBufferSize)), ignored);
  socket.set_option(boost::asio::socket_base::send_buffer_size(int(Options.TCPSendBufferSize)), ignored);

  m_requestObserver = std::make_unique<http_socks_parser>();
  m_responseObserver = std::make_unique<http_socks_parser>();
  m_requestObserver->SetRequestSide(m_responseObserver.get());
  m_responseObserver->SetResponseSide();

  DataContext context;
  context.streamId = m_id;
  auto connector = TcpSocketConnector::CreateConnected("TcpConnector", m_branch, m_socket);
  auto receiver = TcpReceiver::Create("TcpRecv", m_branch, m_socket, connector, context, m_requestObserver.get(),
                                      Options.FlushTimeoutMs, Options.StreamDataTimeoutMs,
                                      Options.NonHTTPStreamDataTimeoutMs, m_owner.GetTcpInCounter());
  auto sender = TcpSender::Create("TcpSend", m_branch, m_socket, connector, m_owner.GetInputPool(),
                                  Options.InUdpPacketMaxSize, m_responseObserver.get(), m_owner.GetTcpOutCounter());
  auto compressor = Compressor::Create("Compressor", m_branch, EffectiveCompressionLevel(Options.CompressionLevel),
                                       Options.CompressionDictionary);
  auto decompressor = Decompressor::Create("Decompressor", m_branch);
  auto packetizer = Packetizer::Create("Packetizer", m_branch);
  auto depacketizer = Depacketizer::Create("Depacketizer", m_branch);
  auto lossHandler = LossHandler::Create(
      "LossHandler", m_branch, m_id, Options.LossHandlerBufferDurationMs, Options.LossHandlerKeepBufferMin,
      Options.LossHandlerKeepBufferMax, Options.LossHandlerRecvAckMaxCount, Options.LossHandlerRecvAckMaxTimeMs,
      Options.LossHandlerRecvWaitMaxTimeMs, Options.LossHandlerLossReqDelayTimeMs,
      Options.LossHandlerLossReqRepeatTimeMs);
  if (m_bPortMapping) {
    receiver->SetPortMapping(m_target, Options.Login);
    sender->SetPortMapping();
  }
  receiver->EnableParsing(true);

  RefCountPtr<CompleteHandler> self(this);
  receiver->SetFinishCompletion(Completion(self, kReceiverFinished));
  sender->SetFinishCompletion(Completion(self, kSenderFinished));
  connector->SetFinishCompletion(Completion(self, kClosed));
  // The server broke the stream off: it is gone at once (the browser gets a reset, since the
  // stream's end was never written).
  lossHandler->SetBreakCompletion(Completion(self, kServerBroke));
  // Data that waits in our own queues (the rate limit, the kept-packet window, a logged-off
  // session) is no idle browser.
  receiver->SetHoldProbe([lossHandler] { return lossHandler->WaitsOnOurSide(); });

  if (Options.EnableDataDump) {
    const std::string name = DumpName(Options.DataDumpFilesPrefix.GetPath(), m_id);
    receiver->SetDumpAndLog(name.c_str(), Options.DataDumpDeleteOnSuccess);
    sender->SetDumpAndLog(name.c_str(), Options.DataDumpDeleteOnSuccess);
  }

  receiver->SetConsumer(compressor);
  compressor->SetConsumer(packetizer);
  packetizer->SetConsumer(lossHandler->In2OutFilter());
  lossHandler->In2OutFilter()->SetConsumer(dataInput);
  lossHandler->ServiceFilter()->SetConsumer(serviceInput);
  lossHandler->Out2InFilter()->SetConsumer(depacketizer);
  depacketizer->SetConsumer(decompressor);
  decompressor->SetConsumer(sender);
  {
    std::lock_guard<std::mutex> lock(m_stagesMutex);
    m_connector = connector;
    m_receiver = receiver;
    m_sender = sender;
    m_compressor = compressor;
    m_decompressor = decompressor;
    m_packetizer = packetizer;
    m_depacketizer = depacketizer;
    m_lossHandler = lossHandler;
    m_dataInput = dataInput;
    m_serviceInput = serviceInput;
  }
  receiver->Start();
  sender->Start();
}

RefCountPtr<DataConsumer> ProxyConnection::GetDataConsumer() {
  std::lock_guard<std::mutex> lock(m_stagesMutex);
  if (!m_lossHandler) return RefCountPtr<DataConsumer>();
  return m_lossHandler->Out2InFilter();
}

RefCountPtr<DataConsumer> ProxyConnection::GetServiceConsumer() {
  std::lock_guard<std::mutex> lock(m_stagesMutex);
  if (!m_lossHandler) return RefCountPtr<DataConsumer>();
  return m_lossHandler->ServiceFilter();
}

void ProxyConnection::Close() { Completion(RefCountPtr<CompleteHandler>(this), kClosed).post(boost::system::error_code()); }

void ProxyConnection::ResendUnacknowledged() {
  RefCountPtr<LossHandler> lossHandler;
  {
    std::lock_guard<std::mutex> lock(m_stagesMutex);
    lossHandler = m_lossHandler;
  }
  if (lossHandler) m_branch->Post([lossHandler] { lossHandler->ResendUnacknowledged(); });
}

void ProxyConnection::Complete(const boost::system::error_code& result, uint32_t cookie) {
  RefCountPtr<ProxyConnection> keep(this);
  // A direction that broke off (the browser reset the connection, a write to it failed) ends the
  // stream: nothing of it can reach the browser any more, and the server must not take what it
  // got for the whole upload.
  const bool broke = result && (cookie == kReceiverFinished || cookie == kSenderFinished);
  RefCountPtr<LossHandler> lossHandler;
  {
    RefCountPtr<TcpReceiver> receiver;
    RefCountPtr<TcpSender> sender;
    {
      std::lock_guard<std::mutex> lock(m_stagesMutex);
      receiver = m_receiver;
      sender = m_sender;
      lossHandler = m_lossHandler;
    }
    if ((cookie & kReceiverFinished) && receiver) receiver->SetFinishCompletion(Completion());
    if ((cookie & kSenderFinished) && sender) sender->SetFinishCompletion(Completion());
  }
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_bRemoved) return;
  if (cookie == kServerBroke) {
    // The server knows.
  } else if (broke) {
    // The browser gets a reset, never an end that looks complete.
    AbortTcpSocket(m_socket);
    m_bTellServer = true;
  } else if (cookie == kDrained) {
    if (!m_bDraining) return;
    if (result) {
      m_bTellServer = true;  // the server has not acknowledged everything
    } else if (lossHandler && !m_bPeerDraining) {
      m_bPeerDraining = true;
      lossHandler->WaitPeerDrained(Completion(RefCountPtr<CompleteHandler>(this), kPeerDrained), kPeerDrainTimeoutMs);
      return;
    }
  } else if (cookie == kPeerDrained) {
    if (!m_bPeerDraining) return;
    // The server never showed it has our last acknowledgement: its side of the stream still
    // waits for it, and re-sends its tail until it hears of the end.
    m_bTellServer = bool(result);
  } else {
    const bool ended = m_finishBits == kClosed;
    m_finishBits |= cookie & kClosed;
    if (m_finishBits != kClosed) return;
    // Both directions ended by themselves: let the last packets be acknowledged first. A Close
    // (or the connector's time-out) does not wait.
    if (cookie != kClosed && !m_bDraining && lossHandler) {
      m_bDraining = true;
      lossHandler->WaitDrained(Completion(RefCountPtr<CompleteHandler>(this), kDrained), kDrainTimeoutMs);
      return;
    }
    // A Close before both directions ended, or while the last packets wait for their
    // acknowledgement.
    m_bTellServer = cookie == kClosed && (!ended || m_bDraining);
  }
  m_bRemoved = true;
  m_manager->Remove(m_id);
}

void ProxyConnection::Finish() {
  if (m_bTellServer) m_owner.BreakStream(m_id);
  RefCountPtr<LossHandler> lossHandler;
  {
    std::lock_guard<std::mutex> lock(m_stagesMutex);
    lossHandler = m_lossHandler;
  }
  if (Options.LogStreamStatistics) {
    std::string text;
    if (lossHandler) LossHandler::StatisticsLock(lossHandler)->Format(text);
    g_logfile.Format(LOG_LEVEL_VERBOSE, "StD[%1$08X] %2%", m_id, text);
  } else {
    g_logfile.Format(LOG_LEVEL_VERBOSE, "StD[%1$08X]", m_id);
  }
  lossHandler.reset();
  boost::system::error_code ignored;
  m_socket->socket().cancel(ignored);
  m_socket->socket().close(ignored);
  RefCountPtr<TcpSocketConnector> connector;
  RefCountPtr<DataConsumer> dataInput, serviceInput;
  {
    std::lock_guard<std::mutex> lock(m_stagesMutex);
    connector = m_connector;
    dataInput = m_dataInput;
    serviceInput = m_serviceInput;
  }
  // The connector is no stage of the branch: its finish completion (holding this connection)
  // would outlive the shutdown.
  if (connector) connector->SetFinishCompletion(Completion());
  if (!m_branch->IsShutdown()) m_branch->Shutdown();
  // The data inputs live in the main branch, which does not shut down with ours: a block parked
  // there now (data held back while logged off) would be sent later for a stream the server no
  // longer knows, and its completion would keep the loss handler alive.
  if (dataInput) dataInput->OnShutdown();
  if (serviceInput) serviceInput->OnShutdown();
  connector.reset();
  dataInput.reset();
  serviceInput.reset();
  std::lock_guard<std::mutex> lock(m_stagesMutex);
  m_connector.reset();
  m_receiver.reset();
  m_sender.reset();
  m_compressor.reset();
  m_decompressor.reset();
  m_packetizer.reset();
  m_depacketizer.reset();
  m_lossHandler.reset();
  m_dataInput.reset();
  m_serviceInput.reset();
}

uint32_t ProxyConnection::GetStatus() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_finishBits;
}

void ProxyConnection::GetUploadStatistics(uint64_t& input, uint64_t& output, uint32_t& percent) {
  input = output = 0;
  percent = 0;
  std::lock_guard<std::mutex> lock(m_stagesMutex);
  if (m_compressor) m_compressor->GetStatistics(input, output, percent);
}

void ProxyConnection::GetDownloadStatistics(uint64_t& input, uint64_t& output, uint32_t& percent) {
  input = output = 0;
  percent = 0;
  std::lock_guard<std::mutex> lock(m_stagesMutex);
  if (m_decompressor) m_decompressor->GetStatistics(input, output, percent);
}

bool ProxyConnection::GetLastRequest(std::string& out) {
  return m_requestObserver && m_requestObserver->GetLastRequest(out);
}
