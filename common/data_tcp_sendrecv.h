#pragma once
// The two ends of a TCP stream pipeline on one connection's socket.
//
// TcpReceiver heads an uplink pipeline. It reads the socket into blocks of its consumer, one
// block with the consumer at a time (a socket with nothing to read is waited for without a
// block: a silent peer holds none of the pool), and marks each block: `streamStart` on the first one,
// `push` when the observer saw a message end in it (or on an empty flush block posted after a
// quiet spell), `streamEnd` on the last one (end of file, read error, the observer's parse
// error, a failed connect). It closes a connection that stayed inactive too long ("TmO" line),
// logs a "Req"/"Res" line per observed message, can dump every block to files, and for a
// port-mapped stream emits the SOCKS4 request as the stream's first block.
//
// TcpSender ends a downlink pipeline. It writes each posted block completely and at once (the
// socket holds no short write back for the peer's acknowledgement of the last one), feeds the
// response-side observer and logs its messages, shuts the sending side down after the block that
// ends the stream, can dump every block, and for a port-mapped stream consumes and judges the
// server's 8-byte SOCKS4 reply instead of writing it.
//
// Both share the connection's TcpSocketConnector: the socket, the connect, the activity tick.
// Every handler runs on the I/O service's worker inside the branch gate; Start may be called
// from any thread. Each asynchronous operation and timer holds a reference to its object.

#include "common/data_filters.h"
#include "common/tcp_socket_connector.h"
#include "common/traffic_counter.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>

class http_socks_parser;

// Closes `socket` with a reset (SO_LINGER with a zero time) instead of a FIN: how a stream that
// ends before its end was written tells its TCP client that what it got is not the whole of it.
void AbortTcpSocket(const RefCountPtr<DataBranch::TCPSocket>& socket);

// The per-stream dump of one transport: the raw bytes ("<prefix>-recv.dmp" or "-send.dmp") and
// one text line per block ("<prefix>-recv.log" or "-send.log"). Both files close at the block
// that ends the stream, and are then deleted when asked to; otherwise they stay, also when the
// object dies first.
class TcpStreamDump {
 public:
  explicit TcpStreamDump(const char* suffix) : m_suffix(suffix) {}
  ~TcpStreamDump();
  TcpStreamDump(const TcpStreamDump&) = delete;
  TcpStreamDump& operator=(const TcpStreamDump&) = delete;

  // Closes and deletes the files of an earlier call, then opens (truncating) the new ones; a
  // null prefix writes nothing.
  void Open(const char* prefix, bool deleteAtEnd);
  // Writes the block's bytes and the line "<name>: <event> packet (<length> bytes) pos=<pos>".
  void Write(const char* name, const char* event, const memblockref_t<DataContext>& block, uint64_t position);

 private:
  void CloseAndDelete(bool remove);

  const char* m_suffix;
  std::string m_dumpName;
  std::string m_logName;
  std::ofstream m_dump;
  std::ofstream m_log;
  bool m_deleteAtEnd = true;
};

class TcpReceiver : public DataProducer, public CompleteHandler {
 public:
  enum BlockStatus { BS_NotConnected = 0, BS_NoPost = 1, BS_PostRecv = 2, BS_PostFlush = 3 };
  // Completion cookies of the blocks posted.
  enum : uint32_t { kCookieFlush = 0, kCookieData = 1, kCookieEnd = 2 };

  // Time-outs in milliseconds, 0 for never: the flush of unpushed data after that much quiet,
  // and the inactivity close for a stream the observer saw as HTTP and for any other stream.
  // `parser` (may be null) is the request-side observer; `counter` (may be null) counts bytes.
  static RefCountPtr<TcpReceiver> Create(const char* name, const RefCountPtr<DataBranch>& branch,
                                         const RefCountPtr<DataBranch::TCPSocket>& socket,
                                         const RefCountPtr<TcpSocketConnector>& connector,
                                         const DataContext& contextTemplate, http_socks_parser* parser,
                                         unsigned long flushTimeoutMs, unsigned long httpTimeoutMs,
                                         unsigned long nonHttpTimeoutMs, TrafficCounter* counter);
  ~TcpReceiver() override;

  // Starts reading and the timer (once connected, when the connector still has to connect).
  void Start();
  // Feeds every received chunk to the observer (when there is one).
  void EnableParsing(bool enable);
  void SetFinishCompletion(const Completion& completion) { m_finish.Set(completion); }
  // Fires the finish completion once: with the read error that ended the stream, if one did,
  // else with success.
  void Finish() { m_finish.Fire(m_readError); }
  uint64_t GetReceivedBytes() const;
  // The stream's first block will be the SOCKS4 request for `target` with `userId`.
  void SetPortMapping(const boost::asio::ip::tcp::endpoint& target, const std::string& userId);
  void SetDumpAndLog(const char* prefix, bool deleteAtEnd);
  // Asked by the inactivity check while the connection looks idle: true while a stage behind
  // the receiver still holds data of this stream back on our side (not sent yet, or waiting for
  // a block of our pool). Such a stream is not idle, whatever the socket does. Without a probe,
  // a block still with the consumer (reading paused) counts as held. Called on the worker.
  void SetHoldProbe(std::function<bool()> probe);

  void Complete(const boost::system::error_code& result, uint32_t cookie) override;
  DataBranch* Branch() override { return m_branch; }
  // Drops the consumer and the finish completion, closes the socket, leaves the connector.
  void OnShutdown() override;

  // kTimerTick: the flush and inactivity check; kTimerAllocRetry: a read or a flush that found
  // no block.
  void OnTimer(uint32_t cookie);

  static constexpr uint32_t kTimerPeriodMs = 50;
  enum : uint32_t { kTimerTick = 0, kTimerAllocRetry = 1 };

  BlockStatus GetBlockStatus();

 private:
  TcpReceiver(const char* name, DataBranch* branch, const RefCountPtr<DataBranch::TCPSocket>& socket,
              const RefCountPtr<TcpSocketConnector>& connector, const DataContext& contextTemplate,
              http_socks_parser* parser, unsigned long flushTimeoutMs, unsigned long httpTimeoutMs,
              unsigned long nonHttpTimeoutMs, TrafficCounter* counter);

  void OnConnected(const boost::system::error_code& ec);
  void OnRecv(const boost::system::error_code& ec, size_t bytes, memblockref_t<DataContext> block);
  // The socket became readable (or closed, or failed) while the receiver waited without a block.
  void OnReadable();
  void Flush();
  // The inactivity time-out: closes the socket with a reset and finishes the connector.
  void CheckInactivity();
  // Our own pipeline holds the stream back: waiting for a block, or the probe says so.
  bool HeldByPipeline();
  // These five with m_mutex held.
  void StartRecv();
  void StartTimer();
  // Asks for a block again after kAllocRetryMs; `pending` is the flag of the head that asks.
  void ArmAllocRetry(bool& pending);
  void HandleReceived(const boost::system::error_code& ec, size_t bytes, memblockref_t<DataContext> block);
  // Reading is over: shuts the receive side and finishes.
  void Stop();
  bool SocketOpen() const;

  RefCountPtr<DataBranch::TCPSocket> m_socket;
  RefCountPtr<TcpSocketConnector> m_connector;
  boost::signals2::connection m_connectedSlot;
  DataContext m_template;
  FinishCompletion m_finish;
  bool m_bParsing = false;
  http_socks_parser* m_parser;
  unsigned long m_flushTimeoutMs;
  unsigned long m_httpTimeoutMs;
  unsigned long m_nonHttpTimeoutMs;
  TrafficCounter* m_counter;

  std::recursive_mutex m_mutex;
  BlockStatus m_blockStatus;
  bool m_bConnected = false;
  // A failed connect, still to be told downstream as the stream's end.
  boost::system::error_code m_connectError;
  // The error that ended reading (a reset, a failed connect): the stream broke off, and the
  // finish says so. Set once, on the worker, before the end block goes downstream.
  boost::system::error_code m_readError;
  // A read that completed while the flush block was out, waiting for its completion.
  memblockref_t<DataContext> m_block;
  boost::system::error_code m_blockError;
  size_t m_blockBytes = 0;
  bool m_bStreamStartPending = true;
  bool m_bUnflushed = false;
  // The stream has ended downstream or reading stopped for good: late read results are dropped.
  bool m_bStopped = false;
  // Guards against a second read when both Start and the connect start one.
  bool m_bReadPending = false;
  bool m_bAllocRetryPending = false;
  bool m_bFlushRetryPending = false;
  bool m_bTimerStarted = false;
  std::atomic<uint64_t> m_receivedBytes{0};
  std::function<bool()> m_holdProbe;
  // When the inactivity check last found the stream held by our pipeline.
  uint32_t m_lastHeldTick;

  bool m_bPortMapping = false;
  boost::asio::ip::tcp::endpoint m_portMappingTarget;
  std::string m_portMappingUserId;

  TcpStreamDump m_dump{"-recv"};
  RefCountPtr<DataBranch::Timer> m_timer;
  RefCountPtr<DataBranch::Timer> m_retryTimer;
};

class TcpSender : public DataConsumer {
 public:
  // Blocks come from `pool`; `blockSize` is what MaxPacketLength reports. `parser` (may be null)
  // is the response-side observer; `counter` (may be null) counts bytes.
  static RefCountPtr<TcpSender> Create(const char* name, const RefCountPtr<DataBranch>& branch,
                                       const RefCountPtr<DataBranch::TCPSocket>& socket,
                                       const RefCountPtr<TcpSocketConnector>& connector, const DataPoolRef& pool,
                                       unsigned long blockSize, http_socks_parser* parser, TrafficCounter* counter);
  ~TcpSender() override;

  // From now on (once connected) a sender with nothing to write watches its socket for the
  // peer's reset: a client that went away while the stream waited for data ends the stream at
  // once (the finish completion fires with connection_reset), not at the inactivity time-out.
  // Called once the pipeline is wired, from any thread.
  void Start();

  // A block of the sender's pool, or null while the pool is empty: the callers run on the
  // worker thread, which must never sleep waiting for a block only it can free.
  memblockref_t<DataContext> Alloc(uint32_t tag) override;
  uint32_t MaxPacketLength() override { return m_blockSize; }
  // Accepts one block for writing; the completion gets the write's result (operation-canceled
  // of the generic category when the socket is closed). A write aborted by the socket's close
  // fires nothing. A failed write ends the stream: the finish completion fires with its error,
  // and every later block fails with it at once.
  //
  // Until the block that ends the stream has been written, a close of the socket (by anyone)
  // resets the connection instead of sending a FIN, so that a stream cut short never looks
  // complete to the client.
  void Post(memblockref_t<DataContext> block, Completion completion) override;

  void SetFinishCompletion(const Completion& completion) { m_finish.Set(completion); }
  // Fires the finish completion once, with success.
  void Finish() { m_finish.Fire(); }
  uint64_t GetSentBytes() const;
  // The first 8 bytes of the stream are the server's SOCKS4 reply: judged, never written.
  void SetPortMapping();
  void SetDumpAndLog(const char* prefix, bool deleteAtEnd);

  // Drops the pending block, the finish completion, closes the socket, leaves the connector.
  void OnShutdown() override;

 private:
  TcpSender(const char* name, DataBranch* branch, const RefCountPtr<DataBranch::TCPSocket>& socket,
            const RefCountPtr<TcpSocketConnector>& connector, const DataPoolRef& pool, unsigned long blockSize,
            http_socks_parser* parser, TrafficCounter* counter);

  void OnConnected(const boost::system::error_code& ec);
  void StartSend();  // with m_mutex held
  bool TakePortMappingReply(memblockref_t<DataContext>& block);
  void OnSent(const boost::system::error_code& ec, const memblockref_t<DataContext>& block);
  // With m_mutex held: arms the wait for the peer's reset while nothing is written.
  void WatchForReset();
  void OnWatchWoken();
  // The peer reset the connection (it is closed, and not by us).
  bool PeerReset() const;

  RefCountPtr<DataBranch::TCPSocket> m_socket;
  RefCountPtr<TcpSocketConnector> m_connector;
  boost::signals2::connection m_connectedSlot;
  FinishCompletion m_finish;
  DataPoolRef m_pool;
  uint32_t m_blockSize;
  http_socks_parser* m_parser;
  std::atomic<uint64_t> m_sentBytes{0};
  TrafficCounter* m_counter;

  std::mutex m_mutex;
  memblockref_t<DataContext> m_block;
  Completion m_completion;
  bool m_bConnected = false;
  // The first failed write: every later block fails with it at once.
  boost::system::error_code m_writeError;
  bool m_bWatch = false;     // Start was called
  bool m_bWatching = false;  // a wait for the peer's reset is pending
  bool m_bEnded = false;     // the block that ends the stream was written

  TcpStreamDump m_dump{"-send"};

  bool m_bReplyCheck = false;
  uint8_t m_reply[kPortMappingReplySize] = {0};
  uint32_t m_replyCount = 0;
};
