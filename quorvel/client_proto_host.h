#pragma once
// What the login handler (ClientProto) needs of the client object that owns it: the session
// events it raises, the connection registries it looks at and closes, the multiplexer it switches,
// and the place the measured server response time goes.
//
// Every call comes from the login handler with its state mutex held (the incoming-data check
// after it), on the worker thread. Implementations must not call back into the handler's state
// (its state mutex is not recursive); IsLoggedIn and IsKnownSessionValue are safe.

#include "common/data_muxdemux.h"
#include "common/ref_count.h"

#include <cstdint>

class ClientProtoHost {
 public:
  virtual ~ClientProtoHost() = default;

  // Session events; each writes its session line.
  virtual void OnConnecting(const char* login) = 0;
  virtual void OnConnected(uint32_t responseMs) = 0;
  virtual void OnDisconnected() = 0;
  virtual void OnLoginTimeout() = 0;
  virtual void OnServerError(uint32_t code) = 0;
  // The server has stopped answering stream data for `silentMs`: it no longer knows the session
  // (restarted, or gone). The handler logs in again at once.
  virtual void OnSessionLost(uint32_t silentMs) = 0;
  // Runs after every 100 ms state check: the watchdog of incoming stream data.
  virtual void CheckIncomingData() = 0;

  // Whether a proxied stream is open (tunnels do not count), and whether any connection is.
  virtual bool HasProxyConnections() = 0;
  virtual bool HasAnyConnections() = 0;
  // Closes every proxied stream and every tunnel.
  virtual void CloseAllStreams() = 0;
  // The server response time, for every branch's loss handlers.
  virtual void SetRoundTripTime(uint32_t ms) = 0;
  // The session is back after it was lost: every proxied stream sends again what the server has
  // not acknowledged (it went out to a server that dropped it), now rather than at its time-outs.
  virtual void ResendUnacknowledged() = 0;
  // The uplink multiplexer whose data inputs the handler switches; null before the pipeline is
  // built.
  virtual RefCountPtr<Multiplexer> GetStreamsMux() = 0;
};
