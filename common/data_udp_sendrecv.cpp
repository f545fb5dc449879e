#include "common/data_udp_sendrecv.h"

#include "common/data_header.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>

// ---------------------------------------------------------------------------------------------
// UdpReceiver

RefCountPtr<UdpReceiver> UdpReceiver::Create(const char* name, const RefCountPtr<DataBranch>& branch,
                                             const RefCountPtr<DataBranch::UDPSocket>& socket,
                                             const DataContext& contextTemplate, TrafficCounter* counter) {
  BOOST_ASSERT(branch.get());
  return AdoptNode(new UdpReceiver(name, branch.get(), socket, contextTemplate, counter));
}

UdpReceiver::UdpReceiver(const char* name, DataBranch* branch, const RefCountPtr<DataBranch::UDPSocket>& socket,
                         const DataContext& contextTemplate, TrafficCounter* counter)
    : RefCountBase(name, Child, branch),
      DataBranch::Node(branch),
      DataProducer(branch),
      m_socket(socket),
      m_retryTimer(branch->CreateTimer()),
      m_template(contextTemplate),
      m_counter(counter) {
  BOOST_ASSERT(m_socket);
  m_template.SetFromUdpSocket(m_socket->socket());
}

void UdpReceiver::Start() {
  RefCountPtr<UdpReceiver> self(this);
  m_branch->GetIoService().RunOnWorker([self] { self->StartRecv(); });
}

void UdpReceiver::Complete(const boost::system::error_code&, uint32_t) { StartRecv(); }

void UdpReceiver::OnTimer(uint32_t) { StartRecv(); }

void UdpReceiver::OnShutdown() {
  DataProducer::OnShutdown();
  m_received.clear();
}

void UdpReceiver::StartRecv() {
  if (IsNodeShutdown()) return;
  if (m_received.empty()) ReadBatch();
  if (m_received.empty()) return;
  BOOST_ASSERT(pConsumer != 0);
  memblockref_t<DataContext> datagram = std::move(m_received.front());
  m_received.pop_front();
  StaticPost(pConsumer, std::move(datagram), Completion(SelfPtr(this), 0));
}

void UdpReceiver::ReadBatch() {
  if (m_bWaiting) return;
  BOOST_ASSERT(pConsumer != 0);
  // Blocks for as many datagrams as one read takes; those left unused go straight back.
  std::array<memblockref_t<DataContext>, kReadBatch> blocks;
  uint32_t count = 0;
  for (; count < kReadBatch; ++count) {
    blocks[count] = pConsumer->Alloc(MakeTag("UDPR"));
    if (!blocks[count]) break;
  }
  if (count == 0) {
    // The kernel keeps (or drops) datagrams meanwhile; loss handling recovers what it drops.
    m_retryTimer->Start(kAllocRetryMs, SelfPtr(this), 0);
    return;
  }
  std::array<mmsghdr, kReadBatch> messages{};
  std::array<iovec, kReadBatch> vectors{};
  std::array<sockaddr_storage, kReadBatch> senders{};
  for (uint32_t i = 0; i < count; ++i) {
    // The datagram goes to the start of the buffer, where the header is expected, whatever
    // offset the consumer's block came with.
    vectors[i].iov_base = blocks[i].get_buffer();
    vectors[i].iov_len = blocks[i].block_size();
    messages[i].msg_hdr.msg_iov = &vectors[i];
    messages[i].msg_hdr.msg_iovlen = 1;
    messages[i].msg_hdr.msg_name = &senders[i];
    messages[i].msg_hdr.msg_namelen = sizeof(senders[i]);
  }
  const int fd = m_socket->socket().is_open() ? int(m_socket->socket().native_handle()) : -1;
  int got;
  do {
    got = ::recvmmsg(fd, messages.data(), count, MSG_DONTWAIT, nullptr);
  } while (got < 0 && errno == EINTR);
  // A socket closed behind the branch's back fails every read: reading again would spin for
  // ever, so the loop ends as it does on the close itself.
  if (got < 0 && (errno == EBADF || errno == ENOTSOCK)) return;
  for (int i = 0; i < got; ++i) {
    // A datagram that did not fit the block is a failed read (Linux cuts it silently).
    if (messages[i].msg_hdr.msg_flags & MSG_TRUNC) continue;
    const uint32_t bytes = messages[i].msg_len;
    memblockref_t<DataContext> datagram = std::move(blocks[i]);
    if (m_counter) m_counter->Add(int64_t(bytes), 1);
    if (!IsValidDatagram(datagram.get_buffer(), bytes)) continue;
    boost::asio::ip::udp::endpoint sender;
    const size_t nameLength = std::min<size_t>(messages[i].msg_hdr.msg_namelen, sender.capacity());
    std::memcpy(sender.data(), &senders[i], nameLength);
    sender.resize(nameLength);
    DataContext& context = datagram.context();
    context = m_template;
    context.srcAddress = sender.address();
    context.srcPort = sender.port();
    context.push = false;
    context.streamStart = false;
    context.streamEnd = false;
    datagram.set_offset(0);
    datagram.set_length(bytes);
    m_received.push_back(std::move(datagram));
  }
  if (!m_received.empty()) return;
  // Nothing waiting, an error the socket reports once, or nothing sound: wait until the socket
  // is readable again (at once when more is waiting, but through the reactor, so that a flood
  // of refused datagrams cannot hold the worker).
  m_bWaiting = true;
  m_socket->socket().async_wait(
      boost::asio::ip::udp::socket::wait_read,
      m_branch->Wrap([self = SelfPtr(this)](const boost::system::error_code& ec) { self->OnReadable(ec); }));
}

void UdpReceiver::OnReadable(const boost::system::error_code& ec) {
  m_bWaiting = false;
  // A closed socket ends the loop.
  if (ec == boost::asio::error::operation_aborted || ec == boost::asio::error::bad_descriptor) return;
  StartRecv();
}

// ---------------------------------------------------------------------------------------------
// UdpSender

RefCountPtr<UdpSender> UdpSender::Create(const char* name, const RefCountPtr<DataBranch>& branch,
                                         const RefCountPtr<DataBranch::UDPSocket>& socket, const DataPoolRef& pool,
                                         unsigned long blockSize, TrafficCounter* counter) {
  BOOST_ASSERT(branch.get());
  return AdoptNode(new UdpSender(name, branch.get(), socket, pool, blockSize, counter));
}

UdpSender::UdpSender(const char* name, DataBranch* branch, const RefCountPtr<DataBranch::UDPSocket>& socket,
                     const DataPoolRef& pool, unsigned long blockSize, TrafficCounter* counter)
    : RefCountBase(name, Child, branch),
      DataBranch::Node(branch),
      DataConsumer(branch),
      m_socket(socket),
      m_pool(pool),
      m_blockSize(uint32_t(blockSize)),
      m_counter(counter) {
  BOOST_ASSERT(m_socket);
}

memblockref_t<DataContext> UdpSender::Alloc(uint32_t tag) { return m_pool->TryAlloc(tag); }

void UdpSender::Post(memblockref_t<DataContext> block, Completion completion) {
  BOOST_ASSERT(block);
  BOOST_ASSERT(completion);
  block.set_offset(0);
  const uint32_t length = block.get_total_length();
  SealDatagram(block.get_buffer(), length);
  if (m_counter) m_counter->Add(int64_t(length), 1);
  const DataContext& context = block.context();
  const boost::asio::ip::udp::endpoint destination(context.dstAddress, context.dstPort);
  // Sent here when the socket takes it at once (it nearly always does), so that the completion
  // is posted without a round through the reactor; only a full send buffer waits for it.
  const int fd = m_socket->socket().is_open() ? int(m_socket->socket().native_handle()) : -1;
  ssize_t sent;
  do {
    sent = ::sendto(fd, block.get_buffer(), length, MSG_DONTWAIT | MSG_NOSIGNAL, destination.data(),
                    socklen_t(destination.size()));
  } while (sent < 0 && errno == EINTR);
  if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    const boost::system::error_code ec =
        sent >= 0 ? boost::system::error_code() : boost::system::error_code(errno, boost::system::system_category());
    completion.post(ec);
    return;
  }
  m_socket->socket().async_send_to(
      boost::asio::buffer(block.get_buffer(), length), destination,
      m_branch->Wrap([self = SelfPtr(this), block, completion](const boost::system::error_code& ec, size_t) mutable {
        if (ec != boost::asio::error::operation_aborted) completion.post(ec);
        block.reset();
      }));
}
