/*
 * Turns login events into session lines and watches for the first stream data after a login. Each
 * event composes its line and passes it to Say, which logs it and prints it if a terminal is set.
 * The events also switch the two flags that CheckIncomingData tests first, and a connect stamps
 * the tick against which it measures the data's age.
 */
#include "quorvel/session_events.h"

#include "common/ticks.h"
#include "quorvel/proto_login.h"
#include "support/logfile.h"

#include <atomic>
#include <ctime>

namespace {
std::atomic<std::FILE*> g_terminal{nullptr};
}  // namespace

void SessionEvents::SetTerminal(std::FILE* out) { g_terminal.store(out); }

void SessionEvents::Say(const std::string& line) {
  g_logfile.Write(LOG_LEVEL_BASIC, line);
  // Loaded once, so the null test and the prints use the same stream even if SetTerminal runs
  // meanwhile.
  std::FILE* out = g_terminal.load();
  if (!out) return;
  // "[12:34:56] " takes 11 characters and a terminator, which fits; if localtime_r fails, the
  // stamp stays empty and the line is still printed.
  char stamp[16] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local)) std::strftime(stamp, sizeof(stamp), "[%H:%M:%S] ", &local);
  std::fprintf(out, "%s%s\n", stamp, line.c_str());
  std::fflush(out);
}

SessionEvents::SessionEvents() : m_connectTick(TickLongAgo()) {}

void SessionEvents::SetServerEndpoint(const boost::asio::ip::udp::endpoint& server) {
  std::lock_guard<std::mutex> lock(m_endpointMutex);
  m_serverEndpoint = server;
}

void SessionEvents::Disarm() {
  m_bArmed = false;
  m_bReported = false;
}

void SessionEvents::OnConnecting(const char* login) {
  Say("Connecting as user \"" + std::string(login ? login : "") + "\"...");
  Disarm();
}

void SessionEvents::OnConnected(uint32_t responseMs) {
  Say("Connected (ping " + std::to_string(responseMs) + "ms)");
  m_connectTick = TickCount();
  m_bArmed = true;
  m_bReported = false;
}

void SessionEvents::OnDisconnected() {
  Say("Disconnected");
  Disarm();
}

std::string SessionEvents::ServerText() {
  std::lock_guard<std::mutex> lock(m_endpointMutex);
  return m_serverEndpoint.address().to_string() + ":" + std::to_string(m_serverEndpoint.port());
}

void SessionEvents::OnLoginTimeout() {
  Say("Error: Login attempt timed out (server " + ServerText() + ")");
  Disarm();
}

void SessionEvents::OnSessionLost(uint32_t silentMs) {
  Say("Error: Session lost (no answer from server " + ServerText() + " for " + std::to_string(silentMs) + " ms)");
  Disarm();
}

void SessionEvents::OnServerError(uint32_t code) {
  Say(std::string("Error: ") + GetServerErrorText(code));
  Disarm();
}

void SessionEvents::CheckIncomingData(bool loggedIn, uint32_t streamDataTick) {
  if (!loggedIn || !m_bArmed || m_bReported) return;
  const uint32_t now = TickCount();
  const int32_t sinceConnect = int32_t(TickDiff(now, m_connectTick));
  const int32_t sinceData = int32_t(TickDiff(now, streamDataTick));
  // Data newer than the login has the smaller age: with a login 5000 ms ago, data 200 ms old
  // counts as arriving, while data 9000 ms old came before this login and does not.
  if (sinceConnect >= 0 && sinceData >= 0 && sinceData < sinceConnect) {
    m_bReported = true;
    Say("Incoming data is arriving");
  } else if (sinceConnect > kNoIncomingDataMs) {
    m_bReported = true;
    if (sinceData > sinceConnect) Say("Error: No incoming data after successful connect");
  }
}
