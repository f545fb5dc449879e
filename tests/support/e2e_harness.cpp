/*
 * Joins a client end and a server end through an impairment relay, and runs TCP transfers across
 * them. Construction brings all three up, since each needs an address from the one before; Stop
 * takes them down from the client side. RunE2e makes one complete pass and gathers its results in
 * an E2eOutcome, some before the stop and some after, and Problems turns that into a failure text.
 */
#include "tests/support/e2e_harness.h"

#include "tests/support/loopback_harness.h"

#include <sstream>

E2eHarness::E2eHarness(const E2eHarnessOptions& options, const boost::asio::ip::tcp::endpoint& target)
    : m_server(std::make_unique<E2eEnd>("server", E2eEnd::Server, options.server)) {
  ImpairmentRelay::Options relay;
  // The server end already bound its UDP socket when it was constructed, so its port is known
  // before anything runs.
  relay.target = m_server->UdpEndpoint();
  relay.seed = options.seed;
  relay.aToB = options.aToB;
  relay.bToA = options.bToA;
  relay.capturePath = options.capturePath;
  m_relay = std::make_unique<ImpairmentRelay>(relay);
  m_client = std::make_unique<E2eEnd>("client", E2eEnd::Client, options.client);

  // No peer address is given: the server end takes it from the datagrams it receives, which come
  // from the relay.
  m_server->Start(boost::asio::ip::udp::endpoint(), target);
  m_relay->Start();
  // Started last, when relay and server can already take its datagrams. It sends to the relay, not
  // to the server, and needs no target because it only accepts TCP connections.
  m_client->Start(m_relay->listenEndpoint(), boost::asio::ip::tcp::endpoint());
}

E2eHarness::~E2eHarness() { Stop(); }

std::string E2eHarness::FatalErrors() const {
  std::string text;
  for (const E2eEnd* end : {m_client.get(), m_server.get()}) {
    const std::string fatal = end->FatalError();
    // The separator goes in only before a second entry, as in "client end: x; server end: y".
    if (!fatal.empty()) text += std::string(text.empty() ? "" : "; ") + end->Name() + " end: " + fatal;
  }
  return text;
}

bool E2eHarness::WaitStreamsFinished(int timeoutMs) {
  // Both ends must be at zero in the same check, as one side can finish a stream while the other
  // is still draining it.
  return WaitUntil([this] { return m_client->OpenStreams() + m_server->OpenStreams() == 0; }, timeoutMs);
}

std::string E2eHarness::Describe() const {
  std::ostringstream text;
  for (const E2eEnd* end : {m_client.get(), m_server.get()}) {
    const E2eEnd::Counters c = end->GetCounters();
    text << end->Name() << " end: " << end->OpenStreams() << " open of " << c.streamsOpened << " streams ("
         << c.streamsClosed << " closed), "
         << c.drainTimeouts << " drain time-outs, pools " << end->OutputPoolFree() << "/" << end->OutputPoolCount()
         << " and " << end->InputPoolFree() << "/" << end->InputPoolCount() << " free, " << c.udpIn
         << " datagrams in, " << c.udpOut << " out, "
         << c.datagramsRouted << " routed, "
         << c.datagramsDropped << " dropped, " << c.datagramsLate << " late, " << c.lossRequestsSent << " loss requests, " << c.lossResends
         << " re-sends; ";
  }
  for (RelayDirection d : {RelayDirection::AtoB, RelayDirection::BtoA}) {
    const RelayCounters c = m_relay->GetCounters(d);
    // The four drop causes are added into one figure: 3 by loss, 2 in a burst, 1 targeted and 0 by
    // rate show as 6 dropped.
    text << "relay " << (d == RelayDirection::AtoB ? "A to B" : "B to A") << ": " << c.received << " in, "
         << c.forwarded << " out, " << c.droppedLoss + c.droppedBurst + c.droppedTargeted + c.droppedRate
         << " dropped, " << c.corrupted << " corrupted; ";
  }
  text << "\n" << m_client->DescribeStreams() << m_server->DescribeStreams();
  return text.str();
}

void E2eHarness::Stop() {
  // The flag has no lock, so Stop is meant for one thread at a time; the destructor's call after
  // an explicit Stop ends here.
  if (m_bStopped) return;
  m_bStopped = true;
  m_client->Stop();
  m_server->Stop();
  m_relay->Stop();
}

std::string E2eHarness::PoolLeaks() const {
  std::ostringstream text;
  for (const E2eEnd* end : {m_client.get(), m_server.get()}) {
    // Meaningful only after Stop, since running stages hold blocks. A pool of 100 with 97 free is
    // reported as 3 blocks out.
    if (end->OutputPoolFree() != end->OutputPoolCount())
      text << end->Name() << " output pool: " << end->OutputPoolCount() - end->OutputPoolFree() << " blocks out; ";
    if (end->InputPoolFree() != end->InputPoolCount())
      text << end->Name() << " input pool: " << end->InputPoolCount() - end->InputPoolFree() << " blocks out; ";
  }
  return text.str();
}

std::string E2eOutcome::Problems() const {
  std::string text;
  if (!traffic.ok) text += "traffic: " + traffic.message + "\n";
  if (!fatal.empty()) text += "worker exception: " + fatal + "\n";
  // Reported only when the traffic succeeded, because failed traffic skips the wait and leaves the
  // flag false anyway.
  if (traffic.ok && !streamsFinished) text += "streams still open after the traffic\n";
  if (!poolLeaks.empty()) text += "after the stop: " + poolLeaks + "\n";
  // The state description is added only to an existing problem, so an empty result still means
  // success.
  if (!text.empty()) text += describe;
  return text;
}

E2eOutcome RunE2e(const E2eHarnessOptions& options, TcpTraffic& traffic, const std::vector<Transfer>& transfers,
                  int stallMs, int limitMs, int finishMs) {
  E2eOutcome outcome;
  E2eHarness harness(options, traffic.OriginEndpoint());
  // The first callback lets a worker's exception end the run; the second supplies the harness's
  // state at the moment of failure.
  outcome.traffic = traffic.Run(
      harness.Entry(), transfers, stallMs, limitMs, [&harness] { return harness.FatalErrors(); },
      [&harness] { return "when it failed: " + harness.Describe(); });
  if (outcome.traffic.ok) outcome.streamsFinished = harness.WaitStreamsFinished(finishMs);
  // Taken before Stop, which empties the stream registries and would leave no open stream to
  // describe.
  outcome.describe = harness.Describe();
  outcome.fatal = harness.FatalErrors();
  // Also before Stop, which counts each stream still open as finished and closed and would hide
  // that it never ended by itself.
  outcome.client = harness.Client().GetCounters();
  outcome.server = harness.Server().GetCounters();
  harness.Stop();
  // Read once the relay has stopped, so the figures are final and include datagrams sent while the
  // ends shut down.
  outcome.aToB = harness.Relay().GetCounters(RelayDirection::AtoB);
  outcome.bToA = harness.Relay().GetCounters(RelayDirection::BtoA);
  outcome.poolLeaks = harness.PoolLeaks();
  return outcome;
}
