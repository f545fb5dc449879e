/*
 * Keeps object references in one array and frees them when the list owns them. Add goes through
 * Insert; Remove and a shrinking SetCount go through Delete. Each removal first calls NotifyDelete
 * while the item is still in its slot, then takes it out, and only then frees it, so a destructor
 * meets a list that no longer holds the item. Indexes are checked before anything changes.
 */
#include "ZeVido/zv_list.h"

#include "ZeVido/zv_errors.h"

#include <algorithm>
#include <string>
#include <vector>

TZvList::~TZvList() { Clear(); }

void TZvList::IndexError(int index) {
  throw EZvListError("List index [" + std::to_string(index) + "] out of bounds...");
}

void TZvList::CheckIndex(int index) const {
  if (index < 0 || index >= m_count) IndexError(index);
}

// The capacity must be at least m_count, since that many items are copied; capacity 0 leaves no
// array at all.
void TZvList::Reallocate(int capacity) {
  std::unique_ptr<TZvObject*[]> items;
  if (capacity > 0) {
    items.reset(new TZvObject*[capacity]);
    std::copy(m_items.get(), m_items.get() + m_count, items.get());
  }
  m_items = std::move(items);
  m_capacity = capacity;
}

void TZvList::Grow() {
  if (m_capacity >= kMaxCapacity) IndexError(m_capacity + 1);
  // The third term stops growth at kMaxCapacity. A full list of 4 adds min(9, 1280) slots and gets
  // 13.
  Reallocate(m_capacity + std::min({2 * m_count + 1, 1280, kMaxCapacity - m_capacity}));
}

void TZvList::ShrinkAfterDelete() {
  // With capacity 13 the array shrinks to 6 once the count is 5, so the remaining items still fit.
  if (m_count < m_capacity / 2) Reallocate(m_capacity / 2);
}

void TZvList::Free(TZvObject* item) const {
  if (FreeOnDelete) delete item;
}

void TZvList::NotifyDelete(TZvObject* item) {
  if (OnItemDelete) OnItemDelete(*this, item);
}

int TZvList::Add(TZvObject* item) {
  Insert(m_count, item);
  return m_count - 1;
}

void TZvList::Insert(int index, TZvObject* item) {
  if (index < 0 || index > m_count) IndexError(index);
  if (m_count == m_capacity) Grow();
  // The ranges overlap with the target to the right, so the copy must run from the end.
  std::copy_backward(m_items.get() + index, m_items.get() + m_count, m_items.get() + m_count + 1);
  m_items[index] = item;
  ++m_count;
}

int TZvList::IndexOf(const TZvObject* item) const {
  for (int i = 0; i < m_count; ++i)
    if (m_items[i] == item) return i;
  return -1;
}

int TZvList::Remove(TZvObject* item) {
  int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

void TZvList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(m_items[index1], m_items[index2]);
}

TZvObject* TZvList::Last() const { return m_count > 0 ? m_items[m_count - 1] : nullptr; }

void TZvList::Assign(const TZvList& source) {
  // Clearing first would otherwise drop the very items to be copied.
  if (&source == this) return;
  Clear();
  Reallocate(source.m_capacity);
  std::copy(source.m_items.get(), source.m_items.get() + source.m_count, m_items.get());
  m_count = source.m_count;
}

TZvObject* TZvList::Get(int index) {
  CheckIndex(index);
  return m_items[index];
}

void TZvList::Put(int index, TZvObject* item) {
  CheckIndex(index);
  TZvObject* old = m_items[index];
  if (old) NotifyDelete(old);
  m_items[index] = item;
  // A replaced item is gone from the list like a deleted one; storing the same one again keeps it.
  if (old != item) Free(old);
}

void TZvList::Clear() {
  for (int i = 0; i < m_count; ++i) NotifyDelete(m_items[i]);
  // The items are detached before they are freed, so that a destructor that looks at the list
  // finds it empty instead of half freed.
  std::unique_ptr<TZvObject*[]> items = std::move(m_items);
  int count = m_count;
  m_count = 0;
  m_capacity = 0;
  for (int i = 0; i < count; ++i) Free(items[i]);
}

void TZvList::Delete(int index) {
  CheckIndex(index);
  TZvObject* item = m_items[index];
  NotifyDelete(item);
  std::copy(m_items.get() + index + 1, m_items.get() + m_count, m_items.get() + index);
  --m_count;
  ShrinkAfterDelete();
  Free(item);
}

void TZvList::DeleteSpan(int first, int last) {
  CheckIndex(first);
  CheckIndex(last);
  if (last < first) IndexError(last);
  for (int i = first; i <= last; ++i) NotifyDelete(m_items[i]);
  // The references are set aside because closing the gap overwrites their slots.
  std::vector<TZvObject*> removed(m_items.get() + first, m_items.get() + last + 1);
  std::copy(m_items.get() + last + 1, m_items.get() + m_count, m_items.get() + first);
  m_count -= last - first + 1;
  ShrinkAfterDelete();
  // Owned items leave the list here as they do in Delete; keeping them would leak them.
  for (TZvObject* item : removed) Free(item);
}

void TZvList::SetCount(int count) {
  if (count < 0 || count > kMaxCapacity) IndexError(count);
  // Room is made for exactly this count, without the growth step of Grow.
  if (count > m_capacity) Reallocate(count);
  if (count > m_count) {
    std::fill(m_items.get() + m_count, m_items.get() + count, nullptr);
    m_count = count;
  }
  while (m_count > count) Delete(m_count - 1);
}

// A capacity below the count is refused rather than cutting items off.
void TZvList::SetCapacity(int capacity) {
  if (capacity < m_count || capacity > kMaxCapacity) IndexError(capacity);
  if (capacity != m_capacity) Reallocate(capacity);
}
