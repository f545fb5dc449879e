/*
 * Builds a stream's service messages in place in the caller's block and packs lists of sequence
 * ranges into loss-request groups. Each builder goes through StartMessage, which resets the
 * block's offset, length and context and writes the type and stream id, so it must run before any
 * body is added. The group encoder knows nothing of blocks: it fills a bare buffer and returns the
 * bytes used, from which the loss-request builder sets the final length.
 */
#include "common/loss_service_messages.h"

#include <cstring>

namespace {
constexpr uint32_t kMaxSingles = 127;
constexpr uint32_t kMaxRanges = 128;

// Header with only the type set: the marker, checksum and session key are written downstream,
// and zeroing them keeps stale pool bytes off the wire should a stage forget.
void StartMessage(memblockref_t<DataContext>& block, uint8_t type, uint32_t streamId, uint32_t length) {
  BOOST_ASSERT(block);
  block.set_offset(0);
  BOOST_ASSERT(block.size() >= length);
  uint8_t* p = block.get_data();
  std::memset(p, 0, kServiceHeaderLength);
  BaseHeader::At(p).type = type;
  NetOrderT<uint32_t>::At(p + kStreamIdOffset) = streamId;
  block.set_length(length);
  block.context().streamId = streamId;
  block.context().seqNum = 0;
}

// The number goes in after StartMessage, which zeroes the context's seqNum and clears just the
// first 12 bytes, not the two written here.
void FormatWithSeqNum(memblockref_t<DataContext>& block, uint8_t type, uint32_t streamId, uint16_t seqNum) {
  StartMessage(block, type, streamId, kSeqServiceLength);
  NetOrderT<uint16_t>::At(block.get_data() + kSeqNumOffset) = seqNum;
  block.context().seqNum = seqNum;
}
}  // namespace

// With ample room, {5,5}, {7,7}, {10,12} become count 2, 5, 7, then count -1, 10, 12: 10 bytes, 3
// entries, 5 numbers asked for.
uint32_t EncodeLossRequestGroups(const std::vector<LossRequestRange>& ranges, uint8_t* out, uint32_t room,
                                 uint32_t* entriesWritten, uint32_t* askedCount) {
  uint32_t used = 0;
  uint32_t entries = 0;
  uint32_t asked = 0;
  uint8_t* countByte = nullptr;  // of the group being filled
  bool groupOfSingles = false;
  uint32_t inGroup = 0;
  for (const LossRequestRange& range : ranges) {
    const bool single = range.from == range.to;
    const uint32_t entrySize = single ? 2 : 4;
    const bool joins = countByte && groupOfSingles == single && inGroup < (single ? kMaxSingles : kMaxRanges);
    const uint32_t need = entrySize + (joins ? 0 : 1);
    // The need includes the count byte of a new group, so no group is opened without its first
    // entry. As used never exceeds room, the unsigned subtraction cannot wrap.
    if (room - used < need) break;
    if (!joins) {
      countByte = out + used++;
      *countByte = 0;
      groupOfSingles = single;
      inGroup = 0;
    }
    // Singles count up from 0, ranges down: 128 ranges wrap the byte to 0x80.
    *countByte = uint8_t(*countByte + (single ? 1 : -1));
    ++inGroup;
    NetOrderT<uint16_t>::At(out + used) = range.from;
    if (!single) NetOrderT<uint16_t>::At(out + used + 2) = range.to;
    used += entrySize;
    ++entries;
    // Ranges may cross the wrap: 65534 to 1 counts as 4.
    asked += SeqRangeCount(range.from, range.to);
  }
  if (entriesWritten) *entriesWritten = entries;
  if (askedCount) *askedCount = asked;
  return used;
}

void FormatRecvAck(memblockref_t<DataContext>& block, uint32_t streamId, uint16_t seqNum) {
  FormatWithSeqNum(block, RecvAckHeader::kTypeId, streamId, seqNum);
}

void FormatRecvWait(memblockref_t<DataContext>& block, uint32_t streamId, uint16_t seqNum) {
  FormatWithSeqNum(block, RecvWaitHeader::kTypeId, streamId, seqNum);
}

void FormatBreakRequest(memblockref_t<DataContext>& block, uint32_t streamId) {
  StartMessage(block, BreakRequestHeader::kTypeId, streamId, kServiceHeaderLength);
}

void FormatBreakResponse(memblockref_t<DataContext>& block, uint32_t streamId) {
  StartMessage(block, BreakResponseHeader::kTypeId, streamId, kServiceHeaderLength);
}

void FormatLossRequest(memblockref_t<DataContext>& block, uint32_t streamId,
                       const std::vector<LossRequestRange>& ranges, uint32_t* entriesWritten, uint32_t* askedCount) {
  StartMessage(block, LossRequestHeader::kTypeId, streamId, kServiceHeaderLength);
  const uint32_t room = block.size() - kServiceHeaderLength;
  const uint32_t used =
      EncodeLossRequestGroups(ranges, block.get_data() + kServiceHeaderLength, room, entriesWritten, askedCount);
  // If no entry was written, the length stays at the bare 12-byte header.
  block.set_length(kServiceHeaderLength + used);
}
