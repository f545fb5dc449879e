/*
 * Runs the UDP receiver and sender over real loopback sockets and checks what gets through, what
 * is dropped and when pool blocks come back. A fixture joins a branch socket to a plain peer
 * socket, with fake consumers and producers standing in for the neighbouring stages. On the
 * receive path a block comes from the consumer's pool, is filled from the socket and goes to the
 * consumer, whose completion starts the next read. On the send path a producer hands over a block
 * from the sender's pool and learns the outcome from its completion.
 */
#include "common/data_header.h"
#include "common/data_udp_sendrecv.h"
#include "tests/support/fake_stages.h"
#include "tests/support/internet_checksum.h"
#include "tests/support/io_driver.h"
#include "tests/support/loopback_harness.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace {

using boost::asio::ip::udp;
using Bytes = std::vector<uint8_t>;

// Takes its argument by value, so the header bytes are written into a copy and the caller's
// datagram stays as it was.
Bytes Sealed(Bytes d) {
  SealDatagram(d.data(), uint32_t(d.size()));
  return d;
}

// Leaves the bytes unsealed, so a test can damage the header first. The size must be at least 2,
// because byte 1 is written without a check.
Bytes Datagram(size_t size, uint8_t fill) {
  Bytes d(size, fill);
  d[1] = 0xF0;
  return d;
}

class UdpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the branch and socket exist, so the comparison in TearDown covers everything a
    // test creates.
    baseline = RefCountBase::ObjectsCount();
    branch = io.MakeBranch("MainDataBranch");
    socket = branch->CreateUDPSocket();
    socket->socket().open(udp::v4());
    // Port 0 lets the system pick a free port, so the real endpoint can be read only after the
    // bind.
    socket->socket().bind(udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    local = socket->socket().local_endpoint();
    peer.open(udp::v4());
    peer.bind(udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  }
  void TearDown() override {
    // The order matters: shutdown ends the pending operations, and polling then runs their
    // handlers, which may still hold references. Only after that are the fixture's own references
    // dropped, and a second poll runs whatever this has queued. Counting earlier could report
    // objects that are merely waiting for a handler.
    branch->Shutdown();
    io.Poll();
    socket.reset();
    branch.reset();
    io.Poll();
    EXPECT_EQ(RefCountBase::ObjectsCount(), baseline);
  }

  void SendFromPeer(const Bytes& d) { peer.send_to(boost::asio::buffer(d), local); }

  // The consumer is set before the caller can start the receiver, because the blocks to read into
  // come from the consumer's pool.
  RefCountPtr<UdpReceiver> MakeReceiver(const RefCountPtr<FakeConsumer>& consumer, TrafficCounter* counter = nullptr,
                                        const DataContext& contextTemplate = DataContext()) {
    auto receiver = UdpReceiver::Create("UdpReceiver", branch, socket, contextTemplate, counter);
    receiver->SetConsumer(consumer);
    return receiver;
  }

  int32_t baseline = 0;
  IoDriver io;
  RefCountPtr<DataBranch> branch;
  RefCountPtr<DataBranch::UDPSocket> socket;
  udp::endpoint local;
  // Never run, since the peer uses only synchronous calls. It is declared before the peer so that
  // it is built first and destroyed last.
  boost::asio::io_context peerContext;
  udp::socket peer{peerContext};
};

}  // namespace

TEST_F(UdpTransportTest, ReceiverPassesOnlySoundDatagramsWithTheirSender) {
  auto consumer = FakeConsumer::Create(branch, 64, 8);
  TrafficCounter counter;
  DataContext contextTemplate;
  // The template's stream id must reach each block, while its three flags must be cleared, as the
  // checks below show.
  contextTemplate.streamId = 77;
  contextTemplate.push = contextTemplate.streamStart = contextTemplate.streamEnd = true;
  auto receiver = MakeReceiver(consumer, &counter, contextTemplate);
  receiver->Start();

  Bytes wrongMarker = Datagram(20, 1);
  wrongMarker[0] = 0x70;
  // The checksum is computed over the altered marker with its own field zeroed, then stored high
  // byte first. It is therefore valid, and the marker alone is left as a reason to drop the
  // datagram.
  wrongMarker[2] = wrongMarker[3] = 0;
  const uint16_t sum = uint16_t(ComputeChecksum(wrongMarker.data(), int32_t(wrongMarker.size()), &wrongMarker[2]));
  wrongMarker[2] = uint8_t(sum >> 8);
  wrongMarker[3] = uint8_t(sum);
  Bytes badChecksum = Sealed(Datagram(20, 2));
  badChecksum[3] ^= 1;
  const Bytes fullBlock = Sealed(Datagram(64, 3));  // exactly the block size
  const Bytes oversized = Sealed(Datagram(65, 4));  // would arrive cut to 64 bytes on Linux
  const Bytes headerOnly = Sealed(Datagram(8, 5));

  // Seven bytes with the right marker value, one byte short of the header-only datagram that is
  // accepted.
  SendFromPeer(Bytes(7, 0x71));
  SendFromPeer(wrongMarker);
  SendFromPeer(badChecksum);
  SendFromPeer(oversized);
  SendFromPeer(fullBlock);
  SendFromPeer(headerOnly);
  // The two sound datagrams are sent last, so the bad ones have been read by the time both arrive.
  // The extra polling gives a datagram passed by mistake time to show up.
  ASSERT_TRUE(PollUntil(io, [&] { return consumer->received().size() >= 2; }));
  PollFor(io, 50);

  const auto& received = consumer->received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].bytes, std::string(fullBlock.begin(), fullBlock.end()));
  EXPECT_EQ(received[1].bytes, std::string(headerOnly.begin(), headerOnly.end()));
  for (const auto& r : received) {
    const DataContext& c = r.block.context();
    EXPECT_EQ(r.block.get_offset(), 0u);
    EXPECT_EQ(c.type, DataContext::DGram);
    EXPECT_EQ(c.srcAddress, peer.local_endpoint().address());
    EXPECT_EQ(c.srcPort, peer.local_endpoint().port());
    EXPECT_EQ(c.dstAddress, local.address());
    EXPECT_EQ(c.dstPort, local.port());
    EXPECT_EQ(c.streamId, 77u);
    EXPECT_FALSE(c.push || c.streamStart || c.streamEnd);
  }
  // Every datagram that arrived whole is counted, the dropped ones too; the one that did not fit
  // the block is a failed read.
  int64_t count = 0;
  // The sum is 119 bytes: the short one, the wrong marker, the bad checksum, the full block and
  // the bare header. The 65 bytes of the oversized one are missing from both totals.
  EXPECT_EQ(counter.Get(&count), int64_t(7 + 20 + 20 + 64 + 8));
  EXPECT_EQ(count, 5);
}

TEST_F(UdpTransportTest, ReceiverReadsTheNextDatagramOnlyAfterTheCompletion) {
  auto consumer = FakeConsumer::Create(branch, 256, 8);
  // The consumer now keeps each completion until CompleteNext. With 8 blocks in the pool, a lack
  // of blocks cannot be what stops the second read.
  consumer->SetAutoComplete(false);
  auto receiver = MakeReceiver(consumer);
  receiver->Start();
  const Bytes first = Sealed(Datagram(30, 1));
  const Bytes second = Sealed(Datagram(40, 2));
  SendFromPeer(first);
  SendFromPeer(second);
  ASSERT_TRUE(PollUntil(io, [&] { return consumer->received().size() == 1; }));
  PollFor(io, 50);
  EXPECT_EQ(consumer->received().size(), 1u);
  ASSERT_TRUE(consumer->CompleteNext());
  ASSERT_TRUE(PollUntil(io, [&] { return consumer->received().size() == 2; }));
  EXPECT_EQ(consumer->received()[1].bytes, std::string(second.begin(), second.end()));
  EXPECT_EQ(consumer->received()[0].bytes, std::string(first.begin(), first.end()));
}

TEST_F(UdpTransportTest, ReceiverRetriesFromItsTimerWhileThePoolIsEmpty) {
  auto consumer = FakeConsumer::Create(branch, 256, 1);
  // Takes the only block of the pool, so the receiver has nothing to read into.
  memblockref_t<DataContext> held = consumer->pool()->TryAlloc(MakeTag("HOLD"));
  ASSERT_TRUE(held);
  auto receiver = MakeReceiver(consumer);
  receiver->Start();  // finds no block: nothing waits, the retry is on the (frozen) clock
  const Bytes d = Sealed(Datagram(30, 9));
  SendFromPeer(d);
  PollFor(io, 50);
  EXPECT_TRUE(consumer->received().empty());
  io.Advance(kAllocRetryMs);  // still empty: it tries again later
  PollFor(io, 20);
  EXPECT_TRUE(consumer->received().empty());
  // Frees the block for the next retry. Delivery after one more interval also proves that the
  // failed retry armed the timer again; the datagram has waited in the socket's buffer since it
  // was sent.
  held.reset();
  io.Advance(kAllocRetryMs);
  ASSERT_TRUE(PollUntil(io, [&] { return consumer->received().size() == 1; }));
  EXPECT_EQ(consumer->received()[0].bytes, std::string(d.begin(), d.end()));
}

TEST_F(UdpTransportTest, ClosedSocketEndsTheLoopWithoutSpinning) {
  auto consumer = FakeConsumer::Create(branch, 256, 4);
  // A socket closed behind the branch's back while a read is pending: the read ends aborted.
  {
    auto receiver = MakeReceiver(consumer);
    receiver->Start();
    // Polling before the close makes sure that the read is already pending and so ends as aborted.
    io.Poll();
    socket->socket().close();
  }
  io.Poll();
  // All 4 blocks are free again, so the aborted read gave its block back.
  EXPECT_EQ(consumer->pool()->GetFreeCount(), 4u);
  // A socket that is not open at all fails every read with bad_descriptor at once: the loop must
  // end there instead of reading again for ever.
  auto closed = branch->CreateUDPSocket();
  auto receiver = UdpReceiver::Create("UdpReceiver", branch, closed, DataContext(), nullptr);
  receiver->SetConsumer(consumer);
  receiver->Start();
  // Each poll_one runs at most one ready handler and does not block. The cap of 1000 turns an
  // endless loop into a failed check instead of a hung test.
  size_t ran = 0;
  while (ran < 1000 && io.service().context().poll_one()) ++ran;
  EXPECT_LT(ran, 5u);
  EXPECT_TRUE(consumer->received().empty());
  EXPECT_EQ(consumer->pool()->GetFreeCount(), 4u);
}

TEST_F(UdpTransportTest, SenderSealsTheWholeBufferAndSendsToTheContextDestination) {
  DataPoolRef pool;
  ASSERT_TRUE(pool->Init(1400, 4));
  TrafficCounter counter;
  auto sender = UdpSender::Create("UdpSender", branch, socket, pool, 1400, &counter);
  EXPECT_EQ(sender->MaxPacketLength(), 1400u);
  auto producer = FakeProducer::Create(branch);
  producer->SetConsumer(sender);

  // A stream datagram whose headers were written into the room in front of its payload.
  memblockref_t<DataContext> block = sender->Alloc(MakeTag("PACK"));
  ASSERT_TRUE(block);
  const std::string payload = "payload bytes, odd length";
  uint8_t* buffer = block.get_buffer();
  // The marker and checksum bytes start with wrong values, so finding the right ones at the peer
  // proves that the sender wrote them. Byte 1 must arrive unchanged.
  buffer[0] = 0;
  buffer[1] = 0xF3;
  buffer[2] = buffer[3] = 0xEE;
  for (int i = 4; i < 14; ++i) buffer[i] = uint8_t(i);
  std::memcpy(buffer + 14, payload.data(), payload.size());
  // The block's range covers only the 25 payload bytes, yet the datagram must start at the
  // beginning of the buffer: 14 + 25 = 39 bytes. The odd total also exercises the checksum's last
  // single byte.
  block.set_offset(14);
  block.set_length(uint32_t(payload.size()));
  block.context().dstAddress = peer.local_endpoint().address();
  block.context().dstPort = peer.local_endpoint().port();
  producer->Send(block, 5);
  // Drops the test's own reference; otherwise the block could not be back in the pool when the
  // free count is checked.
  block.reset();
  ASSERT_TRUE(PollUntil(io, [&] { return producer->completions().size() == 1; }));
  EXPECT_FALSE(producer->completions()[0].result);
  EXPECT_EQ(producer->completions()[0].cookie, 5u);

  Bytes got(2000);
  udp::endpoint from;
  // The send has already completed, so the datagram should be waiting. If it is not, the receive
  // returns an error rather than blocking the test.
  peer.non_blocking(true);
  boost::system::error_code ec;
  const size_t n = peer.receive_from(boost::asio::buffer(got), from, 0, ec);
  ASSERT_FALSE(ec);
  got.resize(n);
  ASSERT_EQ(n, 14 + payload.size());
  EXPECT_EQ(from, local);
  EXPECT_EQ(got[0], 0x71);
  EXPECT_EQ(got[1], 0xF3);
  EXPECT_EQ(std::string(got.begin() + 14, got.end()), payload);
  const uint16_t internet = InternetChecksum(got);
  // For a checksum of 0x1234, byte 2 holds 0x34 and byte 3 holds 0x12.
  EXPECT_EQ(got[2], internet & 0xFF);  // stored byte-swapped
  EXPECT_EQ(got[3], internet >> 8);
  int64_t count = 0;
  EXPECT_EQ(counter.Get(&count), int64_t(n));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(pool->GetFreeCount(), 4u);

  // What one end seals, the other accepts.
  auto consumer = FakeConsumer::Create(branch, 1400, 4);
  auto receiver = MakeReceiver(consumer);
  receiver->Start();
  // The sender and the receiver share one socket here, which sends to its own address. The block
  // is filled with 0x5A throughout, so it can pass the receiver's checks only because the sender
  // sealed it.
  memblockref_t<DataContext> loop = sender->Alloc(MakeTag("PACK"));
  loop.set_length(100);
  std::memset(loop.get_buffer(), 0x5A, 100);
  loop.context().dstAddress = local.address();
  loop.context().dstPort = local.port();
  producer->Send(loop, 6);
  loop.reset();
  ASSERT_TRUE(PollUntil(io, [&] { return consumer->received().size() == 1; }));
  EXPECT_EQ(consumer->received()[0].bytes.size(), 100u);
}

TEST_F(UdpTransportTest, SenderReportsAFailedSendThroughTheCompletion) {
  DataPoolRef pool;
  ASSERT_TRUE(pool->Init(256, 2));
  auto sender = UdpSender::Create("UdpSender", branch, socket, pool, 256, nullptr);
  auto producer = FakeProducer::Create(branch);
  producer->SetConsumer(sender);
  memblockref_t<DataContext> block = sender->Alloc(MakeTag("PACK"));
  block.set_length(20);
  block.context().dstAddress = boost::asio::ip::address_v6::loopback();  // not reachable from an IPv4 socket
  block.context().dstPort = 9;
  producer->Send(block, 1);
  block.reset();
  // A failed send must still complete, with its result set, and must release the block, or the
  // pool would shrink with each failure.
  ASSERT_TRUE(PollUntil(io, [&] { return producer->completions().size() == 1; }));
  EXPECT_TRUE(producer->completions()[0].result);
  EXPECT_EQ(pool->GetFreeCount(), 2u);
}
