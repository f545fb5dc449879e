/*
 * Writes each login message straight into the caller's block and computes the hash used for proof
 * and key. StartLoginMessage prepares the base header and length, then a Format function fills the
 * body through a header view. Messages of fixed size take type and length from their header type;
 * the login request passes its own length because the login varies. Nothing is kept between calls.
 */
#include "quorvel/proto_login.h"

#include "quorvel/random_id.h"
#include "support/md5_checksum.h"

#include <cstring>

namespace {
// Zeroes the header, writes the type, sets the length; returns the body.
uint8_t* StartLoginMessage(memblockref_t<DataContext>& block, uint8_t type, uint32_t length) {
  BOOST_ASSERT(block);
  block.set_offset(0);
  BOOST_ASSERT(block.size() >= length);
  uint8_t* p = block.get_data();
  // Only the 8 header bytes are cleared. The body keeps whatever the block held, so a builder must
  // write every body byte itself.
  std::memset(p, 0, BaseHeader::size());
  BaseHeader::At(p).type = type;
  block.set_length(length);
  return p + BaseHeader::size();
}

template <class Header>
Header& StartLoginMessage(memblockref_t<DataContext>& block) {
  return *reinterpret_cast<Header*>(
      StartLoginMessage(block, Header::kTypeId, BaseHeader::size() + Header::size()));
}
}  // namespace

// The results are string literals, so callers never free them. Code 0 means UpdateRequired, not
// success; NoError is 0x7FFFFFFF.
const char* GetServerErrorText(uint32_t code) {
  switch (code) {
    case ServerError::UpdateRequired:
      return "Quorvel software update required";
    case ServerError::ServerBusy:
      return "Server busy, please retry later";
    case ServerError::InvalidLoginSequence:
      return "Invalid login sequence";
    case ServerError::SessionTimeout:
      return "Session timeout";
    case ServerError::InvalidToken:
      return "Invalid token";
    case ServerError::InvalidStream:
      return "Invalid stream";
    case ServerError::TooManyClients:
      return "Maximum numbers of clients reached";
    case ServerError::TooManyStreams:
      return "Maximum numbers of streams reached";
    case ServerError::InvalidLoginOrPassword:
      return "Invalid login or password";
    case ServerError::UserDisabled:
      return "User is disabled";
    case ServerError::NoError:
      return "No error";
    default:
      return "Unknown error";
  }
}

// A code added to the enum counts as final until it is listed here.
bool IsServerErrorRetried(uint32_t code) {
  switch (code) {
    case ServerError::ServerBusy:
    case ServerError::SessionTimeout:
    case ServerError::InvalidToken:
    case ServerError::InvalidStream:
    case ServerError::TooManyClients:
    case ServerError::TooManyStreams:
    case ServerError::NoError:
      return true;
    default:
      return false;
  }
}

uint32_t MakeLoginHash(uint32_t value, const char* a, const char* b) {
  // Spelled out byte by byte so the hash does not depend on the host's byte order: 0x01020304 is
  // fed as 04 03 02 01, unlike the big-endian message fields.
  const uint8_t le[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  CMD5Checksum md5;
  md5.Update(le, sizeof(le));
  md5.Update(a, int32_t(std::strlen(a)));
  md5.Update(b, int32_t(std::strlen(b)));
  uint8_t digest[CMD5Checksum::kDigestSize];
  md5.Final(digest);
  return FoldDigest(digest);
}

void FormatLoginHello(memblockref_t<DataContext>& block, uint32_t nonce) {
  StartLoginMessage<LoginHelloHeader>(block).nonce = nonce;
}

void FormatLoginRequest(memblockref_t<DataContext>& block, uint32_t nonce, uint32_t challenge, uint32_t proof,
                        uint16_t port, const std::string& login) {
  // The cap keeps n within the one-byte loginLength: a login of 300 bytes is sent as its first
  // 255.
  const uint32_t n = login.size() < kMaxLoginLength ? uint32_t(login.size()) : kMaxLoginLength;
  // For the login "abc" this is 8 + 19 + 3 + 1 = 31 bytes.
  uint8_t* body = StartLoginMessage(block, LoginRequestHeader::kTypeId, LoginRequestLength(n));
  LoginRequestHeader& h = *reinterpret_cast<LoginRequestHeader*>(body);
  h.nonce = nonce;
  h.challenge = challenge;
  h.proof = proof;
  h.port = port;
  h.version = kClientVersion;
  h.loginLength = uint8_t(n);
  std::memcpy(body + LoginRequestHeader::size(), login.data(), n);
  // The closing 0 is counted in the message length but not in loginLength.
  body[LoginRequestHeader::size() + n] = 0;
}

void FormatLoginChallenge(memblockref_t<DataContext>& block, uint32_t nonce, uint32_t challenge) {
  LoginChallengeHeader& h = StartLoginMessage<LoginChallengeHeader>(block);
  h.nonce = nonce;
  h.challenge = challenge;
}

void FormatLoginReply(memblockref_t<DataContext>& block, uint32_t nonce, uint32_t sessionValue) {
  LoginReplyHeader& h = StartLoginMessage<LoginReplyHeader>(block);
  // The session value travels in the body; the base header's session field stays 0.
  h.nonce = nonce;
  h.sessionValue = sessionValue;
}

void FormatLoginError(memblockref_t<DataContext>& block, uint32_t nonce, uint32_t code) {
  LoginErrorHeader& h = StartLoginMessage<LoginErrorHeader>(block);
  h.nonce = nonce;
  // Written unchecked, so a code outside the enum goes out as given.
  h.errorCode = code;
}

void FormatLoginWait(memblockref_t<DataContext>& block, uint32_t nonce) {
  StartLoginMessage<LoginWaitHeader>(block).nonce = nonce;
}
