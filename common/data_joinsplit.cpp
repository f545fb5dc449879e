#include "common/data_joinsplit.h"

#include "common/data_header.h"
#include "common/ticks.h"

#include <algorithm>
#include <cstring>

namespace {
// The most data bytes an item can carry (its length is one byte).
constexpr uint32_t kMaxItemLength = 255;

const CombinedHeader& CombinedHeaderAt(const uint8_t* p) { return *reinterpret_cast<const CombinedHeader*>(p); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// Joiner

RefCountPtr<Joiner> Joiner::Create(const char* name, const RefCountPtr<DataBranch>& branch, bool enabled,
                                   unsigned long maxJoinDurationMs) {
  BOOST_ASSERT(branch.get());
  return AdoptNode(new Joiner(name, branch.get(), enabled, uint32_t(maxJoinDurationMs)));
}

Joiner::Joiner(const char* name, DataBranch* branch, bool enabled, uint32_t maxJoinDurationMs)
    : RefCountBase(name, Child, branch),
      DataBranch::Node(branch),
      DataBufferImpl(branch),
      m_bEnabled(enabled),
      m_maxJoinDurationMs(maxJoinDurationMs),
      m_timer(branch->CreateTimer()) {}

void Joiner::Input(memblockref_t<DataContext>& block) {
  // With a busy uplink a datagram is with the consumer at almost every tick, and the tick alone
  // would hold acknowledgements back until ~170 of them fill a combined datagram. An overdue
  // combined datagram therefore goes ahead of whatever arrives; a message that must be sent now
  // then waits in m_queuedBlock behind it.
  PostOnTimer();

  // A datagram runs from the first byte of its buffer to its end, whatever the offset, as the UDP
  // sender sends it.
  const uint32_t length = block.get_total_length();
  const uint8_t* data = block.get_buffer();
  if (!m_bEnabled || length < BaseHeader::size() || !IS_PACKET_TYPE_DATA_SERVICE(data[1]) ||
      length - BaseHeader::size() > kMaxItemLength) {
    PostOnInput(block);
    return;
  }
  const uint32_t itemLength = length - BaseHeader::size();
  const uint32_t itemSize = CombinedHeader::size() + itemLength;

  if (!StartCombinedBlock(block)) {
    // No block for a combined datagram: the message goes on its own.
    PostOnInput(block);
    return;
  }
  memblockref_t<DataContext> full;
  if (CombinedRoom() < itemSize) {
    if (m_itemsCount == 0) {
      // The consumer's blocks are too small to pack this message at all.
      m_combinedBlock.reset();
      PostOnInput(block);
      return;
    }
    full = std::move(m_combinedBlock);
    m_combinedBlock.reset();
    m_itemsCount = 0;
    if (!StartCombinedBlock(block)) {
      // No block for the next combined datagram: the message follows the full one on its own,
      // and the input completes when both have been sent.
      m_followingBlock = block;
      PostOnInput(std::move(full));
      return;
    }
  }

  uint8_t* item = m_combinedBlock.get_buffer() + m_combinedBlock.get_total_length();
  item[0] = data[1];
  item[1] = uint8_t(itemLength);
  std::memcpy(item + CombinedHeader::size(), data + BaseHeader::size(), itemLength);
  m_combinedBlock.add_length(itemSize);
  ++m_itemsCount;

  if (full)
    PostOnInput(std::move(full));  // the input completes when this send does
  else
    SendInputComplete(false, boost::system::error_code());
}

void Joiner::ReceiveOutputComplete(const boost::system::error_code& result) {
  BOOST_ASSERT(m_bInPost);
  m_bInPost = false;
  if (!m_bPostOnTimer) {
    if (m_followingBlock) {
      m_followingError = result;
      memblockref_t<DataContext> following = std::move(m_followingBlock);
      m_followingBlock.reset();
      PostOnInput(std::move(following));
      return;
    }
    // The first error of the input's sends is the one its producer hears of.
    const boost::system::error_code error = m_followingError ? m_followingError : result;
    m_followingError.clear();
    SendInputComplete(!m_combinedBlock, error);
  } else if (m_queuedBlock) {
    memblockref_t<DataContext> queued = std::move(m_queuedBlock);
    m_queuedBlock.reset();
    PostOnInput(std::move(queued));
  }
}

void Joiner::OnTimer(uint32_t) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (IsNodeShutdown()) return;
  m_bTimerPending = false;
  PostOnTimer();
  if (m_combinedBlock) StartTimer();
}

bool Joiner::PostOnInput(memblockref_t<DataContext> block) {
  BOOST_ASSERT(!m_queuedBlock);
  if (m_bInPost) {
    BOOST_ASSERT(m_bPostOnTimer);
    m_queuedBlock = std::move(block);
    return false;
  }
  m_bInPost = true;
  m_bPostOnTimer = false;
  Output(block);
  return true;
}

bool Joiner::PostOnTimer() {
  if (m_bInPost || !m_combinedBlock) return false;
  if (!TickElapsedAtLeast(TickCount(), m_startTime, m_maxJoinDurationMs)) return false;

  if (m_itemsCount == 1) {
    // A lone message leaves as itself, not wrapped.
    uint8_t* buffer = m_combinedBlock.get_buffer();
    const BaseHeader& baseHdrC = BaseHeader::At(buffer);
    const CombinedHeader& cmbHdrC = CombinedHeaderAt(buffer + BaseHeader::size());
    // An empty item (a bare 8-byte message) makes the datagram exactly the two headers long.
    BOOST_ASSERT(m_combinedBlock.get_total_length() >= (baseHdrC.size() + cmbHdrC.size()));
    BOOST_ASSERT(baseHdrC.type == PROTO_TYPEID(CombinedHeader));
    BOOST_ASSERT(IS_PACKET_TYPE_DATA_SERVICE(cmbHdrC.itemType));
    const uint32_t itemLen = cmbHdrC.itemLength;
    BOOST_ASSERT(m_combinedBlock.get_total_length() == (baseHdrC.size() + cmbHdrC.size() + itemLen));
    buffer[1] = cmbHdrC.itemType;
    std::memmove(buffer + BaseHeader::size(), buffer + BaseHeader::size() + CombinedHeader::size(), itemLen);
    m_combinedBlock.set_length(BaseHeader::size() + itemLen);
  }

  memblockref_t<DataContext> block = std::move(m_combinedBlock);
  m_combinedBlock.reset();
  m_itemsCount = 0;
  m_bInPost = true;
  m_bPostOnTimer = true;
  Output(block);
  return true;
}

bool Joiner::StartCombinedBlock(const memblockref_t<DataContext>& block) {
  if (m_combinedBlock) return true;
  memblockref_t<DataContext> combined = Alloc(MakeTag("JOIN"));
  if (!combined || combined.block_size() < BaseHeader::size()) return false;
  combined.context() = block.context();
  combined.set_offset(0);
  std::memcpy(combined.get_buffer(), block.get_buffer(), BaseHeader::size());
  BaseHeader::At(combined.get_buffer()).type = PROTO_TYPEID(CombinedHeader);
  combined.set_length(BaseHeader::size());
  m_combinedBlock = std::move(combined);
  m_itemsCount = 0;
  m_startTime = TickCount();
  StartTimer();
  return true;
}

uint32_t Joiner::CombinedRoom() {
  // The consumer's blocks may be larger than the datagrams it takes.
  const uint32_t maxLength = std::min(m_combinedBlock.block_size(), MaxPacketLength());
  const uint32_t length = m_combinedBlock.get_total_length();
  return maxLength > length ? maxLength - length : 0;
}

void Joiner::StartTimer() {
  if (m_bTimerPending) return;
  m_bTimerPending = true;
  m_timer->Start(kTimerPeriodMs, SelfPtr(this), 0);
}

void Joiner::OnShutdown() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  DataBufferImpl::OnShutdown();
  m_timer->Cancel();
  m_combinedBlock.reset();
  m_queuedBlock.reset();
  m_followingBlock.reset();
  m_itemsCount = 0;
  m_bTimerPending = false;
}

// ---------------------------------------------------------------------------------------------
// Splitter

RefCountPtr<Splitter> Splitter::Create(const char* name, const RefCountPtr<DataBranch>& branch) {
  BOOST_ASSERT(branch.get());
  return AdoptNode(new Splitter(name, branch.get()));
}

Splitter::Splitter(const char* name, DataBranch* branch)
    : RefCountBase(name, Child, branch), DataBranch::Node(branch), DataFilterImpl(branch) {}

void Splitter::BeginInput(memblockref_t<DataContext>&) {
  m_itemOffset = BaseHeader::size();
}

void Splitter::Filter(memblockref_t<DataContext>& input, memblockref_t<DataContext>& output) {
  if (!input) return;
  const uint32_t length = input.get_payload_length();
  const uint8_t* data = input.get_data();
  if (length < BaseHeader::size() || BaseHeader::At(data).type != PROTO_TYPEID(CombinedHeader)) {
    output = std::move(input);
    input.reset();
    return;
  }

  // The walk resumes where the previous item ended (the split is linear in the datagram's
  // length). Every length is checked against what is left before anything behind it is read: the
  // bytes come from the network.
  const uint32_t position = m_itemOffset;
  if (position > length || length - position < CombinedHeader::size()) return;
  const CombinedHeader* item = &CombinedHeaderAt(data + position);
  if (length - position < CombinedHeader::size() + item->itemLength) return;

  const uint32_t itemLength = item->itemLength;
  // With the pool empty the same item is asked for again shortly: the rest of the datagram (the
  // peer's acknowledgements, loss requests, waits and breaks) must not be lost to a busy moment.
  memblockref_t<DataContext> block = AllocOutput(MakeTag("SPLT"));
  if (!block) return;
  m_itemOffset = position + CombinedHeader::size() + itemLength;
  if (block.block_size() < BaseHeader::size() + itemLength) return;
  block.context() = input.context();
  block.set_offset(0);
  uint8_t* out = block.get_buffer();
  std::memcpy(out, data, BaseHeader::size());
  BaseHeader::At(out).type = item->itemType;
  std::memcpy(out + BaseHeader::size(), reinterpret_cast<const uint8_t*>(item) + CombinedHeader::size(), itemLength);
  block.set_length(BaseHeader::size() + itemLength);
  output = std::move(block);
}
