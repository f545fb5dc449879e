/*
 * Records what reaches the end of a chain of stream stages and gives tests the means to feed that
 * chain. A block is allocated through the first stage, posted by a producer and ends in the sink,
 * which copies its payload, context and tag before completing it. Completions travel back through
 * the driver's handlers, so a sender has to poll before it sees them.
 */
#include "tests/support/stream_sink.h"

#include <cstring>

RefCountPtr<RecordingSink> RecordingSink::Create(const RefCountPtr<DataBranch>& branch, uint32_t blockSize,
                                                 uint32_t maxPacketLength, uint32_t headerRoom, uint32_t blockCount) {
  BOOST_ASSERT(branch.get());
  auto sink = AdoptNode(new RecordingSink(branch.get(), maxPacketLength, headerRoom));
  sink->m_pool->Init(blockSize, blockCount);
  return sink;
}

RecordingSink::RecordingSink(DataBranch* branch, uint32_t maxPacketLength, uint32_t headerRoom)
    : RefCountBase("RecordingSink", Child, branch),
      DataBranch::Node(branch),
      DataConsumer(branch),
      m_maxPacketLength(maxPacketLength),
      m_headerRoom(headerRoom) {}

memblockref_t<DataContext> RecordingSink::Alloc(uint32_t tag) {
  memblockref_t<DataContext> block = m_pool->TryAlloc(tag);
  // The payload starts after the reserved room, so a stage can write a header in front of it
  // without moving data. An exhausted pool gives an empty block, which is passed on as it is.
  if (block) block.set_offset(m_headerRoom);
  return block;
}

void RecordingSink::Post(memblockref_t<DataContext> block, Completion completion) {
  BOOST_ASSERT(block);
  BOOST_ASSERT(completion);
  m_items.push_back(Item{std::string(reinterpret_cast<const char*>(block.get_data()), block.get_payload_length()),
                         block.context(), block.tag()});
  completion.post(boost::system::error_code());
}

std::string RecordingSink::AllBytes() const {
  std::string all;
  for (const Item& item : m_items) all += item.bytes;
  return all;
}

memblockref_t<DataContext> MakeStreamBlock(DataConsumer& stage, const std::string& bytes, bool push, bool streamEnd) {
  memblockref_t<DataContext> block = stage.Alloc(MakeTag("TEST"));
  BOOST_ASSERT(block);
  BOOST_ASSERT(bytes.size() <= block.size());
  std::memcpy(block.get_data(), bytes.data(), bytes.size());
  block.set_length(uint32_t(bytes.size()));
  block.context().type = DataContext::Stream;
  block.context().push = push;
  block.context().streamEnd = streamEnd;
  return block;
}

bool SendAndDrain(IoDriver& io, FakeProducer& producer, memblockref_t<DataContext> block) {
  const size_t before = producer.completions().size();
  producer.Send(std::move(block));
  // Stops at the first new completion, when a poll runs no handler, or after 1000 polls, so a lost
  // completion yields false instead of a hang.
  for (int i = 0; i < 1000 && producer.completions().size() == before; ++i) {
    if (io.Poll() == 0) break;
  }
  return producer.completions().size() > before;
}
