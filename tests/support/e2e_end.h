#pragma once
// One end of two pipelines joined back to back over UDP, wired as the client wires its own.
//
// An end owns an I/O service with its worker thread, a root branch ("MainDataBranch"), the two
// block pools (output: datagrams it sends; input: datagrams it receives and the streams' TCP
// senders), one UDP socket and the datagram pipeline of the main branch:
//   uplink:   stream data inputs -> "StreamsMux" -> "PackJoiner" -> "RateLimiter"
//             -> "OutputFilter" -> "UdpSender"
//   downlink: "UdpReceiver" -> "PackSplitter" -> "StreamsDemux" -> the streams
// Without a login, data flows from the start, and the output filter stamps a constant session
// key and the peer's endpoint on every datagram; the demultiplexer's solver checks that key and
// routes by stream id to the stream's loss handler (data or service input). A client end given a
// login runs the client's login handler (ClientProto) instead: it logs in once a stream is open,
// switches the data inputs, stamps its key and the server's endpoint, and gets the login answers
// and the messages about unknown streams; the solver accepts the session values it knows.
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
#include "tools/datagram_pipeline.h"
#include "tools/pipeline_settings.h"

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

class E2eStream;
class ClientProto;

// The login handler's time-outs on a client end that logs in (the option defaults).
struct E2eLoginTimeouts {
  uint32_t loginMs = 15000;
  uint32_t responseMs = 5000;
  uint32_t connectionMs = 60000;
  uint32_t errorMs = 60000;
  uint32_t idleMs = 120000;
};

class E2eEnd {
 public:
  enum Role { Client, Server };

  // The session key the output filter stamps and the solver expects.
  static constexpr uint32_t kSessionKey = 0x5E55E2E0;

  // Builds everything and binds the UDP socket to 127.0.0.1 (and, for the client, the TCP
  // listener); nothing flows before Start. Throws when a socket cannot be opened.
  E2eEnd(const char* name, Role role, const PipelineSettings& settings);
  // Stops when still running.
  ~E2eEnd();
  E2eEnd(const E2eEnd&) = delete;
  E2eEnd& operator=(const E2eEnd&) = delete;

  // Starts the worker and the pipeline. The client sends its datagrams to `peer`; the server
  // answers the endpoint the last sound datagram came from and connects new streams to `target`.
  void Start(const boost::asio::ip::udp::endpoint& peer, const boost::asio::ip::tcp::endpoint& target);
  // Before Start, on a client end: log in as `login` with the client's login handler.
  // Its session lines go to the log as the client writes them.
  void SetLogin(const std::string& login, const std::string& password,
                const E2eLoginTimeouts& timeouts = E2eLoginTimeouts());
  // The login handler (null without a login).
  const RefCountPtr<ClientProto>& Proto() const { return m_proto; }
  // Closes every open stream at once.
  void CloseAllStreams();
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
  const PipelineSettings& Settings() const { return m_settings; }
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
    // About a stream this end has finished: a re-sent tail, or the acknowledgement it drew, that
    // was on its way when the stream ended.
    uint64_t datagramsLate = 0;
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
  class LoginHost;

  void Accept();
  RefCountPtr<E2eStream> NewStream(uint32_t id);

  const std::string m_name;
  const Role m_role;
  const PipelineSettings m_settings;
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

  DatagramPipeline m_path;
  std::string m_login;
  std::string m_password;
  E2eLoginTimeouts m_loginTimeouts;
  std::unique_ptr<LoginHost> m_loginHost;
  RefCountPtr<ClientProto> m_proto;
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
