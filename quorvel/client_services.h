#pragma once
// What the connections, the datagram router, the login handler and the console take from the one
// client object: the main branch, the input pool, the three endpoints, the server response time,
// the stream multiplexer, the traffic counters and the BreakRequests of streams that have gone.
//
// The client writes these members in Start before any listener opens; afterwards they are read
// on the worker without a lock, except the response time, which has a mutex of its own. Kept
// abstract so that every user can be tested with a fake before the client object exists.

#include "common/data_branch.h"
#include "common/data_filters.h"
#include "common/data_muxdemux.h"
#include "common/ref_count.h"
#include "common/traffic_counter.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstdint>

class ClientServices {
 public:
  virtual ~ClientServices() = default;

  // The root branch "MainDataBranch" (id 0), parent of every connection's branch.
  virtual RefCountPtr<DataBranch> GetMainBranch() = 0;
  // The pool the TCP senders of the connections take their blocks from.
  virtual DataPoolRef GetInputPool() = 0;
  // Where proxied streams are accepted (as bound), where the caching proxy listens, and the
  // server.
  virtual boost::asio::ip::tcp::endpoint GetLocalQuorvelEndpoint() = 0;
  virtual boost::asio::ip::tcp::endpoint GetLocalCacheEndpoint() = 0;
  virtual boost::asio::ip::udp::endpoint GetRemoteServerEndpoint() = 0;
  // The last server response time in ms; 0 before the first one.
  virtual uint32_t GetRoundTripTime() = 0;
  // "StreamsMux"; null before the client started.
  virtual RefCountPtr<Multiplexer> GetStreamsMux() = 0;
  // Bytes of the proxied streams on the local side, and of the browser tunnels on the browser
  // side. Never null.
  virtual TrafficCounter* GetTcpInCounter() = 0;
  virtual TrafficCounter* GetTcpOutCounter() = 0;
  virtual TrafficCounter* GetNonCachedInCounter() = 0;
  virtual TrafficCounter* GetNonCachedOutCounter() = 0;
  // Tells the server that proxied stream `streamId`, which has gone, ended before both its
  // directions had (a BreakRequest, sent after the stream is gone).
  virtual void BreakStream(uint32_t streamId) = 0;
};
