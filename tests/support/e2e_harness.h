#pragma once
// Two E2eEnds back to back on loopback with the impairment relay between their UDP sockets.
//
//   TCP client -> client end's listener ~~ UDP ~~> relay (A to B) ~~> server end -> `target`
//   TCP client <- client end            <~~ UDP ~~ relay (B to A) <~~ server end <- `target`
//
// The client end is the relay's A side. Each end runs on its own worker thread; the relay on a
// third. The harness starts everything in its constructor and stops it in Stop (or the
// destructor): the client end, then the server end, then the relay, so that a capture holds every
// datagram the ends exchanged.

#include "tests/support/e2e_end.h"
#include "tests/support/tcp_traffic.h"
#include "tools/impairment_relay.h"

#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <string>
#include <vector>

struct E2eHarnessOptions {
  PipelineSettings client;
  PipelineSettings server;
  ImpairmentProfile aToB;  // client to server
  ImpairmentProfile bToA;  // server to client
  uint64_t seed = 1;
  std::string capturePath;  // none when empty
};

class E2eHarness {
 public:
  // Streams the server end opens connect to `target`.
  E2eHarness(const E2eHarnessOptions& options, const boost::asio::ip::tcp::endpoint& target);
  ~E2eHarness();
  E2eHarness(const E2eHarness&) = delete;
  E2eHarness& operator=(const E2eHarness&) = delete;

  // Where TCP clients connect: the client end's listener.
  boost::asio::ip::tcp::endpoint Entry() const { return m_client->ListenEndpoint(); }
  E2eEnd& Client() { return *m_client; }
  E2eEnd& Server() { return *m_server; }
  ImpairmentRelay& Relay() { return *m_relay; }

  // "" while both workers are sound, else which end met which exception.
  std::string FatalErrors() const;
  // Waits until neither end has an open stream; false after `timeoutMs`.
  bool WaitStreamsFinished(int timeoutMs);
  // "end A: 2 open streams, ..." for a failure message.
  std::string Describe() const;

  // Stops both ends and the relay; a second call does nothing.
  void Stop();
  // After Stop: "" when every block of all four pools is back, else which pool misses how many.
  std::string PoolLeaks() const;

 private:
  std::unique_ptr<E2eEnd> m_server;
  std::unique_ptr<ImpairmentRelay> m_relay;
  std::unique_ptr<E2eEnd> m_client;
  bool m_bStopped = false;
};

// What one run through a fresh harness showed.
struct E2eOutcome {
  TrafficReport traffic;
  bool streamsFinished = false;  // after the traffic, every stream of both ends ended by itself
  std::string fatal;             // exceptions on the workers
  std::string poolLeaks;         // blocks still out after the stop
  E2eEnd::Counters client;
  E2eEnd::Counters server;
  RelayCounters aToB;
  RelayCounters bToA;
  std::string describe;          // the harness's state when the traffic ended

  // "" when the traffic was delivered and checked, every stream ended, no worker failed and
  // every block came back; else all that went wrong.
  std::string Problems() const;
};

// Builds a harness in front of `traffic`'s origin, runs `transfers` through it (the stall
// detector fails the run when no byte moved for `stallMs`, and so does a worker's exception),
// waits at most `finishMs` for every stream of both ends to end, and stops it.
E2eOutcome RunE2e(const E2eHarnessOptions& options, TcpTraffic& traffic, const std::vector<Transfer>& transfers,
                  int stallMs = 10000, int limitMs = 90000, int finishMs = 15000);
