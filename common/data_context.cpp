/*
 * Keeps a block's context consistent over its life: a fresh serial at allocation, copies and
 * merges that leave the serial alone, and endpoints read from the socket a block arrived on.
 */
#include "common/data_context.h"

#include <atomic>

namespace {
// Two pools allocate from different threads' handlers; the counter itself must not race.
std::atomic<uint32_t> g_serial{0};
}  // namespace

void DataContext::Reset() {
  *this = DataContext();
  // Relaxed order is enough, since only the uniqueness of the value matters and no other data is
  // published through it; the counter wraps after 2^32 allocations.
  serial = g_serial.fetch_add(1, std::memory_order_relaxed);
}

void DataContext::AssignKeepingSerial(const DataContext& other) {
  const uint32_t kept = serial;
  *this = other;
  serial = kept;
}

void DataContext::MergeFlags(const DataContext& other) {
  push = push || other.push;
  streamStart = streamStart || other.streamStart;
  streamEnd = streamEnd || other.streamEnd;
  streamBroken = streamBroken || other.streamBroken;
}

void DataContext::SetFromUdpSocket(const boost::asio::ip::udp::socket& socket) {
  type = DGram;
  srcAddress = boost::asio::ip::address();
  srcPort = 0;
  boost::system::error_code ec;
  const auto local = socket.local_endpoint(ec);
  dstAddress = ec ? boost::asio::ip::address() : local.address();
  dstPort = ec ? 0 : local.port();
}

void DataContext::SetFromTcpSocket(const boost::asio::ip::tcp::socket& socket) {
  type = Stream;
  boost::system::error_code ec;
  const auto remote = socket.remote_endpoint(ec);
  srcAddress = ec ? boost::asio::ip::address() : remote.address();
  srcPort = ec ? 0 : remote.port();
  // Asio clears ec when a call succeeds, so a failed remote lookup above doesn't blank the local
  // end too.
  const auto local = socket.local_endpoint(ec);
  dstAddress = ec ? boost::asio::ip::address() : local.address();
  dstPort = ec ? 0 : local.port();
}
