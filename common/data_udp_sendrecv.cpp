#include "common/data_udp_sendrecv.h"

#include "common/data_header.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>

#include <array>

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

void UdpReceiver::StartRecv() {
  BOOST_ASSERT(pConsumer != 0);
  memblockref_t<DataContext> block = pConsumer->Alloc(MakeTag("UDPR"));
  if (!block) {
    // The kernel keeps (or drops) datagrams meanwhile; loss handling recovers what it drops.
    m_retryTimer->Start(kAllocRetryMs, SelfPtr(this), 0);
    return;
  }
  block.context() = m_template;
  // The datagram goes to the start of the buffer, where the header is expected, whatever offset
  // the consumer's block came with.
  block.set_offset(0);
  const std::array<boost::asio::mutable_buffer, 2> buffers = {
      boost::asio::buffer(block.get_buffer(), block.block_size()), boost::asio::buffer(m_spare)};
  m_socket->socket().async_receive_from(
      buffers, m_sender,
      m_branch->Wrap([self = SelfPtr(this), block](const boost::system::error_code& ec, size_t bytes) {
        self->OnRecv(ec, bytes, block);
      }));
}

void UdpReceiver::OnRecv(const boost::system::error_code& ec, size_t bytes, const memblockref_t<DataContext>& block) {
  // A closed socket ends the loop; a socket closed behind the branch's back reports
  // bad_descriptor on every read, and reading again would spin for ever.
  if (ec == boost::asio::error::operation_aborted || ec == boost::asio::error::bad_descriptor) return;
  // Other errors and datagrams that did not fit the block are dropped.
  if (ec || bytes > block.block_size()) {
    StartRecv();
    return;
  }
  memblockref_t<DataContext> datagram = block;
  DataContext& context = datagram.context();
  context.srcAddress = m_sender.address();
  context.srcPort = m_sender.port();
  context.push = false;
  context.streamStart = false;
  context.streamEnd = false;
  datagram.set_offset(0);
  datagram.set_length(uint32_t(bytes));
  if (m_counter) m_counter->Add(int64_t(bytes), 1);
  if (!IsValidDatagram(datagram.get_buffer(), uint32_t(bytes))) {
    StartRecv();
    return;
  }
  StaticPost(pConsumer, std::move(datagram), Completion(SelfPtr(this), 0));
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
  m_socket->socket().async_send_to(
      boost::asio::buffer(block.get_buffer(), length), destination,
      m_branch->Wrap([self = SelfPtr(this), block, completion](const boost::system::error_code& ec, size_t) mutable {
        if (ec != boost::asio::error::operation_aborted) completion.post(ec);
        block.reset();
      }));
}
