#pragma once
// The session lines the login handler's events write, and the watchdog that says once per session
// whether stream data arrives after a login.
//
//   event                 line (level 0)
//   OnConnecting(login)   Connecting as user "<login>"...
//   OnConnected(ms)       Connected (ping <ms>ms)
//   OnDisconnected        Disconnected
//   OnLoginTimeout        Error: Login attempt timed out (server <address>:<port>)
//   OnServerError(code)   Error: <text of the code>
//   OnSessionLost(ms)     Error: Session lost (no answer from server <address>:<port> for <ms> ms)
//
// OnConnected arms the watchdog; every other event disarms it. Armed, the 100 ms check writes
// "Incoming data is arriving" as soon as a datagram was routed to a stream after the login, or,
// when more than 20 s passed after the login without one, "Error: No incoming data after
// successful connect"; either way once. A re-login while the session stays up raises no
// OnConnected, so the watchdog speaks once per session.
//
// A program that runs in a terminal (console mode) also prints these lines there, each after the
// local time, so that a failing login shows without opening the log: SetTerminal.
//
// Everything runs on the worker thread (inside the login handler's check or post).

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

class SessionEvents {
 public:
  static constexpr int32_t kNoIncomingDataMs = 20000;

  SessionEvents();

  // Where every session line is printed besides the log ("[hh:mm:ss] <line>"); null (the start
  // value) prints nowhere. For the whole process; any thread.
  static void SetTerminal(std::FILE* out);

  void SetServerEndpoint(const boost::asio::ip::udp::endpoint& server);

  void OnConnecting(const char* login);
  void OnConnected(uint32_t responseMs);
  void OnDisconnected();
  void OnLoginTimeout();
  void OnServerError(uint32_t code);
  void OnSessionLost(uint32_t silentMs);

  // `streamDataTick`: when a datagram was last routed to a registered stream.
  void CheckIncomingData(bool loggedIn, uint32_t streamDataTick);

 private:
  void Disarm();
  std::string ServerText();
  static void Say(const std::string& line);

  std::mutex m_endpointMutex;  // the endpoint is set on the client's start thread
  boost::asio::ip::udp::endpoint m_serverEndpoint;
  uint32_t m_connectTick;
  bool m_bArmed = false;
  bool m_bReported = false;
};
