#pragma once
// The BreakRequests of proxied streams that ended before both their directions had: a reset, a
// failed write, the inactivity limit, a close by the console or by the login handler's error
// state. The stream is gone by the time its BreakRequest leaves: it neither waits for it nor
// takes it along, and when hundreds of streams end at once none is lost, so that the server ends
// each at once instead of keeping it (and its origin's connection) until its own idle rule.
//
// A producer in the main branch with a data input of "StreamsMux" of its own: the requests go
// out one at a time, as the multiplexer takes them, and only while logged in (the data inputs
// are off otherwise). A block that cannot be had now is asked for again after kAllocRetryMs; one
// the multiplexer lets go of unsent (a login refused for good drops what waits in it) goes
// again later.
//
// A request lost on the wire would leave the server's stream to its idle rule: every request the
// multiplexer took is sent again every kRepeatMs until the server answers it with a BreakResponse
// (Answered) or kGiveUpMs have passed since it first went, by which time the server's idle rule
// has ended the stream anyway.
//
// Add may be called from any thread; the rest runs on the worker.

#include "common/completion.h"
#include "common/data_filters.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>

class StreamBreakQueue : public DataProducer {
 public:
  // Beyond this many waiting ids the oldest go: a server that has not heard of them for so long
  // has ended those streams by its own rules.
  static constexpr size_t kMaxWaiting = 65536;
  static constexpr uint32_t kRepeatMs = 3000;
  static constexpr uint32_t kGiveUpMs = 30000;
  enum : uint32_t { kTimerAllocRetry = 0, kTimerRepeat = 1 };

  static RefCountPtr<StreamBreakQueue> Create(const char* name, const RefCountPtr<DataBranch>& branch);

  // Sends a BreakRequest for stream `streamId` after those queued before it.
  void Add(uint32_t streamId);
  size_t Waiting();
  // The server answered the request for `streamId`: it is not sent again.
  void Answered(uint32_t streamId);
  // Requests sent and not answered yet.
  size_t Unanswered();

  void OnShutdown() override;
  // The retry of a block that could not be had, and the repeat of unanswered requests.
  void OnTimer(uint32_t cookie);

 private:
  class Sending;

  StreamBreakQueue(const char* name, DataBranch* branch);
  void SendNext();
  // The multiplexer took the request for `streamId` (`sent`), or let go of it unsent.
  void OnSendEnded(uint32_t streamId, bool sent);

  // With m_mutex held: queues again what has waited kRepeatMs for its answer, forgets what has
  // waited kGiveUpMs, and arms the repeat timer while anything waits.
  void RepeatUnanswered(uint32_t now);

  struct SentRequest {
    uint32_t firstTick;
    uint32_t lastTick;
  };

  std::mutex m_mutex;
  std::deque<uint32_t> m_ids;
  std::unordered_map<uint32_t, SentRequest> m_unanswered;
  bool m_bSending = false;
  bool m_bRetryArmed = false;
  bool m_bRepeatArmed = false;
  RefCountPtr<DataBranch::Timer> m_retryTimer;
  RefCountPtr<DataBranch::Timer> m_repeatTimer;
};
