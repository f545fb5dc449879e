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

namespace {
uint32_t BatchCapacity(uint32_t blockSize) {
  return std::clamp<uint32_t>(UdpSender::kSendBatchBytes / std::max<uint32_t>(1, blockSize), 1, UdpSender::kSendBatch);
}
}  // namespace

UdpSender::UdpSender(const char* name, DataBranch* branch, const RefCountPtr<DataBranch::UDPSocket>& socket,
                     const DataPoolRef& pool, unsigned long blockSize, TrafficCounter* counter)
    : RefCountBase(name, Child, branch),
      DataBranch::Node(branch),
      DataConsumer(branch),
      m_socket(socket),
      m_pool(pool),
      m_blockSize(uint32_t(blockSize)),
      m_counter(counter),
      m_batchCapacity(BatchCapacity(m_blockSize)),
      m_storage(size_t(m_batchCapacity) * std::max<uint32_t>(1, m_blockSize)),
      m_messages(m_batchCapacity),
      m_vectors(m_batchCapacity),
      m_names(m_batchCapacity) {
  BOOST_ASSERT(m_socket);
  for (uint32_t i = 0; i < m_batchCapacity; ++i) {
    m_vectors[i].iov_base = m_storage.data() + size_t(i) * m_blockSize;
    m_messages[i].msg_hdr.msg_iov = &m_vectors[i];
    m_messages[i].msg_hdr.msg_iovlen = 1;
    m_messages[i].msg_hdr.msg_name = &m_names[i];
  }
}

memblockref_t<DataContext> UdpSender::Alloc(uint32_t tag) { return m_pool->TryAlloc(tag); }

void UdpSender::Post(memblockref_t<DataContext> block, Completion completion) {
  BOOST_ASSERT(block);
  BOOST_ASSERT(completion);
  block.set_offset(0);
  const uint32_t length = block.get_total_length();
  const DataContext& context = block.context();
  // What the kernel would refuse anyway is refused here, while the producer can still hear it:
  // an IPv4 socket sends to no IPv6 address (an IPv6 one takes both).
  if (length > m_blockSize || (context.dstAddress.is_v6() && SocketIsV4())) {
    completion.post(boost::asio::error::address_family_not_supported);
    return;
  }
  SealDatagram(block.get_buffer(), length);
  if (m_counter) m_counter->Add(int64_t(length), 1);
  if (m_queued == m_batchCapacity) {
    // Only while the socket takes nothing: the datagram and its producer wait for room.
    BOOST_ASSERT(!m_heldBlock);
    m_heldBlock = std::move(block);
    m_heldCompletion = std::move(completion);
    return;
  }
  Enqueue(block);
  completion.post(boost::system::error_code());
  if (m_queued == m_batchCapacity)
    Flush();
  else
    FlushAtPassEnd();
}

void UdpSender::FlushAtPassEnd() {
  if (m_bFlushDue || m_bWaitingWritable) return;
  m_bFlushDue = true;
  m_branch->GetIoService().AtPassEnd(m_branch->Wrap([self = SelfPtr(this)] {
    self->m_bFlushDue = false;
    self->Flush();
  }));
}

bool UdpSender::SocketIsV4() {
  if (m_family == AF_UNSPEC && m_socket->socket().is_open()) {
    sockaddr_storage name{};
    socklen_t length = sizeof name;
    if (::getsockname(int(m_socket->socket().native_handle()), reinterpret_cast<sockaddr*>(&name), &length) == 0)
      m_family = name.ss_family;
  }
  return m_family == AF_INET;
}

void UdpSender::Enqueue(const memblockref_t<DataContext>& block) {
  const uint32_t slot = m_queued++;
  const uint32_t length = block.get_total_length();
  std::memcpy(m_vectors[slot].iov_base, block.get_buffer(), length);
  m_vectors[slot].iov_len = length;
  const DataContext& context = block.context();
  const boost::asio::ip::udp::endpoint destination(context.dstAddress, context.dstPort);
  std::memcpy(&m_names[slot], destination.data(), destination.size());
  m_messages[slot].msg_hdr.msg_namelen = socklen_t(destination.size());
}

void UdpSender::Flush() {
  if (IsNodeShutdown() || m_bWaitingWritable) return;
  const int fd = m_socket->socket().is_open() ? int(m_socket->socket().native_handle()) : -1;
  while (m_sent < m_queued) {
    const int sent = ::sendmmsg(fd, &m_messages[m_sent], m_queued - m_sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) {
      m_sent += uint32_t(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The send buffer is full: the rest goes when the socket can take it.
      m_bWaitingWritable = true;
      m_socket->socket().async_wait(
          boost::asio::ip::udp::socket::wait_write,
          m_branch->Wrap([self = SelfPtr(this)](const boost::system::error_code& ec) { self->OnWritable(ec); }));
      return;
    } else if (fd < 0 || errno == EBADF || errno == ENOTSOCK) {
      break;  // the socket is closed: nothing will go any more
    } else {
      ++m_sent;  // this one failed (the error of a later one is reported by the next call)
    }
  }
  m_queued = m_sent = 0;
  if (m_heldBlock) {
    memblockref_t<DataContext> held = std::move(m_heldBlock);
    Completion completion = std::move(m_heldCompletion);
    m_heldBlock.reset();
    m_heldCompletion.reset();
    Enqueue(held);
    completion.post(boost::system::error_code());
    FlushAtPassEnd();
  }
}

void UdpSender::OnWritable(const boost::system::error_code& ec) {
  m_bWaitingWritable = false;
  if (ec == boost::asio::error::operation_aborted || ec == boost::asio::error::bad_descriptor) return;
  Flush();
}

void UdpSender::OnShutdown() {
  DataBranch::Node::OnShutdown();
  m_queued = m_sent = 0;
  m_heldBlock.reset();
  m_heldCompletion.reset();
}
