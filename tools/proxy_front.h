#pragma once
// The proxy front of a server stream: it reads the decompressed uplink until the proxy request
// (ProxyRequest) is complete, connects to the target, answers in the downlink, and then relays
// raw bytes both ways.
//
// Place in the stream (AccelStream): Decompressor -> ProxyFront -> TcpSender (to the target),
// and the front posts its answers into the Compressor ahead of the TcpReceiver of the target,
// which the stream starts only once they are all in. The front connects the target socket
// itself, so that the receiver and the sender exist only for a connected socket; before that
// the decompressor's blocks come from the stream's input pool.
//
// A request that fails (rejected, unknown target, refused connect) gets its error reply as the
// last bytes of the downlink; the front then swallows the uplink up to its end. Either way the
// front reports the ends it stands in for (1 for the downlink, 2 for the uplink) to its stream.
// A write to the target that fails ends both directions: the target socket is shut down, so its
// receiver posts the downlink's end, and the error goes back upstream, where the loss handler
// breaks the stream off with the client and delivers nothing more.
//
// Every entry point runs on the worker inside the stream's branch.

#include "common/data_filters.h"
#include "tools/proxy_request.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

class AccelStream;

class ProxyFront : public DataFilter, public CompleteHandler {
 public:
  // How the request went. Empty: the stream ended before its first byte (a proxy's probe of
  // its parent connects and closes), which is no request at all, let alone a bad one.
  enum class Outcome { Pending, Connected, Empty, Rejected, NoTarget, ConnectFailed };

  static RefCountPtr<ProxyFront> Create(const RefCountPtr<DataBranch>& branch, AccelStream* stream,
                                        const RefCountPtr<DataConsumer>& compressor,
                                        const RefCountPtr<DataBranch::TCPSocket>& socket, const TargetMap* targets,
                                        const DataPoolRef& pool, uint32_t blockSize, uint32_t streamId);

  // The decompressor's blocks, from the stream's input pool until the sender exists.
  memblockref_t<DataContext> Alloc(uint32_t tag) override { return m_pool->TryAlloc(tag); }
  uint32_t MaxPacketLength() override { return m_blockSize; }
  void Post(memblockref_t<DataContext> block, Completion completion) override;

  void Complete(const boost::system::error_code& result, uint32_t cookie) override;
  DataBranch* Branch() override { return m_branch; }
  void OnTimer(uint32_t cookie);
  void OnShutdown() override;

  Outcome GetOutcome();
  ProxyRequest::Kind GetKind();
  // "host:port" as requested; empty before the request is complete.
  std::string GetTarget();

 private:
  ProxyFront(DataBranch* branch, AccelStream* stream, const RefCountPtr<DataConsumer>& compressor,
             const RefCountPtr<DataBranch::TCPSocket>& socket, const TargetMap* targets, const DataPoolRef& pool,
             uint32_t blockSize, uint32_t streamId);

  enum : uint32_t { kCookieDown = 1, kCookieUp = 2, kCookieRelay = 3 };
  enum class Mode { Parsing, Connecting, Opening, Relaying, Failed };

  // All with m_mutex held.
  void StartConnect();
  void OnConnected(const boost::system::error_code& ec);
  void Fail(Outcome outcome, const std::string& reply);
  void QueueDown(const std::string& bytes, bool end);
  void PumpDown();
  void PumpUp();
  void ReleaseHeld();
  void UplinkEnded();
  void ArmRetry();

  RefCountPtr<AccelStream> m_stream;
  RefCountPtr<DataConsumer> m_compressor;
  RefCountPtr<DataBranch::TCPSocket> m_socket;
  const TargetMap* m_targets;
  DataPoolRef m_pool;
  const uint32_t m_blockSize;
  const uint32_t m_streamId;
  RefCountPtr<DataBranch::Timer> m_retryTimer;

  std::recursive_mutex m_mutex;
  Mode m_mode = Mode::Parsing;
  Outcome m_outcome = Outcome::Pending;
  ProxyRequest m_request;
  bool m_bRequestBytes = false;  // a byte of the request has come
  // Answers waiting for the compressor; an item with `end` closes the downlink.
  struct Down {
    std::string bytes;
    bool end = false;
  };
  std::deque<Down> m_down;
  bool m_bDownBusy = false;
  bool m_bDownEndPosted = false;
  bool m_bStartReceiver = false;
  // The request's block, held back (its completion not posted) until the target is connected
  // and has been given the bytes after the request.
  Completion m_held;
  bool m_bHeldEnd = false;
  std::string m_toTarget;
  bool m_bToTargetEnd = false;
  bool m_bUpBusy = false;
  Completion m_relayCompletion;
  bool m_bUplinkEnded = false;
  bool m_bRetryArmed = false;
};
