#pragma once
// Cutting a stream into numbered packets and putting it back together.
//
// Packetizer (uplink: compressor -> Packetizer -> loss handler): takes Stream blocks of any size
// and cuts them into DGram packets of exactly MaxPacketLength bytes, numbered with a 16-bit
// sequence number from 0 that wraps. It writes no header; the loss handler puts the stream data
// header in front and reads the packet's flags.
//   - A partial packet waits, without a timer, until more bytes, a push or the stream's end
//     arrive. Waiting bytes stay in the input block they came in (which the packetizer keeps
//     referenced after completing it), so a block the producer allocates through this filter's
//     Alloc has room for a whole packet.
//   - A packet's context (endpoints, stream id, ...) is that of the oldest block it carries bytes of.
//   - Only the last packet cut from a pushed or ending input carries push or streamEnd (and the
//     input's streamBroken with it); only the stream's first packet carries streamStart.
//   - A flagged input without bytes, with nothing waiting, yields one empty packet carrying the
//     flags (how the end of a stream travels); an input without bytes and flags yields nothing.
//   - The packet size is read afresh on every call. A consumer that answers 0, or that allocates a
//     block smaller than its MaxPacketLength, is an assertion.
//
// Depacketizer (downlink: loss handler -> Depacketizer -> decompressor): checks that packets come
// in sequence (a missing, repeated or out-of-order number is an assertion: the loss handler
// guarantees order) and retypes each packet to a Stream block without copying.
//
// Both run only inside handlers of the stream's branch and take no lock of their own.

#include "common/data_filters_common.h"

#include <cstdint>

class Packetizer : public DataFilterImpl {
 public:
  static RefCountPtr<Packetizer> Create(const char* name, const RefCountPtr<DataBranch>& branch);

 protected:
  void Filter(memblockref_t<DataContext>& input, memblockref_t<DataContext>& output) override;

 private:
  Packetizer(const char* name, DataBranch* branch);

  uint16_t m_nextSeqNum = 0;
  memblockref_t<DataContext> m_buffer;  // bytes that did not fill a packet yet; null when none
  uint32_t m_inpOffset = 0;             // first byte of the current input's payload not taken yet
  uint32_t m_bufOffset = 0;             // first byte of m_buffer's payload not sent yet
  bool m_bFirstPacket = true;
};

class Depacketizer : public DataFilterImpl {
 public:
  static RefCountPtr<Depacketizer> Create(const char* name, const RefCountPtr<DataBranch>& branch);

 protected:
  void Filter(memblockref_t<DataContext>& input, memblockref_t<DataContext>& output) override;

 private:
  Depacketizer(const char* name, DataBranch* branch);

  uint16_t m_seqNum = 0;  // the number the next packet must carry
};
