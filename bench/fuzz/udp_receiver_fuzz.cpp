// The UDP receiver is the first stage every datagram from the network meets. The input is a
// script of datagrams of any length and content (some with a sound marker and checksum), sent to
// the receiver's loopback socket, while the consumer's pool is at times empty. Whatever the
// script: exactly the sound datagrams that fit a block reach the consumer, in order, byte for
// byte, with the sender's address; the receiver keeps reading after every drop and every wait
// for a block; and after shutdown every block and object is gone.

#include "bench/fuzz/fuzz_check.h"
#include "common/data_header.h"
#include "common/data_udp_sendrecv.h"
#include "tests/support/fake_stages.h"
#include "tests/support/internet_checksum.h"
#include "tests/support/io_driver.h"
#include "tests/support/loopback_harness.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using boost::asio::ip::udp;
using Bytes = std::vector<uint8_t>;

bool Sound(const Bytes& d) {
  if (d.size() < 8 || d[0] != 0x71) return false;
  const uint16_t internet = InternetChecksum(d);
  return d[2] == (internet & 0xFF) && d[3] == (internet >> 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint32_t blockSize = (in.Byte() & 1) ? 64 : 600;
  static boost::asio::io_context peerContext;
  static udp::socket peer = [] {
    udp::socket s(peerContext);
    s.open(udp::v4());
    s.bind(udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    return s;
  }();

  const int32_t objectsBefore = RefCountBase::ObjectsCount();
  DataPoolRef pool;
  {
    IoDriver io;
    auto branch = io.MakeBranch("MainDataBranch");
    auto socket = branch->CreateUDPSocket();
    socket->socket().open(udp::v4());
    socket->socket().bind(udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    const udp::endpoint local = socket->socket().local_endpoint();
    auto consumer = FakeConsumer::Create(branch, blockSize, 48);
    pool = consumer->pool();
    auto receiver = UdpReceiver::Create("UdpReceiver", branch, socket, DataContext(), nullptr);
    receiver->SetConsumer(consumer);
    receiver->Start();
    io.Poll();

    std::vector<std::string> expected;
    std::vector<memblockref_t<DataContext>> held;
    const auto send = [&](Bytes d) {
      peer.send_to(boost::asio::buffer(d), local);
      if (Sound(d) && d.size() <= blockSize) expected.emplace_back(d.begin(), d.end());
    };
    for (int op = 0; op < 40 && !in.empty(); ++op) {
      const uint8_t code = in.Byte();
      if (code % 3 == 0) {
        size_t n = 0;
        const uint8_t* bytes = in.Take((code & 0x80) ? in.Word() % 1400 : in.Byte() % 80, &n);
        Bytes d(bytes, bytes + n);
        if ((code & 0x30) != 0 && d.size() >= 8) SealDatagram(d.data(), uint32_t(d.size()));
        send(std::move(d));
      } else if (code % 3 == 1) {
        if (held.empty()) {
          while (auto block = pool->TryAlloc(MakeTag("HOLD"))) held.push_back(block);
        } else {
          held.clear();
        }
      } else {
        io.Advance(1 + code % 10);
      }
    }
    held.clear();
    // A last sound datagram: once it is in, everything before it has been read.
    Bytes last(12, 0x5E);
    SealDatagram(last.data(), uint32_t(last.size()));
    send(last);
    const bool done = PollUntil(io, [&] {
      io.Advance(5);
      return consumer->received().size() == expected.size();
    });
    FUZZ_CHECK(done);
    for (size_t i = 0; i < expected.size(); ++i) {
      const auto& r = consumer->received()[i];
      FUZZ_CHECK(r.bytes == expected[i]);
      FUZZ_CHECK(r.block.context().srcPort == peer.local_endpoint().port());
      FUZZ_CHECK(r.block.context().srcAddress == peer.local_endpoint().address());
    }
    branch->Shutdown();
    io.Poll();
  }
  FUZZ_CHECK_ALL_RETURNED(objectsBefore, &pool);
  return 0;
}
