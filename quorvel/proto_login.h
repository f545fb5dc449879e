#pragma once
// The login messages exchanged with the acceleration server, the login hash and the server's
// error codes. Both ends use this header: the client's login handler and the test server.
//
// Every message starts with the 8-byte BaseHeader, whose session field is 0 on login messages in
// both directions. All multi-byte fields are big-endian; lengths are exact.
//
//   type  name            dir   length  body (offset: field)
//   0x01  LoginHello      C->S  12      8: nonce N1 (new for every hello, resends included)
//   0x02  LoginChallenge  S->C  16      8: echo of N1; 12: challenge C
//   0x05  LoginRequest    C->S  28+n    8: nonce N2 (new); 12: echo of C; 16: proof H(C, login, pw);
//                                       20: u16 client UDP port; 22: u32 version; 26: u8 n;
//                                       27: n login bytes; 27+n: 0
//   0x04  LoginReply      S->C  16      8: echo of N2; 12: session value S
//   0xE0  LoginError      S->C  16      8: echo of the current nonce; 12: u32 error code
//   0xE1  LoginWait       S->C  12      8: echo of the current nonce (the server is still working)
//
// The session value S travels from the server to the client, which accepts server datagrams of
// type 0xF0 and above only while their session field is one of its last five values of S. The
// client stamps the key K = H(S, login, pw) into every datagram of type 0xF0 and above it sends.
//
// Known limits of the protocol, kept because the servers rely on them: the proof and the key are
// 32 bits derived from MD5, so a captured handshake allows an offline guess of the password; the
// downlink is authenticated only by the 32-bit session value; and a server error that arrives
// while the client is connected is ignored.

#include "common/data_context.h"
#include "common/data_header.h"
#include "common/memblock.h"

#include <cstdint>
#include <string>

constexpr uint32_t kClientVersion = 0x0005001A;  // 0.5.0.26, one byte per component
constexpr uint32_t kMaxLoginLength = 255;

// Views on the bytes after the BaseHeader.
struct LoginHelloHeader {
  static constexpr uint8_t kTypeId = kTypeLoginHello;
  static constexpr uint32_t kTag = MakeTag("CLNA");
  NetOrderT<uint32_t> nonce;
  static constexpr uint32_t size() { return 4; }
};
struct LoginChallengeHeader {
  static constexpr uint8_t kTypeId = kTypeLoginChallenge;
  NetOrderT<uint32_t> nonce;
  NetOrderT<uint32_t> challenge;
  static constexpr uint32_t size() { return 8; }
};
// Followed by the login's bytes and a 0 byte.
struct LoginRequestHeader {
  static constexpr uint8_t kTypeId = kTypeLoginRequest;
  static constexpr uint32_t kTag = MakeTag("CLNL");
  NetOrderT<uint32_t> nonce;
  NetOrderT<uint32_t> challenge;
  NetOrderT<uint32_t> proof;
  NetOrderT<uint16_t> port;
  NetOrderT<uint32_t> version;
  uint8_t loginLength;
  static constexpr uint32_t size() { return 19; }
};
struct LoginReplyHeader {
  static constexpr uint8_t kTypeId = kTypeLoginReply;
  NetOrderT<uint32_t> nonce;
  NetOrderT<uint32_t> sessionValue;
  static constexpr uint32_t size() { return 8; }
};
struct LoginErrorHeader {
  static constexpr uint8_t kTypeId = kTypeLoginError;
  NetOrderT<uint32_t> nonce;
  NetOrderT<uint32_t> errorCode;
  static constexpr uint32_t size() { return 8; }
};
struct LoginWaitHeader {
  static constexpr uint8_t kTypeId = kTypeLoginWait;
  NetOrderT<uint32_t> nonce;
  static constexpr uint32_t size() { return 4; }
};
static_assert(sizeof(LoginHelloHeader) == 4 && sizeof(LoginChallengeHeader) == 8 && sizeof(LoginRequestHeader) == 19 &&
              sizeof(LoginReplyHeader) == 8 && sizeof(LoginErrorHeader) == 8 && sizeof(LoginWaitHeader) == 4);

// Whole-datagram lengths.
constexpr uint32_t kLoginHelloLength = BaseHeader::size() + LoginHelloHeader::size();          // 12
constexpr uint32_t kLoginChallengeLength = BaseHeader::size() + LoginChallengeHeader::size();  // 16
constexpr uint32_t kLoginReplyLength = BaseHeader::size() + LoginReplyHeader::size();          // 16
constexpr uint32_t kLoginErrorLength = BaseHeader::size() + LoginErrorHeader::size();          // 16
constexpr uint32_t kLoginWaitLength = BaseHeader::size() + LoginWaitHeader::size();            // 12
// A login request with a login of `loginLength` bytes.
constexpr uint32_t LoginRequestLength(uint32_t loginLength) {
  return BaseHeader::size() + LoginRequestHeader::size() + loginLength + 1;
}

// Error codes a LoginError carries.
namespace ServerError {
enum : uint32_t {
  UpdateRequired = 0,
  ServerBusy = 1,
  InvalidLoginSequence = 2,
  SessionTimeout = 3,  // also recorded by the client when a login attempt times out
  InvalidToken = 4,
  InvalidStream = 5,
  TooManyClients = 6,
  TooManyStreams = 7,
  InvalidLoginOrPassword = 8,
  UserDisabled = 9,
  NoError = 0x7FFFFFFF,
};
}  // namespace ServerError

// The text of a code; "Unknown error" for a code not in the table.
const char* GetServerErrorText(uint32_t code);
// Whether the client logs in again after the error time-out. The others (0, 2, 8, 9 and unknown
// codes) are final: the client waits until no stream has been open for the idle time-out.
bool IsServerErrorRetried(uint32_t code);

// The XOR of the four little-endian words of MD5(LE32(value) || a || b), the strings taken by
// strlen without terminators. proof = H(challenge, login, pw); key = H(sessionValue, login, pw).
uint32_t MakeLoginHash(uint32_t value, const char* a, const char* b);

// Builders: each writes one whole message into `block` from offset 0 (the header's marker,
// checksum and session field zero; they are written downstream) and sets its length. The block
// must hold the message (asserted).
void FormatLoginHello(memblockref_t<DataContext>& block, uint32_t nonce);
// The login is cut to kMaxLoginLength bytes.
void FormatLoginRequest(memblockref_t<DataContext>& block, uint32_t nonce, uint32_t challenge, uint32_t proof,
                        uint16_t port, const std::string& login);
void FormatLoginChallenge(memblockref_t<DataContext>& block, uint32_t nonce, uint32_t challenge);
void FormatLoginReply(memblockref_t<DataContext>& block, uint32_t nonce, uint32_t sessionValue);
void FormatLoginError(memblockref_t<DataContext>& block, uint32_t nonce, uint32_t code);
void FormatLoginWait(memblockref_t<DataContext>& block, uint32_t nonce);
