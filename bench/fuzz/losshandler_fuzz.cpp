// The loss handler reads the peer's stream data and service messages (acknowledgements, loss
// requests with their ranges, waits, breaks) straight from the network. The input is a script:
// packets arriving in any order, repeated or never, service messages of any content, local
// packets to send, the consumers taking what they were given, and time passing. Whatever the
// script, nothing may crash or fail an assertion, the depacketizer must get packets 0, 1, 2, ...
// each once and in order with the bytes sent under that number, and after shutdown every block
// and every object must be gone.

#include "bench/fuzz/fuzz_check.h"
#include "common/data_header.h"
#include "common/data_losshandler.h"
#include "tests/support/fake_stages.h"
#include "tests/support/io_driver.h"
#include "tests/support/lossy_link.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kId = 0x5A5B5C5D;

std::string Head(uint8_t type) {
  return std::string{0, char(type), 0, 0, 0, 0, 0, 0, char(0x5A), char(0x5B), char(0x5C), char(0x5D)};
}
// The bytes a data packet carries depend on its number only, so any repeat must agree.
std::string PayloadOf(uint16_t seq) { return std::string{char(seq >> 8), char(seq), char(seq * 7)}; }

void Run(FuzzInput& in) {
  const int32_t objectsBefore = RefCountBase::ObjectsCount();
  DataPoolRef netPool;
  FUZZ_CHECK(netPool->Init(512, 160));
  DataPoolRef wirePool, svcPool;
  {
    IoDriver io;
    auto branch = io.MakeBranch("Conn");
    LossHandlerSettings settings;
    settings.keepBufferMax = 4 + in.Byte() % 40;
    settings.keepBufferMin = 1 + in.Byte() % settings.keepBufferMax;
    auto lh = settings.Create("LossHandler", branch, kId);
    auto wire = FakeConsumer::Create(branch, 64, 48);
    auto svc = FakeConsumer::Create(branch, 300, 48);
    auto sink = FakeConsumer::Create(branch, 64, 4);
    wirePool = wire->pool();
    svcPool = svc->pool();
    wire->SetAutoComplete(false);
    svc->SetAutoComplete(false);
    auto app = FakeProducer::Create(branch);
    auto net = FakeProducer::Create(branch);
    auto netSvc = FakeProducer::Create(branch);
    lh->In2OutFilter()->SetConsumer(wire);
    lh->ServiceFilter()->SetConsumer(svc);
    lh->Out2InFilter()->SetConsumer(sink);
    app->SetConsumer(lh->In2OutFilter());
    net->SetConsumer(lh->Out2InFilter());
    netSvc->SetConsumer(lh->ServiceFilter());

    size_t appSent = 0, netSent = 0, svcSent = 0;
    uint16_t nearSeq = 0;
    const auto fromNet = [&](RefCountPtr<FakeProducer>& producer, size_t& sent, const std::string& bytes) {
      if (producer->completions().size() != sent) return;  // one datagram at a time
      memblockref_t<DataContext> block = netPool->TryAlloc(MakeTag("SPLT"));
      if (!block) return;
      std::memcpy(block.get_data(), bytes.data(), bytes.size());
      block.set_length(uint32_t(bytes.size()));
      producer->Send(block);
      ++sent;
    };

    for (int op = 0; op < 300 && !in.empty(); ++op) {
      const uint8_t code = in.Byte();
      switch (code % 7) {
        case 0: {  // a stream data packet, mostly near the ones before
          const uint16_t seq = (code & 0x80) ? uint16_t(in.Word()) : uint16_t(nearSeq + int8_t(in.Byte()) / 8);
          if (seq >= nearSeq) nearSeq = seq;
          const uint8_t type = uint8_t(0xF0 | (in.Byte() & 7));
          fromNet(net, netSent, Head(type) + std::string{char(seq >> 8), char(seq)} + PayloadOf(seq));
          break;
        }
        case 1: {  // a service message (or anything else) with the peer's own body
          const uint8_t type = uint8_t(0xF8 + in.Byte() % 8);
          size_t n = 0;
          const unsigned char* body = in.Take(in.Byte() % 64, &n);
          std::string bytes = Head(type) + std::string(reinterpret_cast<const char*>(body), n);
          if (code & 0x80) bytes.resize(in.Byte() % 14);  // a short one
          fromNet(netSvc, svcSent, bytes);
          break;
        }
        case 2: {  // a local packet to send
          if (app->completions().size() != appSent) break;
          memblockref_t<DataContext> block = lh->In2OutFilter()->Alloc(MakeTag("PACK"));
          if (!block) break;
          block.set_length(1 + in.Byte() % 20);
          block.context().streamId = kId;
          block.context().streamStart = appSent == 0;
          block.context().streamEnd = (code & 0xF0) == 0xF0;
          app->Send(block);
          ++appSent;
          break;
        }
        case 3:
          io.Advance(in.Byte() * 4, 4);
          break;
        case 4:
          wire->CompleteNext();
          break;
        case 5:
          svc->CompleteNext();
          break;
        case 6:
          io.Advance(1 + code / 8);
          break;
      }
      io.Poll();
    }
    io.Advance(3000, 25);

    const auto& delivered = sink->received();
    for (size_t i = 0; i < delivered.size(); ++i) {
      FUZZ_CHECK(delivered[i].block.context().seqNum == uint16_t(i));
      FUZZ_CHECK(delivered[i].bytes == PayloadOf(uint16_t(i)));
    }
    branch->Shutdown();
    io.Poll();
  }
  FUZZ_CHECK_ALL_RETURNED(objectsBefore, &netPool, &wirePool, &svcPool);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  Run(in);
  return 0;
}
