/*
 * Runs the server half of a login handshake and tracks one client per UDP source endpoint.
 * OnLoginMessage checks a datagram's shape, finds or makes its client, and lets Answer apply the
 * test knobs before any challenge or login is handled. A successful login leaves a key and a
 * session value in the client, which Authenticate and Address use afterwards, until Expire removes
 * it. The public methods after construction hold m_mutex throughout, and the private helpers rely
 * on that, also for m_bStaleThisAnswer, which Answer sets for the message in hand.
 */
#include "tools/login_sessions.h"

#include "common/data_header.h"
#include "common/ticks.h"
#include "quorvel/proto_login.h"
#include "quorvel/random_id.h"

#include <algorithm>

namespace {

using boost::asio::ip::udp;

// A login message of `length` bytes with `type`, the header's other fields zero.
std::vector<uint8_t> Message(uint8_t type, uint32_t length) {
  // The length must be at least 2, as the type goes into the second byte.
  std::vector<uint8_t> bytes(length, 0);
  bytes[1] = type;
  return bytes;
}

// Writes in network byte order; the caller makes sure that offset + 4 lies within the message.
void Put32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
  NetOrderT<uint32_t>::At(bytes.data() + offset) = value;
}

}  // namespace

LoginSessionTable::LoginSessionTable(const Options& options) : m_options(options) {}

void LoginSessionTable::AddUser(const std::string& login, const std::string& password, bool disabled) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_users[login] = User{password, disabled};
}

void LoginSessionTable::IgnoreNext(uint8_t type, uint32_t count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  KnobsOf(type).ignore = count;
}

// Any code can be set, 0 included, because the optional itself tells whether an error is due.
void LoginSessionTable::FailNext(uint8_t type, uint32_t code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  KnobsOf(type).failCode = code;
}

void LoginSessionTable::StaleNonceNext(uint8_t type) {
  std::lock_guard<std::mutex> lock(m_mutex);
  KnobsOf(type).staleNonce = true;
}

void LoginSessionTable::WaitNext(uint8_t type) {
  std::lock_guard<std::mutex> lock(m_mutex);
  KnobsOf(type).wait = true;
}

void LoginSessionTable::ForgetAllKeys() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& entry : m_clients) entry.second.keys.clear();
}

LoginSessionTable::Counters LoginSessionTable::GetCounters() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_counters;
}

// A client that has only said hello exists already but also gives 0.
uint32_t LoginSessionTable::SessionValueOf(const udp::endpoint& source) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_clients.find(source);
  return it == m_clients.end() ? 0 : it->second.sessionValue;
}

// Zero is drawn again because a sessionValue of 0 marks a client that has not logged in.
uint32_t LoginSessionTable::NonZeroRandom() {
  for (;;)
    if (const uint32_t value = GenerateRandomId(TickCount())) return value;
}

LoginSessionTable::Client& LoginSessionTable::ClientAt(const udp::endpoint& source) {
  Client& client = m_clients[source];
  // Ids start at 1, so 0 means that the map has just created this entry. A known client keeps its
  // id, and with it its identity across logins.
  if (client.id == 0) {
    client.id = m_nextClientId++;
    client.source = source;
    client.replyTo = source;
  }
  client.lastSeen = TickCount();
  return client;
}

// Returns false also when the failCode knob has sent its error, so the caller must stop either
// way. An ignored message leaves the other knobs armed for the next one.
bool LoginSessionTable::Answer(uint8_t type, uint32_t nonce, const udp::endpoint& to, std::vector<Reply>* replies) {
  Knobs& knobs = KnobsOf(type);
  if (knobs.ignore > 0) {
    --knobs.ignore;
    ++m_counters.ignored;
    return false;
  }
  // Must be set before Error is called below, which reads it, and is renewed for each answer so
  // that staleness does not leak into the next.
  m_bStaleThisAnswer = knobs.staleNonce;
  knobs.staleNonce = false;
  if (knobs.wait) {
    knobs.wait = false;
    std::vector<uint8_t> wait = Message(kTypeLoginWait, kLoginWaitLength);
    // The wait reply carries the true nonce even when the answer will be stale: for nonce 7, wait
    // has 7 and the answer 8.
    Put32(wait, 8, nonce);
    replies->push_back({std::move(wait), to});
  }
  if (knobs.failCode) {
    const uint32_t code = *knobs.failCode;
    knobs.failCode.reset();
    Error(nonce, code, to, replies);
    return false;
  }
  return true;
}

void LoginSessionTable::Error(uint32_t nonce, uint32_t code, const udp::endpoint& to, std::vector<Reply>* replies) {
  std::vector<uint8_t> error = Message(kTypeLoginError, kLoginErrorLength);
  Put32(error, 8, m_bStaleThisAnswer ? nonce + 1 : nonce);
  Put32(error, 12, code);
  replies->push_back({std::move(error), to});
  ++m_counters.errors;
}

void LoginSessionTable::OnLoginMessage(const uint8_t* p, uint32_t length, const udp::endpoint& source,
                                       std::vector<Reply>* replies) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const uint8_t type = length >= BaseHeader::size() ? p[1] : 0;
  if (type == kTypeLoginHello && length == kLoginHelloLength) {
    ++m_counters.hellos;
    // The client is made and its lastSeen renewed before the knobs are asked, so even an ignored
    // hello keeps it from expiring.
    Client& client = ClientAt(source);
    const uint32_t nonce = NetOrderT<uint32_t>::At(p + 8);
    if (!Answer(type, nonce, source, replies)) return;
    const uint32_t challenge = NonZeroRandom();
    client.challenges.push_back(challenge);
    // One challenge is added at a time, so dropping one is enough to hold the limit; the fifth
    // hello drops the first.
    if (client.challenges.size() > kRecentChallenges) client.challenges.pop_front();
    std::vector<uint8_t> reply = Message(kTypeLoginChallenge, kLoginChallengeLength);
    Put32(reply, 8, m_bStaleThisAnswer ? nonce + 1 : nonce);
    Put32(reply, 12, challenge);
    replies->push_back({std::move(reply), source});
    return;
  }
  // Byte 26 holds the login length. A datagram too short to have it counts as length 0, and then
  // fails the exact length test, which wants 28 bytes.
  const uint32_t loginLength = length > 26 ? p[26] : 0;
  if (type != kTypeLoginRequest || length != LoginRequestLength(loginLength) || p[length - 1] != 0) {
    ++m_counters.ignored;
    return;
  }
  ++m_counters.loginRequests;
  Client& client = ClientAt(source);
  const uint32_t nonce = NetOrderT<uint32_t>::At(p + 8);
  const uint32_t challenge = NetOrderT<uint32_t>::At(p + 12);
  const uint32_t proof = NetOrderT<uint32_t>::At(p + 16);
  const uint16_t port = NetOrderT<uint16_t>::At(p + 20);
  const uint32_t version = NetOrderT<uint32_t>::At(p + 22);
  // The login starts at byte 27, before the closing 0: with 5 bytes it fills 27 to 31, and byte 32
  // is the 0.
  const std::string login(reinterpret_cast<const char*>(p + 27), loginLength);
  const udp::endpoint replyTo = m_options.replyToAdvertisedPort ? udp::endpoint(source.address(), port) : source;
  if (!Answer(type, nonce, replyTo, replies)) return;

  // These checks run in order and the first failure decides the code. None of them uses up the
  // challenge, so it can be tried again.
  if (std::find(client.challenges.begin(), client.challenges.end(), challenge) == client.challenges.end())
    return Error(nonce, ServerError::InvalidLoginSequence, replyTo, replies);
  // Comes before the user lookup, so an outdated client is told to update whatever login it sends.
  if (m_options.checkVersion && version != kClientVersion)
    return Error(nonce, ServerError::UpdateRequired, replyTo, replies);
  auto user = m_users.find(login);
  if (login.find('\0') != std::string::npos || user == m_users.end() ||
      MakeLoginHash(challenge, login.c_str(), user->second.password.c_str()) != proof)
    return Error(nonce, ServerError::InvalidLoginOrPassword, replyTo, replies);
  if (user->second.disabled) return Error(nonce, ServerError::UserDisabled, replyTo, replies);

  // A challenge serves one login.
  client.challenges.erase(std::find(client.challenges.begin(), client.challenges.end(), challenge));
  const uint32_t sessionValue = NonZeroRandom();
  // The key is stored while the reply carries just the session value; the client has to compute
  // the same hash from its password.
  client.keys.push_back(MakeLoginHash(sessionValue, login.c_str(), user->second.password.c_str()));
  if (client.keys.size() > kRecentKeys) client.keys.pop_front();
  client.sessionValue = sessionValue;
  // Set only on success, so a refused request does not redirect the datagrams of a client already
  // logged in.
  client.replyTo = replyTo;
  std::vector<uint8_t> reply = Message(kTypeLoginReply, kLoginReplyLength);
  Put32(reply, 8, m_bStaleThisAnswer ? nonce + 1 : nonce);
  Put32(reply, 12, sessionValue);
  replies->push_back({std::move(reply), replyTo});
  ++m_counters.logins;
}

uint32_t LoginSessionTable::Authenticate(uint32_t sessionField, const udp::endpoint& source) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_clients.find(source);
  if (it == m_clients.end()) return 0;
  Client& client = it->second;
  // Any kept key will do, not just the latest, so messages sent before a re-login still pass.
  if (std::find(client.keys.begin(), client.keys.end(), sessionField) == client.keys.end()) return 0;
  client.lastSeen = TickCount();
  return client.id;
}

bool LoginSessionTable::Address(uint32_t id, udp::endpoint* destination, uint32_t* sessionValue) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The map is ordered by endpoint, so finding an id takes a scan. Clients without a login are
  // passed over, having no session value to stamp.
  for (const auto& entry : m_clients) {
    if (entry.second.id != id || entry.second.sessionValue == 0) continue;
    *destination = entry.second.replyTo;
    *sessionValue = entry.second.sessionValue;
    return true;
  }
  return false;
}

std::vector<uint32_t> LoginSessionTable::Expire() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<uint32_t> expired;
  for (auto it = m_clients.begin(); it != m_clients.end();) {
    if (TickElapsed(it->second.lastSeen) > m_options.expiryMs) {
      // Ids of clients that never completed a login are reported as well, so the caller may get
      // some it has not seen.
      expired.push_back(it->second.id);
      it = m_clients.erase(it);
    } else {
      ++it;
    }
  }
  return expired;
}
