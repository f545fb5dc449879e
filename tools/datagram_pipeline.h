#pragma once
// The datagram path of an end's main branch, built and wired as the client wires its own, for
// the test peers that play either end:
//   outgoing: stream data inputs and the control input -> "StreamsMux" -> "PackJoiner"
//             -> "RateLimiter" -> "OutputFilter" (the caller's stamp) -> "UdpSender"
//   incoming: "UdpReceiver" -> [a stage of the caller's] -> "PackSplitter" -> "StreamsDemux"
//             (the caller's solver)
// The multiplexer serves the data inputs from the start.

#include "common/data_filters.h"
#include "common/data_inplacefilter.h"
#include "common/data_joinsplit.h"
#include "common/data_muxdemux.h"
#include "common/data_ratelimiter.h"
#include "common/data_udp_sendrecv.h"
#include "common/traffic_counter.h"
#include "tools/pipeline_settings.h"

struct DatagramPipeline {
  RefCountPtr<Multiplexer> streamsMux;
  RefCountPtr<Demultiplexer> streamsDemux;
  RefCountPtr<Joiner> packJoiner;
  RefCountPtr<Splitter> packSplitter;
  RefCountPtr<RateLimiter> rateLimiter;
  RefCountPtr<InPlaceFilter> outputFilter;
  RefCountPtr<UdpReceiver> udpReceiver;
  RefCountPtr<UdpSender> udpSender;

  // Creates and wires every stage in `branch` on the bound `socket`; `beforeSplitter` (may be
  // null) sits between the receiver and the splitter. The counters (may be null) count every
  // datagram read and sent.
  void Build(const RefCountPtr<DataBranch>& branch, const RefCountPtr<DataBranch::UDPSocket>& socket,
             const PipelineSettings& settings, const DataPoolRef& inputPool, const DataPoolRef& outputPool,
             const RefCountPtr<Demultiplexer::Solver>& solver, const RefCountPtr<InPlaceFilter::PacketsFilter>& stamp,
             const RefCountPtr<DataFilter>& beforeSplitter, TrafficCounter* udpIn, TrafficCounter* udpOut);
  // Starts reading datagrams.
  void Start();
  // Lets go of every stage (after the branch's shutdown).
  void Release();
};
