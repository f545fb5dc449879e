#pragma once
// A traffic counter shared by the transports of many connections and read by the console.
//
// It sums a value (bytes) and a count (datagrams or blocks) under its own mutex; both start at 0.
// Any thread may add or read.

#include <cstdint>
#include <mutex>

template <class T>
class CounterT {
 public:
  CounterT() = default;
  CounterT(const CounterT&) = delete;
  CounterT& operator=(const CounterT&) = delete;

  // Adds `value` to the total and `count` to the count; returns the new total.
  T Add(T value, T count = 1) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_total += value;
    m_count += count;
    return m_total;
  }

  // The total; stores the count through `count` when it is given.
  T Get(T* count = nullptr) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (count) *count = m_count;
    return m_total;
  }

 private:
  mutable std::mutex m_mutex;
  T m_total = 0;
  T m_count = 0;
};

// The counters the client owns and the transports add to.
using TrafficCounter = CounterT<int64_t>;
