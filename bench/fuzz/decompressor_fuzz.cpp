// The decompressor inflates whatever zlib stream the server chose to send: any header, any
// dictionary id, any deflate data, cut into blocks anywhere. The input is two bytes of framing
// (how the stream is cut into blocks, which blocks push, the output block size) followed by the
// stream. Whatever the bytes: nothing may crash; the bytes that come out must be what an
// independent one-shot inflate with the same dictionary table gives (all of it when the stream
// is sound, a prefix of it when it breaks); the end of the stream comes once, on the last block;
// every input block completes once with success; and nothing stays allocated.

#include "bench/fuzz/fuzz_check.h"
#include "common/compression_dictionaries.h"
#include "common/data_comprdecompr.h"
#include "tests/support/io_driver.h"
#include "tests/support/stream_sink.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxStream = 2048;

// The whole stream inflated at once; `sound` tells whether it reached its end without error.
std::string Reference(const uint8_t* data, size_t size, bool* sound) {
  *sound = false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  std::string out;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(size);
  for (;;) {
    uint8_t chunk[16384];
    z.next_out = chunk;
    z.avail_out = sizeof(chunk);
    int r = inflate(&z, Z_NO_FLUSH);
    if (r == Z_NEED_DICT) {
      r = Z_DATA_ERROR;
      for (const PresetDictionary* e = g_presetDictionaries; e->text; ++e) {
        if (e->id != 0 && e->id == uint32_t(z.adler)) {
          r = inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(e->text), e->length);
          break;
        }
      }
      if (r == Z_OK) continue;
    }
    out.append(reinterpret_cast<char*>(chunk), sizeof(chunk) - z.avail_out);
    if (r == Z_STREAM_END) *sound = true;
    if (r != Z_OK || (z.avail_in == 0 && z.avail_out != 0)) break;
  }
  inflateEnd(&z);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool dictionaries = (ComprDecompr::InitDictionaries(), true);
  (void)dictionaries;
  if (size < 2) return 0;
  const uint8_t cut = data[0], flags = data[1];
  data += 2;
  size = size - 2 < kMaxStream ? size - 2 : kMaxStream;
  bool sound = false;
  const std::string expected = Reference(data, size, &sound);

  const int32_t objectsBefore = RefCountBase::ObjectsCount();
  DataPoolRef inputPool;
  FUZZ_CHECK(inputPool->Init(kMaxStream, 2));
  {
    IoDriver io;
    auto branch = io.MakeBranch("StreamDataBranch", 1);
    auto producer = FakeProducer::Create(branch);
    auto decompressor = Decompressor::Create("Decompressor", branch);
    const uint32_t blockSize = (flags & 3) == 0 ? 16 : (flags & 3) == 1 ? 300 : 1400;
    auto sink = RecordingSink::Create(branch, blockSize, blockSize, 0, 4);
    producer->SetConsumer(decompressor);
    decompressor->SetConsumer(sink);

    // Cut points from the first byte: pieces of 1 to 64 bytes, or the whole stream at once.
    const size_t piece = cut == 0 ? kMaxStream : 1 + cut % 64;
    size_t pos = 0, blocks = 0;
    do {
      const size_t n = size - pos < piece ? size - pos : piece;
      const bool last = pos + n == size;
      const bool push = (flags >> (2 + blocks % 6)) & 1;
      memblockref_t<DataContext> block = FakeProducer::MakeBlock(
          *inputPool, std::string(reinterpret_cast<const char*>(data + pos), n), DataContext::Stream);
      block.context().push = push;
      block.context().streamEnd = last;
      FUZZ_CHECK(SendAndDrain(io, *producer, std::move(block)));
      pos += n;
      ++blocks;
    } while (pos < size);

    for (const auto& c : producer->completions()) FUZZ_CHECK(!c.result);
    const std::string got = sink->AllBytes();
    if (sound)
      FUZZ_CHECK(got == expected);
    else
      FUZZ_CHECK(expected.compare(0, got.size(), got) == 0 && got.size() <= expected.size());
    const auto& items = sink->items();
    // A broken stream ends at once and every later block of it ends it again, empty.
    FUZZ_CHECK(!items.empty() && items.back().context.streamEnd);
    bool ended = false;
    for (size_t i = 0; i < items.size(); ++i) {
      FUZZ_CHECK(!ended || (items[i].context.streamEnd && items[i].bytes.empty()));
      ended = ended || items[i].context.streamEnd;
      FUZZ_CHECK(items[i].context.streamStart == (i == 0));
      FUZZ_CHECK(items[i].bytes.size() <= blockSize);
    }
    branch->Shutdown();
    io.Poll();
  }
  FUZZ_CHECK_ALL_RETURNED(objectsBefore, &inputPool);
  return 0;
}
