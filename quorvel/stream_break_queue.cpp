/*
 * Sends break requests one at a time and repeats those that stay unanswered. SendNext moves an id
 * from m_ids into a block whose completion is a Sending; when that ends, OnSendEnded records the
 * id in m_unanswered or puts it back in m_ids, then posts the next SendNext. m_bSending and
 * m_bRetryArmed hold off further sends meanwhile. Both containers and the flags are shared between
 * threads under m_mutex.
 */
#include "quorvel/stream_break_queue.h"

#include "common/loss_service_messages.h"
#include "common/ticks.h"

// The completion of one request: told when the multiplexer took it, or let go of it unsent (its
// last reference goes without a completion).
class StreamBreakQueue::Sending : public CompleteHandler {
 public:
  Sending(StreamBreakQueue* queue, uint32_t streamId)
      : RefCountBase("StreamBreakSending", None), m_queue(queue), m_streamId(streamId) {}
  ~Sending() override {
    // Complete has already reported the end if it ran; without this test the same request would be
    // reported a second time, as unsent.
    if (!m_bCompleted) m_queue->OnSendEnded(m_streamId, false);
  }
  void Complete(const boost::system::error_code&, uint32_t) override {
    m_bCompleted = true;
    m_queue->OnSendEnded(m_streamId, true);
  }
  DataBranch* Branch() override { return m_queue->m_branch; }

 private:
  // Keeps the queue alive until the request ends, since the destructor still calls into it.
  RefCountPtr<StreamBreakQueue> m_queue;
  const uint32_t m_streamId;
  bool m_bCompleted = false;
};

RefCountPtr<StreamBreakQueue> StreamBreakQueue::Create(const char* name, const RefCountPtr<DataBranch>& branch) {
  BOOST_ASSERT(branch.get());
  return AdoptNode(new StreamBreakQueue(name, branch.get()));
}

StreamBreakQueue::StreamBreakQueue(const char* name, DataBranch* branch)
    : RefCountBase(name, Child, branch),
      DataBranch::Node(branch),
      DataProducer(branch),
      m_retryTimer(branch->CreateTimer()),
      m_repeatTimer(branch->CreateTimer()) {}

void StreamBreakQueue::Add(uint32_t streamId) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ids.push_back(streamId);
    if (m_ids.size() > kMaxWaiting) m_ids.pop_front();
    // Nothing to post in these states: OnSendEnded or OnTimer will call SendNext later and find
    // the new id.
    if (m_bSending || m_bRetryArmed) return;
  }
  m_branch->Post([self = RefCountPtr<StreamBreakQueue>(this)] { self->SendNext(); });
}

size_t StreamBreakQueue::Waiting() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_ids.size();
}

void StreamBreakQueue::Answered(uint32_t streamId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_unanswered.erase(streamId);
}

size_t StreamBreakQueue::Unanswered() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_unanswered.size();
}

void StreamBreakQueue::RepeatUnanswered(uint32_t now) {
  for (auto it = m_unanswered.begin(); it != m_unanswered.end();) {
    if (TickElapsedAtLeast(now, it->second.firstTick, kGiveUpMs)) {
      it = m_unanswered.erase(it);
      continue;
    }
    if (TickElapsedAtLeast(now, it->second.lastTick, kRepeatMs)) {
      m_ids.push_back(it->first);
      it->second.lastTick = now;  // again when this one has gone and waited
    }
    ++it;
  }
  if (!m_unanswered.empty() && !m_bRepeatArmed && !IsNodeShutdown()) {
    m_bRepeatArmed = true;
    // Checking every 1500 ms bounds the delay: a request that turns 3000 ms old just after one
    // check is queued by the next, at about 4500 ms.
    m_repeatTimer->Start(kRepeatMs / 2, RefCountPtr<StreamBreakQueue>(this), kTimerRepeat);
  }
}

void StreamBreakQueue::SendNext() {
  RefCountPtr<DataConsumer> consumer;
  memblockref_t<DataContext> block;
  uint32_t streamId = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bSending || m_bRetryArmed || m_ids.empty() || !pConsumer || IsNodeShutdown()) return;
    consumer = pConsumer;
    block = consumer->Alloc(BreakRequestHeader::kTag);
    if (!block) {
      m_bRetryArmed = true;
      m_retryTimer->Start(kAllocRetryMs, RefCountPtr<StreamBreakQueue>(this), kTimerAllocRetry);
      return;
    }
    // Taken off the queue only once a block is held, so a failed Alloc leaves the id first in line
    // for the retry.
    streamId = m_ids.front();
    m_ids.pop_front();
    FormatBreakRequest(block, streamId);
    m_bSending = true;
  }
  // Posted after the lock is released: a Sending that ends within this call enters OnSendEnded,
  // which locks m_mutex, and that mutex is not recursive.
  StaticPost(consumer, std::move(block), Completion(RefCountPtr<CompleteHandler>(new Sending(this, streamId)), 0));
}

void StreamBreakQueue::OnSendEnded(uint32_t streamId, bool sent) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bSending = false;
    // An unsent id goes back to the front and keeps its turn. After shutdown it is dropped, so the
    // cleared queue does not fill again.
    if (!sent && !IsNodeShutdown()) m_ids.push_front(streamId);
    // With 65536 requests tracked, a new id is not recorded and so not repeated. An id already
    // tracked keeps its firstTick, so repeats do not extend the 30000 ms limit.
    if (sent && (m_unanswered.size() < kMaxWaiting || m_unanswered.count(streamId))) {
      const uint32_t now = TickCount();
      auto [it, added] = m_unanswered.try_emplace(streamId, SentRequest{now, now});
      if (!added) it->second.lastTick = now;
      RepeatUnanswered(now);
    }
  }
  // Never from inside the call that let go of the request: the multiplexer holds its lock.
  m_branch->Post([self = RefCountPtr<StreamBreakQueue>(this)] { self->SendNext(); });
}

void StreamBreakQueue::OnTimer(uint32_t cookie) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (cookie == kTimerRepeat) {
      m_bRepeatArmed = false;
      RepeatUnanswered(TickCount());
    } else {
      m_bRetryArmed = false;
    }
  }
  SendNext();
}

void StreamBreakQueue::OnShutdown() {
  DataProducer::OnShutdown();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ids.clear();
  m_unanswered.clear();
  m_retryTimer->Cancel();
  m_repeatTimer->Cancel();
}
