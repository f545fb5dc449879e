#pragma once
// zlib compression of each direction of a proxied stream.
//
// Compressor (uplink: TCP receiver -> Compressor -> packetizer) turns the stream's bytes into one
// zlib stream (RFC 1950 wrapper, 15-bit window), primed with a preset dictionary; Decompressor
// (downlink: depacketizer -> Decompressor -> TCP sender) inflates the peer's zlib stream, accepting
// a stream primed with any entry of the dictionary table.
//
// Per input block the flags pick the zlib flush: push -> sync flush, streamEnd -> finish, else
// none. Data blocks go downstream with push and streamEnd cleared; the flags follow on an empty
// block behind the data (which is what sends the packetizer's partial packet, or closes the TCP
// side). The first output block of a stream carries streamStart. Bytes without flags may be
// absorbed by zlib and produce nothing yet. One zlib call fills at most one output block; a full
// output makes the same input go round again until zlib is drained.
//
// zlib's state is made at the stream's first zlib call, not with the stream, and let go of as
// soon as the stream has ended. A compressor whose output is all out (after a push) and which has
// had no input for kIdleReleaseMs keeps only its history (up to the window's 32 KB, which the
// peer's inflater holds as well) and makes its state again from it at the next input; the zlib
// stream goes on without a break, only later matches may differ from those of a state kept.
//
// A compressor at a level above 0 samples what deflate makes of the data: when kSampleBytes of
// input shrank by less than 1/32, the following kMinStoredSpan bytes go in stored blocks (level
// 0, a copy) before the configured level is tried again, a span that doubles (up to
// kMaxStoredSpan) while the data stays incompressible. Both levels write to the one zlib stream.
//
// Failures end the stream instead of failing the pipeline, and say so: a zlib error (corrupt
// data, a failed init) drops what the failing call produced and sends an empty block with
// streamEnd and streamBroken, and every later block of the stream ends the same way. An input
// that ends (streamEnd) before zlib's end of stream, and an input already marked streamBroken
// (which goes through no zlib call), end broken too; the TCP sender then resets its connection
// instead of ending it. A stream primed with a dictionary id that no table entry has is such a
// failure: it is logged once at level 0 ("Unknown preset dictionary id %08X (stream %08X)") and
// ended.
//
// The filters run inside handlers of the stream's branch; the byte totals may be read from any
// thread (the console reads them), under their own mutex.

#include "common/compression_dictionaries.h"
#include "common/data_filters_common.h"

#include <zlib.h>

#include <cstdint>
#include <mutex>
#include <vector>

class ComprDecompr : public DataFilterImpl {
 public:
  // Fills the length and the id of every dictionary entry that has none yet. The client calls it
  // once at start, before any stream exists; later calls change nothing. An entry whose id cannot
  // be computed keeps id 0 and is never used.
  static void InitDictionaries();

  // Bytes zlib consumed from input blocks and produced into output blocks so far.
  void GetCounters(uint64_t& input, uint64_t& output);
  // Whether zlib's state exists now: from the stream's first byte to its end, and for a
  // compressor not while it idles.
  bool HoldsZlibState();

 protected:
  // kIdle: the compressor let go of its state and keeps the history to make it again.
  enum class State { kNotMade, kLive, kIdle, kEnded, kFailed };

  explicit ComprDecompr(DataBranch* branch);

  void Filter(memblockref_t<DataContext>& input, memblockref_t<DataContext>& output) override;
  // One zlib call on m_stream with `flush`; returns zlib's result.
  virtual int Process(int flush) = 0;
  // The pool tag of output blocks.
  virtual uint32_t GetBlockTag() = 0;

  bool m_bFirstBlock = true;
  bool m_bMoreOutput = false;  // the last call filled its output block: zlib may hold more
  bool m_bZlibEnded = false;   // zlib reached its end of stream
  uint16_t m_nextSeqNum = 0;  // of the next block that goes out
  std::mutex m_statsMutex;
  uint64_t m_inputTotal = 0;
  uint64_t m_outputTotal = 0;
  z_stream m_stream{};
  State m_state = State::kNotMade;
};

class Compressor : public ComprDecompr {
 public:
  static constexpr uint32_t kIdleReleaseMs = 1000;
  static constexpr uint64_t kSampleBytes = 32 * 1024;
  static constexpr uint64_t kMinStoredSpan = 256 * 1024;
  static constexpr uint64_t kMaxStoredSpan = 16 * 1024 * 1024;

  // `level`: zlib's -1 (default) or 0..9; a level zlib refuses leaves a compressor whose stream
  // ends at its first block. `dictionaryIndex`: the table entry to prime with; a negative index or
  // one past the last entry compresses without a dictionary.
  static RefCountPtr<Compressor> Create(const char* name, const RefCountPtr<DataBranch>& branch, int level,
                                        int dictionaryIndex);

  // The totals and the compressed size as a whole percentage of the input (0 before any input).
  void GetStatistics(uint64_t& input, uint64_t& output, uint32_t& percent);

  // The level the data goes out at now (0 while it goes stored).
  int CurrentLevel();

  // The idle check (kIdleCookie); other cookies are the base's retry.
  void OnTimer(uint32_t cookie);

 protected:
  int Process(int flush) override;
  uint32_t GetBlockTag() override;
  void EndInput(memblockref_t<DataContext>& input) override;

 private:
  static constexpr uint32_t kIdleCookie = 1;

  Compressor(const char* name, DataBranch* branch, int level, int dictionaryIndex);
  ~Compressor() override;

  // Makes the deflate state (at the first call, or again from the history after idling); false
  // when zlib refuses.
  bool MakeState();
  bool RestoreState();
  // Keeps the history and lets go of the deflate state.
  void Idle();
  void EndState();
  // Before a deflate call: judges the sample or ends the stored span; may write the end of the
  // current block into the output. Input is held back meanwhile.
  void ChooseLevel();
  bool SetLevel(int level);
  void CountSampleOutput(uint64_t produced);

  const int m_level;
  const int m_dictionaryIndex;
  int m_currentLevel;
  // Everything taken in has gone out (the last call was a finished sync flush).
  bool m_bFlushed = false;
  uint32_t m_lastInputTick = 0;
  bool m_bIdleTimerOn = false;
  RefCountPtr<DataBranch::Timer> m_idleTimer;
  // Idle: the window's bytes and the running Adler-32 of the stream.
  std::vector<uint8_t> m_history;
  uLong m_adler = 0;
  // The sample at the configured level, and the stored span.
  uint64_t m_sampleIn = 0;
  uint64_t m_sampleOut = 0;
  uint64_t m_sampleSkipOut = 0;  // output of the stored span still to go after the switch back
  uint64_t m_storedLeft = 0;
  uint64_t m_storedSpan = kMinStoredSpan;
  bool m_bAfterStored = false;
};

class Decompressor : public ComprDecompr {
 public:
  static RefCountPtr<Decompressor> Create(const char* name, const RefCountPtr<DataBranch>& branch);

  // The totals and the compressed size as a whole percentage of the output (0 before any output).
  void GetStatistics(uint64_t& input, uint64_t& output, uint32_t& percent);

 protected:
  int Process(int flush) override;
  uint32_t GetBlockTag() override;

 private:
  Decompressor(const char* name, DataBranch* branch);
  ~Decompressor() override;

  // One zlib call, with the dictionary the stream asks for.
  int Inflate(int flush);

  bool m_bUnknownDictionary = false;  // the stream asked for a dictionary no entry has
};
