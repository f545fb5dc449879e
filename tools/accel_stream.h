#pragma once
// One stream of the test server, keyed by the client's stream id: the mirror of the client's
// proxy connection, with the proxy front in place of the browser.
//
//   uplink:   the server's solver -> LossHandler (network to local) -> Depacketizer
//             -> Decompressor -> ProxyFront -> TcpSender (to the target)
//   downlink: ProxyFront's answers, then TcpReceiver (from the target) -> Compressor
//             -> Packetizer -> LossHandler (local to network) -> a data input of the server's
//             multiplexer; the loss handler's service messages go to a second data input.
//
// The TCP ends exist once the front has connected the target. The stream ends like every
// PeerStream (both directions ended, then the drain and the linger), or at once when the server
// closes it (a BreakRequest from the client, inactivity, the client's expiry, the stop).

#include "tools/peer_stream.h"
#include "tools/proxy_front.h"

#include <atomic>
#include <cstdint>
#include <string>

class AccelServer;

class AccelStream : public PeerStream {
 public:
  // Why the stream ended.
  enum class End { Open, Finished, Closed, Broken, Idle, Expired, Stopped };

  static RefCountPtr<AccelStream> Create(AccelServer* server, uint32_t client, uint32_t id);
  ~AccelStream() override;

  // Builds the stages and the front and starts the receiving side; on the worker.
  void Start();
  uint32_t Client() const { return m_client; }
  // A datagram of the stream arrived now.
  void Touch();
  uint32_t LastActivity() const { return m_lastActivity.load(std::memory_order_relaxed); }
  // Closes the stream for `reason` (the first reason given is kept); from any thread. A stream
  // whose two directions had ended by themselves before the close took effect counts as
  // Finished all the same.
  void CloseFor(End reason);
  // The client broke the stream off (its BreakRequest): closed as Broken, or, when both
  // directions had ended and only the client's last acknowledgements were awaited, ended now as
  // Finished (PeerStream::PeerLetGo).
  void BrokenByClient();
  // Why the stream ended; Open until it has.
  End GetEndReason() const { return m_endReason.load(); }

  // Writes `event` for this stream to the server's trace, when it keeps one.
  void Note(const char* event);

  // Called by the front.
  void OnTargetConnected();
  void StartTargetReceiver();
  void FrontEnded(uint32_t cookie);

  // The front's view and the bytes that passed to and from the target, so far; from any thread.
  struct Summary {
    ProxyRequest::Kind kind = ProxyRequest::Kind::Undecided;
    ProxyFront::Outcome outcome = ProxyFront::Outcome::Pending;
    std::string target;
    uint64_t bytesToTarget = 0;
    uint64_t bytesFromTarget = 0;
  };
  Summary GetSummary();

  LossHandler::Statistics Finish() override;

 protected:
  void OnEnded(bool closed, bool drained) override;

 private:
  AccelStream(AccelServer* server, uint32_t client, uint32_t id);

  AccelServer* m_server;
  const uint32_t m_client;
  std::atomic<uint32_t> m_lastActivity;
  std::atomic<End> m_closeReason{End::Open};  // the first CloseFor's
  std::atomic<End> m_endReason{End::Open};
  // Written on the worker; read from any thread (GetSummary) under the summary's mutex.
  std::mutex m_summaryMutex;
  RefCountPtr<ProxyFront> m_front;
  RefCountPtr<TcpSender> m_sender;
  RefCountPtr<TcpReceiver> m_receiver;
  Summary m_final;  // kept at Finish
  bool m_bSummaryFinal = false;
};
