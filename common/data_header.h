#pragma once
// The 8-byte header that begins every datagram exchanged with the acceleration server, its
// checksum, and the views used to read and write protocol fields inside a block's buffer.
//
// Layout (offsets in bytes):
//   0 marker (0x71)  1 type  2..3 checksum (big-endian)  4..7 session key (big-endian)
// The message body follows at offset 8. Every multi-byte protocol field is read and written
// through NetOrderT, never with a native load: the wire is big-endian, and buffers carry no
// alignment guarantee.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// A field of type T stored in network byte order (most significant byte first) inside a packet
// buffer. A view on the bytes, never a copy.
template <class T>
class NetOrderT {
  static_assert(std::is_unsigned_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4), "u8, u16 or u32");

 public:
  NetOrderT() = delete;
  NetOrderT(const NetOrderT&) = delete;

  // The field at `p`; `p` must point into a live buffer of at least sizeof(T) bytes.
  static NetOrderT& At(void* p) { return *static_cast<NetOrderT*>(p); }
  static const NetOrderT& At(const void* p) { return *static_cast<const NetOrderT*>(p); }

  operator T() const {
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value = T((value << 8) | m_bytes[i]);
    return value;
  }
  NetOrderT& operator=(T value) {
    for (size_t i = sizeof(T); i-- > 0;) {
      m_bytes[i] = uint8_t(value & 0xFF);
      value = T(uint64_t(value) >> 8);
    }
    return *this;
  }
  NetOrderT& operator=(const NetOrderT& other) { return *this = T(other); }

 private:
  uint8_t m_bytes[sizeof(T)];
};
static_assert(sizeof(NetOrderT<uint32_t>) == 4 && alignof(NetOrderT<uint32_t>) == 1);

// Message types (the `type` byte).
enum : uint8_t {
  kTypeLoginHello = 0x01,
  kTypeLoginChallenge = 0x02,
  kTypeLoginReply = 0x04,
  kTypeLoginRequest = 0x05,
  kTypeLoginError = 0xE0,
  kTypeLoginWait = 0xE1,
  kTypeStreamData = 0xF0,  // 0xF0..0xF7: see the stream data bits below
  kTypeRecvAck = 0xF8,
  kTypeLossRequest = 0xF9,
  kTypeBreakRequest = 0xFA,
  kTypeBreakResponse = 0xFB,
  kTypeRecvWait = 0xFC,
  kTypeCombined = 0xFF,
};

// The type byte of a header structure.
#define PROTO_TYPEID(Header) (Header::kTypeId)
// Loss-handler service messages and combined datagrams.
#define IS_PACKET_TYPE_DATA_SERVICE(type) ((uint8_t)(type) >= 0xF8)
// Stream data messages 0xF0..0xF7.
#define IS_PACKET_TYPE_STREAM_DATA(type) (((uint8_t)(type) & 0xF8) == 0xF0)

// The low bits of a stream data type give the packet's place: 0xF0 first (not last), 0xF1
// neither, 0xF2 last (not first), 0xF3 first and last; so the 0x02 bit marks every last packet.
// 0x04 is set while the sender has had no acknowledgement or loss request for the stream yet.
constexpr uint8_t kStreamDataLastBit = 0x02;
constexpr uint8_t kStreamDataUnconfirmedBit = 0x04;

constexpr uint8_t kDatagramMarker = 0x71;

// A view on the first 8 bytes of a datagram; never constructed.
struct BaseHeader {
  uint8_t marker;
  uint8_t type;
  NetOrderT<uint16_t> checksum;
  NetOrderT<uint32_t> sessionKey;

  static constexpr uint32_t size() { return 8; }
  static BaseHeader& At(void* p) { return *static_cast<BaseHeader*>(p); }
  static const BaseHeader& At(const void* p) { return *static_cast<const BaseHeader*>(p); }
};
static_assert(sizeof(BaseHeader) == 8);

// u32 stream id.
struct StreamIdHeader {
  NetOrderT<uint32_t> streamId;
  static constexpr uint32_t size() { return 4; }
};
static_assert(sizeof(StreamIdHeader) == 4);

// u32 stream id, u16 sequence number; types 0xF0..0xF7.
struct StreamDataHeader {
  static constexpr uint8_t kTypeId = kTypeStreamData;
  NetOrderT<uint32_t> streamId;
  NetOrderT<uint16_t> seqNum;
  static constexpr uint32_t size() { return 6; }
};
static_assert(sizeof(StreamDataHeader) == 6);

// One item of a combined datagram: u8 item type, u8 item length.
struct CombinedHeader {
  static constexpr uint8_t kTypeId = kTypeCombined;
  uint8_t itemType;
  uint8_t itemLength;
  static constexpr uint32_t size() { return 2; }
};
static_assert(sizeof(CombinedHeader) == 2);

// Ones'-complement sum of the data's 16-bit little-endian words, the word starting at `skip` left
// out, folded twice and complemented. The low 16 bits are the checksum; stored big-endian they
// are the byte-swapped form of the RFC 1071 Internet checksum.
uint32_t ComputeChecksum(const void* data, int32_t length, const void* skip);

// Writes the marker and then the checksum of the whole datagram (the last step before sending).
void SealDatagram(void* datagram, uint32_t length);
// A datagram is accepted when it holds a header, starts with the marker and its checksum holds.
bool IsValidDatagram(const void* datagram, uint32_t length);
