/*
 * Builds the stages that carry datagrams between the streams and the UDP socket, and links them
 * into one outgoing and one incoming chain. Build has to run before Start, which begins reading,
 * and Release drops the references at the end.
 */
#include "tools/datagram_pipeline.h"

#include "common/data_joinsplit.h"
#include "common/data_ratelimiter.h"
#include "common/data_udp_sendrecv.h"

void DatagramPipeline::Build(const RefCountPtr<DataBranch>& branch, const RefCountPtr<DataBranch::UDPSocket>& socket,
                             const PipelineSettings& s, const DataPoolRef& inputPool, const DataPoolRef& outputPool,
                             const RefCountPtr<Demultiplexer::Solver>& solver,
                             const RefCountPtr<InPlaceFilter::PacketsFilter>& stamp,
                             const RefCountPtr<DataFilter>& beforeSplitter, TrafficCounter* udpIn,
                             TrafficCounter* udpOut) {
  streamsMux = Multiplexer::Create("StreamsMux", branch);
  streamsDemux = Demultiplexer::Create("StreamsDemux", branch, inputPool, s.inUdpPacketMaxSize);
  packJoiner = Joiner::Create("PackJoiner", branch, s.enablePacketJoin, s.maxJoinDurationMs);
  packSplitter = Splitter::Create("PackSplitter", branch);
  // The allowed burst is given in bits: 10 packets of 1400 bytes make 112000. The cast comes first
  // so that the product is computed in 64 bits.
  rateLimiter =
      RateLimiter::Create("RateLimiter", branch, s.bitrateMeterDurationMs, s.bitrateMeterDiscreteMs,
                          uint64_t(s.bitrateMeterAllowedBurstPackets) * s.outUdpPacketMaxSize * 8, s.outputBlockExtraLength);
  outputFilter = InPlaceFilter::Create("OutputFilter", branch);
  udpReceiver = UdpReceiver::Create("UdpReceiver", branch, socket, DataContext(), udpIn);
  udpSender = UdpSender::Create("UdpSender", branch, socket, outputPool, s.outUdpPacketMaxSize, udpOut);

  streamsMux->SetDataEnabled(true);
  rateLimiter->SetLimit(s.outputBitrateLimit, true);

  // The stamp sits behind the joiner and the rate limiter, so it works on joined datagrams just
  // before they are sent.
  outputFilter->SetPacketsFilter(stamp);
  if (beforeSplitter) {
    udpReceiver->SetConsumer(beforeSplitter);
    beforeSplitter->SetConsumer(packSplitter);
  } else {
    udpReceiver->SetConsumer(packSplitter);
  }
  packSplitter->SetConsumer(streamsDemux);
  streamsDemux->SetSolver(solver);
  streamsMux->SetConsumer(packJoiner);
  packJoiner->SetConsumer(rateLimiter);
  rateLimiter->SetConsumer(outputFilter);
  outputFilter->SetConsumer(udpSender);
}

// Kept apart from Build so that the caller can finish its own wiring before the first datagram
// comes in.
void DatagramPipeline::Start() { udpReceiver->Start(); }

// Only gives up this struct's references; a stage that is held elsewhere lives on.
void DatagramPipeline::Release() {
  streamsMux.reset();
  streamsDemux.reset();
  packJoiner.reset();
  packSplitter.reset();
  rateLimiter.reset();
  outputFilter.reset();
  udpReceiver.reset();
  udpSender.reset();
}
