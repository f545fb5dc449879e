// The TCP connector, receiver and sender on real loopback connections, driven on the test thread
// with the tick clock frozen: timers (flush, inactivity, the block retry) fire only when a test
// moves the clock, while socket events come in real time.

#include "common/data_tcp_sendrecv.h"
#include "common/tcp_socket_connector.h"
#include "http/http_socks_parser.h"
#include "support/logfile.h"
#include "tests/support/fake_stages.h"
#include "tests/support/io_driver.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using boost::asio::ip::tcp;
using boost::system::error_code;

constexpr uint32_t kId = 0x00C0FFEE;
// Cookies of the finish completions the tests store.
enum : uint32_t { kReceiverFinished = 1, kSenderFinished = 2, kConnectorFinished = 3 };

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(char(b));
  return s;
}

tcp::endpoint Loopback(uint16_t port) { return tcp::endpoint(boost::asio::ip::address_v4::loopback(), port); }

// The far end of one loopback connection, a plain socket the test drives without blocking.
struct Peer {
  boost::asio::io_context context;
  tcp::socket socket{context};
  std::string received;
  bool eof = false;  // the stream ended, by a FIN or an error
  error_code end;    // how: end of file, or the error (a reset)

  void Write(const std::string& bytes) { boost::asio::write(socket, boost::asio::buffer(bytes)); }
  // Takes whatever has arrived.
  void Pump() {
    char chunk[65536];
    for (;;) {
      error_code ec;
      const size_t n = socket.read_some(boost::asio::buffer(chunk), ec);
      if (ec == boost::asio::error::would_block) return;
      if (ec) {
        eof = true;
        end = ec;
        return;
      }
      received.append(chunk, n);
    }
  }
  // Closes with a reset instead of a FIN.
  void Reset() {
    socket.set_option(tcp::socket::linger(true, 0));
    socket.close();
  }
};

// One accepted connection: our end is a socket of the branch, the other end a Peer.
struct Link {
  RefCountPtr<DataBranch::TCPSocket> ours;
  std::unique_ptr<Peer> peer;
};

// Flush, HTTP and non-HTTP time-outs of a receiver (0: off).
struct Times {
  unsigned long flush = 0, http = 0, nonHttp = 0;
};

class TcpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    baseline = RefCountBase::ObjectsCount();
    NewBranch();
  }
  // Table cases each start on a fresh branch: the stages of the case before are shut down, so
  // that their timers cannot act (or log) during the next case.
  void NewBranch() {
    if (branch) {
      finish.reset();
      branch->Shutdown();
      io.Poll();
    }
    branch = io.MakeBranch("TcpConnection", kId);
    finish = FakeProducer::Create(branch);
  }
  void TearDown() override {
    finish.reset();
    branch->Shutdown();
    io.Poll();
    branch.reset();
    io.Poll();
    EXPECT_EQ(RefCountBase::ObjectsCount(), baseline);
  }

  Link Connect() {
    Link link{branch->CreateTCPSocket(), std::make_unique<Peer>()};
    tcp::acceptor acceptor(link.peer->context, Loopback(0));
    link.peer->socket.connect(acceptor.local_endpoint());
    acceptor.accept(link.ours->socket());
    link.peer->socket.non_blocking(true);
    return link;
  }

  RefCountPtr<TcpReceiver> MakeReceiver(const RefCountPtr<TcpSocketConnector>& connector,
                                        const RefCountPtr<FakeConsumer>& consumer, http_socks_parser* parser,
                                        Times times = Times()) {
    DataContext contextTemplate;
    contextTemplate.streamId = kId;
    auto receiver = TcpReceiver::Create("TcpRecv", branch, connector->GetSocket(), connector, contextTemplate, parser,
                                        times.flush, times.http, times.nonHttp, nullptr);
    receiver->SetConsumer(consumer);
    receiver->SetFinishCompletion(Completion(finish, kReceiverFinished));
    return receiver;
  }
  RefCountPtr<TcpSender> MakeSender(const RefCountPtr<TcpSocketConnector>& connector, http_socks_parser* parser) {
    DataPoolRef pool;
    pool->Init(1600, 8);
    auto sender = TcpSender::Create("TcpSend", branch, connector->GetSocket(), connector, pool, 1600, parser, nullptr);
    sender->SetFinishCompletion(Completion(finish, kSenderFinished));
    return sender;
  }
  RefCountPtr<TcpSocketConnector> Connected(Link& link) {
    auto connector = TcpSocketConnector::CreateConnected("TcpConnector", branch, link.ours);
    connector->SetFinishCompletion(Completion(finish, kConnectorFinished));
    return connector;
  }

  // A receiver (flush after 300 ms) whose consumer completes by hand, brought to where its
  // first block "abc" came back and the flush block is out while a read is pending.
  RefCountPtr<TcpReceiver> FlushBlockOut(Link& link, const RefCountPtr<FakeConsumer>& consumer) {
    consumer->SetAutoComplete(false);
    auto receiver = MakeReceiver(Connected(link), consumer, nullptr, Times{300, 0, 0});
    receiver->Start();
    link.peer->Write("abc");
    EXPECT_TRUE(PollUntil(io, [&] { return consumer->received().size() == 1; }));
    EXPECT_TRUE(consumer->CompleteNext());
    io.Advance(350, 10);
    EXPECT_EQ(receiver->GetBlockStatus(), TcpReceiver::BS_PostFlush);
    return receiver;
  }

  size_t Finished(uint32_t cookie) const {
    size_t n = 0;
    for (const auto& c : finish->completions()) n += c.cookie == cookie;
    return n;
  }
  // Posts `bytes` through `producer` and waits for its completion.
  error_code SendAndWait(const RefCountPtr<FakeProducer>& producer, TcpSender& sender, const std::string& bytes,
                         bool streamEnd = false) {
    const size_t before = producer->completions().size();
    memblockref_t<DataContext> block = sender.Alloc(MakeTag("TEST"));
    EXPECT_TRUE(block);
    std::memcpy(block.get_data(), bytes.data(), bytes.size());
    block.set_length(uint32_t(bytes.size()));
    block.context().streamId = kId;
    block.context().streamEnd = streamEnd;
    producer->Send(block, 7);
    EXPECT_TRUE(PollUntil(io, [&] { return producer->completions().size() > before; }));
    return producer->completions().size() > before ? producer->completions().back().result : error_code();
  }
  // Waits until the peer holds `n` bytes, then gives everything a moment for anything extra.
  std::string PeerReads(Peer& peer, size_t n) {
    PollUntil(io, [&] {
      peer.Pump();
      return peer.received.size() >= n;
    });
    PollUntil(io, [&] { return peer.Pump(), false; }, 20);
    return peer.received;
  }

  int32_t baseline = 0;
  IoDriver io;
  RefCountPtr<DataBranch> branch;
  RefCountPtr<FakeProducer> finish;  // collects every finish completion by its cookie
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Connector

TEST_F(TcpTransportTest, ConnectorFinishFiresAtMostOnceAndOnlyAStoredCompletion) {
  Link link = Connect();
  auto once = TcpSocketConnector::CreateConnected("TcpConnector", branch, link.ours);
  once->SetFinishCompletion(Completion(finish, 1));
  once->Finish();
  once->Finish();
  io.Poll();
  EXPECT_EQ(Finished(1), 1u);

  // Finished before anything was stored: nothing fires (no assertion either), and a completion
  // stored afterwards stays unfired.
  auto early = TcpSocketConnector::CreateConnected("TcpConnector", branch, link.ours);
  early->Finish();
  early->SetFinishCompletion(Completion(finish, 2));
  early->Finish();
  io.Poll();
  EXPECT_EQ(Finished(2), 0u);
}

TEST_F(TcpTransportTest, ConnectorIdleTestOnTheSettableClock) {
  Link link = Connect();
  auto connector = Connected(link);  // stamped now, a few seconds before the 32-bit wrap
  EXPECT_TRUE(connector->IsIdle(0));
  EXPECT_TRUE(connector->IsIdle(-5));
  io.Advance(300);
  EXPECT_FALSE(connector->IsIdle(300));
  io.Advance(1);
  EXPECT_TRUE(connector->IsIdle(300));
  connector->Touch();
  EXPECT_FALSE(connector->IsIdle(300));
  io.Advance(10000, 1000);  // across the wrap
  EXPECT_TRUE(connector->IsIdle(9999));
  EXPECT_FALSE(connector->IsIdle(10000));
}

TEST_F(TcpTransportTest, ConnectorSignalsEveryConnectResultButAnAbort) {
  struct Case {
    const char* name;
    bool listening;
    bool closeAtOnce;
    bool signalled;
    bool connected;
    bool error;
  };
  const std::vector<Case> cases = {
      {"accepted", true, false, true, true, false},
      // A refused connect still counts as connected: each subscriber decides what it means.
      {"refused", false, false, true, true, true},
      {"aborted by the socket's close", true, true, false, false, false},
  };
  boost::asio::io_context listenContext;
  tcp::acceptor acceptor(listenContext, Loopback(0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto socket = branch->CreateTCPSocket();
    auto connector = TcpSocketConnector::CreateToConnect("TcpOutConnector", branch, socket);
    EXPECT_FALSE(connector->IsConnected());
    std::vector<error_code> results;
    auto slot = connector->Subscribe([&](const error_code& ec) { results.push_back(ec); });
    connector->Connect(c.listening ? acceptor.local_endpoint() : Loopback(ClosedLoopbackPort()));
    if (c.closeAtOnce) socket->socket().close();
    PollUntil(io, [&] { return !results.empty(); }, c.signalled ? 5000 : 100);
    ASSERT_EQ(results.size(), c.signalled ? 1u : 0u);
    if (c.signalled) {
      EXPECT_EQ(bool(results[0]), c.error) << results[0].message();
    }
    EXPECT_EQ(connector->IsConnected(), c.connected);
    connector->Unsubscribe(slot);
    if (c.listening && !c.closeAtOnce) {
      tcp::socket accepted(listenContext);
      acceptor.accept(accepted);
    }
  }
}

TEST_F(TcpTransportTest, ConnectorSlotsRunOutsideTheSubscriptionLock) {
  // A slot takes its subscriber's locks, and other threads subscribe and unsubscribe while they
  // hold such locks: the slot list's mutex must be free while the slots run.
  boost::asio::io_context listenContext;
  tcp::acceptor acceptor(listenContext, Loopback(0));
  auto socket = branch->CreateTCPSocket();
  auto connector = TcpSocketConnector::CreateToConnect("TcpOutConnector", branch, socket);
  bool ran = false, otherThreadGotThrough = false;
  boost::signals2::connection extra;
  std::future<void> other;  // joined outside the slot, whatever happens in it
  auto slot = connector->Subscribe([&](const error_code&) {
    ran = true;
    other = std::async(std::launch::async, [&] { extra = connector->Subscribe([](const error_code&) {}); });
    otherThreadGotThrough = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  });
  connector->Connect(acceptor.local_endpoint());
  PollUntil(io, [&] { return ran; }, 5000);
  ASSERT_TRUE(ran);
  EXPECT_TRUE(otherThreadGotThrough);
  connector->Unsubscribe(slot);
  connector->Unsubscribe(extra);
  tcp::socket accepted(listenContext);
  acceptor.accept(accepted);
}

TEST_F(TcpTransportTest, PortMappingRequestLayout) {
  struct Case {
    std::string userId;
    size_t length;
  };
  const std::vector<Case> cases = {{"", 9}, {"u", 10}, {std::string(255, 'a'), 264}, {std::string(300, 'b'), 264}};
  const tcp::endpoint target(boost::asio::ip::make_address_v4("10.0.0.1"), 0x1F90);
  for (const Case& c : cases) {
    uint8_t out[kPortMappingRequestMax + 8];
    std::memset(out, 0xEE, sizeof(out));
    ASSERT_EQ(BuildPortMappingRequest(out, sizeof(out), target, c.userId), c.length);
    const std::string got(reinterpret_cast<char*>(out), c.length);
    EXPECT_EQ(got.substr(0, 8), Bytes({0x04, 0x01, 0x1F, 0x90, 0x0A, 0x00, 0x00, 0x01}));
    EXPECT_EQ(got.substr(8, c.length - 9), c.userId.substr(0, 255));
    EXPECT_EQ(got.back(), '\0');
    EXPECT_EQ(out[c.length], 0xEE);  // nothing written past the request
  }
}

// curl's SOCKS4 client sends the same bytes for the same target and user id.
TEST_F(TcpTransportTest, PortMappingRequestMatchesCurlsSocks4Request) {
  boost::asio::io_context context;
  tcp::acceptor acceptor(context, Loopback(0));
  const std::string proxy = "socks4://u@127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
  std::thread curl([&] {
    RunProgram({"curl", "-s", "--max-time", "5", "-x", proxy, "http://10.0.0.1:8080/"});
  });
  tcp::socket client(context);
  acceptor.non_blocking(true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  error_code acceptError = boost::asio::error::would_block;
  while (acceptError == boost::asio::error::would_block && std::chrono::steady_clock::now() < deadline) {
    acceptor.accept(client, acceptError);
    if (acceptError) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (acceptError) {
    curl.join();
    FAIL() << "curl did not connect";
  }
  std::string request;
  while (request.size() < 9 || request.back() != '\0') {
    char byte;
    error_code ec;
    if (client.read_some(boost::asio::buffer(&byte, 1), ec) != 1 || ec) break;
    request.push_back(byte);
  }
  client.close();
  curl.join();

  uint8_t out[kPortMappingRequestMax];
  const uint32_t length =
      BuildPortMappingRequest(out, sizeof(out), tcp::endpoint(boost::asio::ip::make_address_v4("10.0.0.1"), 8080), "u");
  EXPECT_EQ(request, std::string(reinterpret_cast<char*>(out), length));
}

// ---------------------------------------------------------------------------------------------
// Receiver

// How a stream ends shows in the marks of its blocks and in the dump; the dump files go at the
// end of the stream only when asked to.
TEST_F(TcpTransportTest, ReceiverEndsTheStreamAndItsDump) {
  struct Case {
    const char* name;
    std::string data;
    bool reset;
    const char* lastEvent;
  };
  const std::vector<Case> cases = {
      {"peer closes at once", "", false, "finished"},
      {"data, then end of file", "hello", false, "finished"},
      {"data, then a reset", "hello", true, "error"},
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    for (bool deleteAtEnd : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (deleteAtEnd ? ", deleting" : ", keeping"));
      NewBranch();
      Link link = Connect();
      auto consumer = FakeConsumer::Create(branch);
      auto receiver = MakeReceiver(Connected(link), consumer, nullptr);
      const std::string prefix = dir.File("stream" + std::to_string(++n));
      receiver->SetDumpAndLog(prefix.c_str(), deleteAtEnd);
      receiver->Start();
      if (!c.data.empty()) {
        link.peer->Write(c.data);
        ASSERT_TRUE(PollUntil(io, [&] { return consumer->received().size() == 1; }));
      }
      if (c.reset)
        link.peer->Reset();
      else
        link.peer->socket.shutdown(tcp::socket::shutdown_send);
      ASSERT_TRUE(PollUntil(io, [&] { return Finished(kReceiverFinished) == 1; }));
      PollFor(io, 20);

      const auto& got = consumer->received();
      const size_t blocks = c.data.empty() ? 1 : 2;
      ASSERT_EQ(got.size(), blocks);
      EXPECT_EQ(consumer->AllBytes(), c.data);
      EXPECT_TRUE(got.front().block.context().streamStart);
      EXPECT_TRUE(got.back().block.context().streamEnd);
      EXPECT_EQ(got.back().bytes, "");
      if (blocks == 2) {
        EXPECT_FALSE(got.back().block.context().streamStart || got.front().block.context().streamEnd);
      }
      EXPECT_EQ(got.front().block.tag(), MakeTag("TCPR"));
      EXPECT_EQ(receiver->GetReceivedBytes(), c.data.size());
      EXPECT_EQ(Finished(kReceiverFinished), 1u);
      // A reset is a stream broken off, not ended: the end block and the finish both say so.
      EXPECT_EQ(got.back().block.context().streamBroken, c.reset);
      for (const auto& f : finish->completions()) {
        if (f.cookie == kReceiverFinished) {
          EXPECT_EQ(f.result, c.reset ? error_code(boost::asio::error::connection_reset) : error_code());
        }
      }

      EXPECT_EQ(std::filesystem::exists(prefix + "-recv.dmp"), !deleteAtEnd);
      EXPECT_EQ(std::filesystem::exists(prefix + "-recv.log"), !deleteAtEnd);
      if (!deleteAtEnd) {
        EXPECT_EQ(ReadFileText(prefix + "-recv.dmp"), c.data);
        std::string log;
        if (!c.data.empty()) log += "TcpRecv: received packet (5 bytes) pos=5\n";
        log += std::string("TcpRecv: ") + c.lastEvent + " packet (0 bytes) pos=" + std::to_string(c.data.size()) + "\n";
        EXPECT_EQ(ReadFileText(prefix + "-recv.log"), log);
      }
    }
  }
}

TEST_F(TcpTransportTest, ReceiverFlushesOnceAfterAQuietSpell) {
  for (unsigned long flushMs : {300ul, 0ul}) {
    SCOPED_TRACE(flushMs);
    NewBranch();
    Link link = Connect();
    auto consumer = FakeConsumer::Create(branch);
    auto receiver = MakeReceiver(Connected(link), consumer, nullptr, Times{flushMs, 0, 0});
    receiver->Start();
    link.peer->Write("abc");
    ASSERT_TRUE(PollUntil(io, [&] { return consumer->received().size() == 1; }));
    EXPECT_FALSE(consumer->received()[0].block.context().push);
    io.Advance(300, 10);  // exactly the flush time-out: not yet
    EXPECT_EQ(consumer->received().size(), 1u);
    io.Advance(50, 10);
    if (flushMs == 0) {
      io.Advance(5000, 50);
      EXPECT_EQ(consumer->received().size(), 1u);
      continue;
    }
    ASSERT_EQ(consumer->received().size(), 2u);
    const auto& flush = consumer->received()[1];
    EXPECT_EQ(flush.block.tag(), MakeTag("TCPF"));
    EXPECT_EQ(flush.bytes, "");
    EXPECT_TRUE(flush.block.context().push);
    EXPECT_FALSE(flush.block.context().streamStart || flush.block.context().streamEnd);
    io.Advance(2000, 50);  // nothing new to flush
    EXPECT_EQ(consumer->received().size(), 2u);
    // Data after the flush is read and, after the next quiet spell, flushed again.
    link.peer->Write("de");
    ASSERT_TRUE(PollUntil(io, [&] { return consumer->received().size() == 3; }));
    io.Advance(400, 50);
    EXPECT_EQ(consumer->received().size(), 4u);
    EXPECT_EQ(consumer->AllBytes(), "abcde");
  }
}

// A read that completes while the flush block is with the consumer waits for that block's
// completion and then goes on in order.
TEST_F(TcpTransportTest, ReceiverParksAReadWhileTheFlushBlockIsOut) {
  Link link = Connect();
  auto consumer = FakeConsumer::Create(branch);
  auto receiver = FlushBlockOut(link, consumer);
  ASSERT_EQ(consumer->received().size(), 2u);

  link.peer->Write("def");
  PollFor(io, 50);
  EXPECT_EQ(consumer->received().size(), 2u);  // parked
  ASSERT_TRUE(consumer->CompleteNext());
  ASSERT_TRUE(PollUntil(io, [&] { return consumer->received().size() == 3; }));
  EXPECT_EQ(consumer->received()[2].bytes, "def");
  EXPECT_EQ(receiver->GetBlockStatus(), TcpReceiver::BS_PostRecv);
  ASSERT_TRUE(consumer->CompleteNext());
  link.peer->Write("g");
  ASSERT_TRUE(PollUntil(io, [&] { return consumer->received().size() == 4; }));
  EXPECT_EQ(consumer->AllBytes(), "abcdefg");
}

// A downstream error ends reading. Linux then completes the read still pending with end of
// file (the receive side was shut); that late result must not become a second end of stream.
TEST_F(TcpTransportTest, ReceiverStopsAtADownstreamError) {
  Link link = Connect();
  auto consumer = FakeConsumer::Create(branch);
  auto receiver = FlushBlockOut(link, consumer);
  ASSERT_EQ(consumer->received().size(), 2u);
  ASSERT_TRUE(consumer->CompleteNext(boost::asio::error::connection_reset));
  ASSERT_TRUE(PollUntil(io, [&] { return Finished(kReceiverFinished) == 1; }));
  link.peer->Write("def");
  PollFor(io, 50);
  io.Advance(1000, 50);
  EXPECT_EQ(consumer->received().size(), 2u);
  EXPECT_EQ(Finished(kReceiverFinished), 1u);
  EXPECT_EQ(receiver->GetBlockStatus(), TcpReceiver::BS_NoPost);
}

// With the pool empty the receiver asks again from a short timer; the worker never waits.
TEST_F(TcpTransportTest, ReceiverWaitsForABlockWithoutBlockingTheWorker) {
  Link link = Connect();
  auto consumer = FakeConsumer::Create(branch, 256, 2);
  std::vector<memblockref_t<DataContext>> held;
  while (auto block = consumer->pool()->TryAlloc(MakeTag("HOLD"))) held.push_back(block);
  auto receiver = MakeReceiver(Connected(link), consumer, nullptr);
  receiver->Start();
  link.peer->Write("abc");
  PollFor(io, 30);
  io.Advance(kAllocRetryMs * 3);
  EXPECT_TRUE(consumer->received().empty());
  held.pop_back();
  io.Advance(kAllocRetryMs);
  ASSERT_TRUE(PollUntil(io, [&] { return consumer->received().size() == 1; }));
  EXPECT_EQ(consumer->received()[0].bytes, "abc");
}

// The flush block, too, is asked for again from the short timer, not only at the next tick.
TEST_F(TcpTransportTest, ReceiverFlushWaitsForABlockOnTheShortTimer) {
  Link link = Connect();
  auto consumer = FakeConsumer::Create(branch, 256, 8);
  auto receiver = MakeReceiver(Connected(link), consumer, nullptr, Times{300, 0, 0});
  receiver->Start();
  link.peer->Write("abc");
  ASSERT_TRUE(PollUntil(io, [&] { return consumer->received().size() == 1; }));
  std::vector<memblockref_t<DataContext>> held;
  while (auto block = consumer->pool()->TryAlloc(MakeTag("HOLD"))) held.push_back(block);
  io.Advance(400, 10);  // the flush is due but finds no block
  EXPECT_EQ(consumer->received().size(), 1u);
  held.pop_back();
  io.Advance(kAllocRetryMs);
  ASSERT_EQ(consumer->received().size(), 2u);
  EXPECT_EQ(consumer->received()[1].block.tag(), MakeTag("TCPF"));
}

// The flush may take the one free block while data waits to be read; the read must still start
// once the flush block is back (otherwise the stream stalls for good).
TEST_F(TcpTransportTest, ReceiverReadsAgainAfterAFlushThatTookTheLastBlock) {
  Link link = Connect();
  auto consumer = FakeConsumer::Create(branch, 256, 8);
  consumer->SetAutoComplete(false);
  auto receiver = MakeReceiver(Connected(link), consumer, nullptr, Times{10, 0, 0});
  receiver->Start();  // t=0: nothing to read yet, the receiver waits without a block; ticks at 50, 100, ...
  // Two blocks free (the consumer keeps what it received): one for "abc", one for the flush.
  std::vector<memblockref_t<DataContext>> held;
  while (held.size() < 6) held.push_back(consumer->pool()->TryAlloc(MakeTag("HOLD")));
  io.Advance(2);
  link.peer->Write("abc");
  ASSERT_TRUE(PollUntil(io, [&] { return consumer->received().size() == 1; }));
  ASSERT_TRUE(consumer->CompleteNext());
  io.Poll();       // t=2: the receiver waits for the socket again, without a block
  io.Advance(48);  // t=50: the flush takes the last free block
  ASSERT_EQ(consumer->received().size(), 2u);
  EXPECT_EQ(consumer->received()[1].block.tag(), MakeTag("TCPF"));
  link.peer->Write("def");
  PollFor(io, 30);
  io.Advance(3 * kAllocRetryMs);  // the read finds no block, and its retries find the flush block out
  EXPECT_EQ(consumer->received().size(), 2u);
  held.pop_back();
  ASSERT_TRUE(consumer->CompleteNext());
  ASSERT_TRUE(PollUntil(io, [&] { return consumer->received().size() == 3; }, 2000));
  EXPECT_EQ(consumer->received()[2].bytes, "def");
}

// A silent peer costs no block: the receiver waits for the socket without one, and reads into
// one as soon as there is something to read.
TEST_F(TcpTransportTest, ReceiverHoldsNoBlockWhileThePeerIsSilent) {
  Link link = Connect();
  auto consumer = FakeConsumer::Create(branch, 256, 2);
  auto receiver = MakeReceiver(Connected(link), consumer, nullptr);
  receiver->Start();
  PollFor(io, 30);
  EXPECT_EQ(consumer->pool()->GetFreeCount(), 2u);
  link.peer->Write("abc");
  ASSERT_TRUE(PollUntil(io, [&] { return consumer->received().size() == 1; }));
  EXPECT_EQ(consumer->received()[0].bytes, "abc");
  PollFor(io, 30);
  EXPECT_EQ(consumer->pool()->GetFreeCount(), 1u) << "only the block the consumer keeps is out";
}

// A sender with nothing to write learns of its client's reset at once (the stream would wait
// for the inactivity time-out otherwise), also after writes; a clean half-close of the client
// is no such end.
TEST_F(TcpTransportTest, IdleSenderEndsTheStreamWhenItsClientResets) {
  auto producer = FakeProducer::Create(branch);
  Link link = Connect();
  auto sender = MakeSender(Connected(link), nullptr);
  producer->SetConsumer(sender);
  sender->Start();
  EXPECT_FALSE(SendAndWait(producer, *sender, "abc"));
  link.peer->socket.shutdown(tcp::socket::shutdown_send);
  PollFor(io, 100);
  EXPECT_EQ(Finished(kSenderFinished), 0u);
  link.peer->Reset();
  ASSERT_TRUE(PollUntil(io, [&] { return Finished(kSenderFinished) == 1; }, 2000));
  EXPECT_EQ(finish->completions().back().result, boost::asio::error::connection_reset);
}

TEST_F(TcpTransportTest, ReceiverFollowsTheObserver) {
  LogCapture log;
  http_socks_parser request, response;
  request.SetRequestSide(&response);
  response.SetResponseSide();
  Link link = Connect();
  auto consumer = FakeConsumer::Create(branch);
  auto receiver = MakeReceiver(Connected(link), consumer, &request, Times{300, 20000, 120000});
  receiver->EnableParsing(true);
  receiver->Start();

  // A chunk that completes a request is pushed at once: no flush block follows.
  const std::string get = "GET /x HTTP/1.1\r\nHost: a\r\n\r\n";
  link.peer->Write(get);
  ASSERT_TRUE(PollUntil(io, [&] { return consumer->received().size() == 1; }));
  EXPECT_TRUE(consumer->received()[0].block.context().push);
  io.Advance(1000, 50);
  EXPECT_EQ(consumer->received().size(), 1u);
  EXPECT_EQ(log.LinesWith("Req["),
            std::vector<std::string>{"Req[00C0FFEE] HTTP GET /x (" + std::to_string(get.size()) + " bytes)"});
  EXPECT_TRUE(request.IsHttp());

  // A chunk the observer cannot follow ends the stream, and nothing after it is read.
  link.peer->Write("POST /y HTTP/1.1\r\nBroken header\r\n");
  ASSERT_TRUE(PollUntil(io, [&] { return Finished(kReceiverFinished) == 1; }));
  ASSERT_EQ(consumer->received().size(), 2u);
  EXPECT_TRUE(consumer->received()[1].block.context().streamEnd);
  EXPECT_FALSE(consumer->received()[1].block.context().push);
  link.peer->Write("GET /z HTTP/1.1\r\n\r\n");
  PollFor(io, 50);
  io.Advance(1000, 50);
  EXPECT_EQ(consumer->received().size(), 2u);
  EXPECT_EQ(Finished(kReceiverFinished), 1u);
  EXPECT_EQ(log.LinesWith("Req[").size(), 1u);
}

TEST_F(TcpTransportTest, ReceiverOpensAPortMappedStreamWithTheSocks4Request) {
  LogCapture log;
  http_socks_parser request, response;
  request.SetRequestSide(&response);
  response.SetResponseSide();
  Link link = Connect();
  auto consumer = FakeConsumer::Create(branch);
  auto connector = Connected(link);
  auto receiver = MakeReceiver(connector, consumer, &request, Times{0, 1000, 5000});
  receiver->EnableParsing(true);
  receiver->SetPortMapping(tcp::endpoint(boost::asio::ip::make_address_v4("10.0.0.1"), 80), "u");
  receiver->Start();
  ASSERT_TRUE(PollUntil(io, [&] { return consumer->received().size() == 1; }));
  const auto& first = consumer->received()[0];
  EXPECT_EQ(first.bytes, Bytes({0x04, 0x01, 0x00, 0x50, 0x0A, 0x00, 0x00, 0x01, 'u', 0x00}));
  EXPECT_TRUE(first.block.context().streamStart);
  EXPECT_TRUE(first.block.context().push);
  EXPECT_EQ(log.LinesWith("Req["), std::vector<std::string>{"Req[00C0FFEE] SOCKS CONNECT 10.0.0.1:80 (10 bytes)"});

  link.peer->Write("GET / HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(PollUntil(io, [&] { return consumer->received().size() == 2; }));
  EXPECT_EQ(consumer->received()[1].bytes, "GET / HTTP/1.1\r\n\r\n");
  EXPECT_FALSE(consumer->received()[1].block.context().streamStart);
  // The request counts: the stream is SOCKS, whatever it carries, and gets the non-HTTP time-out.
  EXPECT_FALSE(request.IsHttp());
  EXPECT_EQ(receiver->GetReceivedBytes(), 10u + 18u);
  io.Advance(2000, 50);
  EXPECT_TRUE(log.LinesWith("TmO[").empty());
  io.Advance(3050, 50);
  EXPECT_EQ(log.LinesWith("TmO["), std::vector<std::string>{"TmO[00C0FFEE] 5000ms"});
}

// The inactivity time-out closes the connection through its connector, with one "TmO" line and
// no end-of-stream block. Which time-out applies depends on what the observer saw.
TEST_F(TcpTransportTest, ReceiverClosesAnInactiveConnection) {
  struct Case {
    const char* name;
    bool observer;
    std::string data;
    unsigned long http, nonHttp;
    uint64_t expectedMs;  // 0: never within the test
    bool touchedFromTheOtherSide = false;
  };
  const std::string get = "GET / HTTP/1.1\r\n\r\n";
  const std::string socks4 = Bytes({0x04, 0x01, 0x00, 0x50, 0x0A, 0x00, 0x00, 0x01, 0x00});
  const std::vector<Case> cases = {
      {"no observer", false, get, 1000, 3000, 3000},
      {"HTTP stream", true, get, 1000, 3000, 1000},
      {"SOCKS stream", true, socks4, 1000, 3000, 3000},
      {"HTTP stream, busy the other way", true, get, 1000, 3000, 0, true},
      {"time-out 0", true, get, 0, 3000, 0},
      // 2^31 ms and more would turn negative in the idle test and close every connection at once.
      {"time-out of 2^31 ms", true, get, 0x80000000ul, 3000, 0},
      {"time-out of 2^32 - 1 ms", false, get, 0, 0xFFFFFFFFul, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewBranch();
    LogCapture log;
    http_socks_parser request, response;
    request.SetRequestSide(&response);
    Link link = Connect();
    auto consumer = FakeConsumer::Create(branch);
    auto connector = Connected(link);
    auto receiver = MakeReceiver(connector, consumer, c.observer ? &request : nullptr, Times{0, c.http, c.nonHttp});
    receiver->EnableParsing(true);
    receiver->Start();
    link.peer->Write(c.data);
    ASSERT_TRUE(PollUntil(io, [&] { return consumer->received().size() == 1; }));

    const uint64_t limit = c.expectedMs ? c.expectedMs : 4000;
    for (uint64_t t = 0; t < limit; t += 500) {
      io.Advance(500, 50);
      if (c.touchedFromTheOtherSide) connector->Touch();
    }
    EXPECT_TRUE(log.LinesWith("TmO[").empty());
    EXPECT_TRUE(link.ours->socket().is_open());
    if (!c.expectedMs) continue;
    io.Advance(100, 50);
    EXPECT_EQ(log.LinesWith("TmO["), std::vector<std::string>{"TmO[00C0FFEE] " + std::to_string(c.expectedMs) + "ms"});
    EXPECT_FALSE(link.ours->socket().is_open());
    // A reset, not a FIN: the client must not take the cut for the end of the stream.
    ASSERT_TRUE(PollUntil(io, [&] { return link.peer->Pump(), link.peer->eof; }));
    EXPECT_EQ(link.peer->end, boost::asio::error::connection_reset);
    io.Poll();
    EXPECT_EQ(Finished(kConnectorFinished), 1u);
    io.Advance(1000, 50);
    EXPECT_EQ(log.LinesWith("TmO[").size(), 1u);
    ASSERT_EQ(consumer->received().size(), 1u);  // no end-of-stream block
    EXPECT_FALSE(consumer->received()[0].block.context().streamEnd);
    EXPECT_EQ(Finished(kReceiverFinished), 0u);
  }
}

// A stream that our own stages hold back is not idle, however long the socket is quiet: a block
// still with the consumer (no probe), a read waiting for a block, or a probe that says data still
// waits on our side. The time-out counts from when the hold ends; a probe that says nothing
// waits on our side (the peer's acknowledgements do) lets a paused stream time out.
TEST_F(TcpTransportTest, ReceiverIsNotIdleWhileThePipelineHoldsTheStream) {
  enum Hold { ConsumerHoldsTheBlock, NoBlockInThePool, ProbeSaysHeld, ProbeSaysPeersTurn };
  struct Case {
    const char* name;
    Hold hold;
    bool timesOutWhileHeld;
  };
  const std::vector<Case> cases = {
      {"block with the consumer", ConsumerHoldsTheBlock, false},
      {"waiting for a block", NoBlockInThePool, false},
      {"probe: data waits on our side", ProbeSaysHeld, false},
      {"probe: waiting for the peer", ProbeSaysPeersTurn, true},
  };
  bool held = true;  // outlives every receiver that asks it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewBranch();
    LogCapture log;
    Link link = Connect();
    auto consumer = FakeConsumer::Create(branch, 256, 4);
    consumer->SetAutoComplete(false);
    auto receiver = MakeReceiver(Connected(link), consumer, nullptr, Times{0, 0, 1000});
    held = true;
    if (c.hold == ProbeSaysHeld || c.hold == ProbeSaysPeersTurn) {
      const bool probeSays = c.hold == ProbeSaysHeld;
      receiver->SetHoldProbe([&held, probeSays] { return held && probeSays; });
    }
    std::vector<memblockref_t<DataContext>> hoard;
    receiver->Start();
    link.peer->Write("abc");
    ASSERT_TRUE(PollUntil(io, [&] { return consumer->received().size() == 1; }));
    if (c.hold == NoBlockInThePool) {
      ASSERT_TRUE(consumer->CompleteNext());
      io.Poll();
      while (auto block = consumer->pool()->TryAlloc(MakeTag("HOLD"))) hoard.push_back(block);
      link.peer->Write("def");  // waits to be read, and there is no block to read it into
      PollFor(io, 30);
    }
    io.Advance(3000, 50);
    EXPECT_EQ(log.LinesWith("TmO[").size(), c.timesOutWhileHeld ? 1u : 0u);
    if (c.timesOutWhileHeld) continue;
    EXPECT_TRUE(link.ours->socket().is_open());

    // The hold ends: the time-out runs from here.
    held = false;
    hoard.clear();
    if (c.hold == ConsumerHoldsTheBlock) {
      ASSERT_TRUE(consumer->CompleteNext());
    }
    if (c.hold == NoBlockInThePool) {
      io.Advance(kAllocRetryMs);
      ASSERT_TRUE(PollUntil(io, [&] { return consumer->received().size() == 2; }));
      ASSERT_TRUE(consumer->CompleteNext());
    }
    io.Advance(900, 50);
    EXPECT_TRUE(log.LinesWith("TmO[").empty());
    io.Advance(300, 50);
    EXPECT_EQ(log.LinesWith("TmO[").size(), 1u);
  }
}

// A failed connect ends both halves: the receiver posts one end-of-stream block (and finishes
// when it comes back), the sender fails the block it holds.
TEST_F(TcpTransportTest, FailedConnectEndsTheStream) {
  auto socket = branch->CreateTCPSocket();
  auto connector = TcpSocketConnector::CreateToConnect("TcpOutConnector", branch, socket);
  auto consumer = FakeConsumer::Create(branch);
  auto receiver = MakeReceiver(connector, consumer, nullptr, Times{300, 1000, 1000});
  receiver->Start();
  auto sender = MakeSender(connector, nullptr);
  auto producer = FakeProducer::Create(branch);
  producer->SetConsumer(sender);
  memblockref_t<DataContext> block = FakeProducer::MakeBlock(*consumer->pool(), "early");
  producer->Send(block, 9);
  block.reset();
  io.Poll();
  EXPECT_TRUE(consumer->received().empty());
  EXPECT_TRUE(producer->completions().empty());

  connector->Connect(Loopback(ClosedLoopbackPort()));
  ASSERT_TRUE(PollUntil(io, [&] { return Finished(kReceiverFinished) == 1 && producer->completions().size() == 1; }));
  ASSERT_EQ(consumer->received().size(), 1u);
  const DataContext& end = consumer->received()[0].block.context();
  EXPECT_TRUE(end.streamStart);
  EXPECT_TRUE(end.streamEnd);
  EXPECT_EQ(consumer->received()[0].bytes, "");
  EXPECT_TRUE(producer->completions()[0].result);
  io.Advance(3000, 50);
  EXPECT_EQ(consumer->received().size(), 1u);
  EXPECT_EQ(Finished(kReceiverFinished), 1u);
}

// ---------------------------------------------------------------------------------------------
// Sender

TEST_F(TcpTransportTest, SenderConsumesAndJudgesThePortMappingReply) {
  struct Case {
    const char* name;
    std::vector<std::string> blocks;
    std::string written;
    std::string line;  // the one "StE" line, or none
  };
  const std::string zeros6(6, '\0');
  const std::vector<Case> cases = {
      {"granted, in 3 and 5 bytes with data", {Bytes({0x00, 0x5A, 0x00}), std::string(5, '\0') + "DATA"}, "DATA", ""},
      {"granted, exactly 8 bytes", {Bytes({0x00, 0x5A}) + zeros6, "MORE"}, "MORE", ""},
      {"rejected", {Bytes({0x00, 0x5B}) + zeros6 + "X", "Y"}, "XY", "StE[00C0FFEE] Error: Port mapping connection rejected"},
      {"bad version",
       {Bytes({0x04, 0x5A}) + zeros6, "Z"},
       "Z",
       "StE[00C0FFEE] Error: Port mapping returns bad SOCK4 response (version=4,result=90)"},
      {"bad result", {Bytes({0x00, 0xFF}) + zeros6 + "W"}, "W",
       "StE[00C0FFEE] Error: Port mapping returns bad SOCK4 response (version=0,result=255)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewBranch();
    LogCapture log;
    Link link = Connect();
    auto sender = MakeSender(Connected(link), nullptr);
    sender->SetPortMapping();
    auto producer = FakeProducer::Create(branch);
    producer->SetConsumer(sender);
    for (const std::string& b : c.blocks) EXPECT_FALSE(SendAndWait(producer, *sender, b));
    EXPECT_EQ(PeerReads(*link.peer, c.written.size()), c.written);
    EXPECT_EQ(log.LinesWith("StE["), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
  }
}

TEST_F(TcpTransportTest, SenderWritesWhatCameBeforeTheConnect) {
  boost::asio::io_context listenContext;
  tcp::acceptor acceptor(listenContext, Loopback(0));
  auto socket = branch->CreateTCPSocket();
  auto connector = TcpSocketConnector::CreateToConnect("TcpOutConnector", branch, socket);
  auto sender = MakeSender(connector, nullptr);
  auto producer = FakeProducer::Create(branch);
  producer->SetConsumer(sender);
  memblockref_t<DataContext> block = sender->Alloc(MakeTag("TEST"));
  std::memcpy(block.get_data(), "early", 5);
  block.set_length(5);
  producer->Send(block, 1);
  block.reset();
  PollFor(io, 20);
  EXPECT_TRUE(producer->completions().empty());

  connector->Connect(acceptor.local_endpoint());
  Peer peer;
  acceptor.accept(peer.socket);
  peer.socket.non_blocking(true);
  ASSERT_TRUE(PollUntil(io, [&] { return producer->completions().size() == 1; }));
  EXPECT_FALSE(producer->completions()[0].result);
  EXPECT_EQ(PeerReads(peer, 5), "early");
}

// A peer that delays its acknowledgements (40 ms and more on Linux) would hold every short last
// block of an answer until it came, were the socket left to Nagle's rule: a sender's socket
// sends every block at once, whether it was accepted or connected by the sender's connector.
TEST_F(TcpTransportTest, SenderSocketsSendEveryBlockAtOnce) {
  auto noDelay = [](const RefCountPtr<DataBranch::TCPSocket>& socket) {
    tcp::no_delay option;
    socket->socket().get_option(option);
    return option.value();
  };
  Link link = Connect();
  auto accepted = MakeSender(Connected(link), nullptr);
  EXPECT_TRUE(noDelay(link.ours));

  boost::asio::io_context listenContext;
  tcp::acceptor acceptor(listenContext, Loopback(0));
  auto socket = branch->CreateTCPSocket();
  auto connector = TcpSocketConnector::CreateToConnect("TcpOutConnector", branch, socket);
  auto connecting = MakeSender(connector, nullptr);
  connector->Connect(acceptor.local_endpoint());
  tcp::socket far(listenContext);
  acceptor.accept(far);
  ASSERT_TRUE(PollUntil(io, [&] { return connector->IsConnected(); }));
  io.Poll();
  EXPECT_TRUE(noDelay(socket));
}

// On a closed socket the completion carries the generic operation-canceled code, which is not
// the socket's own abort and so is delivered.
TEST_F(TcpTransportTest, SenderFailsBlocksOnAClosedSocket) {
  Link link = Connect();
  auto sender = MakeSender(Connected(link), nullptr);
  auto producer = FakeProducer::Create(branch);
  producer->SetConsumer(sender);
  link.ours->socket().close();
  const error_code result = SendAndWait(producer, *sender, "lost");
  EXPECT_EQ(result, error_code(ECANCELED, boost::system::generic_category()));
  EXPECT_NE(result, boost::asio::error::operation_aborted);
  EXPECT_EQ(producer->completions().back().cookie, 7u);
}

TEST_F(TcpTransportTest, SenderEndsTheStreamWithItsBlockAndKeepsItsDump) {
  TempDir dir;
  int n = 0;
  for (bool deleteAtEnd : {false, true}) {
    SCOPED_TRACE(deleteAtEnd);
    NewBranch();
    Link link = Connect();
    auto sender = MakeSender(Connected(link), nullptr);
    const std::string prefix = dir.File("send" + std::to_string(++n));
    sender->SetDumpAndLog(prefix.c_str(), deleteAtEnd);
    auto producer = FakeProducer::Create(branch);
    producer->SetConsumer(sender);
    EXPECT_FALSE(SendAndWait(producer, *sender, "hello"));
    EXPECT_EQ(Finished(kSenderFinished), 0u);
    EXPECT_FALSE(SendAndWait(producer, *sender, "world!", true));
    EXPECT_EQ(PeerReads(*link.peer, 11), "helloworld!");
    ASSERT_TRUE(PollUntil(io, [&] { return link.peer->Pump(), link.peer->eof; }));  // the FIN
    EXPECT_EQ(sender->GetSentBytes(), 11u);
    io.Poll();
    EXPECT_EQ(Finished(kSenderFinished), 1u);
    EXPECT_EQ(std::filesystem::exists(prefix + "-send.dmp"), !deleteAtEnd);
    EXPECT_EQ(std::filesystem::exists(prefix + "-send.log"), !deleteAtEnd);
    if (!deleteAtEnd) {
      EXPECT_EQ(ReadFileText(prefix + "-send.dmp"), "helloworld!");
      EXPECT_EQ(ReadFileText(prefix + "-send.log"),
                "TcpSend: sending packet (5 bytes) pos=0\nTcpSend: sending packet (6 bytes) pos=5\n");
    }
  }
}

TEST_F(TcpTransportTest, SenderFollowsTheResponseObserver) {
  LogCapture log;
  http_socks_parser request, response;
  request.SetRequestSide(&response);
  response.SetResponseSide();
  const std::string head = "HEAD /h HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(request.Parse(head.data(), head.size()));
  Link link = Connect();
  auto sender = MakeSender(Connected(link), &response);
  auto producer = FakeProducer::Create(branch);
  producer->SetConsumer(sender);

  // The answer to the HEAD has no body despite its length: the message ends with its headers.
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
  memblockref_t<DataContext> block = sender->Alloc(MakeTag("TEST"));
  std::memcpy(block.get_data(), ok.data(), ok.size());
  block.set_length(uint32_t(ok.size()));
  block.context().streamId = kId;
  producer->Send(block, 1);
  ASSERT_TRUE(PollUntil(io, [&] { return producer->completions().size() == 1; }));
  EXPECT_TRUE(block.context().push);
  EXPECT_FALSE(block.context().streamEnd);
  EXPECT_EQ(log.LinesWith("Res["),
            std::vector<std::string>{"Res[00C0FFEE] HTTP 200 (" + std::to_string(ok.size()) + " bytes)"});

  // Bytes it cannot follow end the stream after their block.
  EXPECT_FALSE(SendAndWait(producer, *sender, "stray body bytes\r\n"));
  EXPECT_EQ(PeerReads(*link.peer, ok.size() + 18), ok + "stray body bytes\r\n");
  ASSERT_TRUE(PollUntil(io, [&] { return link.peer->Pump(), link.peer->eof; }));
  io.Poll();
  EXPECT_EQ(Finished(kSenderFinished), 1u);
}

// A client that has gone (reset) ends the stream at the first failed write: the block's
// completion and the finish completion carry the error at once, the finish fires once, and
// later blocks fail at once without another write.
TEST_F(TcpTransportTest, SenderEndsTheStreamAtAFailedWrite) {
  Link link = Connect();
  auto sender = MakeSender(Connected(link), nullptr);
  auto producer = FakeProducer::Create(branch);
  producer->SetConsumer(sender);
  EXPECT_FALSE(SendAndWait(producer, *sender, "hello"));
  link.peer->Reset();
  error_code failure;
  for (int i = 0; i < 50 && !failure; ++i) failure = SendAndWait(producer, *sender, std::string(1000, 'x'));
  ASSERT_TRUE(failure);
  ASSERT_TRUE(PollUntil(io, [&] { return Finished(kSenderFinished) == 1; }));
  const auto& completions = finish->completions();
  EXPECT_EQ(completions.back().result, failure);
  const uint64_t sent = sender->GetSentBytes();
  EXPECT_EQ(SendAndWait(producer, *sender, "late"), failure);
  EXPECT_EQ(SendAndWait(producer, *sender, "end", true), failure);
  io.Poll();
  EXPECT_EQ(Finished(kSenderFinished), 1u);
  EXPECT_EQ(sender->GetSentBytes(), sent + 7);  // counted as accepted, never written
}

// Whoever closes the socket, the client sees a reset until the block that ends the stream has
// been written, and an ordinary end after it.
// A stream that broke off upstream reaches the client as a reset after what came before, never as
// an ordinary end; the sender's finish tells the connection, and the connector ends it (the
// socket is closed, so no read on it will ever end the other half).
TEST_F(TcpTransportTest, SenderPassesABrokenEndOnAsAReset) {
  Link link = Connect();
  auto sender = MakeSender(Connected(link), nullptr);
  auto producer = FakeProducer::Create(branch);
  producer->SetConsumer(sender);
  EXPECT_FALSE(SendAndWait(producer, *sender, "body"));
  EXPECT_EQ(PeerReads(*link.peer, 4), "body");
  memblockref_t<DataContext> block = sender->Alloc(MakeTag("TEST"));
  ASSERT_TRUE(block);
  block.set_length(0);
  block.context().streamEnd = true;
  block.context().streamBroken = true;
  producer->Send(block, 7);
  ASSERT_TRUE(PollUntil(io, [&] { return Finished(kSenderFinished) == 1 && Finished(kConnectorFinished) == 1; }));
  for (const auto& f : finish->completions()) {
    if (f.cookie == kSenderFinished) {
      EXPECT_EQ(f.result, error_code(boost::asio::error::connection_reset));
    }
  }
  ASSERT_TRUE(PollUntil(io, [&] { return link.peer->Pump(), link.peer->eof; }));
  EXPECT_EQ(link.peer->received, "body");
  EXPECT_EQ(link.peer->end, error_code(boost::asio::error::connection_reset));
}

TEST_F(TcpTransportTest, SenderMakesACloseBeforeTheEndAReset) {
  for (bool endWritten : {false, true}) {
    SCOPED_TRACE(endWritten ? "end written" : "cut short");
    NewBranch();
    Link link = Connect();
    auto sender = MakeSender(Connected(link), nullptr);
    auto producer = FakeProducer::Create(branch);
    producer->SetConsumer(sender);
    EXPECT_FALSE(SendAndWait(producer, *sender, "body", endWritten));
    EXPECT_EQ(PeerReads(*link.peer, 4), "body");
    link.ours->socket().close();
    ASSERT_TRUE(PollUntil(io, [&] { return link.peer->Pump(), link.peer->eof; }));
    EXPECT_EQ(link.peer->end, endWritten ? error_code(boost::asio::error::eof) : boost::asio::error::connection_reset);
  }
}
