#pragma once
// The two ends of the datagram path on the branch's one UDP socket.
//
// UdpReceiver heads the downlink pipeline: it reads datagrams into blocks of its consumer, keeps
// only those whose header is sound (length, marker, checksum) and posts them one at a time; the
// next read starts only when the consumer completed the previous datagram.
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

 private:
  UdpReceiver(const char* name, DataBranch* branch, const RefCountPtr<DataBranch::UDPSocket>& socket,
              const DataContext& contextTemplate, TrafficCounter* counter);

  void StartRecv();
  void OnRecv(const boost::system::error_code& ec, size_t bytes, const memblockref_t<DataContext>& block);

  RefCountPtr<DataBranch::UDPSocket> m_socket;
  RefCountPtr<DataBranch::Timer> m_retryTimer;
  DataContext m_template;
  boost::asio::ip::udp::endpoint m_sender;
  // One byte past the block: a datagram that reaches it did not fit (Linux truncates silently).
  uint8_t m_spare[1] = {0};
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
