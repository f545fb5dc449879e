/*
 * Implements the two fake pipeline ends. Blocks enter the stage under test through
 * FakeProducer::Send and leave it through FakeConsumer::Post, which stores them and answers with a
 * completion, at once or when CompleteNext is called. The results that travel back to the producer
 * are collected by FakeProducer::Complete, in the order of their arrival.
 */
#include "tests/support/fake_stages.h"

#include <cstring>

RefCountPtr<FakeConsumer> FakeConsumer::Create(const RefCountPtr<DataBranch>& branch, uint32_t blockSize,
                                               uint32_t blockCount, uint32_t maxPacketLength) {
  BOOST_ASSERT(branch.get());
  // A `maxPacketLength` of 0 means a whole block: the defaults give 2048.
  auto consumer = AdoptNode(new FakeConsumer(branch.get(), maxPacketLength ? maxPacketLength : blockSize));
  consumer->m_pool->Init(blockSize, blockCount);
  return consumer;
}

FakeConsumer::FakeConsumer(DataBranch* branch, uint32_t maxPacketLength)
    : RefCountBase("FakeConsumer", Child, branch),
      DataBranch::Node(branch),
      DataConsumer(branch),
      m_maxPacketLength(maxPacketLength) {}

void FakeConsumer::Post(memblockref_t<DataContext> block, Completion completion) {
  BOOST_ASSERT(block);
  BOOST_ASSERT(completion);
  // The payload is copied now, so the record still shows it if the block is changed later.
  std::string bytes(reinterpret_cast<const char*>(block.get_data()), block.get_payload_length());
  m_received.push_back(Received{block, completion, std::move(bytes)});
  if (m_autoComplete) {
    // A default error code means success, which is the result once the script has run out.
    boost::system::error_code result;
    if (!m_results.empty()) {
      result = m_results.front();
      m_results.pop_front();
    }
    completion.post(result);
  } else {
    // Kept oldest first, the order in which CompleteNext answers them.
    m_pending.push_back(completion);
  }
}

bool FakeConsumer::CompleteNext(const boost::system::error_code& result) {
  // Lets a test loop until nothing is held.
  if (m_pending.empty()) return false;
  Completion completion = m_pending.front();
  m_pending.pop_front();
  completion.post(result);
  return true;
}

std::string FakeConsumer::AllBytes() const {
  std::string all;
  for (const auto& r : m_received) all += r.bytes;
  return all;
}

RefCountPtr<FakeProducer> FakeProducer::Create(const RefCountPtr<DataBranch>& branch) {
  BOOST_ASSERT(branch.get());
  return AdoptNode(new FakeProducer(branch.get()));
}

FakeProducer::FakeProducer(DataBranch* branch)
    : RefCountBase("FakeProducer", Child, branch), DataBranch::Node(branch), DataProducer(branch) {}

void FakeProducer::Send(memblockref_t<DataContext> block, uint32_t cookie) {
  Completion completion(SelfPtr(this), cookie);
  if (pConsumer)
    pConsumer->Post(std::move(block), completion);
  else
    completion.post(boost::system::error_code());
}

memblockref_t<DataContext> FakeProducer::MakeBlock(DataPool& pool, const std::string& bytes, DataContext::Type type) {
  memblockref_t<DataContext> block = pool.TryAlloc(MakeTag("TEST"));
  BOOST_ASSERT(block);
  // The bytes must fit into a single block; they are never split.
  BOOST_ASSERT(bytes.size() <= block.size());
  std::memcpy(block.get_data(), bytes.data(), bytes.size());
  // The length is that of the bytes, not of the block, so the payload ends where the test's data
  // ends.
  block.set_length(uint32_t(bytes.size()));
  block.context().type = type;
  return block;
}

void FakeProducer::Complete(const boost::system::error_code& result, uint32_t cookie) {
  m_completions.push_back(Completed{result, cookie});
}
