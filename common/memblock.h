#pragma once
// Fixed-size data blocks, their pools and counted references.
//
// All pipeline data moves in blocks taken from pools allocated once at start. A block carries a
// payload T (the DataContext) next to its data area and returns to its pool when the last
// memblockref_t to it is dropped. Allocation names the allocating stage with a four-letter tag.
//
// Thread safety: each pool guards its free list with its own mutex; block and pool counters are
// atomic, so references may be copied and dropped on any thread.

#include "common/interrupted_exception.h"
#include "common/ticks.h"
#include "support/assertion.h"

#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <string>

template <class T>
class memblockspool_t;
template <class T>
class memblocklist_t;

// The four letters of a tag, the first in the lowest-order byte.
constexpr uint32_t MakeTag(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
// The letters of a tag, up to four, stopping at a zero byte.
std::string TagToString(uint32_t tag);

// Logs once per wait that a pool has been empty for long, with who holds its blocks.
void ReportPoolExhausted(uint32_t tag, uint32_t count, const std::map<uint32_t, uint32_t>& usage);

namespace memblock_detail {
constexpr size_t Round16(size_t n) { return (n + 15) & ~size_t(15); }
}  // namespace memblock_detail

// One pool slot: header, payload T, then the data area. Never copied, never created outside a pool.
template <class T>
struct memblock_t {
  struct link_t {
    memblocklist_t<T>* list;
    memblock_t* next;
    memblock_t* prev;
  };

  memblockspool_t<T>* pool;  // null while free
  memblock_t* nextFree;
  uint32_t tag;
  link_t links[2];
  std::atomic<int32_t> refCount;
  uint32_t end;     // one past the last data byte, from the start of the data area
  uint32_t offset;  // first payload byte; the bytes before it are header room

  static size_t PayloadOffset() { return memblock_detail::Round16(sizeof(memblock_t)); }
  static size_t DataOffset() { return PayloadOffset() + memblock_detail::Round16(sizeof(T)); }
  T* payload() { return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(this) + PayloadOffset()); }
  uint8_t* data() { return reinterpret_cast<uint8_t*>(this) + DataOffset(); }

  void ClearHeader() {
    pool = nullptr;
    nextFree = nullptr;
    tag = 0;
    links[0] = links[1] = link_t{nullptr, nullptr, nullptr};
    end = 0;
    offset = 0;
  }
};

template <class T>
class memblockref_t {
 public:
  memblockref_t() = default;
  // Takes a new reference to `block` (or adopts one already counted when addRef is false).
  explicit memblockref_t(memblock_t<T>* block, bool addRef = true) : m_block(block) {
    if (m_block && addRef) m_block->refCount.fetch_add(1, std::memory_order_relaxed);
  }
  memblockref_t(const memblockref_t& other) : memblockref_t(other.m_block) {}
  memblockref_t(memblockref_t&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
  ~memblockref_t() { reset(); }

  memblockref_t& operator=(const memblockref_t& other) {
    if (m_block != other.m_block) {
      memblockref_t keep(other);
      swap(keep);
    }
    return *this;
  }
  memblockref_t& operator=(memblockref_t&& other) noexcept {
    if (this != &other) {
      memblockref_t keep(std::move(other));
      swap(keep);
    }
    return *this;
  }
  void swap(memblockref_t& other) noexcept { std::swap(m_block, other.m_block); }

  void reset();

  explicit operator bool() const { return m_block != nullptr; }
  bool operator!() const { return m_block == nullptr; }
  bool operator==(const memblockref_t& other) const { return m_block == other.m_block; }
  bool operator!=(const memblockref_t& other) const { return m_block != other.m_block; }
  memblock_t<T>* block() const { return m_block; }

  T& context() const {
    BOOST_ASSERT(m_block != 0);
    return *m_block->payload();
  }
  uint8_t* get_buffer() const { return m_block ? m_block->data() : nullptr; }
  uint8_t* get_data() const { return m_block ? m_block->data() + m_block->offset : nullptr; }
  uint32_t get_offset() const { return m_block ? m_block->offset : 0; }
  uint32_t get_total_length() const { return m_block ? m_block->end : 0; }
  uint32_t get_payload_length() const {
    return (m_block && m_block->end > m_block->offset) ? m_block->end - m_block->offset : 0;
  }
  // Room from the offset to the end of the data area.
  uint32_t size() const {
    const uint32_t blockSize = block_size();
    return (m_block && m_block->offset < blockSize) ? blockSize - m_block->offset : 0;
  }
  uint32_t block_size() const;
  uint32_t tag() const { return m_block ? m_block->tag : 0; }

  // An offset or end past the block is a caller's fault that would let later writers run past the
  // slot: it is an assertion, never silent corruption.
  void set_offset(uint32_t offset) {
    if (!m_block) return;
    const uint32_t blockSize = block_size();
    BOOST_ASSERT(offset <= blockSize);
    m_block->offset = offset;
    if (m_block->end < offset) m_block->end = offset;
  }
  void set_length(uint32_t length) {
    if (!m_block) return;
    SetEnd(uint64_t(m_block->offset) + length);
  }
  void add_length(uint32_t length) {
    if (!m_block) return;
    SetEnd(uint64_t(m_block->offset) + get_payload_length() + length);
  }
  void skip(uint32_t n) {
    if (!m_block) return;
    const uint64_t offset = uint64_t(m_block->offset) + n;
    const uint64_t blockSize = block_size();
    BOOST_ASSERT(offset <= blockSize);
    set_offset(uint32_t(offset));
  }

 private:
  void SetEnd(uint64_t end) {
    const uint64_t blockSize = block_size();
    BOOST_ASSERT(end <= blockSize);
    m_block->end = uint32_t(end);
  }

  memblock_t<T>* m_block = nullptr;
};

template <class T>
class memblockspool_t {
 public:
  memblockspool_t() = default;
  ~memblockspool_t() { std::free(m_raw); }
  memblockspool_t(const memblockspool_t&) = delete;
  memblockspool_t& operator=(const memblockspool_t&) = delete;

  // Allocates `count` slots of `blockSize` data bytes. False (and no storage) when the size
  // overflows, count is 0, blocks of an earlier Init are still out, or memory is short.
  bool Init(uint32_t blockSize, uint32_t count) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_freeCount != m_count) return false;
    std::free(m_raw);
    m_raw = nullptr;
    m_aligned = nullptr;
    m_freeHead = nullptr;
    m_blockSize = m_count = m_freeCount = m_stride = 0;
    if (count == 0) return false;
    const size_t stride = memblock_detail::Round16(memblock_t<T>::DataOffset() + size_t(blockSize));
    if (stride > std::numeric_limits<uint32_t>::max() || count > (std::numeric_limits<size_t>::max() - 16) / stride)
      return false;
    m_raw = static_cast<uint8_t*>(std::malloc(size_t(count) * stride + 16));
    if (!m_raw) return false;
    m_aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(m_raw) + 15) & ~uintptr_t(15));
    m_blockSize = blockSize;
    m_count = m_freeCount = count;
    m_stride = uint32_t(stride);
    memblock_t<T>* next = nullptr;
    for (uint32_t i = count; i-- > 0;) {
      auto* block = new (m_aligned + size_t(i) * stride) memblock_t<T>;
      block->ClearHeader();
      block->refCount.store(0, std::memory_order_relaxed);
      block->nextFree = next;
      next = block;
    }
    m_freeHead = next;
    return true;
  }

  // Keeps the last `reserve` free blocks for the callers that ask for them (TryAlloc with
  // `useReserve`): what the whole process depends on (the datagrams from the server, its login
  // replies above all) must find a block whatever the many other users hold.
  void SetReserve(uint32_t reserve) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_reserve = reserve;
  }
  uint32_t GetReserve() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_reserve;
  }

  // A block with one reference, or null when the pool is empty (or down to its reserve, unless
  // `useReserve`). Never waits: the stages that head a pipeline run on the worker thread, which
  // is also the thread that frees blocks.
  memblockref_t<T> TryAlloc(uint32_t tag, bool useReserve = false) {
    memblock_t<T>* block = nullptr;
    {
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      if (m_freeCount == 0 || !m_freeHead || (!useReserve && m_freeCount <= m_reserve)) return memblockref_t<T>();
      block = m_freeHead;
      m_freeHead = block->nextFree;
      // The first block out of an all-free pool keeps the pool alive until it comes back.
      if (m_freeCount == m_count) AddRef();
      --m_freeCount;
      block->nextFree = nullptr;  // the rest of the header was cleared when the block came back
      block->pool = this;
      block->tag = tag;
      block->refCount.store(1, std::memory_order_relaxed);
      new (block->payload()) T();
      block->payload()->Reset();
    }
    return memblockref_t<T>(block, false);
  }

  // Waits until a block is free. Never returns null. The wait wakes when a block is freed, is a
  // Boost.Thread interruption point, throws Zo_InterruptedException after InterruptWaiters, and
  // reports once when it lasts longer than a second.
  memblockref_t<T> Alloc(uint32_t tag) {
    const uint32_t start = TickCount();
    bool reported = false;
    for (;;) {
      if (memblockref_t<T> block = TryAlloc(tag)) return block;
      if (m_interrupted.load(std::memory_order_acquire)) throw Zo_InterruptedException();
      {
        std::unique_lock<std::mutex> lock(m_waitMutex);
        m_waiters.fetch_add(1, std::memory_order_acq_rel);
        m_freed.wait_for(lock, std::chrono::milliseconds(1));
        m_waiters.fetch_sub(1, std::memory_order_acq_rel);
      }
      boost::this_thread::interruption_point();
      if (!reported && TickElapsed(start) >= 1000) {
        reported = true;
        std::map<uint32_t, uint32_t> usage;
        GetTagsUsage(usage);
        ReportPoolExhausted(tag, GetCount(), usage);
      }
    }
  }

  // Called when the last reference to `block` is dropped.
  void Free(memblock_t<T>* block) {
    if (!block || block->pool != this) return;
    bool allFree;
    {
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      block->payload()->~T();
      block->ClearHeader();
      block->nextFree = m_freeHead;
      m_freeHead = block;
      ++m_freeCount;
      allFree = (m_freeCount == m_count);
    }
    // Most frees have nobody waiting and skip the wait mutex. A waiter that counts itself in
    // just after this look misses the notify and wakes from its 1 ms wait instead.
    if (m_waiters.load(std::memory_order_acquire) != 0) {
      std::lock_guard<std::mutex> lock(m_waitMutex);
      m_freed.notify_all();
    }
    if (allFree) Release();  // may delete the pool
  }

  // Wakes every waiting Alloc and makes it (and later ones) throw Zo_InterruptedException.
  void InterruptWaiters() {
    m_interrupted.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> lock(m_waitMutex);
    m_freed.notify_all();
  }

  // Adds, for every block that is out, one to the count of its tag.
  void GetTagsUsage(std::map<uint32_t, uint32_t>& usage) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (uint32_t i = 0; i < m_count; ++i) {
      auto* block = reinterpret_cast<memblock_t<T>*>(m_aligned + size_t(i) * m_stride);
      if (block->pool) ++usage[block->tag];
    }
  }
  uint32_t GetCount() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_count;
  }
  uint32_t GetFreeCount() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_freeCount;
  }
  uint32_t GetBlockSize() const { return m_blockSize; }

  void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  std::recursive_mutex m_mutex;
  std::atomic<int32_t> m_refCount{0};
  uint32_t m_blockSize = 0;
  uint32_t m_count = 0;
  uint32_t m_freeCount = 0;
  uint32_t m_reserve = 0;
  uint32_t m_stride = 0;
  uint8_t* m_raw = nullptr;
  uint8_t* m_aligned = nullptr;
  memblock_t<T>* m_freeHead = nullptr;

  std::mutex m_waitMutex;
  std::condition_variable m_freed;
  std::atomic<int> m_waiters{0};
  std::atomic<bool> m_interrupted{false};
};

template <class T>
uint32_t memblockref_t<T>::block_size() const {
  return (m_block && m_block->pool) ? m_block->pool->GetBlockSize() : 0;
}

template <class T>
void memblockref_t<T>::reset() {
  memblock_t<T>* block = m_block;
  m_block = nullptr;
  if (block && block->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    if (block->pool) block->pool->Free(block);
  }
}

// A counted reference to a pool. The default constructor creates a new empty pool; the pool is
// deleted when no holder is left and every block has come back.
template <class T>
class memblockspoolref_t {
 public:
  memblockspoolref_t() : m_pool(new memblockspool_t<T>) { m_pool->AddRef(); }
  memblockspoolref_t(const memblockspoolref_t& other) : m_pool(other.m_pool) {
    if (m_pool) m_pool->AddRef();
  }
  memblockspoolref_t& operator=(const memblockspoolref_t& other) {
    memblockspoolref_t keep(other);
    std::swap(m_pool, keep.m_pool);
    return *this;
  }
  ~memblockspoolref_t() {
    if (m_pool) m_pool->Release();
  }
  memblockspool_t<T>* operator->() const { return m_pool; }
  memblockspool_t<T>& operator*() const { return *m_pool; }
  memblockspool_t<T>* get() const { return m_pool; }

 private:
  memblockspool_t<T>* m_pool;
};
