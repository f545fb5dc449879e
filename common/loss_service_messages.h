#pragma once
// The service messages of a stream's loss handler: formats, builders and the loss-request codec.
//
// Every message starts with the 8-byte BaseHeader (marker, checksum and session key are filled in
// downstream; the builders write the type and zero the rest) followed by the stream id:
//
//   type  name           length        body after the stream id (offset 12)
//   0xF8  RecvAck        14            u16 seqNum: everything up to and including it was delivered
//   0xF9  LossRequest    12 + groups   groups of sequence numbers to send again (below)
//   0xFA  BreakRequest   12            none: the receiving side failed, break the stream off
//   0xFB  BreakResponse  12            none: answer to a BreakRequest
//   0xFC  RecvWait       14            u16 seqNum: the sender keeps nothing unacknowledged after it
//
// Loss-request groups follow one another without padding. Each starts with a signed count byte
// c: 1..127 single u16 numbers follow, -1..-128 ranges {u16 from, u16 to} (both ends included)
// follow, 0 is an empty group. A sender starts a new group when the kind of entry changes or the
// group is full.
//
// The login handler answers service messages of unknown streams with these same formats, so
// nothing here depends on the loss handler itself.

#include "common/data_filters.h"
#include "common/data_header.h"

#include <cstdint>
#include <vector>

// Views on the bytes after the BaseHeader, like StreamDataHeader.
struct RecvAckHeader {
  static constexpr uint8_t kTypeId = kTypeRecvAck;
  static constexpr uint32_t kTag = MakeTag("LHRA");
  NetOrderT<uint32_t> streamId;
  NetOrderT<uint16_t> seqNum;
  static constexpr uint32_t size() { return 6; }
};
struct LossRequestHeader {
  static constexpr uint8_t kTypeId = kTypeLossRequest;
  static constexpr uint32_t kTag = MakeTag("LHLR");
  NetOrderT<uint32_t> streamId;
  static constexpr uint32_t size() { return 4; }
};
struct BreakRequestHeader {
  static constexpr uint8_t kTypeId = kTypeBreakRequest;
  static constexpr uint32_t kTag = MakeTag("LHBQ");
  NetOrderT<uint32_t> streamId;
  static constexpr uint32_t size() { return 4; }
};
struct BreakResponseHeader {
  static constexpr uint8_t kTypeId = kTypeBreakResponse;
  static constexpr uint32_t kTag = MakeTag("LHBP");
  NetOrderT<uint32_t> streamId;
  static constexpr uint32_t size() { return 4; }
};
struct RecvWaitHeader {
  static constexpr uint8_t kTypeId = kTypeRecvWait;
  static constexpr uint32_t kTag = MakeTag("LHRW");
  NetOrderT<uint32_t> streamId;
  NetOrderT<uint16_t> seqNum;
  static constexpr uint32_t size() { return 6; }
};
static_assert(sizeof(RecvAckHeader) == 6 && sizeof(LossRequestHeader) == 4 && sizeof(RecvWaitHeader) == 6);

// Offsets and sizes every stage of the stream protocol shares.
constexpr uint32_t kStreamIdOffset = BaseHeader::size();                               // 8
constexpr uint32_t kSeqNumOffset = kStreamIdOffset + StreamIdHeader::size();           // 12
constexpr uint32_t kStreamDataHeaderLength = BaseHeader::size() + StreamDataHeader::size();  // 14
constexpr uint32_t kServiceHeaderLength = BaseHeader::size() + StreamIdHeader::size();       // 12
constexpr uint32_t kSeqServiceLength = BaseHeader::size() + RecvAckHeader::size();           // 14

// 16-bit serial arithmetic: a is before b when a - b, read as a signed 16-bit number, is negative.
inline int16_t SeqDiff(uint16_t a, uint16_t b) { return int16_t(uint16_t(a - b)); }
inline bool SeqBefore(uint16_t a, uint16_t b) { return SeqDiff(a, b) < 0; }
inline bool SeqAfter(uint16_t a, uint16_t b) { return SeqDiff(a, b) > 0; }
// The most packets of a stream that may be kept or left unacknowledged at once: with more,
// serial arithmetic can no longer tell old numbers from new ones.
constexpr uint32_t kMaxSeqWindow = 32767;
// How many sequence numbers the range from..to names (modulo 65536, as the peer counts them).
inline uint32_t SeqRangeCount(uint16_t from, uint16_t to) { return uint32_t(uint16_t(to - from)) + 1; }

// One entry of a loss request; from == to names a single number.
struct LossRequestRange {
  uint16_t from;
  uint16_t to;
  bool operator==(const LossRequestRange& other) const { return from == other.from && to == other.to; }
};

// Encodes `ranges` in list order into at most `room` bytes at `out`. Stops at the first entry
// that does not fit; the ones after it are left out. Returns the bytes written and stores the
// number of entries written and the count of sequence numbers they name.
uint32_t EncodeLossRequestGroups(const std::vector<LossRequestRange>& ranges, uint8_t* out, uint32_t room,
                                 uint32_t* entriesWritten, uint32_t* askedCount);

// Calls f(from, to) for every entry of the groups in `groups`, in order. A group cut short by the
// end of the data yields the whole entries it holds and ends the walk; any bytes are safe input.
template <class F>
void ForEachLossRequestRange(const uint8_t* groups, uint32_t length, F&& f) {
  uint32_t pos = 0;
  while (pos < length) {
    const int count = int8_t(groups[pos++]);
    if (count >= 0) {
      for (int i = 0; i < count && length - pos >= 2; ++i, pos += 2) {
        const uint16_t s = NetOrderT<uint16_t>::At(groups + pos);
        f(s, s);
      }
    } else {
      for (int i = 0; i < -count && length - pos >= 4; ++i, pos += 4) {
        f(uint16_t(NetOrderT<uint16_t>::At(groups + pos)), uint16_t(NetOrderT<uint16_t>::At(groups + pos + 2)));
      }
    }
  }
}

// Builders: each writes one whole message into `block` from offset 0, sets its length and the
// context's streamId (and seqNum, 0 for the messages without one). The block must hold the
// message (asserted; a service block is never smaller than a datagram header plus 14 bytes).
void FormatRecvAck(memblockref_t<DataContext>& block, uint32_t streamId, uint16_t seqNum);
void FormatRecvWait(memblockref_t<DataContext>& block, uint32_t streamId, uint16_t seqNum);
void FormatBreakRequest(memblockref_t<DataContext>& block, uint32_t streamId);
void FormatBreakResponse(memblockref_t<DataContext>& block, uint32_t streamId);
// As many ranges as fit into the block; stores the entries written and the count they ask for.
void FormatLossRequest(memblockref_t<DataContext>& block, uint32_t streamId,
                       const std::vector<LossRequestRange>& ranges, uint32_t* entriesWritten, uint32_t* askedCount);
