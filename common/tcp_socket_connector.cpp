#include "common/tcp_socket_connector.h"

#include "common/data_header.h"
#include "common/ticks.h"

#include <boost/asio/error.hpp>

#include <algorithm>
#include <cstring>

RefCountPtr<TcpSocketConnector> TcpSocketConnector::CreateConnected(const char* name,
                                                                    const RefCountPtr<DataBranch>& branch,
                                                                    RefCountPtr<DataBranch::TCPSocket>& socket) {
  BOOST_ASSERT(branch.get());
  return RefCountPtr<TcpSocketConnector>(new TcpSocketConnector(name, branch.get(), socket, true));
}

RefCountPtr<TcpSocketConnector> TcpSocketConnector::CreateToConnect(const char* name,
                                                                    const RefCountPtr<DataBranch>& branch,
                                                                    RefCountPtr<DataBranch::TCPSocket>& socket) {
  BOOST_ASSERT(branch.get());
  return RefCountPtr<TcpSocketConnector>(new TcpSocketConnector(name, branch.get(), socket, false));
}

TcpSocketConnector::TcpSocketConnector(const char* name, DataBranch* branch, RefCountPtr<DataBranch::TCPSocket>& socket,
                                       bool connected)
    : RefCountBase(name, Child, branch),
      m_branch(branch),
      m_socket(socket),
      m_bConnected(connected),
      m_lastActivity(TickCount()) {
  BOOST_ASSERT(m_socket);
}

void TcpSocketConnector::Connect(const boost::asio::ip::tcp::endpoint& target) {
  m_target = target;
  Touch();
  RefCountPtr<TcpSocketConnector> self(this);
  m_branch->GetIoService().RunOnWorker([self, target] {
    self->m_socket->socket().async_connect(
        target, self->m_branch->Wrap([self](const boost::system::error_code& ec) { self->OnConnect(ec); }));
  });
}

void TcpSocketConnector::OnConnect(const boost::system::error_code& ec) {
  if (ec == boost::asio::error::operation_aborted) return;
  m_bConnected.store(true, std::memory_order_release);
  Touch();
  // The slots run outside m_signalMutex: they take their subscriber's mutex, and a subscriber
  // that shuts down holds that mutex while it unsubscribes here. The signal guards its own slot
  // list; the emission is only counted, so that a subscriber destroyed on another thread waits
  // for it rather than vanish under a slot about to run.
  {
    std::lock_guard<std::mutex> lock(m_signalMutex);
    if (m_emissions++ == 0) m_emitter = std::this_thread::get_id();
  }
  struct EmissionEnd {
    TcpSocketConnector* connector;
    ~EmissionEnd() {
      std::lock_guard<std::mutex> lock(connector->m_signalMutex);
      if (--connector->m_emissions == 0) connector->m_emitter = std::thread::id();
      connector->m_emissionEnded.notify_all();
    }
  } end{this};
  m_connected(ec);
}

void TcpSocketConnector::Touch() { m_lastActivity.store(TickCount(), std::memory_order_relaxed); }

bool TcpSocketConnector::IsIdle(int32_t limitMs) const {
  if (limitMs <= 0) return true;
  const int32_t quiet = int32_t(TickDiff(TickCount(), m_lastActivity.load(std::memory_order_relaxed)));
  return quiet > limitMs;
}

boost::signals2::connection TcpSocketConnector::Subscribe(const ConnectedSlot& slot) {
  std::lock_guard<std::mutex> lock(m_signalMutex);
  return m_connected.connect(slot);
}

void TcpSocketConnector::Unsubscribe(boost::signals2::connection& connection) {
  std::unique_lock<std::mutex> lock(m_signalMutex);
  connection.disconnect();
  // A slot of the emitting thread itself (or one that shut its subscriber down) must not wait.
  m_emissionEnded.wait(lock, [&] { return m_emissions == 0 || m_emitter == std::this_thread::get_id(); });
}

uint32_t BuildPortMappingRequest(uint8_t* out, uint32_t room, const boost::asio::ip::tcp::endpoint& target,
                                 const std::string& userId) {
  const uint32_t userIdLength = uint32_t(std::min<size_t>(userId.size(), kPortMappingUserIdMax));
  const uint32_t length = 9 + userIdLength;
  BOOST_ASSERT(out && room >= length);
  out[0] = 4;
  out[1] = 1;
  NetOrderT<uint16_t>::At(out + 2) = target.port();
  // The port-mapping targets are IPv4; anything else goes out as 0.0.0.0, which the server refuses.
  const boost::asio::ip::address address = target.address();
  NetOrderT<uint32_t>::At(out + 4) = address.is_v4() ? address.to_v4().to_uint() : 0u;
  std::memcpy(out + 8, userId.data(), userIdLength);
  out[8 + userIdLength] = 0;
  return length;
}
