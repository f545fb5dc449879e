/*
 * Numbers clients by source endpoint in order of first sight: the map leads from endpoint to
 * number, the vector from number back to endpoint, and one mutex keeps the two in step.
 */
#include "tools/server_sessions.h"

uint32_t FixedSessionTable::Authenticate(uint32_t sessionField, const boost::asio::ip::udp::endpoint& source) {
  if (sessionField != m_key) return 0;
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_clients.find(source);
  if (it != m_clients.end()) return it->second;
  m_endpoints.push_back(source);
  // Taken after the push, so the first source gets 1 and 0 stays free for "no client".
  const uint32_t client = uint32_t(m_endpoints.size());
  m_clients[source] = client;
  return client;
}

bool FixedSessionTable::Address(uint32_t client, boost::asio::ip::udp::endpoint* destination,
                                uint32_t* sessionValue) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (client == 0 || client > m_endpoints.size()) return false;
  *destination = m_endpoints[client - 1];
  *sessionValue = m_value;
  return true;
}
