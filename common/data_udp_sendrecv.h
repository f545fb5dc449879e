#pragma once
// The two ends of the datagram path on the branch's one UDP socket.
//
// UdpReceiver heads the downlink pipeline: it reads datagrams into blocks of its consumer, keeps
// only those whose header is sound (length, marker, checksum) and posts them one at a time; the
// next datagram goes to the consumer only when it completed the previous one. One system call
// reads every datagram waiting, up to kReadBatch (recvmmsg); the next read starts when the
// consumer has had them all.
//
// UdpSender ends the uplink pipeline: it seals each posted datagram (marker, then checksum, the
// last bytes written) and sends it to the destination named in the block's context.
//
// Neither opens, binds or closes the socket, and neither logs. All their handlers run as handlers
// of their branch on the I/O service's worker; Start may be called from any thread.

#include "common/data_filters.h"
#include "common/traffic_counter.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <deque>

class UdpReceiver : public DataProducer, public CompleteHandler {
 public:
  // `socket` must already be bound: the blocks' destination is its local endpoint. `counter`
  // (may be null) is given the size of every datagram read, dropped ones included.
  static RefCountPtr<UdpReceiver> Create(const char* name, const RefCountPtr<DataBranch>& branch,
                                         const RefCountPtr<DataBranch::UDPSocket>& socket,
                                         const DataContext& contextTemplate, TrafficCounter* counter);

  // Begins the receive loop, once, after the pipeline is wired. The loop ends when the socket is
  // closed.
  void Start();

  // The consumer is done with the last datagram: read the next. Result and cookie are ignored.
  void Complete(const boost::system::error_code& result, uint32_t cookie) override;
  DataBranch* Branch() override { return m_branch; }

  // The retry after the consumer had no free block.
  void OnTimer(uint32_t cookie);
  // Also lets go of the datagrams read and not handed over yet.
  void OnShutdown() override;

  // The most datagrams one read takes.
  static constexpr uint32_t kReadBatch = 32;

 private:
  UdpReceiver(const char* name, DataBranch* branch, const RefCountPtr<DataBranch::UDPSocket>& socket,
              const DataContext& contextTemplate, TrafficCounter* counter);

  // Hands the next datagram read to the consumer, or reads more.
  void StartRecv();
  // Reads what is waiting without blocking, or waits for the socket when nothing is.
  void ReadBatch();
  void OnReadable(const boost::system::error_code& ec);

  RefCountPtr<DataBranch::UDPSocket> m_socket;
  RefCountPtr<DataBranch::Timer> m_retryTimer;
  DataContext m_template;
  // Sound datagrams read and not yet handed over, oldest first.
  std::deque<memblockref_t<DataContext>> m_received;
  bool m_bWaiting = false;  // a wait for the socket is pending
  TrafficCounter* m_counter;
};

class UdpSender : public DataConsumer {
 public:
  // Blocks come from `pool`; `blockSize` is what MaxPacketLength reports. `counter` (may be
  // null) is given the size of every datagram sent.
  static RefCountPtr<UdpSender> Create(const char* name, const RefCountPtr<DataBranch>& branch,
                                       const RefCountPtr<DataBranch::UDPSocket>& socket, const DataPoolRef& pool,
                                       unsigned long blockSize, TrafficCounter* counter);

  // A block of the sender's pool, or null while the pool is empty: the callers run on the
  // worker thread, which must never sleep waiting for a block only it can free.
  memblockref_t<DataContext> Alloc(uint32_t tag) override;
  uint32_t MaxPacketLength() override { return m_blockSize; }
  // Sends the whole buffer, from its first byte to the block's end, whatever the offset: the
  // stages before wrote their headers into the room in front of the payload. The completion
  // gets the send's result; a send aborted by the socket's close fires nothing.
  void Post(memblockref_t<DataContext> block, Completion completion) override;

 private:
  UdpSender(const char* name, DataBranch* branch, const RefCountPtr<DataBranch::UDPSocket>& socket,
            const DataPoolRef& pool, unsigned long blockSize, TrafficCounter* counter);

  RefCountPtr<DataBranch::UDPSocket> m_socket;
  DataPoolRef m_pool;
  uint32_t m_blockSize;
  TrafficCounter* m_counter;
};
