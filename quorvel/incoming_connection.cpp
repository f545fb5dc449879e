#include "quorvel/incoming_connection.h"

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

RefCountPtr<IncomingConnection> IncomingConnection::Create(ClientServices& owner, Manager* manager,
                                                           const RefCountPtr<DataBranch>& mainBranch) {
  return RefCountPtr<IncomingConnection>(new IncomingConnection(owner, manager, mainBranch));
}

RefCountPtr<IncomingConnection> IncomingConnection::Create(ClientServices& owner, Manager* manager,
                                                           const RefCountPtr<DataBranch>& mainBranch,
                                                           const tcp::endpoint&) {
  return Create(owner, manager, mainBranch);
}

tcp::endpoint IncomingConnection::LocalTarget(const tcp::endpoint& configured) {
  if (!configured.address().is_unspecified()) return configured;
  if (configured.address().is_v6()) return tcp::endpoint(boost::asio::ip::address_v6::loopback(), configured.port());
  return tcp::endpoint(boost::asio::ip::address_v4::loopback(), configured.port());
}

IncomingConnection::IncomingConnection(ClientServices& owner, Manager* manager,
                                       const RefCountPtr<DataBranch>& mainBranch)
    : RefCountBase("IncomingConnection", None),
      m_owner(owner),
      m_manager(manager),
      m_parentBranch(mainBranch),
      m_id(GenerateRandomId(TickCount())),
      m_branch(DataBranch::Create("IncomingDataBranch", mainBranch, m_id)),
      m_socksTarget(LocalTarget(owner.GetLocalQuorvelEndpoint())),
      m_httpTarget(LocalTarget(owner.GetLocalCacheEndpoint())) {
  m_branch->SetRoundTripTime(m_owner.GetRoundTripTime());
  m_inSocket = m_branch->CreateTCPSocket();
  m_outSocket = m_branch->CreateTCPSocket();
}

IncomingConnection::~IncomingConnection() = default;

void IncomingConnection::WatchFirstRequest(const memblockref_t<DataContext>& block) {
  if (m_bRequestSeen || !m_requestObserver || !block || block.get_payload_length() == 0) return;
  m_requestObserver->Parse(reinterpret_cast<const char*>(block.get_data()), block.get_payload_length());
  m_bAwaitingAnswer = m_requestObserver->AwaitsAnswer();
  if (m_bAwaitingAnswer) m_awaitedAtBytes = m_inSender ? m_inSender->GetSentBytes() : 0;
  if (!m_requestObserver->HeadSeen()) return;
  m_bRequestSeen = true;
  if (m_requestTimer) m_requestTimer->Cancel();
}

void IncomingConnection::OnTimer(uint32_t) {
  if (m_bRequestSeen) return;
  // A SOCKS 5 browser cannot send its request before the method choice comes back through the
  // server: the time it waits for an answer (a link that is down) is not the browser's. Once the
  // answer came, the browser has a whole deadline again.
  const uint64_t answered = m_inSender ? m_inSender->GetSentBytes() : 0;
  const bool waiting = m_bAwaitingAnswer && answered == m_awaitedAtBytes;
  if (waiting || answered != m_answeredBytes) {
    m_answeredBytes = answered;
    if (m_requestTimer) m_requestTimer->Start(m_firstRequestTimeoutMs, RefCountPtr<IncomingConnection>(this), 0);
    return;
  }
  g_logfile.Format(LOG_LEVEL_VERBOSE, "TmO[%1$08X] %2%ms", m_id, m_firstRequestTimeoutMs);
  // Reset, not closed: whatever the browser sent was no request.
  m_bBroken = true;
  Close();
}

tcp::socket& IncomingConnection::GetSocket() { return m_inSocket->socket(); }

void IncomingConnection::Start() {
  tcp::socket& in = m_inSocket->socket();
  boost::system::error_code remoteError, localError;
  const tcp::endpoint remote = in.remote_endpoint(remoteError);
  const tcp::endpoint local = in.local_endpoint(localError);
  g_logfile.Format(LOG_LEVEL_VERBOSE, "TuC[%1$08X] Tunnel [%2%->%3%]", m_id, EndpointText(remote, remoteError),
                   EndpointText(local, localError));
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_finishBits = 0;
  }
  boost::system::error_code ignored;
  in.set_option(boost::asio::socket_base::receive_buffer_size(int(Options.TCPReceiveBufferSize)), ignored);
  in.set_option(boost::asio::socket_base::send_buffer_size(int(Options.TCPSendBufferSize)), ignored);

  DataContext context;
  context.streamId = m_id;
  const DataPoolRef pool = m_owner.GetInputPool();
  m_inConnector = TcpSocketConnector::CreateConnected("TcpInConnector", m_branch, m_inSocket);
  m_inReceiver = TcpReceiver::Create("TcpInRecv", m_branch, m_inSocket, m_inConnector, context, nullptr,
                                     Options.FlushTimeoutMs, Options.StreamDataTimeoutMs,
                                     Options.NonHTTPStreamDataTimeoutMs, m_owner.GetNonCachedInCounter());
  m_inSender = TcpSender::Create("TcpInSend", m_branch, m_inSocket, m_inConnector, pool, Options.InUdpPacketMaxSize,
                                 nullptr, m_owner.GetNonCachedOutCounter());
  m_analyser = DataAnalyser::Create("TcpInAnalyser", m_branch);
  m_outConnector = TcpSocketConnector::CreateToConnect("TcpOutConnector", m_branch, m_outSocket);
  m_outReceiver = TcpReceiver::Create("TcpOutRecv", m_branch, m_outSocket, m_outConnector, context, nullptr,
                                      Options.FlushTimeoutMs, Options.StreamDataTimeoutMs,
                                      Options.NonHTTPStreamDataTimeoutMs, nullptr);
  m_outSender = TcpSender::Create("TcpOutSend", m_branch, m_outSocket, m_outConnector, pool,
                                  Options.InUdpPacketMaxSize, nullptr, nullptr);
  m_analyser->SetAgent(this, 0);
  m_requestObserver = std::make_unique<http_socks_parser>();
  m_requestObserver->SetRequestSide(nullptr);
  m_requestTimer = m_branch->CreateTimer();
  m_firstRequestTimeoutMs = s_firstRequestTimeoutMs;
  m_requestTimer->Start(m_firstRequestTimeoutMs, RefCountPtr<IncomingConnection>(this), 0);
  m_inReceiver->EnableParsing(false);
  m_outReceiver->EnableParsing(false);

  RefCountPtr<CompleteHandler> self(this);
  m_inReceiver->SetFinishCompletion(Completion(self, kInReceiver));
  m_inSender->SetFinishCompletion(Completion(self, kInSender));
  m_inConnector->SetFinishCompletion(Completion(self, kInConnector));
  m_outReceiver->SetFinishCompletion(Completion(self, kOutReceiver));
  m_outSender->SetFinishCompletion(Completion(self, kOutSender));
  m_outConnector->SetFinishCompletion(Completion(self, kOutConnector));
  // An upstream that cannot be reached would leave the browser waiting for the inactivity
  // time-out and the tunnel registered for good: the out receiver never reads after a failed
  // connect.
  RefCountPtr<IncomingConnection> keep(this);
  m_connectedSlot = m_outConnector->Subscribe([keep](const boost::system::error_code& error) {
    if (error) keep->Close();
  });

  if (Options.EnableDataDump) {
    const std::string base = Options.DataDumpFilesPrefix.GetPath() + (boost::format("%1$08X") % m_id).str();
    m_inReceiver->SetDumpAndLog((base + "-A").c_str(), Options.DataDumpDeleteOnSuccess);
    m_inSender->SetDumpAndLog((base + "-A").c_str(), Options.DataDumpDeleteOnSuccess);
    m_outReceiver->SetDumpAndLog((base + "-O").c_str(), Options.DataDumpDeleteOnSuccess);
    m_outSender->SetDumpAndLog((base + "-O").c_str(), Options.DataDumpDeleteOnSuccess);
  }

  m_inReceiver->SetConsumer(m_analyser);
  m_analyser->SetConsumer(m_outSender);
  m_outReceiver->SetConsumer(m_inSender);
  m_inReceiver->Start();
  m_inSender->Start();
  m_outSender->Start();
}

void IncomingConnection::OnAnalyse(const memblocklist_t<DataContext>& blocks, bool& release, unsigned long) {
  WatchFirstRequest(blocks.back());
  if (!m_bUndecided) {
    release = true;
    return;
  }
  release = false;
  // The first byte decides, in whichever block it came: an empty block (a flush) decides
  // nothing.
  bool ended = false;
  for (memblockref_t<DataContext> block = blocks.front(); block; blocks.next(block)) {
    if (block.get_payload_length() > 0) {
      const uint8_t first = block.get_data()[0];
      release = true;
      Decide(first == 0x04 || first == 0x05);
      return;
    }
    ended = ended || block.context().streamEnd;
  }
  // The browser left before its first byte: no upstream will ever end the other halves.
  if (ended) Close();
}

void IncomingConnection::Decide(bool socks) {
  m_bUndecided = false;
  const tcp::endpoint& target = socks ? m_socksTarget : m_httpTarget;
  boost::system::error_code error;
  tcp::socket& out = m_outSocket->socket();
  out.open(target.protocol(), error);
  if (!error) {
    boost::system::error_code ignored;
    out.set_option(boost::asio::socket_base::receive_buffer_size(int(Options.TCPReceiveBufferSize)), ignored);
    out.set_option(boost::asio::socket_base::send_buffer_size(int(Options.TCPSendBufferSize)), ignored);
  }
  m_outReceiver->Start();
  m_outConnector->Connect(target);
}

void IncomingConnection::Close() {
  Completion(RefCountPtr<CompleteHandler>(this), kClosed).post(boost::system::error_code());
}

void IncomingConnection::Complete(const boost::system::error_code& result, uint32_t cookie) {
  RefCountPtr<IncomingConnection> keep(this);
  // One side broke off (a reset, a failed write): the other halves would only wait for their
  // inactivity time-out, so the whole tunnel ends now, and both sockets close with a reset (also
  // a side whose end was written: the peer behind it must not wait for more that never comes).
  if (result && (cookie == kInReceiver || cookie == kInSender || cookie == kOutReceiver || cookie == kOutSender)) {
    cookie = kClosed;
    m_bBroken = true;
  }
  // A socket that moved nothing for the inactivity time-out ends the whole tunnel, reset both
  // ways. The other socket's halves would not end by themselves: a browser that never sent its
  // first byte has no upstream; and after one half ended (an upstream that answered and then
  // reads no more), the block the other socket's receiver handed over stays with the write that
  // the time-out aborted, and that socket would be neither read nor closed again.
  if (cookie == kInConnector || cookie == kOutConnector) {
    cookie = kClosed;
    m_bBroken = true;
  }
  // A connector's completion is cleared only when both of its halves are in the cookie: after
  // one half ended, its inactivity finish must still be able to end the other.
  if ((cookie & kInReceiver) && m_inReceiver) m_inReceiver->SetFinishCompletion(Completion());
  if ((cookie & kInSender) && m_inSender) m_inSender->SetFinishCompletion(Completion());
  if ((cookie & kInConnector) == kInConnector && m_inConnector) m_inConnector->SetFinishCompletion(Completion());
  if ((cookie & kOutReceiver) && m_outReceiver) m_outReceiver->SetFinishCompletion(Completion());
  if ((cookie & kOutSender) && m_outSender) m_outSender->SetFinishCompletion(Completion());
  if ((cookie & kOutConnector) == kOutConnector && m_outConnector) m_outConnector->SetFinishCompletion(Completion());
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_bRemoved || (m_finishBits & kClosed) == kClosed) return;
  m_finishBits |= cookie & kClosed;
  if (m_finishBits != kClosed) return;
  m_bRemoved = true;
  m_manager->Remove(m_id);
}

void IncomingConnection::Finish() {
  if (Options.LogStreamStatistics) {
    const uint64_t in = m_inReceiver ? m_inReceiver->GetReceivedBytes() : 0;
    const uint64_t out = m_inSender ? m_inSender->GetSentBytes() : 0;
    g_logfile.Format(LOG_LEVEL_VERBOSE, "TuD[%1$08X] %2%", m_id,
                     (boost::format("In[%1% bytes] Out[%2% bytes]") % in % out).str());
  } else {
    g_logfile.Format(LOG_LEVEL_VERBOSE, "TuD[%1$08X]", m_id);
  }
  if (m_bBroken) {
    AbortTcpSocket(m_inSocket);
    AbortTcpSocket(m_outSocket);
  }
  boost::system::error_code ignored;
  m_inSocket->socket().cancel(ignored);
  m_inSocket->socket().close(ignored);
  m_outSocket->socket().cancel(ignored);
  m_outSocket->socket().close(ignored);
  if (m_outConnector) m_outConnector->Unsubscribe(m_connectedSlot);
  // The connectors are no stages of the branch: their finish completions (holding this tunnel)
  // would outlive the shutdown.
  if (m_inConnector) m_inConnector->SetFinishCompletion(Completion());
  if (m_outConnector) m_outConnector->SetFinishCompletion(Completion());
  if (!m_branch->IsShutdown()) m_branch->Shutdown();
  if (m_analyser) {
    m_analyser->SetAgent(nullptr, 0);
    m_analyser->SetConsumer(nullptr);
  }
  if (m_inReceiver) m_inReceiver->SetConsumer(nullptr);
  if (m_outReceiver) m_outReceiver->SetConsumer(nullptr);
  m_inConnector.reset();
  m_inReceiver.reset();
  m_inSender.reset();
  m_outConnector.reset();
  m_outReceiver.reset();
  m_outSender.reset();
  m_analyser.reset();
  m_requestTimer.reset();
}
