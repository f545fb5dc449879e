#include "quorvel/session_events.h"

#include "common/ticks.h"
#include "quorvel/proto_login.h"
#include "support/logfile.h"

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
  g_logfile.Format(LOG_LEVEL_BASIC, "Connecting as user \"%1%\"...", login);
  Disarm();
}

void SessionEvents::OnConnected(uint32_t responseMs) {
  g_logfile.Format(LOG_LEVEL_BASIC, "Connected (ping %1%ms)", responseMs);
  m_connectTick = TickCount();
  m_bArmed = true;
  m_bReported = false;
}

void SessionEvents::OnDisconnected() {
  g_logfile.Write(LOG_LEVEL_BASIC, "Disconnected");
  Disarm();
}

void SessionEvents::OnLoginTimeout() {
  boost::asio::ip::udp::endpoint server;
  {
    std::lock_guard<std::mutex> lock(m_endpointMutex);
    server = m_serverEndpoint;
  }
  g_logfile.Format(LOG_LEVEL_BASIC, "Error: Login attempt timed out (server %1%:%2%)", server.address().to_string(),
                   server.port());
  Disarm();
}

void SessionEvents::OnServerError(uint32_t code) {
  g_logfile.Format(LOG_LEVEL_BASIC, "Error: %1%", GetServerErrorText(code));
  Disarm();
}

void SessionEvents::CheckIncomingData(bool loggedIn, uint32_t streamDataTick) {
  if (!loggedIn || !m_bArmed || m_bReported) return;
  const uint32_t now = TickCount();
  const int32_t sinceConnect = int32_t(TickDiff(now, m_connectTick));
  const int32_t sinceData = int32_t(TickDiff(now, streamDataTick));
  if (sinceConnect >= 0 && sinceData >= 0 && sinceData < sinceConnect) {
    m_bReported = true;
    g_logfile.Write(LOG_LEVEL_BASIC, "Incoming data is arriving");
  } else if (sinceConnect > kNoIncomingDataMs) {
    m_bReported = true;
    if (sinceData > sinceConnect) g_logfile.Write(LOG_LEVEL_BASIC, "Error: No incoming data after successful connect");
  }
}
