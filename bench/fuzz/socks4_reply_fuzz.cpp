// A port-mapped stream's downlink opens with the server's 8-byte SOCKS4 reply, which the TCP
// sender takes off before it writes anything to the local client. The reply comes from the
// server and may be anything, split over blocks anywhere. The input is one byte that says where
// the blocks are cut, then the downlink bytes. Whatever they are: the client gets exactly the
// bytes after the first eight, then the end of the stream; every block completes once with
// success; nothing stays allocated.

#include "bench/fuzz/fuzz_check.h"
#include "common/data_tcp_sendrecv.h"
#include "common/tcp_socket_connector.h"
#include "tests/support/fake_stages.h"
#include "tests/support/io_driver.h"
#include "tests/support/loopback_harness.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using boost::asio::ip::tcp;
constexpr size_t kMaxStream = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t cut = data[0];
  const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1 < kMaxStream ? size - 1 : kMaxStream);

  static boost::asio::io_context peerContext;
  static tcp::acceptor acceptor(peerContext, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  const int32_t objectsBefore = RefCountBase::ObjectsCount();
  DataPoolRef pool;
  FUZZ_CHECK(pool->Init(1600, 4));
  {
    IoDriver io;
    auto branch = io.MakeBranch("IncomingDataBranch", 1);
    auto socket = branch->CreateTCPSocket();
    tcp::socket client(peerContext);
    socket->socket().connect(acceptor.local_endpoint());
    acceptor.accept(client);
    client.non_blocking(true);

    auto connector = TcpSocketConnector::CreateConnected("TcpInConnector", branch, socket);
    auto sender = TcpSender::Create("TcpSend", branch, socket, connector, pool, 1600, nullptr, nullptr);
    sender->SetPortMapping();
    auto producer = FakeProducer::Create(branch);
    producer->SetConsumer(sender);

    const size_t piece = 1 + cut % 32;
    size_t pos = 0, blocks = 0;
    do {
      const size_t n = stream.size() - pos < piece ? stream.size() - pos : piece;
      memblockref_t<DataContext> block = sender->Alloc(MakeTag("TEST"));
      FUZZ_CHECK(block);
      std::memcpy(block.get_data(), stream.data() + pos, n);
      block.set_length(uint32_t(n));
      block.context().type = DataContext::Stream;
      block.context().streamEnd = pos + n == stream.size();
      producer->Send(block);
      block.reset();
      ++blocks;
      FUZZ_CHECK(PollUntil(io, [&] { return producer->completions().size() == blocks; }));
      pos += n;
    } while (pos < stream.size());
    for (const auto& c : producer->completions()) FUZZ_CHECK(!c.result);

    std::string written;
    bool ended = false;
    PollUntil(io, [&] {
      char chunk[8192];
      boost::system::error_code ec;
      const size_t n = client.read_some(boost::asio::buffer(chunk), ec);
      if (ec == boost::asio::error::would_block) return false;
      if (ec) return ended = true;
      written.append(chunk, n);
      return false;
    });
    FUZZ_CHECK(ended);
    FUZZ_CHECK(written == (stream.size() > 8 ? stream.substr(8) : std::string()));
    branch->Shutdown();
    io.Poll();
  }
  FUZZ_CHECK_ALL_RETURNED(objectsBefore, &pool);
  return 0;
}
