#include "common/data_comprdecompr.h"

#include "support/logfile.h"

#include <cstring>

namespace {
std::mutex g_dictionariesMutex;

bool IsZlibError(int r) {
  switch (r) {
    case Z_OK:
    case Z_STREAM_END:
    case Z_NEED_DICT:
    case Z_BUF_ERROR:
    case Z_ERRNO:
      return false;
    default:
      return true;
  }
}

uint32_t Percent(uint64_t part, uint64_t whole) { return whole ? uint32_t(part * 100 / whole) : 0; }
}  // namespace

void ComprDecompr::InitDictionaries() {
  std::lock_guard<std::mutex> lock(g_dictionariesMutex);
  for (PresetDictionary* entry = g_presetDictionaries; entry->text; ++entry) {
    if (entry->length == 0) entry->length = uint32_t(std::strlen(entry->text));
    if (entry->id != 0) continue;
    // zlib reports the id it writes into a primed stream's header: the dictionary's Adler-32.
    z_stream scratch{};
    if (deflateInit(&scratch, Z_DEFAULT_COMPRESSION) != Z_OK) continue;
    if (deflateSetDictionary(&scratch, reinterpret_cast<const Bytef*>(entry->text), entry->length) == Z_OK)
      entry->id = uint32_t(scratch.adler);
    deflateEnd(&scratch);
  }
}

ComprDecompr::ComprDecompr(DataBranch* branch)
    : RefCountBase("ComprDecompr", Child, branch), DataBranch::Node(branch), DataFilterImpl(branch) {}

void ComprDecompr::GetCounters(uint64_t& input, uint64_t& output) {
  std::lock_guard<std::mutex> lock(m_statsMutex);
  input = m_inputTotal;
  output = m_outputTotal;
}

void ComprDecompr::Filter(memblockref_t<DataContext>& input, memblockref_t<DataContext>& output) {
  if (!input) return;
  const uint32_t inLen = input.get_payload_length();
  DataContext& in = input.context();
  if (inLen == 0 && !m_bMoreOutput && !in.streamEnd && !in.push) {
    input.reset();
    return;
  }

  output = AllocOutput(GetBlockTag());
  if (!output) return;
  output.context().AssignKeepingSerial(in);

  const uint32_t room = output.size();
  m_stream.next_in = inLen ? input.get_data() : Z_NULL;
  m_stream.avail_in = inLen;
  m_stream.next_out = output.get_data();
  m_stream.avail_out = room;
  const int flush = in.streamEnd ? Z_FINISH : in.push ? Z_SYNC_FLUSH : Z_NO_FLUSH;

  // A stream that broke off upstream ends here without zlib's end: finishing it would hand the
  // far side what looks like the whole stream.
  const int r = in.streamBroken ? Z_STREAM_ERROR : Process(flush);
  const bool failed = IsZlibError(r);
  if (failed) in.streamEnd = in.streamBroken = true;
  if (r == Z_STREAM_END) m_bZlibEnded = true;

  const uint32_t consumed = inLen - uint32_t(m_stream.avail_in);
  input.skip(consumed);
  // Nothing of a failed call goes on: what zlib wrote before it found the fault may be part of it.
  const uint32_t produced = failed ? 0 : room - uint32_t(m_stream.avail_out);
  output.set_length(produced);
  const bool full = produced == room;
  m_stream.next_in = Z_NULL;
  m_stream.next_out = Z_NULL;
  {
    std::lock_guard<std::mutex> lock(m_statsMutex);
    m_inputTotal += consumed;
    m_outputTotal += produced;
  }

  if (produced > 0) {
    output.context().streamEnd = false;
    output.context().push = false;
    if (input.get_payload_length() == 0 && !full && !in.streamEnd && !in.push) input.reset();
  } else {
    if (!in.streamEnd && !in.push) {
      input.reset();
      output.reset();
      return;
    }
    // Nothing more from zlib: the flags travel on an empty block. An input that ends before
    // zlib's own end (cut short, or a failure) ends a broken stream, never a whole one.
    output.context().streamEnd = in.streamEnd;
    output.context().streamBroken = in.streamEnd && (in.streamBroken || !m_bZlibEnded);
    output.context().push = in.push;
    input.reset();
  }
  // Numbered only once it is sure to go out, so the blocks of a stream count without gaps.
  output.context().seqNum = m_nextSeqNum++;
  output.context().streamStart = m_bFirstBlock;
  m_bFirstBlock = false;
  m_bMoreOutput = full;
}

Compressor::Compressor(const char* name, DataBranch* branch, int level, int dictionaryIndex)
    : RefCountBase(name, Child, branch), DataBranch::Node(branch), ComprDecompr(branch) {
  if (deflateInit(&m_stream, level) != Z_OK || dictionaryIndex < 0) return;
  // The walk stops at the terminating entry and at an entry that InitDictionaries could not fill.
  const PresetDictionary* entry = g_presetDictionaries;
  for (int i = 0; i < dictionaryIndex && entry->text && entry->length && entry->id; ++i) ++entry;
  const bool reached = entry - g_presetDictionaries == dictionaryIndex;
  if (reached && entry->text && entry->length && entry->id)
    deflateSetDictionary(&m_stream, reinterpret_cast<const Bytef*>(entry->text), entry->length);
}

Compressor::~Compressor() { deflateEnd(&m_stream); }

RefCountPtr<Compressor> Compressor::Create(const char* name, const RefCountPtr<DataBranch>& branch, int level,
                                           int dictionaryIndex) {
  BOOST_ASSERT(branch.get());
  return AdoptNode(new Compressor(name, branch.get(), level, dictionaryIndex));
}

void Compressor::GetStatistics(uint64_t& input, uint64_t& output, uint32_t& percent) {
  GetCounters(input, output);
  percent = Percent(output, input);
}

int Compressor::Process(int flush) { return deflate(&m_stream, flush); }

uint32_t Compressor::GetBlockTag() { return MakeTag("CMPR"); }

Decompressor::Decompressor(const char* name, DataBranch* branch)
    : RefCountBase(name, Child, branch), DataBranch::Node(branch), ComprDecompr(branch) {
  // A failed init leaves a stream that zlib rejects, so the downlink ends at its first block.
  inflateInit(&m_stream);
}

Decompressor::~Decompressor() { inflateEnd(&m_stream); }

RefCountPtr<Decompressor> Decompressor::Create(const char* name, const RefCountPtr<DataBranch>& branch) {
  BOOST_ASSERT(branch.get());
  return AdoptNode(new Decompressor(name, branch.get()));
}

void Decompressor::GetStatistics(uint64_t& input, uint64_t& output, uint32_t& percent) {
  GetCounters(input, output);
  percent = Percent(input, output);
}

int Decompressor::Process(int flush) {
  const int r = inflate(&m_stream, flush);
  if (r != Z_NEED_DICT) return r;
  // zlib leaves the requested dictionary's id in adler.
  const uint32_t id = uint32_t(m_stream.adler);
  for (const PresetDictionary* entry = g_presetDictionaries; entry->text; ++entry) {
    if (entry->id != id || entry->id == 0) continue;
    const int set = inflateSetDictionary(&m_stream, reinterpret_cast<const Bytef*>(entry->text), entry->length);
    if (set != Z_OK) return set;
    return inflate(&m_stream, flush);
  }
  // Without the text the stream can never deliver a byte: end it visibly rather than drop its
  // data while the connection stays open.
  if (!m_bUnknownDictionary) {
    m_bUnknownDictionary = true;
    g_logfile.Format(LOG_LEVEL_BASIC, "Unknown preset dictionary id %08X (stream %08X)", id,
                     m_inputBlock ? m_inputBlock.context().streamId : 0u);
  }
  return Z_DATA_ERROR;
}

uint32_t Decompressor::GetBlockTag() { return MakeTag("DCMP"); }
