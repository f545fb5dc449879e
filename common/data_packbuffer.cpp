/*
 * Queues blocks between a producer and a consumer and passes them on one at a time, in arrival
 * order. Input stores a block and queues a step on the branch; that step outputs the front block,
 * and ReceiveOutputComplete queues the next step while blocks remain. When the queue fills, a
 * dropping buffer discards further blocks, while a holding one delays the producer's completion.
 */
#include "common/data_packbuffer.h"

RefCountPtr<PacketsBuffer> PacketsBuffer::Create(const char* name, const RefCountPtr<DataBranch>& branch,
                                                 bool dropWhenFull, bool limited, unsigned long capacity) {
  BOOST_ASSERT(branch.get());
  return AdoptNode(new PacketsBuffer(name, branch.get(), dropWhenFull, limited, ClampToU32(capacity)));
}

PacketsBuffer::PacketsBuffer(const char* name, DataBranch* branch, bool dropWhenFull, bool limited, uint32_t capacity)
    : RefCountBase(name, Child, branch),
      DataBranch::Node(branch),
      DataBufferImpl(branch),
      m_bDropWhenFull(dropWhenFull),
      m_bLimited(limited),
      m_capacity(capacity ? capacity : 1) {}

void PacketsBuffer::Input(memblockref_t<DataContext>& block) {
  // The producer may not post while its previous completion is held.
  BOOST_ASSERT(!m_bHasUnsentInputCompletion);
  bool holdCompletion = false;
  if (IsFull()) {
    // Only a dropping buffer gets here: a holding one never completes the post that filled it.
    block.reset();
  } else {
    m_queue.push_back(block);
    block.reset();
    // Tested after the push, so the block that fills the queue is kept and only its completion
    // waits.
    holdCompletion = !m_bDropWhenFull && IsFull();
    if (!m_bInOutputPost) StartOutputPost();
  }
  if (holdCompletion) {
    m_bHasUnsentInputCompletion = true;
  } else {
    // A dropped block also completes with success, so the producer can't tell it from a queued
    // one.
    SendInputComplete(m_queue.empty(), boost::system::error_code());
  }
}

// The flag stays set from here until ReceiveOutputComplete, which keeps a second block from going
// out meanwhile.
void PacketsBuffer::StartOutputPost() {
  BOOST_ASSERT(!m_bInOutputPost);
  m_bInOutputPost = true;
  m_branch->Post([self = SelfPtr(this)] { self->PostBufferedOutputBlock(); });
}

void PacketsBuffer::PostBufferedOutputBlock() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  BOOST_ASSERT(m_bInOutputPost);
  if (m_queue.empty()) {
    // Not reachable by construction; a flag left set here would stop the queue for good.
    m_bInOutputPost = false;
    return;
  }
  memblockref_t<DataContext> block = m_queue.pop_front();
  Output(block);
}

void PacketsBuffer::ReceiveOutputComplete(const boost::system::error_code& result) {
  BOOST_ASSERT(m_bInOutputPost);
  m_bInOutputPost = false;
  if (!m_queue.empty()) StartOutputPost();
  if (m_bHasUnsentInputCompletion) {
    m_bHasUnsentInputCompletion = false;
    // The held completion carries the result of the block just output, not of the block it belongs
    // to.
    SendInputComplete(m_queue.empty(), result);
  }
}

void PacketsBuffer::OnShutdown() {
  DataBufferImpl::OnShutdown();
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_bHasUnsentInputCompletion = false;
  m_queue.clear();
}
