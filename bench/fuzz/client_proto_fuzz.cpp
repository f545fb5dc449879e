// Datagrams from the network reach the router and the login handler before anything else looks at
// them: a crash or an assertion there is a remote kill of the client. The input is a script of
// steps run against the client's receiving side (demultiplexer with the router, "ProtoBuffer",
// the login handler, the multiplexer behind it) with a frozen clock:
//
//   op & 3 == 0: one datagram (next byte: its length, then its bytes) into the demultiplexer
//   op & 3 == 1: one datagram straight into the login handler's Post
//   op & 3 == 2: the clock moves (op >> 2) * 250 ms, running every check that falls due
//   op & 3 == 3: a proxied stream is open (op & 4) and a tunnel is open (op & 8) from now on
//
// Nonces count up from 1, so a script can answer the handshake. Whatever the bytes: every posted
// datagram completes once with success, the handler sends only well-formed login messages and
// answers (one at a time), and after shutdown every block and object is back.

#include "bench/fuzz/fuzz_stages.h"
#include "common/data_header.h"
#include "common/data_muxdemux.h"
#include "common/data_packbuffer.h"
#include "common/io_service.h"
#include "common/loss_service_messages.h"
#include "platform/tick_clock.h"
#include "quorvel/data_clientproto.h"
#include "quorvel/datagram_router.h"
#include "quorvel/proto_login.h"
#include "support/logfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBlockSize = 1600;
constexpr uint32_t kStreamId = 42;

class Host : public ClientProtoHost, public StreamLookup {
 public:
  void OnConnecting(const char*) override {}
  void OnConnected(uint32_t) override {}
  void OnDisconnected() override {}
  void OnLoginTimeout() override {}
  void OnServerError(uint32_t) override {}
  void OnSessionLost(uint32_t) override {}
  void ResendUnacknowledged() override {}
  void CheckIncomingData() override {}
  bool HasProxyConnections() override { return proxyStreams; }
  bool HasAnyConnections() override { return proxyStreams || tunnels; }
  void CloseAllStreams() override {}
  void SetRoundTripTime(uint32_t) override {}
  RefCountPtr<Multiplexer> GetStreamsMux() override { return mux; }
  RefCountPtr<DataConsumer> Find(uint32_t streamId, bool data) override {
    if (streamId != kStreamId) return nullptr;
    return data ? streamData : streamService;
  }
  void NoteBreakAnswered(uint32_t) override {}

  bool proxyStreams = false;
  bool tunnels = false;
  RefCountPtr<Multiplexer> mux;
  RefCountPtr<DataConsumer> streamData;
  RefCountPtr<DataConsumer> streamService;
};

// What the handler may hand the multiplexer: login messages and answers, each well-formed.
void CheckSent(const std::string& d) {
  FUZZ_CHECK(d.size() >= BaseHeader::size());
  switch (uint8_t(d[1])) {
    case kTypeLoginHello:
      FUZZ_CHECK(d.size() == kLoginHelloLength);
      break;
    case kTypeLoginRequest:
      FUZZ_CHECK(d.size() == LoginRequestLength(uint8_t(d[26])));
      FUZZ_CHECK(d.back() == 0);
      break;
    case kTypeBreakRequest:
    case kTypeBreakResponse:
      FUZZ_CHECK(d.size() == kServiceHeaderLength);
      break;
    default:
      FUZZ_CHECK(!"unexpected datagram type");
  }
}

// In 50 ms steps: every 100 ms check still runs, at most 50 ms late.
void Advance(IoService& service, uint32_t ms) {
  for (uint32_t step = 0; step < ms; step += 50) {
    platform::AdvanceClock(50 * 1000000LL);
    service.PollAll();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static IoService service;
  // The handler's progress lines would drown the fuzzer's own output.
  g_logfile.SetMaxLevel(LOG_LEVEL_BASIC);
  // Just below the 32-bit tick wrap, so that scripts cross it.
  platform::FreezeClock(int64_t(0xFFFFFFFFull - 3000) * 1000000LL);
  const int32_t objectsBefore = RefCountBase::ObjectsCount();
  DataPoolRef inputPool, outputPool;
  FUZZ_CHECK(inputPool->Init(kBlockSize, 32));
  FUZZ_CHECK(outputPool->Init(kBlockSize, 32));
  {
    Host host;
    auto branch = DataBranch::Create("MainDataBranch", &service, 0);
    // The uplink stands for the joiner behind the multiplexer; the stream for both inputs of one
    // registered stream's loss handler.
    auto uplink = FuzzSink::Create(branch, outputPool);
    auto stream = FuzzSink::Create(branch, outputPool);
    host.streamData = stream;
    host.streamService = stream;
    host.mux = Multiplexer::Create("StreamsMux", branch);
    host.mux->SetConsumer(uplink);
    auto proto = ClientProto::Create("ClientProto", branch, host);
    proto->SetConsumer(host.mux->GetCtlInput());
    // A stream gets datagrams only from a session the handler knows.
    ClientProto* session = proto.get();
    stream->onPost = [session](const memblockref_t<DataContext>& block) {
      FUZZ_CHECK(session->IsLoggedIn() && session->IsKnownSessionValue(BaseHeader::At(block.get_buffer()).sessionKey));
    };
    proto->SetEndpoints({boost::asio::ip::make_address("127.0.0.1"), 50000},
                        {boost::asio::ip::make_address("127.0.0.1"), 12121});
    proto->SetCredentials("user", "735");
    uint32_t nonce = 0;
    proto->SetNonceSource([&nonce](uint32_t) { return ++nonce; });
    auto protoBuffer = PacketsBuffer::Create("ProtoBuffer", branch, true, true, 10);
    protoBuffer->SetConsumer(proto);
    auto router = DatagramRouter::Create(*proto, host, protoBuffer);
    auto demux = Demultiplexer::Create("StreamsDemux", branch, inputPool, kBlockSize);
    demux->SetSolver(router);
    auto toDemux = FuzzSource::Create(branch);
    toDemux->SetConsumer(demux);
    auto toProto = FuzzSource::Create(branch);
    toProto->SetConsumer(proto);

    size_t pos = 0;
    while (pos < size) {
      const uint8_t op = data[pos++];
      switch (op & 3) {
        case 0:
        case 1: {
          const size_t length = pos < size ? data[pos++] : 0;
          const size_t n = length < size - pos ? length : size - pos;
          memblockref_t<DataContext> block = inputPool->TryAlloc(MakeTag("FUZZ"));
          FUZZ_CHECK(block);
          std::memcpy(block.get_data(), data + pos, n);
          block.set_length(uint32_t(n));
          // The router writes the stream id; a post straight to the handler keeps whatever is there.
          block.context().streamId = n >= 12 ? uint32_t(data[pos + 11]) : 0;
          pos += n;
          ((op & 3) == 0 ? toDemux : toProto)->Send(std::move(block));
          service.PollAll();
          break;
        }
        case 2:
          Advance(service, uint32_t(op >> 2) * 250);
          break;
        case 3:
          host.proxyStreams = (op & 4) != 0;
          host.tunnels = (op & 8) != 0;
          break;
      }
    }
    Advance(service, 200);

    FUZZ_CHECK(toDemux->completions == toDemux->posted && !toDemux->failed);
    FUZZ_CHECK(toProto->completions == toProto->posted && !toProto->failed);
    for (const std::string& d : uplink->received) {
      CheckSent(d);
      memblockref_t<DataContext> block = outputPool->TryAlloc(MakeTag("STMP"));
      FUZZ_CHECK(block);
      std::memcpy(block.get_data(), d.data(), d.size());
      block.set_length(uint32_t(d.size()));
      FUZZ_CHECK(proto->ProcessPacket(block));
      FUZZ_CHECK(uint32_t(BaseHeader::At(block.get_buffer()).sessionKey) ==
                 (uint8_t(d[1]) >= 0xF0 ? proto->GetSessionKey() : 0u));
    }

    branch->Shutdown();
    service.PollAll();
    host.mux.reset();
    host.streamData.reset();
    host.streamService.reset();
  }
  service.PollAll();
  platform::ThawClock();
  FUZZ_CHECK(inputPool->GetFreeCount() == inputPool->GetCount());
  FUZZ_CHECK(outputPool->GetFreeCount() == outputPool->GetCount());
  FUZZ_CHECK(RefCountBase::ObjectsCount() == objectsBefore);
  return 0;
}
