/*
 * Answers the datagrams of a login handshake and remembers the clients that result, so that later
 * stream messages can be matched to a client number. OnLoginMessage sorts a datagram by type and
 * exact length, OnHello or OnLoginRequest updates the tables, and Answer applies the test knobs
 * last, just before a reply is queued for the caller. Challenges belong to a source endpoint, keys
 * to a client. The public methods after construction take m_mutex and the private ones expect it
 * held, so a private method must not call a public one.
 */
#include "tools/login_session_table.h"

#include "common/data_header.h"
#include "common/ticks.h"
#include "quorvel/proto_login.h"
#include "quorvel/random_id.h"

#include <algorithm>
#include <cstring>

using boost::asio::ip::udp;

LoginSessionTable::LoginSessionTable(const LoginSessionOptions& options) : m_options(options) {}

// Adding a login again replaces its password and flag, while clients already logged in keep the
// keys computed from the old password.
void LoginSessionTable::AddUser(const std::string& login, const std::string& password, bool disabled) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_users[login] = User{password, disabled};
}

// A new count replaces what is left of the old one, and 0 ends the ignoring.
void LoginSessionTable::IgnoreNext(Phase phase, uint32_t count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_scripts[phase].ignore = count;
}

void LoginSessionTable::SetError(Phase phase, uint32_t code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_scripts[phase].error = code;
}

void LoginSessionTable::SetStaleNonce(Phase phase, bool stale) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_scripts[phase].staleNonce = stale;
}

void LoginSessionTable::SetWaitFirst(Phase phase, bool wait) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_scripts[phase].waitFirst = wait;
}

// Clients keep their number, destination and session value, so Address still finds them while
// Authenticate refuses them.
void LoginSessionTable::ForgetKeys() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& entry : m_clients) entry.second.keys.clear();
}

LoginSessionTable::Counters LoginSessionTable::GetCounters() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_counters;
}

void LoginSessionTable::OnLoginMessage(const uint8_t* datagram, uint32_t length, const udp::endpoint& source,
                                       std::vector<Reply>* replies) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const uint8_t type = length >= BaseHeader::size() ? datagram[1] : 0;
  // For a request the minimum length is tested first, because the login length is the last byte of
  // the request header and must lie inside the datagram before it is read. A login of 5 bytes
  // makes 33 in all.
  if (type == kTypeLoginHello && length == kLoginHelloLength) {
    ++m_counters.hellos;
    OnHello(NetOrderT<uint32_t>::At(datagram + BaseHeader::size()), source, replies);
  } else if (type == kTypeLoginRequest && length >= LoginRequestLength(0) &&
             length == LoginRequestLength(datagram[BaseHeader::size() + LoginRequestHeader::size() - 1]) &&
             datagram[length - 1] == 0) {
    ++m_counters.loginRequests;
    OnLoginRequest(datagram, length, source, replies);
  } else {
    ++m_counters.malformed;
  }
}

void LoginSessionTable::Answer(Phase phase, uint32_t nonce, std::vector<uint8_t> bytes, const udp::endpoint& to,
                               std::vector<Reply>* replies) {
  // The knobs act on a finished answer: when a message is ignored here, its challenge or login has
  // already been recorded.
  Script& script = m_scripts[phase];
  if (script.ignore > 0) {
    --script.ignore;
    return;
  }
  // This reaches the wait reply too: with nonce 7, both it and the answer carry 8.
  if (script.staleNonce) ++nonce;
  if (script.waitFirst) {
    std::vector<uint8_t> wait(kLoginWaitLength);
    WriteLoginWait(wait.data(), nonce);
    replies->push_back(Reply{std::move(wait), to});
  }
  // Replaces whatever the handler built, even an error of its own, and resizes the datagram to
  // match.
  if (script.error != kNoError) {
    bytes.assign(kLoginErrorLength, 0);
    WriteLoginError(bytes.data(), nonce, script.error);
  } else {
    // The answer's nonce follows the header.
    NetOrderT<uint32_t>::At(bytes.data() + BaseHeader::size()) = nonce;
  }
  // Testing the final bytes counts errors from the knob and from the handler alike.
  if (bytes[1] == kTypeLoginError) ++m_counters.errors;
  replies->push_back(Reply{std::move(bytes), to});
}

void LoginSessionTable::OnHello(uint32_t nonce, const udp::endpoint& source, std::vector<Reply>* replies) {
  Source& from = m_sources[source];
  from.lastSeen = TickCount();
  const uint32_t challenge = GenerateRandomId(TickCount());
  // With four kept, a fifth hello pushes out the first challenge, and a login echoing that one is
  // then refused.
  from.challenges.push_back(challenge);
  while (from.challenges.size() > kChallengesKept) from.challenges.pop_front();
  std::vector<uint8_t> bytes(kLoginChallengeLength);
  WriteLoginChallenge(bytes.data(), nonce, challenge);
  Answer(Hello, nonce, std::move(bytes), source, replies);
}

void LoginSessionTable::OnLoginRequest(const uint8_t* datagram, uint32_t length, const udp::endpoint& source,
                                       std::vector<Reply>* replies) {
  const LoginRequestHeader& request = *reinterpret_cast<const LoginRequestHeader*>(datagram + BaseHeader::size());
  const uint32_t nonce = request.nonce;
  const uint32_t challenge = request.challenge;
  const std::string login(reinterpret_cast<const char*>(datagram) + BaseHeader::size() + LoginRequestHeader::size(),
                          request.loginLength);
  // Just the port is taken from the request: one sent from port 4000 that names 5000 is answered
  // at 5000 of the same address. Errors go there too.
  const udp::endpoint to =
      m_options.replyToAdvertisedPort ? udp::endpoint(source.address(), uint16_t(request.port)) : source;

  // Every refusal returns before the challenge is erased, so the source can try again with it
  // while it is still kept.
  auto error = [&](uint32_t code) {
    std::vector<uint8_t> bytes(kLoginErrorLength);
    WriteLoginError(bytes.data(), nonce, code);
    Answer(LoginRequest, nonce, std::move(bytes), to, replies);
  };
  Source& from = m_sources[source];
  from.lastSeen = TickCount();
  if (std::find(from.challenges.begin(), from.challenges.end(), challenge) == from.challenges.end())
    return error(ServerError::InvalidLoginSequence);
  auto user = m_users.find(login);
  // The login's own bytes end at its first 0, as the client hashes it.
  if (user == m_users.end() || login.find('\0') != std::string::npos ||
      uint32_t(request.proof) != MakeLoginHash(challenge, login.c_str(), user->second.password.c_str()))
    return error(ServerError::InvalidLoginOrPassword);
  // Tested after the proof, so a disabled user with a wrong password gets InvalidLoginOrPassword
  // instead.
  if (user->second.disabled) return error(ServerError::UserDisabled);
  if (uint32_t(request.version) != kClientVersion) return error(ServerError::UpdateRequired);

  // A challenge answers one login.
  from.challenges.erase(std::find(from.challenges.begin(), from.challenges.end(), challenge));
  uint32_t sessionValue = 0;
  while (sessionValue == 0) sessionValue = GenerateRandomId(TickCount());
  // A client is matched by source and login together, so two logins from one endpoint get separate
  // numbers.
  Client* client = nullptr;
  for (auto& entry : m_clients) {
    if (entry.second.source == source && entry.second.login == login) client = &entry.second;
  }
  if (!client) {
    client = &m_clients[m_nextClient++];
    client->source = source;
    client->login = login;
  }
  client->destination = to;
  client->sessionValue = sessionValue;
  // Older keys stay valid beside the new one, so stream messages still stamped with them pass
  // after a re-login; the sixth login drops the first key.
  client->keys.push_back(MakeLoginHash(sessionValue, login.c_str(), user->second.password.c_str()));
  while (client->keys.size() > kKeysKept) client->keys.pop_front();
  client->lastSeen = TickCount();
  ++m_counters.logins;

  std::vector<uint8_t> bytes(kLoginReplyLength);
  WriteLoginReply(bytes.data(), nonce, sessionValue);
  Answer(LoginRequest, nonce, std::move(bytes), to, replies);
}

// Several clients may share a source, so the search goes on until one of them holds the key.
// Returns 0 for no match, which is no client's number as numbering starts at 1.
uint32_t LoginSessionTable::Authenticate(uint32_t sessionField, const udp::endpoint& source) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& entry : m_clients) {
    Client& client = entry.second;
    if (client.source != source) continue;
    if (std::find(client.keys.begin(), client.keys.end(), sessionField) == client.keys.end()) continue;
    client.lastSeen = TickCount();
    return entry.first;
  }
  return 0;
}

bool LoginSessionTable::Address(uint32_t client, udp::endpoint* destination, uint32_t* sessionValue) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_clients.find(client);
  if (it == m_clients.end()) return false;
  *destination = it->second.destination;
  *sessionValue = it->second.sessionValue;
  return true;
}

std::vector<uint32_t> LoginSessionTable::Expire() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<uint32_t> expired;
  for (auto it = m_clients.begin(); it != m_clients.end();) {
    // The comparison is strict: a client silent for exactly clientExpiryMs stays.
    if (TickElapsed(it->second.lastSeen) > m_options.clientExpiryMs) {
      expired.push_back(it->first);
      it = m_clients.erase(it);
    } else {
      ++it;
    }
  }
  // Sources age separately, since stream messages refresh the client alone. They have no number to
  // report, so they go silently.
  for (auto it = m_sources.begin(); it != m_sources.end();)
    it = TickElapsed(it->second.lastSeen) > m_options.clientExpiryMs ? m_sources.erase(it) : std::next(it);
  return expired;
}
