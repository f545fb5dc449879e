/*
 * Turns stream blocks into fixed-size numbered packets on one side and turns such packets back
 * into stream blocks on the other. Cutting yields at most one packet per call: an input with bytes
 * left stays set, and offsets kept between calls mark where the next call resumes. Each direction
 * counts its own 16-bit sequence number, so both ends must start from 0 together.
 */
#include "common/data_packdepack.h"

#include <algorithm>
#include <cstring>

Packetizer::Packetizer(const char* name, DataBranch* branch)
    : RefCountBase(name, Child, branch), DataBranch::Node(branch), DataFilterImpl(branch) {}

RefCountPtr<Packetizer> Packetizer::Create(const char* name, const RefCountPtr<DataBranch>& branch) {
  BOOST_ASSERT(branch.get());
  return AdoptNode(new Packetizer(name, branch.get()));
}

// With packet size 1000, an unflagged 2500-byte input gives two packets, then its last 500 bytes
// are parked at offset 2000. A following 700-byte input completes a packet with its first 500
// bytes, and the other 200 are parked in turn.
void Packetizer::Filter(memblockref_t<DataContext>& input, memblockref_t<DataContext>& output) {
  if (!input) return;
  BOOST_ASSERT(input.context().type == DataContext::Stream);

  const uint32_t bufLen = m_buffer ? m_buffer.get_payload_length() - m_bufOffset : 0;
  const uint32_t inpLen = input.get_payload_length() - m_inpOffset;
  const uint32_t totalLen = bufLen + inpLen;
  const uint32_t packetSize = MaxPacketLength();
  // A size of 0 would cut empty packets from the same bytes for ever.
  BOOST_ASSERT(packetSize > 0);
  const bool final = input.context().push || input.context().streamEnd;

  if (totalLen >= packetSize || final) {
    output = AllocOutput(MakeTag("PACK"));
    // Nothing has changed yet, neither offsets nor sequence number, so the same input can be
    // offered again without loss or a gap.
    if (!output) return;
    BOOST_ASSERT(output.size() >= packetSize);
    output.set_length(0);
    // The context of the block the packet's first bytes come from.
    output.context().AssignKeepingSerial((bufLen > 0 ? m_buffer : input).context());
    output.context().type = DataContext::DGram;
    output.context().seqNum = m_nextSeqNum++;

    if (bufLen > 0) {
      // The minimum matters when the packet size has shrunk since these bytes were parked; the
      // rest then stays in m_buffer.
      const uint32_t n = std::min(packetSize - output.get_payload_length(), bufLen);
      std::memcpy(output.get_data() + output.get_payload_length(), m_buffer.get_data() + m_bufOffset, n);
      output.add_length(n);
      m_bufOffset += n;
    }
    if (output.get_payload_length() < packetSize && inpLen > 0) {
      const uint32_t n = std::min(packetSize - output.get_payload_length(), inpLen);
      std::memcpy(output.get_data() + output.get_payload_length(), input.get_data() + m_inpOffset, n);
      output.add_length(n);
      m_inpOffset += n;
    }

    // Counted after both copies: a pushed 2000-byte input at size 1000 flags its second packet,
    // and no empty third one follows.
    const uint32_t waiting = (m_buffer ? m_buffer.get_payload_length() - m_bufOffset : 0) +
                             (input.get_payload_length() - m_inpOffset);
    output.context().push = waiting == 0 && input.context().push;
    output.context().streamEnd = waiting == 0 && input.context().streamEnd;
    output.context().streamBroken = output.context().streamEnd && input.context().streamBroken;
    output.context().streamStart = m_bFirstPacket;
    m_bFirstPacket = false;
  } else if (bufLen > 0) {
    BOOST_ASSERT(m_buffer.size() >= totalLen);
    // Moving the parked bytes to the front frees the space behind them for the append; the ranges
    // may overlap, hence memmove.
    if (m_bufOffset > 0) {
      std::memmove(m_buffer.get_data(), m_buffer.get_data() + m_bufOffset, bufLen);
      m_buffer.set_length(bufLen);
      m_bufOffset = 0;
    }
    if (inpLen > 0) {
      std::memcpy(m_buffer.get_data() + bufLen, input.get_data() + m_inpOffset, inpLen);
      m_buffer.add_length(inpLen);
    }
    m_buffer.context().MergeFlags(input.context());
    m_inpOffset = input.get_payload_length();
  } else {
    // The tail stays where it is; the producer's completion does not end the block's life.
    m_buffer = input;
    // An input without bytes is parked here too, but the check below releases it at once.
    m_bufOffset = m_inpOffset;
    m_inpOffset = input.get_payload_length();
  }

  if (m_buffer) {
    BOOST_ASSERT(m_buffer.get_payload_length() >= m_bufOffset);
    if (m_buffer.get_payload_length() == m_bufOffset) {
      m_buffer.reset();
      m_bufOffset = 0;
    }
  }
  BOOST_ASSERT(input.get_payload_length() >= m_inpOffset);
  if (input.get_payload_length() == m_inpOffset) {
    input.reset();
    m_inpOffset = 0;
  }
}

Depacketizer::Depacketizer(const char* name, DataBranch* branch)
    : RefCountBase(name, Child, branch), DataBranch::Node(branch), DataFilterImpl(branch) {}

RefCountPtr<Depacketizer> Depacketizer::Create(const char* name, const RefCountPtr<DataBranch>& branch) {
  BOOST_ASSERT(branch.get());
  return AdoptNode(new Depacketizer(name, branch.get()));
}

void Depacketizer::Filter(memblockref_t<DataContext>& input, memblockref_t<DataContext>& output) {
  if (!input) return;
  BOOST_ASSERT(input.context().type == DataContext::DGram);
  BOOST_ASSERT(input.context().seqNum == m_seqNum);
  // Wraps from 65535 to 0, in step with the packetizer's counter.
  ++m_seqNum;
  output = std::move(input);
  output.context().type = DataContext::Stream;
  input.reset();
}
