#pragma once
// The test acceleration server: the remote end of the datagram protocol, for end-to-end tests
// of the client and for manual runs (qv_accel_server).
//
// It mirrors the client's pipeline with our own stages. Main branch ("ServerMainBranch"):
//   incoming: "UdpReceiver" -> "InputCounter" -> "PackSplitter" -> "StreamsDemux" (the server's
//             solver) -> the streams' loss handlers, or the login side (SessionTable)
//   outgoing: the streams' data inputs and the control input (login answers, answers about
//             unknown streams) -> "StreamsMux" -> "PackJoiner" -> "RateLimiter" -> "OutputFilter"
//             (the server's stamp: session value and client endpoint) -> "UdpSender"
// and one AccelStream per client stream, whose proxy front connects to the requested target.
//
// Streams. A stream is created only by a stream data packet (0xF0..0xF7) with the unconfirmed
// bit (0xF4..0xF7: its sender has heard nothing of it yet) for an unknown id, from an
// authenticated client, and not for an id that ended lately (a tombstone, kept tombstoneMs), so
// stale re-sends of an ended stream never bring it back. A stream ends
//   (a) when both directions ended and the client acknowledged the downlink's last packet (then
//       lingering a little, see PeerStream);
//   (b) at once when the client sends a BreakRequest (0xFA) for it (answered 0xFB), as finished
//       when its two directions had ended and it only waited for the client's last
//       acknowledgements (a client that has let go of a stream answers our late messages so);
//   (c) when no datagram for it arrived for streamIdleMs;
// and when its client expires or the server stops. Service messages for unknown streams are
// answered like the client does (0xF8 and 0xFC: 0xFA; 0xFA: 0xFB), at most one answer per
// stream and kind per answerIntervalMs; everything else for an unknown stream is dropped.
//
// Stream ids are the clients' ids and unique on the server: a message for a stream of another
// client is dropped like one with an unknown session. Combined datagrams are joined across
// streams, so with packet joining on the server serves one client at a time faithfully.
//
// Impairment: with `impair`, a seeded ImpairmentRelay runs in front of the server's socket, and
// Endpoint() is the relay's; the server then sees the relay's flow socket as each client.
//
// The server runs on its own I/O service and worker thread (a second host). Start, Stop and the
// queries may be called from any thread but the worker.

#include "common/data_filters.h"
#include "common/io_service.h"
#include "common/traffic_counter.h"
#include "tools/accel_stream.h"
#include "tools/datagram_pipeline.h"
#include "tools/impairment_relay.h"
#include "tools/pipeline_settings.h"
#include "tools/proxy_request.h"
#include "tools/server_sessions.h"
#include "tools/stream_trace.h"

#include <boost/asio/ip/udp.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AccelServerOptions {
  boost::asio::ip::udp::endpoint listen{boost::asio::ip::address_v4::loopback(), 12121};
  // The server's ends of the streams; the flush of a target's bytes is short, as the server has
  // no observer that sees message ends.
  PipelineSettings pipeline = DefaultPipeline();
  TargetMap targets;
  uint32_t streamIdleMs = 30000;
  uint32_t tombstoneMs = 300000;
  uint32_t answerIntervalMs = 1000;
  uint32_t maxQueuedAnswers = 64;
  // Seeded impairment between the clients and the server.
  bool impair = false;
  ImpairmentProfile toServer;
  ImpairmentProfile toClient;
  uint64_t seed = 1;
  std::string capturePath;
  // Where the streams' events go (StreamTrace), for a benchmark's waterfall; none when empty.
  std::string tracePath;

  static PipelineSettings DefaultPipeline();
  // The stream settings of a Quorvel configuration file, so that the server's ends run like a
  // client tuned by it; but the file's uplink limit is the client's, so the server's sending stays
  // unlimited, and the flush stays the server's short one. Throws std::runtime_error when the file
  // cannot be read or holds a bad value.
  static PipelineSettings PipelineFromConfig(const std::string& path);
};

class AccelServer {
 public:
  using Options = AccelServerOptions;

  // Binds the socket (and starts nothing); throws when it cannot.
  AccelServer(const Options& options, std::unique_ptr<SessionTable> sessions);
  ~AccelServer();
  AccelServer(const AccelServer&) = delete;
  AccelServer& operator=(const AccelServer&) = delete;

  void Start();
  // Closes every stream, stops the worker and lets go of every stage.
  void Stop();

  // Where clients send their datagrams.
  boost::asio::ip::udp::endpoint Endpoint() const;
  // The server's own socket (behind the relay when impaired).
  boost::asio::ip::udp::endpoint SocketEndpoint() const { return m_socketEndpoint; }
  ImpairmentRelay* Relay() { return m_relay.get(); }

  struct Counters {
    uint64_t datagramsIn = 0;
    uint64_t badDatagrams = 0;      // too short, no marker, wrong checksum, too long
    uint64_t datagramsOut = 0;
    uint64_t messages = 0;          // after splitting combined datagrams
    std::array<uint64_t, 256> byType{};
    uint64_t loginMessages = 0;
    uint64_t loginReplies = 0;
    uint64_t malformedMessages = 0;  // too short for their type, unknown type
    uint64_t unknownSessionDrops = 0;
    uint64_t unknownStreamDrops = 0;  // dropped without an answer (tombstoned ids included)
    uint64_t answersSent = 0;         // 0xFA and 0xFB about unknown streams
    uint64_t answersSuppressed = 0;
    uint64_t stampDrops = 0;          // outgoing datagrams for no known client
    uint64_t streamsCreated = 0;
    uint64_t streamsEnded = 0;
    uint64_t streamsFinished = 0;  // (a)
    uint64_t streamsBroken = 0;    // (b)
    uint64_t streamsIdle = 0;      // (c)
    uint64_t streamsClosed = 0;    // the target connection's inactivity, expiry, stop
    uint64_t drainTimeouts = 0;
    // The proxy requests' outcomes and the bytes that passed, of ended and open streams alike.
    uint64_t proxyConnected = 0;
    uint64_t proxyEmpty = 0;  // ended before their first byte
    uint64_t proxyRejected = 0;
    uint64_t proxyNoTarget = 0;
    uint64_t proxyConnectFailed = 0;
    uint64_t bytesToTargets = 0;
    uint64_t bytesFromTargets = 0;
    uint64_t openStreams = 0;
    uint64_t tombstones = 0;
    // Free blocks of the two pools now.
    uint64_t inputPoolFree = 0;
    uint64_t outputPoolFree = 0;
  };
  Counters GetCounters() const;
  // The counters as one line of JSON.
  std::string CountersJson() const;

  struct StreamRecord {
    uint32_t client = 0;
    uint32_t id = 0;
    AccelStream::End end = AccelStream::End::Open;
    bool drained = true;
    AccelStream::Summary summary;
    LossHandler::Statistics statistics;
  };
  // Every stream that ended, in order of its end.
  std::vector<StreamRecord> EndedStreams() const;
  size_t OpenStreams() const;
  // Waits until `done` holds (true) or `timeoutMs` passed (false).
  bool WaitFor(const std::function<bool()>& done, int timeoutMs) const;
  // Sends `bytes` as they are but for the session field and the checksum, to `to`.
  void SendRaw(std::vector<uint8_t> bytes, uint32_t sessionField, const boost::asio::ip::udp::endpoint& to);

  uint32_t OutputPoolFree() const { return m_outputPool->GetFreeCount(); }
  uint32_t OutputPoolCount() const { return m_outputPool->GetCount(); }
  uint32_t InputPoolFree() const { return m_inputPool->GetFreeCount(); }
  uint32_t InputPoolCount() const { return m_inputPool->GetCount(); }
  // The first exception that escaped a handler of the worker ("" when none).
  std::string FatalError() const;

  // For the streams.
  const Options& GetOptions() const { return m_options; }
  // The streams' event record, null when the options name none.
  StreamTrace* Trace() const { return m_trace.get(); }
  const RefCountPtr<DataBranch>& MainBranch() const { return m_mainBranch; }
  const DataPoolRef& InputPool() const { return m_inputPool; }
  RefCountPtr<DataConsumer> CreateDataInput();
  void StreamEnded(const RefCountPtr<AccelStream>& stream, bool drained);

  // For the solver, the stamp and the control sender, on the worker.
  RefCountPtr<DataConsumer> Route(memblockref_t<DataContext>& block);
  bool Stamp(memblockref_t<DataContext>& block);
  void CountIncoming() { m_passedIn.fetch_add(1, std::memory_order_relaxed); }
  void Housekeep();

 private:
  // Adds a stream's proxy outcome and bytes to `c`.
  static void AddSummary(const AccelStream::Summary& summary, Counters& c);
  class Router;
  class Stamper;
  class InputCount;
  class Control;

  // Queues an answer of `type` about stream `id` of `client`, unless one went lately.
  void Answer(uint8_t type, uint32_t id, uint32_t client);

  const Options m_options;
  std::unique_ptr<SessionTable> m_sessions;
  IoService m_service;
  RefCountPtr<DataBranch> m_mainBranch;
  DataPoolRef m_outputPool;
  DataPoolRef m_inputPool;
  RefCountPtr<DataBranch::UDPSocket> m_udpSocket;
  boost::asio::ip::udp::endpoint m_socketEndpoint;
  std::unique_ptr<ImpairmentRelay> m_relay;
  std::unique_ptr<StreamTrace> m_trace;
  TrafficCounter m_udpIn;
  TrafficCounter m_udpOut;
  std::atomic<uint64_t> m_passedIn{0};

  DatagramPipeline m_path;
  RefCountPtr<InPlaceFilter> m_inputCounter;
  RefCountPtr<Router> m_router;
  RefCountPtr<Stamper> m_stamper;
  RefCountPtr<InputCount> m_inputCount;
  RefCountPtr<Control> m_control;

  mutable std::mutex m_mutex;
  bool m_bStarted = false;
  bool m_bStopped = false;
  std::map<uint32_t, RefCountPtr<AccelStream>> m_streams;
  struct Tombstone {
    uint32_t client;
    uint32_t tick;  // of the end
  };
  std::map<uint32_t, Tombstone> m_tombstones;
  size_t m_ending = 0;  // taken out of m_streams, their share of the counters not added yet
  std::map<std::pair<uint8_t, uint32_t>, uint32_t> m_answered;  // (type, id) -> tick
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> m_answerClients;  // id -> (client, tick)
  std::vector<StreamRecord> m_ended;
  Counters m_counters;
  std::string m_fatal;
};
