#include "quorvel/data_clientproto.h"

#include "common/loss_service_messages.h"
#include "common/ticks.h"
#include "quorvel/proto_login.h"
#include "quorvel/random_id.h"
#include "support/logfile.h"

namespace {
constexpr uint32_t kBreakRequestTag = MakeTag("CPBQ");
constexpr uint32_t kBreakResponseTag = MakeTag("CPBP");

// A time-out has passed when the elapsed time, read signed, is greater than it.
bool Passed(uint32_t since, uint32_t timeoutMs) {
  return int64_t(int32_t(TickElapsed(since))) > int64_t(timeoutMs);
}
}  // namespace

RefCountPtr<ClientProto> ClientProto::Create(const char* name, const RefCountPtr<DataBranch>& branch,
                                             ClientProtoHost& client) {
  BOOST_ASSERT(branch.get());
  RefCountPtr<ClientProto> proto = AdoptNode(new ClientProto(name, branch.get(), client));
  if (!proto->IsNodeShutdown()) proto->StartTimer();
  return proto;
}

ClientProto::ClientProto(const char* name, DataBranch* branch, ClientProtoHost& client)
    : RefCountBase(name, Child, branch),
      DataBranch::Node(branch),
      DataFilter(branch),
      m_client(client),
      m_nonceSource(GenerateRandomId),
      m_lastError(ServerError::NoError),
      m_loginTick(TickCount()),
      m_sendTick(m_loginTick),
      m_stateTick(m_loginTick),
      m_activityTick(TickLongAgo()),
      m_timer(branch->CreateTimer()) {}

void ClientProto::SetEndpoints(const boost::asio::ip::udp::endpoint& local,
                               const boost::asio::ip::udp::endpoint& server) {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  m_localEndpoint = local;
  std::lock_guard<std::mutex> sessionLock(m_sessionMutex);
  m_serverEndpoint = server;
}

void ClientProto::SetTimeouts(uint32_t loginMs, uint32_t responseMs, uint32_t connectionMs, uint32_t errorMs,
                              uint32_t idleMs) {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  m_loginTimeoutMs = loginMs;
  m_responseTimeoutMs = responseMs;
  m_connectionTimeoutMs = connectionMs;
  m_errorTimeoutMs = errorMs;
  m_idleTimeoutMs = idleMs;
}

void ClientProto::SetCredentials(const std::string& login, const std::string& password) {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  m_login = login.substr(0, kMaxLoginLength);
  m_password = password;
}

void ClientProto::SetNonceSource(std::function<uint32_t(uint32_t)> source) {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  m_nonceSource = std::move(source);
}

bool ClientProto::IsKnownSessionValue(uint32_t value) {
  std::lock_guard<std::mutex> lock(m_sessionMutex);
  for (uint32_t known : m_sessionValues) {
    if (known == value) return true;
  }
  return false;
}

uint32_t ClientProto::GetSessionKey() {
  std::lock_guard<std::mutex> lock(m_sessionMutex);
  return m_sessionKey;
}

ClientProto::State ClientProto::GetState() {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_state;
}

uint32_t ClientProto::GetLastError() {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_lastError;
}

bool ClientProto::ProcessPacket(memblockref_t<DataContext> block) {
  std::lock_guard<std::mutex> lock(m_sessionMutex);
  DataContext& ctx = block.context();
  ctx.dstAddress = m_serverEndpoint.address();
  ctx.dstPort = m_serverEndpoint.port();
  // The datagram is the whole buffer, whatever the offset, as the UDP sender sends it.
  if (block.get_total_length() >= BaseHeader::size()) {
    BaseHeader& header = BaseHeader::At(block.get_buffer());
    header.sessionKey = header.type >= kTypeStreamData ? m_sessionKey : 0;
    // New stream data draws an acknowledgement from a server that knows the session. A re-send
    // does not count: a stream the server has ended sends nothing else, and its silence is the
    // stream's, which its own inactivity rule ends, not the session's.
    if (IS_PACKET_TYPE_STREAM_DATA(header.type) && !ctx.repair && !m_bAwaitingAnswer.load(std::memory_order_relaxed)) {
      m_awaitingSince.store(TickCount(), std::memory_order_relaxed);
      m_bAwaitingAnswer.store(true, std::memory_order_release);
    }
  }
  return true;
}

void ClientProto::NoteSessionAnswer() {
  m_bAwaitingAnswer.store(false, std::memory_order_relaxed);
  m_bWatchArmed.store(true, std::memory_order_relaxed);
}

bool ClientProto::AdoptSessionValue(uint32_t value) {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  // Only a login request of ours makes the server switch to a new value; at any other time an
  // unknown value is a stranger's or a very old one.
  if (!m_bLoggedIn || !m_bRequestSent) return false;
  if (m_state != WaitChallenge && m_state != SendLogin && m_state != WaitLoginResult) return false;
  const uint32_t now = TickCount();
  g_logfile.Format(LOG_LEVEL_DETAIL,
                   "Login as user \"%1%\" completed: its reply was lost, the server's stream data names the session",
                   m_login);
  CompleteLogin(value, TickDiff(now, m_sendTick), now);
  return true;
}

bool ClientProto::IsSessionSilent(uint32_t now, uint32_t& silentMs) {
  if (!m_bAwaitingAnswer.load(std::memory_order_acquire)) return false;
  silentMs = TickDiff(now, m_awaitingSince.load(std::memory_order_relaxed));
  return int32_t(silentMs) > int32_t(kSessionSilenceMs + 3 * m_responseMs);
}

void ClientProto::StartAttempt(uint32_t now) { m_loginTick = now; }

void ClientProto::CheckSessionAnswers(uint32_t now) {
  // A session that has not answered a stream message since the last loss was noticed gives the
  // watch nothing to judge by: only streams the server no longer knows may be sending, and a
  // login every few seconds would not bring them back.
  if (m_state != Connected || !m_bLoggedIn || !m_bWatchArmed.load(std::memory_order_relaxed)) return;
  uint32_t silentMs = 0;
  if (!IsSessionSilent(now, silentMs)) return;
  m_bAwaitingAnswer.store(false, std::memory_order_relaxed);
  m_bWatchArmed.store(false, std::memory_order_relaxed);
  m_client.OnSessionLost(silentMs);
  m_client.OnConnecting(m_login.c_str());
  // A new login at once, tried until the server answers it. The streams and what they hold stay,
  // and so do data and the session values: a link that was only down brings the server's data
  // under them back the moment it returns; a server that forgot us takes the new login, and
  // then every stream sends again what it dropped.
  m_state = Idle;
  m_bSessionLost = true;
}

void ClientProto::Post(memblockref_t<DataContext> block, Completion completion) {
  BOOST_ASSERT(block);
  BOOST_ASSERT(completion);
  block.set_offset(0);
  const uint32_t length = block.get_payload_length();
  if (length >= BaseHeader::size()) {
    const uint8_t* p = block.get_data();
    const BaseHeader& header = BaseHeader::At(p);
    if (header.type <= 0xEF) {
      // Anyone can send one: only the checks tell a reply of the server's.
      if (header.sessionKey != 0 || !HandleLoginReply(p, length)) ++m_rejectedReplies;
    } else {
      // Routed here for a stream we do not know; the id is in the context.
      const uint32_t streamId = block.context().streamId;
      std::lock_guard<std::mutex> lock(m_stateMutex);
      if (header.type == kTypeRecvAck || header.type == kTypeRecvWait) {
        if (m_breakRequests.size() < kMaxQueuedAnswers) m_breakRequests.push_back(streamId);
      } else if (header.type == kTypeBreakRequest) {
        if (m_breakResponses.size() < kMaxQueuedAnswers) m_breakResponses.push_back(streamId);
      }
    }
  }
  block.reset();
  completion.post(boost::system::error_code());
}

bool ClientProto::HandleLoginReply(const uint8_t* p, uint32_t length) {
  const uint8_t type = BaseHeader::At(p).type;
  uint32_t expected = 0;
  switch (type) {
    case kTypeLoginError:
      expected = kLoginErrorLength;
      break;
    case kTypeLoginWait:
      expected = kLoginWaitLength;
      break;
    case kTypeLoginChallenge:
      expected = kLoginChallengeLength;
      break;
    case kTypeLoginReply:
      expected = kLoginReplyLength;
      break;
    default:
      return false;
  }
  if (length != expected) return false;
  // Every login reply starts with the echo of our nonce.
  const uint32_t nonce = NetOrderT<uint32_t>::At(p + BaseHeader::size());
  const uint32_t value = length >= 16 ? uint32_t(NetOrderT<uint32_t>::At(p + BaseHeader::size() + 4)) : 0;

  std::lock_guard<std::mutex> lock(m_stateMutex);
  if (m_state != WaitChallenge && m_state != WaitLoginResult) return false;
  if (nonce != m_nonce) return false;
  const uint32_t now = TickCount();
  switch (type) {
    case kTypeLoginError: {
      m_client.OnServerError(value);
      const bool final = !IsServerErrorRetried(value);
      EnterError(value, final);
      // Stream data held back for this session would leave under the next one, for streams the
      // server will not know: drop it; the close-all of the error state ends those streams.
      if (final) {
        if (RefCountPtr<Multiplexer> mux = m_client.GetStreamsMux()) mux->ResetDataInputs();
      }
      m_stateTick = m_loginTick = now;
      break;
    }
    case kTypeLoginWait:
      // The login time-out starts over; the response time-out does not, so hellos go on.
      m_stateTick = m_loginTick = now;
      break;
    case kTypeLoginChallenge: {
      if (m_state != WaitChallenge) return false;
      const uint32_t ms = TickDiff(now, m_sendTick);
      m_responseMs = ms;
      m_client.SetRoundTripTime(ms);
      g_logfile.Format(LOG_LEVEL_VERBOSE, "Server response in %1% ms", ms);
      m_challenge = value;
      m_stateTick = m_loginTick = now;
      m_state = SendLogin;
      break;
    }
    case kTypeLoginReply: {
      if (m_state != WaitLoginResult) return false;
      const uint32_t ms = TickDiff(now, m_sendTick);
      g_logfile.Format(LOG_LEVEL_DETAIL, "Login as user \"%1%\" completed (server response in %2% ms)", m_login, ms);
      CompleteLogin(value, ms, now);
      break;
    }
  }
  return true;
}

void ClientProto::CompleteLogin(uint32_t value, uint32_t ms, uint32_t now) {
  const uint32_t key = MakeLoginHash(value, m_login.c_str(), m_password.c_str());
  {
    std::lock_guard<std::mutex> sessionLock(m_sessionMutex);
    m_sessionValues.push_back(value);
    while (m_sessionValues.size() > kMaxSessionValues) m_sessionValues.pop_front();
    m_sessionKey = key;
  }
  if (!m_bLoggedIn || m_bSessionLost) m_client.OnConnected(ms);
  m_bLoggedIn = true;
  m_lastError = ServerError::NoError;
  m_bFinalError = false;
  m_bRequestSent = false;
  SetDataEnabled(true);
  m_stateTick = m_loginTick = now;
  m_state = Connected;
  // The silence watch starts over with the session: data that waited through a login (or an
  // outage) has had no chance of an answer yet.
  m_bAwaitingAnswer.store(false, std::memory_order_relaxed);
  if (m_bSessionLost) {
    m_bSessionLost = false;
    m_client.ResendUnacknowledged();
  }
}

void ClientProto::Complete(const boost::system::error_code&, uint32_t) {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  m_bSendPending = false;
}

void ClientProto::OnTimer(uint32_t) {
  if (IsNodeShutdown()) return;
  CheckConnection();
  m_client.CheckIncomingData();
  StartTimer();
}

void ClientProto::StartTimer() {
  std::lock_guard<std::mutex> lock(m_timerMutex);
  m_timer->Cancel();
  m_timer->Start(kCheckPeriodMs, SelfPtr(this), 0);
}

void ClientProto::OnShutdown() {
  DataFilter::OnShutdown();
  std::lock_guard<std::mutex> lock(m_timerMutex);
  m_timer->Cancel();
}

void ClientProto::SetDataEnabled(bool enabled) {
  if (RefCountPtr<Multiplexer> mux = m_client.GetStreamsMux()) mux->SetDataEnabled(enabled);
}

void ClientProto::EnterError(uint32_t code, bool final) {
  m_state = Error;
  m_bLoggedIn = false;
  m_lastError = code;
  m_bFinalError = final;
  m_bSessionLost = false;
  m_bRequestSent = false;
  SetDataEnabled(false);
}

void ClientProto::CheckConnection() {
  memblockref_t<DataContext> out;
  RefCountPtr<DataConsumer> consumer;
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (m_client.HasProxyConnections()) m_activityTick = TickCount();
    const bool idle = Passed(m_activityTick, m_idleTimeoutMs);
    if (idle) {
      if (m_bLoggedIn) m_client.OnDisconnected();
      m_state = Idle;
      m_bLoggedIn = false;
      m_lastError = ServerError::NoError;
      m_bFinalError = false;
      m_bSessionLost = false;
      m_bRequestSent = false;
      SetDataEnabled(false);
      // Stays idle until a check sees a proxied stream again, and never wraps into "recent".
      m_activityTick = TickLongAgo();
    }
    if (m_state == Error && m_client.HasAnyConnections()) m_client.CloseAllStreams();
    CheckSessionAnswers(TickCount());
    // A handler cut off from its pipeline (not yet wired, or shut down) builds nothing.
    consumer = pConsumer;
    if (consumer && !m_bSendPending) out = BuildNextDatagram(idle);
    if (out) m_bSendPending = true;
  }
  if (out) consumer->Post(std::move(out), Completion(SelfPtr<CompleteHandler>(this), 0));
}

memblockref_t<DataContext> ClientProto::BuildNextDatagram(bool idle) {
  memblockref_t<DataContext> block = RunStateMachine(idle);
  if (!block && (!m_breakRequests.empty() || !m_breakResponses.empty())) block = BuildAnswer();
  return block;
}

memblockref_t<DataContext> ClientProto::BuildAnswer() {
  const bool request = !m_breakRequests.empty();
  memblockref_t<DataContext> block = Alloc(request ? kBreakRequestTag : kBreakResponseTag);
  if (!block) return block;  // no block now: the answer waits for a later check
  if (request) {
    FormatBreakRequest(block, m_breakRequests.front());
    m_breakRequests.pop_front();
  } else {
    FormatBreakResponse(block, m_breakResponses.front());
    m_breakResponses.pop_front();
  }
  return block;
}

memblockref_t<DataContext> ClientProto::RunStateMachine(bool idle) {
  const uint32_t now = TickCount();
  const State before = m_state;
  bool retry = false;
  switch (m_state) {
    case WaitChallenge:
    case WaitLoginResult:
      if (Passed(m_loginTick, m_loginTimeoutMs)) {
        m_client.OnLoginTimeout();
        if (m_bLoggedIn) {
          // A re-login of a session that worked, periodic or after a silence, in use (the idle
          // rule ends it otherwise): a lossy or faded link says nothing against the session.
          // Cutting every stream and refusing new ones for the error time-out would lose what a
          // returning link brings back, so the time-out is told and a new attempt starts at
          // once, streams kept and data on; new connections wait for the session.
          m_lastError = ServerError::SessionTimeout;
          StartAttempt(now);  // a hello that finds no block must not time the attempt out again
          m_state = Idle;
          // The server may have gone and come back without the session meanwhile: the login
          // that ends this says "Connected" again and has every stream send again what it
          // dropped.
          m_bSessionLost = true;
        } else {
          EnterError(ServerError::SessionTimeout, false);
          m_client.CloseAllStreams();
          m_stateTick = now;
        }
      } else if (Passed(m_sendTick, m_responseTimeoutMs)) {
        m_state = Idle;
        retry = true;  // the attempt's start stays, so the login time-out covers every resend
      }
      break;
    case Error:
      if (!m_bFinalError && Passed(m_stateTick, m_errorTimeoutMs)) m_state = Idle;
      break;
    case Connected:
      // A re-login: logged in and data stay on until it ends.
      if (Passed(m_stateTick, m_connectionTimeoutMs)) m_state = Idle;
      break;
    case Idle:
    case SendLogin:
      break;
  }

  memblockref_t<DataContext> block;
  if (m_state == Idle && !idle) {
    block = Alloc(LoginHelloHeader::kTag);
    if (!block) {
      // No block now: come back to the same decision at the next check.
      m_state = before;
      return block;
    }
    if (!m_bLoggedIn) m_client.OnConnecting(m_login.c_str());
    g_logfile.Write(LOG_LEVEL_DETAIL, "Starting login ...");
    m_nonce = m_nonceSource(TickCount());
    FormatLoginHello(block, m_nonce);
    m_state = WaitChallenge;
    if (!retry) StartAttempt(now);
  } else if (m_state == SendLogin) {
    block = Alloc(LoginRequestHeader::kTag);
    if (!block) return block;
    m_nonce = m_nonceSource(TickCount());
    FormatLoginRequest(block, m_nonce, m_challenge, MakeLoginHash(m_challenge, m_login.c_str(), m_password.c_str()),
                       m_localEndpoint.port(), m_login);
    m_state = WaitLoginResult;
    m_bRequestSent = true;
  }
  if (block) {
    block.context().dstAddress = m_serverEndpoint.address();
    block.context().dstPort = m_serverEndpoint.port();
    m_sendTick = now;
  }
  return block;
}
