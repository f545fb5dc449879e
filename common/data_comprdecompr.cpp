#include "common/data_comprdecompr.h"

#include "common/zlib_allocator.h"
#include "common/ticks.h"
#include "support/logfile.h"

#include <algorithm>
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
    : RefCountBase("ComprDecompr", Child, branch), DataBranch::Node(branch), DataFilterImpl(branch) {
  ZlibAllocator::Install(m_stream);
}

void ComprDecompr::GetCounters(uint64_t& input, uint64_t& output) {
  std::lock_guard<std::mutex> lock(m_statsMutex);
  input = m_inputTotal;
  output = m_outputTotal;
}

bool ComprDecompr::HoldsZlibState() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_state == State::kLive;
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
    : RefCountBase(name, Child, branch),
      DataBranch::Node(branch),
      ComprDecompr(branch),
      m_level(level),
      m_dictionaryIndex(dictionaryIndex),
      m_currentLevel(level) {}

Compressor::~Compressor() {
  if (m_state == State::kLive) deflateEnd(&m_stream);
}

RefCountPtr<Compressor> Compressor::Create(const char* name, const RefCountPtr<DataBranch>& branch, int level,
                                           int dictionaryIndex) {
  BOOST_ASSERT(branch.get());
  return AdoptNode(new Compressor(name, branch.get(), level, dictionaryIndex));
}

void Compressor::GetStatistics(uint64_t& input, uint64_t& output, uint32_t& percent) {
  GetCounters(input, output);
  percent = Percent(output, input);
}

int Compressor::CurrentLevel() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_currentLevel;
}

bool Compressor::MakeState() {
  if (deflateInit(&m_stream, m_level) != Z_OK) {
    m_state = State::kFailed;
    return false;
  }
  m_state = State::kLive;
  if (m_dictionaryIndex < 0) return true;
  // The walk stops at the terminating entry and at an entry that InitDictionaries could not fill.
  const PresetDictionary* entry = g_presetDictionaries;
  for (int i = 0; i < m_dictionaryIndex && entry->text && entry->length && entry->id; ++i) ++entry;
  const bool reached = entry - g_presetDictionaries == m_dictionaryIndex;
  if (reached && entry->text && entry->length && entry->id)
    deflateSetDictionary(&m_stream, reinterpret_cast<const Bytef*>(entry->text), entry->length);
  return true;
}

bool Compressor::RestoreState() {
  // A fresh state primed with the history, whose zlib header (written at its first call) is not
  // ours to send: the stream's own went out long ago. Its Adler-32 goes on from the stream's.
  Bytef* const nextIn = m_stream.next_in;
  const uInt availIn = m_stream.avail_in;
  Bytef* const nextOut = m_stream.next_out;
  const uInt availOut = m_stream.avail_out;
  bool made = deflateInit(&m_stream, m_currentLevel) == Z_OK;
  if (made) {
    if (!m_history.empty()) made = deflateSetDictionary(&m_stream, m_history.data(), uInt(m_history.size())) == Z_OK;
    Bytef header[16];
    m_stream.next_in = Z_NULL;
    m_stream.avail_in = 0;
    m_stream.next_out = header;
    m_stream.avail_out = sizeof header;
    made = made && deflate(&m_stream, Z_BLOCK) == Z_OK &&
           m_stream.avail_out == sizeof header - (m_history.empty() ? 2 : 6);
    if (!made) deflateEnd(&m_stream);
  }
  m_stream.next_in = nextIn;
  m_stream.avail_in = availIn;
  m_stream.next_out = nextOut;
  m_stream.avail_out = availOut;
  m_history.clear();
  m_history.shrink_to_fit();
  if (!made) {
    m_state = State::kFailed;
    return false;
  }
  m_stream.adler = m_adler;
  m_state = State::kLive;
  return true;
}

void Compressor::Idle() {
  uInt length = 0;
  deflateGetDictionary(&m_stream, Z_NULL, &length);
  m_history.resize(length);
  if (length) deflateGetDictionary(&m_stream, m_history.data(), &length);
  m_adler = m_stream.adler;
  deflateEnd(&m_stream);
  m_state = State::kIdle;
}

void Compressor::EndState() {
  deflateEnd(&m_stream);
  m_state = State::kEnded;
}

bool Compressor::SetLevel(int level) {
  // Input held back: deflateParams ends the current block first, and must not take new bytes
  // into it at the old level.
  const uInt availIn = m_stream.avail_in;
  m_stream.avail_in = 0;
  const int r = deflateParams(&m_stream, level, Z_DEFAULT_STRATEGY);
  m_stream.avail_in = availIn;
  if (r != Z_OK) return false;  // the block's end did not fit: again at the next call
  m_currentLevel = level;
  return true;
}

void Compressor::CountSampleOutput(uint64_t produced) {
  const uint64_t skipped = std::min(produced, m_sampleSkipOut);
  m_sampleSkipOut -= skipped;
  m_sampleOut += produced - skipped;
}

void Compressor::ChooseLevel() {
  if (m_level == 0) return;
  if (m_currentLevel == 0) {
    if (m_storedLeft == 0 && SetLevel(m_level)) {
      m_bAfterStored = true;
      m_sampleIn = m_sampleOut = 0;
      // What the stored span left to send is not the new sample's.
      unsigned pending = 0;
      int bits = 0;
      deflatePending(&m_stream, &pending, &bits);
      m_sampleSkipOut = pending;
    }
    return;
  }
  if (m_sampleIn < kSampleBytes) return;
  // The current block ends here, so that the sample counts everything its input made. A block
  // larger than the output's room ends over the next calls, which take no input meanwhile (the
  // output is full); the judgement waits for its last byte.
  const uInt availIn = m_stream.avail_in;
  const uInt outBefore = m_stream.avail_out;
  m_stream.avail_in = 0;
  deflate(&m_stream, Z_BLOCK);
  m_stream.avail_in = availIn;
  CountSampleOutput(outBefore - m_stream.avail_out);
  if (m_stream.avail_out == 0) return;
  const bool shrank = m_sampleOut * 32 < m_sampleIn * 31;
  if (shrank) {
    m_storedSpan = kMinStoredSpan;
  } else {
    m_storedSpan = m_bAfterStored ? std::min(m_storedSpan * 2, kMaxStoredSpan) : kMinStoredSpan;
    if (SetLevel(0)) m_storedLeft = m_storedSpan;
  }
  m_bAfterStored = false;
  m_sampleIn = m_sampleOut = 0;
}

int Compressor::Process(int flush) {
  switch (m_state) {
    case State::kFailed:
      return Z_STREAM_ERROR;
    case State::kEnded:
      // As zlib answers a finished stream.
      return flush == Z_FINISH ? Z_STREAM_END : Z_STREAM_ERROR;
    case State::kNotMade:
      if (!MakeState()) return Z_STREAM_ERROR;
      break;
    case State::kIdle:
      // Nothing new to take and no end to write: a kept state would have had nothing to do.
      if (m_stream.avail_in == 0 && flush != Z_FINISH) return Z_BUF_ERROR;
      if (!RestoreState()) return Z_STREAM_ERROR;
      break;
    case State::kLive:
      break;
  }
  if (m_stream.avail_in) m_lastInputTick = TickCount();
  ChooseLevel();
  const uInt inBefore = m_stream.avail_in;
  const uInt outBefore = m_stream.avail_out;
  const int r = deflate(&m_stream, flush);
  const uint64_t consumed = inBefore - m_stream.avail_in;
  if (m_currentLevel == 0 && m_level != 0) {
    m_storedLeft -= std::min(consumed, m_storedLeft);
  } else {
    m_sampleIn += consumed;
    CountSampleOutput(outBefore - m_stream.avail_out);
  }
  if (flush == Z_SYNC_FLUSH)
    m_bFlushed = m_stream.avail_out != 0;
  else if (consumed)
    m_bFlushed = false;
  if (r == Z_STREAM_END) EndState();
  return r;
}

void Compressor::EndInput(memblockref_t<DataContext>&) {
  if (m_state != State::kLive || !m_bFlushed || m_bIdleTimerOn) return;
  if (!m_idleTimer) m_idleTimer = m_branch->CreateTimer();
  m_bIdleTimerOn = true;
  m_idleTimer->Start(kIdleReleaseMs, SelfPtr(this), kIdleCookie);
}

void Compressor::OnTimer(uint32_t cookie) {
  if (cookie != kIdleCookie) {
    DataFilterImpl::OnTimer(cookie);
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_bIdleTimerOn = false;
  if (IsNodeShutdown() || m_state != State::kLive || !m_bFlushed) return;
  const int64_t idleMs = int32_t(TickDiff(TickCount(), m_lastInputTick));
  unsigned pending = 1;
  int bits = 1;
  deflatePending(&m_stream, &pending, &bits);
  if (idleMs < kIdleReleaseMs || m_bProcessing || m_bMoreOutput || pending || bits) {
    // Busy again since, or not all out yet: look again when it may be idle.
    m_bIdleTimerOn = true;
    m_idleTimer->Start(idleMs >= 0 && idleMs < kIdleReleaseMs ? uint32_t(kIdleReleaseMs - idleMs) : kIdleReleaseMs,
                       SelfPtr(this), kIdleCookie);
    return;
  }
  Idle();
}

uint32_t Compressor::GetBlockTag() { return MakeTag("CMPR"); }

Decompressor::Decompressor(const char* name, DataBranch* branch)
    : RefCountBase(name, Child, branch), DataBranch::Node(branch), ComprDecompr(branch) {}

Decompressor::~Decompressor() {
  if (m_state == State::kLive) inflateEnd(&m_stream);
}

RefCountPtr<Decompressor> Decompressor::Create(const char* name, const RefCountPtr<DataBranch>& branch) {
  BOOST_ASSERT(branch.get());
  return AdoptNode(new Decompressor(name, branch.get()));
}

void Decompressor::GetStatistics(uint64_t& input, uint64_t& output, uint32_t& percent) {
  GetCounters(input, output);
  percent = Percent(input, output);
}

int Decompressor::Process(int flush) {
  switch (m_state) {
    case State::kFailed:
      return Z_STREAM_ERROR;
    case State::kEnded:
      return Z_STREAM_END;  // as zlib answers a finished stream
    case State::kNotMade:
      if (m_stream.avail_in == 0) return Z_BUF_ERROR;
      // A failed init ends the downlink at its first block.
      if (inflateInit(&m_stream) != Z_OK) {
        m_state = State::kFailed;
        return Z_STREAM_ERROR;
      }
      m_state = State::kLive;
      break;
    case State::kLive:
    case State::kIdle:  // a decompressor keeps its state while the stream lasts
      break;
  }
  const int r = Inflate(flush);
  if (r == Z_STREAM_END) {
    inflateEnd(&m_stream);
    m_state = State::kEnded;
  }
  return r;
}

int Decompressor::Inflate(int flush) {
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
