#pragma once
// TZvStack: last in, first out, with the oldest item at index 0 (the HTML parser's font settings,
// the editor's undo actions). It does not own what it holds.
//
// Capacity grows by 4 slots while it is at most 8, by 16 while at most 64, else by a quarter;
// after a Pop that leaves Count below half the capacity, the capacity is halved. Errors raise
// EZvStackError with the texts "ZvStack is empty.", "Cannot shift ZvStack" and "Invalid ZvStack
// capacity." and leave the stack as it was.

#include "ZeVido/zv_errors.h"

#include <string>
#include <utility>
#include <vector>

namespace zv {
// The capacity after growing a full stack or wide string list of this capacity (raises
// EZvStackError past the largest capacity).
int GrownListCapacity(int capacity);
}  // namespace zv

namespace zv_stack_detail {
inline constexpr int kMaxCapacity = 134217727;
[[noreturn]] void Raise(const std::string& text);
[[noreturn]] void RaiseIndex(int index);
}  // namespace zv_stack_detail

template <class T>
class TZvStack {
 public:
  void Push(T item) {
    if (Count() == m_capacity) SetCapacity(zv::GrownListCapacity(m_capacity));
    m_items.push_back(std::move(item));
  }

  // The newest item, taken off the stack.
  T Pop() {
    if (m_items.empty()) zv_stack_detail::Raise("ZvStack is empty.");
    T item = std::move(m_items.back());
    m_items.pop_back();
    if (Count() < m_capacity / 2) Reallocate(m_capacity / 2);
    return item;
  }

  // index 0 is the oldest item, Count - 1 the newest.
  T& Item(int index) {
    CheckIndex(index);
    return m_items[index];
  }
  const T& Item(int index) const {
    CheckIndex(index);
    return m_items[index];
  }

  bool Empty() const { return m_items.empty(); }

  // Drops the n oldest items.
  void Shift(int n) {
    if (m_items.empty()) zv_stack_detail::Raise("ZvStack is empty.");
    if (n < 0 || n > Count()) zv_stack_detail::Raise("Cannot shift ZvStack");
    m_items.erase(m_items.begin(), m_items.begin() + n);
  }

  int Count() const { return static_cast<int>(m_items.size()); }
  int Capacity() const { return m_capacity; }
  void SetCapacity(int capacity) {
    if (capacity < Count() || capacity > zv_stack_detail::kMaxCapacity)
      zv_stack_detail::Raise("Invalid ZvStack capacity.");
    Reallocate(capacity);
  }

 private:
  void CheckIndex(int index) const {
    if (index < 0 || index >= Count()) zv_stack_detail::RaiseIndex(index);
  }
  void Reallocate(int capacity) {
    std::vector<T> items;
    items.reserve(capacity);
    for (T& item : m_items) items.push_back(std::move(item));
    m_items = std::move(items);
    m_capacity = capacity;
  }

  std::vector<T> m_items;
  int m_capacity = 0;
};
