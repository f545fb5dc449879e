/*
 * Runs the Compressor and Decompressor stages against Python's zlib in both directions, and
 * against each other. A chain puts one stage between a fake producer and a recording sink; the
 * tests send blocks through it, then check the sink's bytes and flags and the producer's
 * completions. Data passes to and from the Python process through files in the test's temporary
 * directory, and later runs overwrite the same names, so a result has to be read before the next
 * run. The suite's setup prepares the preset dictionaries that the stages and the peer's
 * dictionary files share.
 */
#include "common/data_comprdecompr.h"
#include "common/zlib_allocator.h"
#include "tests/support/fake_stages.h"
#include "tests/support/io_driver.h"
#include "tests/support/log_capture.h"
#include "tests/support/stream_sink.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <memory>
#include <vector>

namespace {

// ---- the independent zlib end (Python's zlib module, run as a separate process) ----

std::string PeerScript() {
  // The environment variable comes first because `__FILE__` is the path the compiler was given,
  // which may be relative to another directory than the one the test runs in.
  if (const char* source = std::getenv("QV_SOURCE_DIR")) return std::string(source) + "/tests/common/zlib_peer.py";
  return (std::filesystem::path(__FILE__).parent_path() / "zlib_peer.py").string();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // peer opens it. Binary mode and the explicit size keep line ends and zero bytes as they are.
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Keeps spaces and other special characters from the shell. The argument must not contain a single
// quote itself, since that would end the quoting.
std::string Quote(const std::string& arg) { return "'" + arg + "'"; }

// Runs the peer with `args`; on failure records its standard error in the test's output.
bool RunPeer(const TempDir& dir, const std::vector<std::string>& args) {
  std::string command = "python3 " + Quote(PeerScript());
  for (const std::string& arg : args) command += " " + Quote(arg);
  // Both output files are replaced on each run. A caller that needs peer.out has to read it before
  // calling the peer again.
  command += " >" + Quote(dir.File("peer.out")) + " 2>" + Quote(dir.File("peer.err"));
  const int rc = std::system(command.c_str());
  // ADD_FAILURE records the error but does not stop the test, so callers wrap the call in
  // ASSERT_TRUE to avoid reading stale output files.
  if (rc != 0) ADD_FAILURE() << "zlib peer failed (" << rc << "): " << ReadFileText(dir.File("peer.err"));
  return rc == 0;
}

std::string DictionaryFile(const TempDir& dir, int index) {
  // An index outside the table gives "-", the peer's argument for no dictionary. The tests can
  // therefore pass the same index, such as -1, to the stage and to the peer.
  if (index < 0 || index >= kPresetDictionaryCount) return "-";
  const std::string path = dir.File("dict" + std::to_string(index));
  const PresetDictionary& entry = g_presetDictionaries[index];
  WriteFile(path, std::string(entry.text, entry.length));
  return path;
}

// Typical request and response text with a stretch of incompressible bytes in the middle.
std::string SampleStream(uint32_t seed, size_t size) {
  // The generator depends on the seed alone, so a failing stream can be produced again by running
  // the same test.
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    // About one round in seven adds 700 random bytes; the others add a request whose page number
    // and cookie vary.
    if (rng() % 7 == 0) {
      for (int i = 0; i < 700; ++i) s += char(rng());
    } else {
      s += "GET /page" + std::to_string(rng() % 1000) +
           ".html HTTP/1.1\r\nHost: www.yandex.ru\r\nAccept-Language: ru-ru,ru;q=0.8\r\nCookie: id=" +
           std::to_string(rng()) + "\r\n\r\n";
    }
  }
  // The last round usually overshoots, so the stream is cut to exactly `size` bytes, possibly in
  // the middle of a request.
  s.resize(size);
  return s;
}

// ---- a stage between a fake producer and a recording sink ----

struct ZChain {
  IoDriver io;
  RefCountPtr<DataBranch> branch = io.MakeBranch();
  RefCountPtr<FakeProducer> producer = FakeProducer::Create(branch);
  RefCountPtr<RecordingSink> sink;
  RefCountPtr<ComprDecompr> stage;

  explicit ZChain(uint32_t outBlockSize) { sink = RecordingSink::Create(branch, outBlockSize, outBlockSize, 0, 16); }
  // The shutdown comes first and the poll then runs what it left pending, while the stages are
  // still alive. `stage` keeps its reference even though the derived class's own pointer is
  // already gone by now.
  ~ZChain() {
    branch->Shutdown();
    io.Poll();
  }
  // The derived constructors call this, because a stage can only be created once the base has made
  // the branch. Nothing can be sent before it: Send uses `stage` to make its blocks.
  void Wire(const RefCountPtr<ComprDecompr>& filter) {
    stage = filter;
    producer->SetConsumer(stage);
    stage->SetConsumer(sink);
  }
  bool Send(const std::string& bytes, bool push = false, bool end = false) {
    return SendAndDrain(io, *producer, MakeStreamBlock(*stage, bytes, push, end));
  }
  // Sends `bytes` in blocks of at most 1000 bytes; only the last one carries the flags.
  bool SendSplit(const std::string& bytes, bool push = false, bool end = false) {
    // 2500 bytes go as 1000, 1000 and 500; exactly 2000 go as two blocks, since the loop stops
    // once no more than 1000 remain. Empty input still sends one empty block, which carries the
    // flags.
    size_t at = 0;
    for (; bytes.size() - at > 1000; at += 1000) {
      if (!Send(bytes.substr(at, 1000))) return false;
    }
    return Send(bytes.substr(at), push, end);
  }
  // Sends `bytes` in pieces of 1..maxPiece bytes, pushing some, the last one ending the stream
  // (on data, or on an empty block after it).
  void SendInPieces(const std::string& bytes, uint32_t maxPiece, uint32_t seed, int* pushes = nullptr) {
    std::mt19937 rng(seed);
    // An even seed ends the stream on a separate empty block, an odd one on the last piece of
    // data. Callers that raise the seed by one each round therefore cover both endings. With an
    // odd seed `bytes` must not be empty, or no end is sent.
    const bool endOnEmpty = seed % 2 == 0;
    for (size_t at = 0; at < bytes.size();) {
      const size_t n = std::min<size_t>(bytes.size() - at, 1 + rng() % maxPiece);
      const bool last = at + n == bytes.size();
      // The last piece is never pushed, so a push and the stream's end are not combined and
      // `pushes` counts only pushes inside the stream.
      const bool push = !last && rng() % 6 == 0;
      if (push && pushes) ++*pushes;
      ASSERT_TRUE(Send(bytes.substr(at, n), push, last && !endOnEmpty));
      at += n;
    }
    if (endOnEmpty) {
      ASSERT_TRUE(Send("", false, true));
    }
  }
};

struct CompressorChain : ZChain {
  CompressorChain(int level, int dictionary, uint32_t outBlockSize = 1400) : ZChain(outBlockSize) {
    compressor = Compressor::Create("Compressor", branch, level, dictionary);
    Wire(compressor);
  }
  // The same object as `stage`, kept under its own type for the calls the base type is not used
  // for, such as CurrentLevel and HoldsZlibState.
  RefCountPtr<Compressor> compressor;
};

struct DecompressorChain : ZChain {
  explicit DecompressorChain(uint32_t outBlockSize) : ZChain(outBlockSize) {
    decompressor = Decompressor::Create("Decompressor", branch);
    Wire(decompressor);
  }
  RefCountPtr<Decompressor> decompressor;
};

// The block shape every stream must have: streamStart on the first block only, numbered blocks
// of the stage's tag, flags only on empty blocks, and exactly one streamEnd, on the last block.
void CheckShape(const RecordingSink& sink, const char* tag) {
  const auto& items = sink.items();
  // Call this only after the stream has ended, since the last recorded block must carry streamEnd.
  // The assertion also stops an empty recording from passing unchecked.
  ASSERT_FALSE(items.empty());
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    const DataContext& ctx = items[i].context;
    EXPECT_EQ(ctx.streamStart, i == 0);
    // Sequence numbers are 16 bits wide, so the expected number wraps: block 65536 would be number
    // 0 again.
    EXPECT_EQ(ctx.seqNum, uint16_t(i));
    EXPECT_EQ(TagToString(items[i].tag), tag);
    if (items[i].bytes.empty()) {
      EXPECT_TRUE(ctx.push || ctx.streamEnd) << "an empty block carries flags";
    } else {
      EXPECT_FALSE(ctx.push || ctx.streamEnd) << "flags travel on an empty block";
    }
    EXPECT_EQ(ctx.streamEnd, i + 1 == items.size());
  }
}

size_t CountEmptyPushBlocks(const RecordingSink& sink) {
  size_t n = 0;
  // The condition adds 0 or 1. A block with bytes does not count even if it carries push.
  for (const auto& item : sink.items()) n += item.bytes.empty() && item.context.push;
  return n;
}

uint32_t BigEndian32(const std::string& s, size_t at) {
  // Each byte goes through uint8_t first: where char is signed, 0x80 would otherwise widen to
  // 0xFFFFFF80 and spoil the higher bytes. The bytes 01 02 03 04 give 0x01020304. The caller makes
  // sure that four bytes exist from `at` on.
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint32_t(uint8_t(s[at + 3]));
}

class ComprDecomprTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the tests can copy dictionary ids into their
  // case tables and create primed stages straight away.
  static void SetUpTestSuite() { ComprDecompr::InitDictionaries(); }
  TempDir dir;
};

}  // namespace

TEST_F(ComprDecomprTest, DictionariesFollowTheirDescriptionAndTheirIdsAreAdler32) {
  ComprDecompr::InitDictionaries();  // a second call changes nothing
  const PresetDictionary* d = g_presetDictionaries;
  ASSERT_NE(d[0].text, nullptr);
  ASSERT_NE(d[1].text, nullptr);
  EXPECT_EQ(d[2].text, nullptr) << "terminating entry";
  const std::string dict0(d[0].text, d[0].length), dict1(d[1].text, d[1].length);
  // The length leaves out the terminating zero, and the text has no zero inside it, otherwise
  // strlen would come out shorter.
  EXPECT_EQ(d[0].length, std::strlen(d[0].text));
  EXPECT_EQ(d[1].length, std::strlen(d[1].text));

  // Three requests; the first two close with an empty line, the third right after its last header.
  EXPECT_EQ(dict0.rfind("GET / HTTP/1.1\r\n", 0), 0u);
  size_t requests = 0;
  // Stepping one character past each match keeps `find` from returning the same request for ever.
  for (size_t at = 0; (at = dict0.find("GET / HTTP/1.1\r\n", at)) != std::string::npos; ++at) ++requests;
  EXPECT_EQ(requests, 3u);
  size_t emptyLines = 0;
  for (size_t at = 0; (at = dict0.find("\r\n\r\n", at)) != std::string::npos; ++at) ++emptyLines;
  EXPECT_EQ(emptyLines, 2u);
  EXPECT_EQ(dict0.substr(dict0.size() - 2), "\r\n");
  // Together with the line above: the text ends in one CR LF but not in two, so the third request
  // has no closing empty line.
  EXPECT_NE(dict0.substr(dict0.size() - 4), "\r\n\r\n");
  // Dictionary 1 is word lists followed by the whole of dictionary 0; every line ends in CR LF.
  ASSERT_GT(dict1.size(), dict0.size());
  EXPECT_EQ(dict1.substr(dict1.size() - dict0.size()), dict0);
  EXPECT_EQ(dict1.rfind("OPTIONS\r\nGET\r\n", 0), 0u);
  for (size_t at = 0; (at = dict1.find('\n', at)) != std::string::npos; ++at) {
    ASSERT_TRUE(at > 0 && dict1[at - 1] == '\r') << "bare LF at " << at;
  }

  for (int i = 0; i < kPresetDictionaryCount; ++i) {
    SCOPED_TRACE("dictionary " + std::to_string(i));
    ASSERT_TRUE(RunPeer(dir, {"adler32", DictionaryFile(dir, i)}));
    char expected[16];
    // Eight upper-case digits with leading zeros plus the newline is the form the peer prints.
    // With the terminating zero that takes 10 of the 16 characters.
    std::snprintf(expected, sizeof expected, "%08X\n", d[i].id);
    EXPECT_EQ(ReadFileText(dir.File("peer.out")), expected);
  }
  EXPECT_NE(d[0].id, d[1].id);
}

TEST_F(ComprDecomprTest, StreamHeaderNamesTheConfiguredDictionary) {
  struct Case {
    int level, dictionary;
    bool primed;
    uint32_t id;
  };
  // Indexes -1, 2 and 7 name no dictionary and must give an ordinary, unprimed stream rather than
  // an error. Level 0 stores data without compressing it but is still expected to announce its
  // dictionary.
  const std::vector<Case> cases = {
      {9, 1, true, g_presetDictionaries[1].id}, {9, 0, true, g_presetDictionaries[0].id}, {-1, 1, true, g_presetDictionaries[1].id},
      {9, -1, false, 0}, {9, 2, false, 0}, {9, 7, false, 0}, {0, 1, true, g_presetDictionaries[1].id},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + ", dictionary " + std::to_string(c.dictionary));
    CompressorChain chain(c.level, c.dictionary);
    // The push makes the stage flush. Without it zlib could keep these few bytes, and there might
    // be no header to look at.
    ASSERT_TRUE(chain.Send("GET / HTTP/1.1\r\n\r\n", true));
    const std::string out = chain.sink->AllBytes();
    // Two header bytes and, in a primed stream, the four bytes of the dictionary id.
    ASSERT_GE(out.size(), 6u);
    // The first two bytes, read as one big-endian number, must be a multiple of 31. For example 78
    // F9 is 30969 = 999 * 31 and has bit 0x20 set, so it announces a dictionary; 78 DA is 30938 =
    // 998 * 31 and has it clear.
    EXPECT_EQ((uint8_t(out[0]) << 8 | uint8_t(out[1])) % 31, 0) << "zlib header check bits";
    EXPECT_EQ(uint8_t(out[0]) & 0x0F, 8) << "deflate";
    EXPECT_EQ((uint8_t(out[1]) & 0x20) != 0, c.primed) << "preset-dictionary flag";
    if (c.primed) {
      EXPECT_EQ(BigEndian32(out, 2), c.id);
    }
  }
}

TEST_F(ComprDecomprTest, CompressedStreamInflatesInPythonsZlib) {
  const std::string original = SampleStream(7, 60000);
  uint32_t seed = 1;
  for (int dictionary : {1, 0, -1}) {
    for (int level : {9, 1, -1}) {
      SCOPED_TRACE("dictionary " + std::to_string(dictionary) + ", level " + std::to_string(level));
      CompressorChain chain(level, dictionary);
      int pushes = 0;
      // The seed runs from 2 to 10 over the nine combinations, so five streams end on an empty
      // block and four on data.
      chain.SendInPieces(original, 1300, ++seed, &pushes);
      CheckShape(*chain.sink, "CMPR");
      EXPECT_FALSE(chain.sink->items().back().context.streamBroken);
      EXPECT_EQ(CountEmptyPushBlocks(*chain.sink), size_t(pushes)) << "one empty push block per pushed input";
      for (const auto& done : chain.producer->completions()) EXPECT_FALSE(done.result);

      const std::string compressed = chain.sink->AllBytes();
      WriteFile(dir.File("z"), compressed);
      ASSERT_TRUE(RunPeer(dir, {"inflate", DictionaryFile(dir, dictionary), dir.File("z"), dir.File("plain")}));
      EXPECT_EQ(ReadFileText(dir.File("plain")), original);

      // Starting from 1 exposes a call that leaves its outputs untouched.
      uint64_t in = 1, out = 1;
      uint32_t percent = 1;
      chain.compressor->GetStatistics(in, out, percent);
      EXPECT_EQ(in, original.size());
      EXPECT_EQ(out, compressed.size());
      // Compressed size as a share of the plain size, rounded down: 12345 bytes out of 60000 would
      // give 20, not 21.
      EXPECT_EQ(percent, uint32_t(out * 100 / in));
    }
  }
}

TEST_F(ComprDecomprTest, DecompressorInflatesPythonsStreamWithEitherDictionary) {
  // The run of one letter shrinks to very little, so a small input block expands into many output
  // blocks: 30000 bytes need at least 118 blocks of 256.
  const std::string original = SampleStream(11, 80000) + std::string(30000, 'a');
  uint32_t seed = 100;
  for (int dictionary : {0, 1, -1}) {
    SCOPED_TRACE("dictionary " + std::to_string(dictionary));
    WriteFile(dir.File("plain"), original);
    ASSERT_TRUE(RunPeer(dir, {"deflate", DictionaryFile(dir, dictionary), "9", dir.File("plain"), dir.File("z")}));
    const std::string compressed = ReadFileText(dir.File("z"));
    // Small output blocks: one input block has to go round many times to drain zlib.
    DecompressorChain chain(256);
    uint64_t in = 1, out = 1;
    uint32_t percent = 1;
    chain.decompressor->GetStatistics(in, out, percent);
    // Nothing has come out yet, so the percentage has to be given as 0 instead of being divided by
    // zero.
    EXPECT_EQ(in + out + percent, 0u);
    chain.SendInPieces(compressed, 200, ++seed);
    CheckShape(*chain.sink, "DCMP");
    EXPECT_FALSE(chain.sink->items().back().context.streamBroken) << "the whole stream ends whole";
    EXPECT_EQ(chain.sink->AllBytes(), original);
    chain.decompressor->GetStatistics(in, out, percent);
    EXPECT_EQ(in, compressed.size());
    EXPECT_EQ(out, original.size());
    // The ratio is again compressed to plain, so here input and output change places compared with
    // the compressor.
    EXPECT_EQ(percent, uint32_t(in * 100 / out));
  }
}

TEST_F(ComprDecomprTest, FlagsTravelOnEmptyBlocksBehindTheData) {
  {
    SCOPED_TRACE("one small block with streamEnd as the stream's only input");
    CompressorChain chain(9, 1);
    ASSERT_TRUE(chain.Send("hello", false, true));
    const auto& items = chain.sink->items();
    // The single input turns into two blocks: the data, which also starts the stream, and an empty
    // one that ends it.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0].bytes.empty());
    EXPECT_TRUE(items[0].context.streamStart);
    EXPECT_FALSE(items[0].context.streamEnd);
    EXPECT_TRUE(items[1].bytes.empty());
    EXPECT_TRUE(items[1].context.streamEnd);
  }
  {
    SCOPED_TRACE("an empty unflagged block produces nothing and completes at once");
    CompressorChain chain(9, 1);
    ASSERT_TRUE(chain.Send(""));
    EXPECT_TRUE(chain.sink->items().empty());
    // The post must complete although nothing reaches the sink, otherwise the producer would wait
    // for ever.
    ASSERT_EQ(chain.producer->completions().size(), 1u);
    EXPECT_FALSE(chain.producer->completions()[0].result);
  }
  {
    SCOPED_TRACE("our two ends back to back keep bytes and push points");
    IoDriver io;
    auto branch = io.MakeBranch();
    auto producer = FakeProducer::Create(branch);
    auto compressor = Compressor::Create("Compressor", branch, 9, 1);
    auto decompressor = Decompressor::Create("Decompressor", branch);
    auto sink = RecordingSink::Create(branch, 1400, 1400);
    producer->SetConsumer(compressor);
    compressor->SetConsumer(decompressor);
    decompressor->SetConsumer(sink);
    // The third input is empty and unflagged. It must neither add output nor disturb the push that
    // follows it.
    const std::vector<std::pair<std::string, bool>> inputs = {
        {"GET / HTTP/1.1\r\n", false}, {"Host: a\r\n\r\n", true}, {"", false}, {"body", true}};
    std::string expected;
    for (const auto& [bytes, push] : inputs) {
      // Taken before the send, so that the push flag found at the back is known to belong to a new
      // block and not to an earlier push.
      const size_t before = sink->items().size();
      ASSERT_TRUE(SendAndDrain(io, *producer, MakeStreamBlock(*compressor, bytes, push)));
      expected += bytes;
      if (push) {
        // Everything up to the push point is out, and the push itself follows it.
        EXPECT_EQ(sink->AllBytes(), expected);
        ASSERT_GT(sink->items().size(), before);
        EXPECT_TRUE(sink->items().back().context.push);
      }
    }
    ASSERT_TRUE(SendAndDrain(io, *producer, MakeStreamBlock(*compressor, "", false, true)));
    // Ending the stream adds flags only; all the bytes were already out at the last push.
    EXPECT_EQ(sink->AllBytes(), expected);
    CheckShape(*sink, "DCMP");
    // This chain is wired by hand and not through ZChain, so the shutdown and the poll that
    // ZChain's destructor does are repeated here.
    branch->Shutdown();
    io.Poll();
  }
}

TEST_F(ComprDecomprTest, AStreamPrimedWithAnUnknownDictionaryIsLoggedOnceAndEnded) {
  const std::string otherDictionary = "a dictionary that neither end of ours has\r\n";
  WriteFile(dir.File("other"), otherDictionary);
  WriteFile(dir.File("plain"), SampleStream(3, 5000));
  ASSERT_TRUE(RunPeer(dir, {"deflate", dir.File("other"), "9", dir.File("plain"), dir.File("z")}));
  ASSERT_TRUE(RunPeer(dir, {"adler32", dir.File("other")}));
  // The first eight characters drop the peer's newline, so the id can be searched for within a log
  // line.
  const std::string id = ReadFileText(dir.File("peer.out")).substr(0, 8);
  const std::string compressed = ReadFileText(dir.File("z"));

  LogCapture log;
  DecompressorChain chain(1400);
  // The first 100 bytes already contain the six-byte header with the dictionary id, so the
  // mismatch shows at the first block.
  ASSERT_TRUE(chain.Send(compressed.substr(0, 100)));
  ASSERT_EQ(chain.sink->items().size(), 1u) << "the stream ends at once instead of delivering nothing";
  EXPECT_TRUE(chain.sink->items()[0].bytes.empty());
  EXPECT_TRUE(chain.sink->items()[0].context.streamEnd);
  // A later block gets its own empty, ended answer, yet the log count below must stay at one.
  ASSERT_TRUE(chain.Send(compressed.substr(100, 1000), false, true));
  ASSERT_EQ(chain.sink->items().size(), 2u);
  EXPECT_TRUE(chain.sink->items()[1].bytes.empty());
  EXPECT_TRUE(chain.sink->items()[1].context.streamEnd);

  EXPECT_EQ(log.LinesWith("Unknown preset dictionary id " + id).size(), 1u) << log.Text();
}

// Every way a stream can end short of its zlib end says so: streamBroken on the block that ends
// it, so that the TCP sender resets its client instead of ending the stream cleanly.
TEST_F(ComprDecomprTest, FailuresAndStreamsCutShortEndBroken) {
  WriteFile(dir.File("plain"), SampleStream(5, 20000));
  ASSERT_TRUE(RunPeer(dir, {"deflate", DictionaryFile(dir, 1), "6", dir.File("plain"), dir.File("z")}));
  const std::string original = ReadFileText(dir.File("plain"));
  const std::string good = ReadFileText(dir.File("z"));
  std::string badTrailer = good;
  // The last byte belongs to the Adler-32 checksum that closes a zlib stream. XOR with a non-zero
  // value is sure to change it, while the compressed data before it stays intact.
  badTrailer.back() = char(badTrailer.back() ^ 0x55);

  {
    SCOPED_TRACE("a wrong checksum: the data, then an empty block with streamEnd and streamBroken");
    DecompressorChain chain(1400);
    // The last two bytes are held back so that the fault turns up in a block of its own that
    // carries no flag. The broken end then has to come from the stage, not from the input.
    ASSERT_TRUE(chain.SendSplit(badTrailer.substr(0, badTrailer.size() - 2)));
    ASSERT_TRUE(chain.Send(badTrailer.substr(badTrailer.size() - 2)));  // the fault, without any flag
    EXPECT_EQ(chain.sink->AllBytes(), original);
    CheckShape(*chain.sink, "DCMP");
    EXPECT_TRUE(chain.sink->items().back().context.streamBroken);
  }
  {
    SCOPED_TRACE("the stream's end before zlib's: what came, then a broken end");
    DecompressorChain chain(1400);
    // Half of the stream is valid as far as it goes, so zlib reports no error; only the streamEnd
    // sent next shows that data is missing.
    ASSERT_TRUE(chain.SendSplit(good.substr(0, good.size() / 2)));
    ASSERT_TRUE(chain.Send("", false, true));
    const std::string got = chain.sink->AllBytes();
    // Compares `got` with as many leading bytes of the original. How much is delivered depends on
    // zlib, so only a prefix shorter than the whole is required.
    EXPECT_EQ(original.compare(0, got.size(), got), 0) << "a prefix of the original";
    EXPECT_LT(got.size(), original.size());
    CheckShape(*chain.sink, "DCMP");
    EXPECT_TRUE(chain.sink->items().back().context.streamBroken);
  }
  {
    SCOPED_TRACE("not a zlib stream: nothing but a broken end, at every later block");
    DecompressorChain chain(1400);
    // "HT" is 48 54 in hex, or 18516, which leaves 9 when divided by 31, so zlib rejects the
    // header at once.
    ASSERT_TRUE(chain.Send("HTTP/1.1 200 OK\r\n"));
    // Valid data does not revive the stage: this block is answered with a broken end as well,
    // which makes two items.
    ASSERT_TRUE(chain.Send(good.substr(0, 50)));
    ASSERT_EQ(chain.sink->items().size(), 2u);
    for (const auto& item : chain.sink->items()) {
      EXPECT_TRUE(item.bytes.empty());
      EXPECT_TRUE(item.context.streamEnd);
      EXPECT_TRUE(item.context.streamBroken);
    }
  }
  {
    SCOPED_TRACE("a level zlib refuses: the uplink ends broken at its first block");
    // zlib accepts levels 0 to 9 and -1 for its default. Creating the stage with 12 does not fail;
    // the refusal shows when the first data arrives.
    CompressorChain chain(12, 1);
    ASSERT_TRUE(chain.Send("data"));
    ASSERT_EQ(chain.sink->items().size(), 1u);
    EXPECT_TRUE(chain.sink->items()[0].bytes.empty());
    EXPECT_TRUE(chain.sink->items()[0].context.streamEnd);
    EXPECT_TRUE(chain.sink->items()[0].context.streamBroken);
  }
  {
    SCOPED_TRACE("an uplink that broke off (a reset) ends broken without finishing the zlib stream");
    CompressorChain chain(9, 1);
    ASSERT_TRUE(chain.Send("GET / HTTP/1.1\r\n", true));
    const size_t before = chain.sink->items().size();
    memblockref_t<DataContext> end = MakeStreamBlock(*chain.compressor, "", false, true);
    // Set by hand, because the arguments of MakeStreamBlock used here cover only push and
    // streamEnd.
    end.context().streamBroken = true;
    ASSERT_TRUE(SendAndDrain(chain.io, *chain.producer, std::move(end)));
    // Exactly one more block: a properly finished stream would also send zlib's closing bytes
    // ahead of the flags.
    ASSERT_EQ(chain.sink->items().size(), before + 1);
    EXPECT_TRUE(chain.sink->items().back().bytes.empty()) << "no zlib trailer";
    EXPECT_TRUE(chain.sink->items().back().context.streamEnd);
    EXPECT_TRUE(chain.sink->items().back().context.streamBroken);
  }
}

// Incompressible data goes in stored blocks after one sample that did not shrink, and compressible
// data after it is tried at the configured level again and compressed; Python's zlib reads the
// whole as one stream.
TEST_F(ComprDecomprTest, IncompressibleDataGoesStoredAndTheLevelComesBackForText) {
  std::mt19937 rng(3);
  // One sample plus one stored span, so that by the end of the random data the configured level is
  // due to be tried again.
  std::string random(Compressor::kSampleBytes + Compressor::kMinStoredSpan, '\0');
  for (char& c : random) c = char(rng());
  std::string text;
  for (uint32_t i = 0; text.size() < 200000; ++i)
    text += "GET /page" + std::to_string(i * 7919 % 1000) + ".html HTTP/1.1\r\nHost: www.yandex.ru\r\n\r\n";
  std::string tail(20000, '\0');
  for (char& c : tail) c = char(rng());

  CompressorChain chain(9, 1);
  EXPECT_EQ(chain.compressor->CurrentLevel(), 9);
  // The 4000 bytes beyond the sample make sure that the stage has judged it before CurrentLevel is
  // read.
  ASSERT_TRUE(chain.SendSplit(random.substr(0, Compressor::kSampleBytes + 4000)));
  EXPECT_EQ(chain.compressor->CurrentLevel(), 0) << "the sample did not shrink";
  ASSERT_TRUE(chain.SendSplit(random.substr(Compressor::kSampleBytes + 4000)));
  uint64_t in = 0, out = 0;
  uint32_t percent = 0;
  chain.compressor->GetStatistics(in, out, percent);
  // Allows at most one percent of growth: 1000000 bytes in must give fewer than 1010000 out.
  EXPECT_LT(out, in + in / 100) << "stored blocks cost their headers only";
  ASSERT_TRUE(chain.SendSplit(text));
  EXPECT_EQ(chain.compressor->CurrentLevel(), 9) << "tried again after the stored span, and it shrank";
  // `out` still holds the value read before the text was sent. It has to be copied here, before
  // the next GetStatistics call overwrites it.
  const uint64_t outBeforeText = out;
  chain.compressor->GetStatistics(in, out, percent);
  // The text has at least 200000 bytes, so the limit is about 50000 bytes of output.
  EXPECT_LT(out - outBeforeText, text.size() / 4) << "the text is compressed again";
  // Random data once more, now with the stream's end on its last block, so the stream also has to
  // close correctly after another change of data.
  ASSERT_TRUE(chain.SendSplit(tail, false, true));
  CheckShape(*chain.sink, "CMPR");

  WriteFile(dir.File("z"), chain.sink->AllBytes());
  ASSERT_TRUE(RunPeer(dir, {"inflate", DictionaryFile(dir, 1), dir.File("z"), dir.File("plain")}));
  // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of kilobytes.
  EXPECT_TRUE(ReadFileText(dir.File("plain")) == random + text + tail);
}

// zlib's state exists only while a stream needs it: not before its first byte, not while it idles
// with everything sent (its history is kept instead, and the stream goes on from it), not after
// its end; and the pages it took go back when it lets go (a few megabytes of them are kept for the
// next states, no more however many come and go). Both ends read what it made.
TEST_F(ComprDecomprTest, ZlibStateLivesOnlyWhileTheStreamNeedsIt) {
  // Later checks compare with this starting value and not with zero, since pages may already be
  // mapped when the test begins.
  const size_t mapped0 = ZlibAllocator::MappedBytes();
  CompressorChain up(9, 1);
  DecompressorChain down(1400);
  EXPECT_FALSE(up.compressor->HoldsZlibState());
  EXPECT_FALSE(down.decompressor->HoldsZlibState());
  EXPECT_EQ(ZlibAllocator::MappedBytes(), mapped0);

  const std::string first = SampleStream(21, 3000), second = SampleStream(22, 70000), third = "GET / HTTP/1.1\r\n\r\n";
  // The push sends everything taken in so far, which is the condition for letting go of the state
  // when idle.
  ASSERT_TRUE(up.SendSplit(first, true));
  EXPECT_TRUE(up.compressor->HoldsZlibState());
  EXPECT_GT(ZlibAllocator::MappedBytes(), mapped0);
  // Stops 100 ms short of the limit; the 200 ms that follow end 100 ms past it. The two checks
  // thus enclose the release from both sides.
  up.io.Advance(Compressor::kIdleReleaseMs - 100, 25);
  EXPECT_TRUE(up.compressor->HoldsZlibState());
  up.io.Advance(200, 25);
  EXPECT_FALSE(up.compressor->HoldsZlibState()) << "idle with everything sent";
  EXPECT_EQ(ZlibAllocator::MappedBytes(), mapped0);
  // Unflagged data is taken in but not all sent: the state stays however long it waits.
  ASSERT_TRUE(up.SendSplit(second));
  up.io.Advance(3 * Compressor::kIdleReleaseMs, 25);
  EXPECT_TRUE(up.compressor->HoldsZlibState());
  // An empty push flushes what was waiting without adding data, and the idle release becomes
  // possible again.
  ASSERT_TRUE(up.Send("", true));
  up.io.Advance(Compressor::kIdleReleaseMs + 100, 25);
  EXPECT_FALSE(up.compressor->HoldsZlibState());
  // The stage has no zlib state at this point. It must go on from the kept history, or the peer
  // could not read the three parts as one stream.
  ASSERT_TRUE(up.Send(third, false, true));
  EXPECT_FALSE(up.compressor->HoldsZlibState()) << "let go of at the end";
  CheckShape(*up.sink, "CMPR");
  const std::string compressed = up.sink->AllBytes();

  WriteFile(dir.File("z"), compressed);
  ASSERT_TRUE(RunPeer(dir, {"inflate", DictionaryFile(dir, 1), dir.File("z"), dir.File("plain")}));
  EXPECT_TRUE(ReadFileText(dir.File("plain")) == first + second + third);

  // Ten bytes are held back so that zlib's end is not reached and the decompressor still needs its
  // state.
  ASSERT_TRUE(down.SendSplit(compressed.substr(0, compressed.size() - 10)));
  EXPECT_TRUE(down.decompressor->HoldsZlibState());
  ASSERT_TRUE(down.Send(compressed.substr(compressed.size() - 10), false, true));
  EXPECT_FALSE(down.decompressor->HoldsZlibState()) << "let go of at the end";
  EXPECT_TRUE(down.sink->AllBytes() == first + second + third);
  CheckShape(*down.sink, "DCMP");
  // Both chains are still alive here, so the pages went back when the streams ended and not when
  // the stages were destroyed.
  EXPECT_EQ(ZlibAllocator::MappedBytes(), mapped0);

  {
    // About 10 MB of states at once, then none.
    std::vector<std::unique_ptr<CompressorChain>> many;
    for (int i = 0; i < 40; ++i) {
      many.push_back(std::make_unique<CompressorChain>(9, 1));
      // Each stream is pushed but not ended, so all 40 compressors hold their state at the same
      // time.
      ASSERT_TRUE(many.back()->Send(third, true));
    }
    // More is mapped than the spare store may keep, so the check after this block cannot pass just
    // by moving all the pages there.
    EXPECT_GT(ZlibAllocator::MappedBytes(), mapped0 + ZlibAllocator::kSpareBytes);
  }
  // The chains were destroyed in the middle of their streams, which must give their pages back as
  // well.
  EXPECT_EQ(ZlibAllocator::MappedBytes(), mapped0);
  EXPECT_LE(ZlibAllocator::SpareBytes(), ZlibAllocator::kSpareBytes);
}
