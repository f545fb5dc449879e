#pragma once
// The login handler: keeps the client logged into the acceleration server.
//
// One object sits three times in the client's pipeline:
// - as the consumer of "ProtoBuffer", which queues the control datagrams the router hands over
//   (the server's login replies, and stream messages about streams the client does not know);
// - as the producer into the control input of "StreamsMux", which goes ahead of stream data;
// - as the packets filter of "OutputFilter", which stamps every leaving datagram: the server's
//   endpoint as destination, and in the session field the key K for types 0xF0 and above, 0 below.
//
// A 100 ms check runs the state machine. Nothing is sent until a proxied stream exists; then a
// hello starts the handshake (hello, challenge, login request, reply; formats in proto_login.h).
// A missing reply is asked for again with a new hello after the response time-out, the attempt
// fails after the login time-out (all connections are closed and data stays off), retried server
// errors start over after the error time-out, final ones wait until no proxied stream has been
// open for the idle time-out. While logged in the handshake runs again every connection time-out
// with data flowing. Only a first login ends in the error state by its time-out: a re-login of a
// session that worked (periodic, or after a silence) that times out is logged and tried again at
// once, for as long as the session is in use, with the streams kept, data on and new connections
// waiting; the login that finally completes says "Connected" again. Data inputs of the
// multiplexer are on exactly while logged in.
//
// A login reply lost on the way does not wait for a time-out: the server already sends under the
// new session value, and stream data of one of our streams under a value we do not know, while a
// login request of ours is unanswered, is taken as the reply (AdoptSessionValue, from the router).
//
// A silent session is noticed: a server that restarted without our session, or a link that went
// down, drops our datagrams without a word. New stream data draws an acknowledgement from a
// server that knows the session; when none of its stream messages has come for SessionSilenceMs
// since the first new stream data datagram that waits for one, "Error: Session lost (...)" is
// logged and a new login starts at once (rather than at the next periodic one), tried until the
// server answers. Once it is back, "Connected" is logged again and every stream sends again what
// the server may have dropped. Until a stream message of the session comes again, the watch
// judges no further silence.
//
// At most one datagram of the handler is with the multiplexer; a check builds one only after the
// previous one completed. The state machine runs at every such check and its login message goes
// first; answers about unknown streams (0xFA for a 0xF8 or 0xFC, 0xFB for a 0xFA; ten queued ids
// per kind) take the checks at which no login message is due, one per check. Under load streams
// close all the time, the server's late acknowledgements for them keep the answer queue full, and
// a login waiting behind it would never leave: the re-login would time out and cut every stream.
//
// Threads: everything runs on the worker, except the setters, which the client calls while the
// timer already runs; they take the state mutex. Lock order: state mutex, then session mutex.

#include "common/data_filters.h"
#include "common/data_inplacefilter.h"
#include "quorvel/client_proto_host.h"
#include "quorvel/datagram_router.h"

#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

class ClientProto : public DataFilter,
                    public CompleteHandler,
                    public InPlaceFilter::PacketsFilter,
                    public RouterSession {
 public:
  enum State : uint32_t { Idle = 0, WaitChallenge = 1, SendLogin = 2, WaitLoginResult = 3, Error = 4, Connected = 5 };

  static constexpr uint32_t kCheckPeriodMs = 100;
  static constexpr size_t kMaxSessionValues = 5;
  static constexpr size_t kMaxQueuedAnswers = 10;
  // No answer from the server for this long, plus three of its response times, while stream data
  // waits for one: the session is lost. Long enough for a datagram or its answer to be lost twice
  // on a lossy link (the repairs go about 1.5 and 4.5 s after the first send), since a login
  // that fails there would cut every stream.
  static constexpr uint32_t kSessionSilenceMs = 5000;

  // `client` must outlive the handler. The 100 ms timer starts here.
  static RefCountPtr<ClientProto> Create(const char* name, const RefCountPtr<DataBranch>& branch,
                                         ClientProtoHost& client);

  // Set once by the client's start, while the timer may already run.
  void SetEndpoints(const boost::asio::ip::udp::endpoint& local, const boost::asio::ip::udp::endpoint& server);
  void SetTimeouts(uint32_t loginMs, uint32_t responseMs, uint32_t connectionMs, uint32_t errorMs, uint32_t idleMs);
  // The login is cut to its first 255 bytes; the hash uses the cut login.
  void SetCredentials(const std::string& login, const std::string& password);
  // Where nonces come from (GenerateRandomId by default, fed the tick count). For peers and tests
  // that must know the nonces in advance.
  void SetNonceSource(std::function<uint32_t(uint32_t)> source);

  bool IsLoggedIn() const override { return m_bLoggedIn.load(); }
  // Whether `value` is one of the last five session values received.
  bool IsKnownSessionValue(uint32_t value) override;
  uint64_t GetRejectedReplies() const override { return m_rejectedReplies.load(); }
  void NoteSessionAnswer() override;
  // Stream data of one of our streams came under `value`, which we do not know: while a login
  // request of ours waits for its reply, that is the reply's session, whose reply was lost. Then
  // the login completes with it and true is returned.
  bool AdoptSessionValue(uint32_t value) override;
  uint32_t GetSessionKey();
  State GetState();
  uint32_t GetLastError();

  // Stamps a leaving datagram; always true.
  bool ProcessPacket(memblockref_t<DataContext> block) override;
  // A control datagram from "ProtoBuffer"; completes at once with success.
  void Post(memblockref_t<DataContext> block, Completion completion) override;
  // The multiplexer took the handler's datagram.
  void Complete(const boost::system::error_code& result, uint32_t cookie) override;
  DataBranch* Branch() override { return m_branch; }

  // The state check; the timer runs it every 100 ms.
  void CheckConnection();
  void OnTimer(uint32_t cookie);
  // Drops the consumer and stops the timer.
  void OnShutdown() override;

 private:
  ClientProto(const char* name, DataBranch* branch, ClientProtoHost& client);

  void StartTimer();
  // With m_stateMutex held: logged off, data off, and the error recorded.
  void EnterError(uint32_t code, bool final);
  void SetDataEnabled(bool enabled);
  // false when the reply fails a check (type, length, state, nonce) and is dropped.
  bool HandleLoginReply(const uint8_t* p, uint32_t length);
  // With m_stateMutex held: the next datagram to send, or null (nothing due, or no block).
  memblockref_t<DataContext> BuildNextDatagram(bool idle);
  memblockref_t<DataContext> BuildAnswer();
  memblockref_t<DataContext> RunStateMachine(bool idle);
  // With m_stateMutex held, while connected: whether the server has left stream data unanswered
  // for longer than SessionSilenceMs, and then logged off as for a new login.
  void CheckSessionAnswers(uint32_t now);
  // With m_stateMutex held: stream data has waited longer than SessionSilenceMs (plus three
  // response times) for any stream message of the server's; `silentMs` says how long.
  bool IsSessionSilent(uint32_t now, uint32_t& silentMs);
  // With m_stateMutex held: the server gave session `value`; the reply took `ms`.
  void CompleteLogin(uint32_t value, uint32_t ms, uint32_t now);
  // With m_stateMutex held: a new login attempt (not a resend) starts its time-out now.
  void StartAttempt(uint32_t now);

  ClientProtoHost& m_client;

  std::mutex m_stateMutex;
  boost::asio::ip::udp::endpoint m_localEndpoint;
  // Written under both mutexes, so the stamping reads it under the session mutex alone.
  boost::asio::ip::udp::endpoint m_serverEndpoint;
  uint32_t m_loginTimeoutMs = 15000;
  uint32_t m_responseTimeoutMs = 5000;
  uint32_t m_connectionTimeoutMs = 600000;
  uint32_t m_errorTimeoutMs = 60000;
  uint32_t m_idleTimeoutMs = 600000;
  std::string m_login;
  std::string m_password;
  std::function<uint32_t(uint32_t)> m_nonceSource;
  State m_state = Idle;
  std::atomic<bool> m_bLoggedIn{false};
  std::atomic<uint64_t> m_rejectedReplies{0};
  uint32_t m_lastError;
  bool m_bFinalError = false;
  bool m_bSendPending = false;
  uint32_t m_nonce = 0;
  uint32_t m_challenge = 0;
  uint32_t m_loginTick;
  uint32_t m_sendTick;
  uint32_t m_stateTick;
  uint32_t m_activityTick;
  std::deque<uint32_t> m_breakRequests;
  std::deque<uint32_t> m_breakResponses;
  // The last server response time a login measured; the session fell silent, or a re-login of
  // it timed out, and no login has completed since; a login request went out that no reply has
  // answered yet.
  uint32_t m_responseMs = 0;
  bool m_bSessionLost = false;
  bool m_bRequestSent = false;

  std::mutex m_sessionMutex;
  std::deque<uint32_t> m_sessionValues;
  uint32_t m_sessionKey = 0;
  // Stream data has gone out since the server's last stream message, and when the first of it
  // went (written before the flag is set). Atomic, not under a mutex: every stream message the
  // router passes clears the flag.
  std::atomic<bool> m_bAwaitingAnswer{false};
  std::atomic<uint32_t> m_awaitingSince{0};
  // A stream message of the session came since its silence was last noticed.
  std::atomic<bool> m_bWatchArmed{false};

  std::mutex m_timerMutex;
  RefCountPtr<DataBranch::Timer> m_timer;
};
