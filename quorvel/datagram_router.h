#pragma once
// Where each datagram from the server goes: the client's Demultiplexer::Solver.
//
// After the combined datagrams are split, every datagram of type 0xEF or below goes to the login
// handler's buffer ("ProtoBuffer"), which checks it itself. A stream datagram (0xF0..0xF7, at
// least 14 bytes) or a loss-handler message (0xF8 and 0xFC at least 14 bytes, 0xF9..0xFB at least
// 12) goes to its stream only while logged in and when its session field carries one of the last
// five session values: data to the stream's loss handler data input, messages to its service
// input. One for a registered stream under a value we do not know may name the session of a
// login whose reply was lost: the login handler decides (AdoptSessionValue). For a stream that is not registered, 0xF8, 0xFC and 0xFA go to the login handler, which
// answers them; a 0xFB answers the BreakRequest of a stream that is gone (StreamLookup hears of
// it); everything else (too short, 0xFD..0xFF, no session, an old session value) is dropped
// without a word.
//
// Datagrams are routed by what they carry, whatever address and port they come from: a service
// may send its downlink from another address or port than the one the client sends to (the
// satellite path, a separate socket). What a stranger could send is checked all the same: a login
// reply must echo the nonce of the login handler's last message, and stream messages must carry
// one of the session values the logins gave. The drops of stream messages without a current
// session are counted here, the login replies that fail their checks by the login handler, and
// the 100 ms check logs the totals when they grew (at most every 5 s): a flood must not flood the
// log. The line is at level 10 while logged in, at level 0 while not: then it may be why the
// login fails.
//
// Note the session field: the server writes the raw session value S into it, never the key K
// that the client stamps on its own datagrams.

#include "common/data_muxdemux.h"

#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <cstdint>

// What the router asks of the login handler.
class RouterSession {
 public:
  virtual ~RouterSession() = default;
  virtual bool IsLoggedIn() const = 0;
  virtual bool IsKnownSessionValue(uint32_t value) = 0;
  // Login replies dropped so far for failing the handler's checks (nonce, length, state).
  virtual uint64_t GetRejectedReplies() const = 0;
  // A stream message carrying a session value of ours came: the server knows the session.
  virtual void NoteSessionAnswer() = 0;
  // A message of a registered stream came under a value we do not know; true when the handler
  // takes it as the session of a login whose reply was lost.
  virtual bool AdoptSessionValue(uint32_t value) = 0;
};

// Where registered streams are found (the proxy connection registry), and who hears the server's
// answer to the BreakRequest of a stream that is gone.
class StreamLookup {
 public:
  virtual ~StreamLookup() = default;
  // The stream's loss handler data input (`data`) or service input; null when not registered.
  virtual RefCountPtr<DataConsumer> Find(uint32_t streamId, bool data) = 0;
  // A BreakResponse in the session for `streamId`, which is not registered.
  virtual void NoteBreakAnswered(uint32_t streamId) = 0;
};

class DatagramRouter : public Demultiplexer::Solver {
 public:
  // `session` and `streams` must outlive the router; `protoBuffer` is the login handler's buffer.
  static RefCountPtr<DatagramRouter> Create(RouterSession& session, StreamLookup& streams,
                                            const RefCountPtr<DataConsumer>& protoBuffer);

  // Sets the block's offset to 0 and, for stream messages, its context's stream id.
  RefCountPtr<DataConsumer> Solve(memblockref_t<DataContext> block) override;

  // When a datagram was last routed to a registered stream (TickLongAgo at first).
  uint32_t GetStreamDataTick() const { return m_streamDataTick.load(); }

  // Stream messages dropped while logged off or for a session value not among the recent ones.
  uint64_t GetSessionDrops() const { return m_sessionDrops.load(); }

  // On the worker's 100 ms check: "Dropped datagrams: <n> login replies that failed their
  // checks, <m> with an unknown session value" when the totals grew, at most once per 5 s; at
  // level 10 while logged in, else at level 0.
  void LogDrops();

 private:
  DatagramRouter(RouterSession& session, StreamLookup& streams, const RefCountPtr<DataConsumer>& protoBuffer);

  RouterSession& m_session;
  StreamLookup& m_streams;
  RefCountPtr<DataConsumer> m_protoBuffer;
  std::atomic<uint32_t> m_streamDataTick;
  std::atomic<uint64_t> m_sessionDrops{0};
  uint64_t m_loggedDrops = 0;  // LogDrops' last total and time, on the worker only
  uint32_t m_dropsLogTick;
};
