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

class ComprDecompr : public DataFilterImpl {
 public:
  // Fills the length and the id of every dictionary entry that has none yet. The client calls it
  // once at start, before any stream exists; later calls change nothing. An entry whose id cannot
  // be computed keeps id 0 and is never used.
  static void InitDictionaries();

  // Bytes zlib consumed from input blocks and produced into output blocks so far.
  void GetCounters(uint64_t& input, uint64_t& output);

 protected:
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
};

class Compressor : public ComprDecompr {
 public:
  // `level`: zlib's -1 (default) or 0..9; a level zlib refuses leaves a compressor whose stream
  // ends at its first block. `dictionaryIndex`: the table entry to prime with; a negative index or
  // one past the last entry compresses without a dictionary.
  static RefCountPtr<Compressor> Create(const char* name, const RefCountPtr<DataBranch>& branch, int level,
                                        int dictionaryIndex);

  // The totals and the compressed size as a whole percentage of the input (0 before any input).
  void GetStatistics(uint64_t& input, uint64_t& output, uint32_t& percent);

 protected:
  int Process(int flush) override;
  uint32_t GetBlockTag() override;

 private:
  Compressor(const char* name, DataBranch* branch, int level, int dictionaryIndex);
  ~Compressor() override;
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

  bool m_bUnknownDictionary = false;  // the stream asked for a dictionary no entry has
};
