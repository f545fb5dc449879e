#pragma once
// One end of two pipelines joined back to back over UDP, wired as the client wires its own.
//
// An end owns an I/O service with its worker thread, a root branch ("MainDataBranch"), the two
// block pools (output: datagrams it sends; input: datagrams it receives and the streams' TCP
// senders), one UDP socket and the datagram pipeline of the main branch:
//   uplink:   stream data inputs -> "StreamsMux" -> "PackJoiner" -> "RateLimiter"
//             -> "OutputFilter" -> "UdpSender"
//   downlink: "UdpReceiver" -> "PackSplitter" -> "StreamsDemux" -> the streams
// There is no login: data flows from the start, and the output filter stamps a constant session
// key and the peer's endpoint on every datagram. The demultiplexer's solver checks that key and
// routes by stream id to the stream's loss handler (data or service input).
//
// Each TCP stream is an E2eStream in a child branch. The client end accepts them on a TCP
// listener of its own; the server end creates one when the first data packet of an unknown
// stream arrives (the "unconfirmed" kind a sender uses until it has heard from us) and connects
// it to the target, as the remote server does. A finished stream's id is never taken again.
//
// Start, Stop and the queries may be called from any thread other than the worker.

#include "common/data_filters.h"
#include "common/io_service.h"
#include "common/traffic_counter.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class QuorvelMainOptions;
class E2eStream;
class Multiplexer;
class Demultiplexer;
class Joiner;
class Splitter;
class RateLimiter;
class InPlaceFilter;
class UdpReceiver;
class UdpSender;

// The settings of one end, named after the options they stand for.
struct E2eSettings {
  uint32_t outUdpPacketMaxSize = 1400;
  uint32_t inUdpPacketMaxSize = 1600;
  uint32_t outUdpPacketsMaxCount = 2000;
  uint32_t inUdpPacketsMaxCount = 2000;
  uint32_t outputBitrateLimit = 0;  // bits per second, 0: none
  uint32_t outputBlockExtraLength = 0;
  uint32_t bitrateMeterDurationMs = 1000;
  uint32_t bitrateMeterDiscreteMs = 10;
  uint32_t bitrateMeterAllowedBurstPackets = 5;
  bool enablePacketJoin = true;
  uint32_t maxJoinDurationMs = 300;
  uint32_t udpReceiveBufferSize = 65536;
  uint32_t udpSendBufferSize = 65536;

  int32_t compressionLevel = 9;
  int32_t compressionDictionary = 1;
  uint32_t lossHandlerBufferDurationMs = 2000;
  uint32_t lossHandlerKeepBufferMin = 20;
  uint32_t lossHandlerKeepBufferMax = 100;
  uint32_t lossHandlerRecvAckMaxCount = 30;
  uint32_t lossHandlerRecvAckMaxTimeMs = 1000;
  uint32_t lossHandlerRecvWaitMaxTimeMs = 60000;
  uint32_t lossHandlerLossReqDelayTimeMs = 100;
  uint32_t lossHandlerLossReqRepeatTimeMs = 500;
  uint32_t tcpReceiveBufferSize = 65536;
  uint32_t tcpSendBufferSize = 65536;
  uint32_t flushTimeoutMs = 300;
  uint32_t streamDataTimeoutMs = 20000;
  uint32_t nonHttpStreamDataTimeoutMs = 120000;

  // Harness choices the options do not cover.
  bool httpObservers = false;  // feed both directions to the HTTP/SOCKS observers, as the client does
  uint32_t roundTripMs = 0;    // what a login would have measured; 0 lets the loss handler use its floor
  // How long a stream whose two directions ended waits at most for the peer's acknowledgement
  // of everything it sent, and then at most for the sign that the peer has ours (see E2eStream).
  // The peer may have stopped lingering before our last packets' acknowledgements got through
  // (heavy loss in both directions), and then nothing will ever acknowledge them: the drain bound
  // stays well inside the time a run allows its streams to end in.
  uint32_t drainTimeoutMs = 10000;
  uint32_t lingerMs = 3000;

  // Every field from the options of the same names, the bit-rate limit included.
  static E2eSettings FromOptions(const QuorvelMainOptions& options);
  // The defaults changed for a fast link with a short round trip: acknowledgements leave without
  // waiting to be joined, more packets may wait for theirs (and the pools and the socket buffers
  // hold them), and compression costs less time.
  static E2eSettings TunedForFastLink();
  // The compression level a proxy connection uses: the option when zlib knows it, else -1.
  int32_t EffectiveCompressionLevel() const;
};

class E2eEnd {
 public:
  enum Role { Client, Server };

  // The session key the output filter stamps and the solver expects.
  static constexpr uint32_t kSessionKey = 0x5E55E2E0;

  // Builds everything and binds the UDP socket to 127.0.0.1 (and, for the client, the TCP
  // listener); nothing flows before Start. Throws when a socket cannot be opened.
  E2eEnd(const char* name, Role role, const E2eSettings& settings);
  // Stops when still running.
  ~E2eEnd();
  E2eEnd(const E2eEnd&) = delete;
  E2eEnd& operator=(const E2eEnd&) = delete;

  // Starts the worker and the pipeline. The client sends its datagrams to `peer`; the server
  // answers the endpoint the last sound datagram came from and connects new streams to `target`.
  void Start(const boost::asio::ip::udp::endpoint& peer, const boost::asio::ip::tcp::endpoint& target);
  // Finishes every stream, shuts the main branch down, stops the worker and lets go of every
  // stage, in the client's order.
  void Stop();

  // A client end whose streams live outside it (the client's own proxy connections, registered
  // elsewhere): called on the worker for every sound datagram with its stream id and whether it
  // carries stream data, it returns the stream's consumer or null. The end then accepts nothing
  // itself. Set before Start.
  using ExternalStreams = std::function<RefCountPtr<DataConsumer>(uint32_t id, bool data)>;
  void SetExternalStreams(ExternalStreams streams) { m_externalStreams = std::move(streams); }
  // "StreamsMux", for external streams' data inputs (null before Start).
  RefCountPtr<Multiplexer> StreamsMux() const;

  const char* Name() const { return m_name.c_str(); }
  const E2eSettings& Settings() const { return m_settings; }
  boost::asio::ip::udp::endpoint UdpEndpoint() const { return m_udpEndpoint; }
  // The client's TCP listener.
  boost::asio::ip::tcp::endpoint ListenEndpoint() const { return m_listenEndpoint; }

  struct Counters {
    uint64_t streamsOpened = 0;
    uint64_t streamsFinished = 0;
    uint64_t streamsClosed = 0;        // finished by Close or inactivity, not by both directions
    uint64_t drainTimeouts = 0;        // finished without the peer's acknowledgement of everything
    uint64_t datagramsRouted = 0;
    uint64_t datagramsDropped = 0;     // no stream, wrong key, too short, unknown type
    uint64_t packetsSent = 0;          // stream data datagrams, re-sends included
    uint64_t lossResends = 0;          // packets sent again on the peer's loss requests
    uint64_t lossRequestsSent = 0;
    uint64_t duplicatesReceived = 0;   // stream data packets not filed (old or duplicate)
    int64_t udpIn = 0;                 // datagrams the UDP receiver read, refused ones included
    int64_t udpOut = 0;                // datagrams the UDP sender sent
  };
  Counters GetCounters() const;
  // Streams not yet finished, counting those whose finish (and their share of the counters) is
  // still under way.
  size_t OpenStreams() const;
  // One line per open stream: its finish bits and its loss handler's counters.
  std::string DescribeStreams() const;
  // Free blocks / blocks of the output and the input pool.
  uint32_t OutputPoolFree() const;
  uint32_t InputPoolFree() const;
  uint32_t OutputPoolCount() const;
  uint32_t InputPoolCount() const;
  // The first exception that escaped a handler of this end's worker ("" when none).
  std::string FatalError() const;
  // CPU seconds the worker thread has used so far (0 before Start).
  double WorkerCpuSeconds() const;

  // Called by the streams.
  IoService& Service() { return m_service; }
  const RefCountPtr<DataBranch>& MainBranch() const { return m_mainBranch; }
  const DataPoolRef& InputPool() const { return m_inputPool; }
  RefCountPtr<DataConsumer> CreateDataInput();
  // Takes a finished stream out of the registry and tears it down; `closed` when it did not end
  // by its two directions, `drained` false when it went with packets the peer never acknowledged.
  void StreamFinished(const RefCountPtr<E2eStream>& stream, bool closed, bool drained);

  // Called by the solver, on the worker: the consumer for one datagram, or null to drop it.
  RefCountPtr<DataConsumer> Route(memblockref_t<DataContext>& block);
  // Called by the output filter's callback, on the worker: where datagrams go (unspecified
  // before the server heard from its peer), and each datagram that leaves, for its streams.
  boost::asio::ip::udp::endpoint Peer();
  void NoteOutgoing(const uint8_t* datagram, uint32_t length);

 private:
  class Router;
  class Stamp;

  void Accept();
  RefCountPtr<E2eStream> NewStream(uint32_t id);

  const std::string m_name;
  const Role m_role;
  const E2eSettings m_settings;
  IoService m_service;
  RefCountPtr<DataBranch> m_mainBranch;
  DataPoolRef m_outputPool;
  DataPoolRef m_inputPool;
  RefCountPtr<DataBranch::UDPSocket> m_udpSocket;
  boost::asio::ip::udp::endpoint m_udpEndpoint;
  boost::asio::ip::tcp::acceptor m_acceptor;
  boost::asio::ip::tcp::endpoint m_listenEndpoint;
  boost::asio::ip::tcp::endpoint m_target;
  TrafficCounter m_udpIn;
  TrafficCounter m_udpOut;

  RefCountPtr<Multiplexer> m_streamsMux;
  RefCountPtr<Demultiplexer> m_streamsDemux;
  RefCountPtr<Joiner> m_packJoiner;
  RefCountPtr<Splitter> m_packSplitter;
  RefCountPtr<RateLimiter> m_rateLimiter;
  RefCountPtr<InPlaceFilter> m_outputFilter;
  RefCountPtr<UdpReceiver> m_udpReceiver;
  RefCountPtr<UdpSender> m_udpSender;
  RefCountPtr<Router> m_router;
  RefCountPtr<Stamp> m_stamp;

  mutable std::mutex m_mutex;
  bool m_bStarted = false;
  bool m_bStopped = false;
  std::map<uint32_t, RefCountPtr<E2eStream>> m_streams;
  ExternalStreams m_externalStreams;
  std::set<uint32_t> m_finishedIds;
  size_t m_finishing = 0;  // taken out of m_streams, their counters not added yet
  uint32_t m_nextId;
  boost::asio::ip::udp::endpoint m_peer;
  Counters m_counters;
  std::string m_fatal;
  clockid_t m_workerClock{};
  bool m_bWorkerClock = false;
};
