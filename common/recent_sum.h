#pragma once
// Sums over the most recent stretch of time, for turning counts into rates.
//
// RecentSumT<Item> keeps the values added during the last `window` milliseconds in time slots
// `granularity` ms wide and reports their sum together with the time the sum covers; the caller's
// rate is sum / period per millisecond. The rate limiter's bit-rate meter and the loss handler's
// packet-rate meter are its two users.
//
// Item: a value type whose value-initialised state (Item{}) is zero, with += and -=. Both users
// wrap an unsigned 32-bit count whose additions wrap modulo 2^32.
//
// Times are 32-bit ticks (common/ticks.h); every age is TickDiff(now, stamp) read as a signed
// 32-bit number, so the sums work across the wrap of the tick count.
//
// Memory: everything is allocated by Init; Add and GetSum allocate nothing and cost one step
// per expired slot. Thread safety: every operation takes the instance's own recursive mutex, so
// an instance may be read and written from any thread.

#include "common/ticks.h"

#include <cstdint>
#include <memory>
#include <mutex>

// The item both meters count in: one unsigned 32-bit count (bytes or packets) whose additions
// wrap modulo 2^32; a sum taken over a window is exact as long as the window holds less than 2^32.
struct WrappingCount32 {
  uint32_t value = 0;
  WrappingCount32& operator+=(const WrappingCount32& other) {
    value += other.value;
    return *this;
  }
  WrappingCount32& operator-=(const WrappingCount32& other) {
    value -= other.value;
    return *this;
  }
};

// A ring of fixed capacity, oldest element first. push_back only claims the next place; the
// caller fills the new back element, which keeps whatever the place held before.
template <class T>
class ArrRing {
 public:
  ArrRing() = default;
  ArrRing(const ArrRing&) = delete;
  ArrRing& operator=(const ArrRing&) = delete;

  // Drops storage and contents and allocates room for `n` elements (none when n is 0).
  void resize(uint32_t n) {
    m_storage.reset(n ? new T[n] : nullptr);
    m_capacity = n;
    m_count = 0;
    m_head = 0;
  }
  // False when the ring is full.
  bool push_back() {
    if (m_count == m_capacity) return false;
    ++m_count;
    return true;
  }
  // False when the ring is empty.
  bool pop_front() {
    if (m_count == 0) return false;
    --m_count;
    m_head = (m_head + 1) % m_capacity;
    return true;
  }
  // Drops the `n` oldest elements; when fewer are held, empties the ring and returns false.
  bool pop_front(uint32_t n) {
    if (m_count >= n) {
      m_count -= n;
      if (m_capacity) m_head = (m_head + n) % m_capacity;
      return true;
    }
    clear();
    return false;
  }
  void clear() {
    m_count = 0;
    m_head = 0;
  }

  // Null when the ring is empty (or `i` is past the last element).
  T* front() { return at(0); }
  T* back() { return m_count ? at(m_count - 1) : nullptr; }
  T* at(uint32_t i) {
    if (i >= m_count) return nullptr;
    return &m_storage[(m_head + i) % m_capacity];
  }

  uint32_t count() const { return m_count; }
  uint32_t capacity() const { return m_capacity; }

 private:
  uint32_t m_capacity = 0;
  uint32_t m_count = 0;
  uint32_t m_head = 0;
  std::unique_ptr<T[]> m_storage;
};

template <class Item>
class RecentSumT {
 public:
  // One time slot: the values added while it was the newest, and the tick it was opened at.
  struct SumItem {
    Item value{};
    uint32_t time = 0;
  };

  RecentSumT() = default;
  virtual ~RecentSumT() = default;
  RecentSumT(const RecentSumT&) = delete;
  RecentSumT& operator=(const RecentSumT&) = delete;

  // Empties the sum and sizes it for `windowMs` / `granularityMs` slots (integer division). With
  // granularity 0 or a window shorter than one slot there is no storage: Add does nothing and
  // GetSum reports an empty sum.
  void Init(uint32_t windowMs, uint32_t granularityMs) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Reset();
    m_window = windowMs;
    m_granularity = granularityMs;
    m_lastAddTime = 0;
    m_slots.resize(granularityMs != 0 ? windowMs / granularityMs : 0);
  }

  // Forgets every value; window, granularity and capacity stay.
  void Reset() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_lastAddTime = 0;
    m_slots.clear();
    m_sum = Item{};
  }

  // True when no slot is held (nothing added within the window, as of the last Add or GetSum).
  bool IsEmpty() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_slots.count() == 0;
  }

  // Adds `item` at tick `now`. Values added less than one granularity after the newest slot was
  // opened land in that slot. When a new slot is needed and the ring is full, the oldest slot
  // leaves the sum even if it is still inside the window.
  void Add(const Item& item, uint32_t now) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_slots.capacity() == 0) return;
    Expire(now);
    SumItem* newest = m_slots.back();
    if (!newest || int32_t(TickDiff(now, newest->time)) >= int32_t(m_granularity)) {
      if (m_slots.count() == m_slots.capacity()) {
        m_sum -= m_slots.front()->value;
        m_slots.pop_front();
      }
      m_slots.push_back();
      newest = m_slots.back();
      newest->value = Item{};
      newest->time = now;
    }
    newest->value += item;
    m_sum += item;
    m_lastAddTime = now;
  }

  // GetSum of a sum that starts afresh when nothing was added for more than `idleMs`: after a
  // pause, the rate of the window before it says nothing about what comes next.
  void GetSumRestartingAfterIdle(uint32_t now, uint64_t idleMs, Item& sum, uint32_t& periodMs, uint32_t& lastAddTime) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    GetSum(now, sum, periodMs, lastAddTime);
    const int32_t idle = int32_t(TickDiff(now, lastAddTime));
    if (m_slots.count() != 0 && idle > 0 && uint64_t(idle) > idleMs) {
      Reset();
      GetSum(now, sum, periodMs, lastAddTime);
    }
  }

  // The sum of the values within the window as of `now`, the milliseconds it covers (never 0)
  // and the tick of the last Add (0 after Init or Reset). The period counts the slot that is still
  // filling: a whole granularity while the covered time is at most half the window, half of one
  // after. Without storage: sum zero, period = granularity, last = now - window.
  void GetSum(uint32_t now, Item& sum, uint32_t& periodMs, uint32_t& lastAddTime) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_slots.capacity() == 0) {
      sum = Item{};
      periodMs = m_granularity;
      lastAddTime = now - m_window;
      return;
    }
    Expire(now);
    sum = m_sum;
    if (const SumItem* oldest = m_slots.front()) {
      periodMs = TickDiff(now, oldest->time);
      periodMs += (periodMs > m_window / 2) ? m_granularity / 2 : m_granularity;
    } else {
      periodMs = m_granularity;
    }
    if (periodMs == 0) periodMs = 1;
    lastAddTime = m_lastAddTime;
  }

 private:
  // Drops, oldest first, the slots older than the window; stops at the first one that is not.
  void Expire(uint32_t now) {
    uint32_t expired = 0;
    for (SumItem* slot; (slot = m_slots.at(expired)) != nullptr; ++expired) {
      if (int32_t(TickDiff(now, slot->time)) <= int32_t(m_window)) break;
      m_sum -= slot->value;
    }
    if (expired) m_slots.pop_front(expired);
  }

  std::recursive_mutex m_mutex;
  uint32_t m_window = 0;
  uint32_t m_granularity = 0;
  uint32_t m_lastAddTime = 0;
  ArrRing<SumItem> m_slots;
  Item m_sum{};
};
