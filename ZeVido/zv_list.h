#pragma once
// TZvList: the library's list of object references (HTML items, glyph lists, editor paragraphs).
//
// Capacity grows by min(2 x Count + 1, 1280) slots when an item is added to a full list, so a
// list filled one item at a time has the capacities 1, 4, 13, 40, 121, 364, 1093 and then grows
// by 1280; after a delete that leaves Count below half the capacity, the capacity is halved.
//
// With FreeOnDelete the list owns its items: every way an item leaves the list (Delete, Remove,
// DeleteSpan, Clear, Put over it, a smaller Count, the list's end) frees it, exactly once.
// OnItemDelete sees each item while it is still in the list. A bad index or capacity raises
// EZvListError ("List index [%d] out of bounds...") and leaves the list as it was.

#include "ZeVido/zv_object.h"

#include <functional>
#include <memory>

class TZvList : public TZvObject {
 public:
  using TItemDeleteEvent = std::function<void(TZvList& list, TZvObject* item)>;
  static constexpr int kMaxCapacity = 134217727;

  TZvList() = default;
  ~TZvList() override;
  TZvList(const TZvList&) = delete;
  TZvList& operator=(const TZvList&) = delete;

  // Appends and returns the new item's index.
  int Add(TZvObject* item);
  // index from 0 to Count.
  void Insert(int index, TZvObject* item);
  // The first slot holding this reference, -1 when none does.
  int IndexOf(const TZvObject* item) const;
  // Deletes the first occurrence of the item; its old index, or -1 when it was not there.
  int Remove(TZvObject* item);
  void Exchange(int index1, int index2);
  // The last item, or null for an empty list.
  TZvObject* Last() const;
  // Drops this list's items (as Clear does), then takes the other's count, capacity and references.
  void Assign(const TZvList& source);

  virtual TZvObject* Get(int index);
  // Stores item at index; the item it replaces counts as deleted.
  virtual void Put(int index, TZvObject* item);
  virtual void Clear();
  virtual void Delete(int index);
  // Deletes the items first..last, both included.
  virtual void DeleteSpan(int first, int last);

  int Count() const { return m_count; }
  // A larger count adds empty references; a smaller one deletes the items past it.
  void SetCount(int count);
  int Capacity() const { return m_capacity; }
  void SetCapacity(int capacity);

  bool FreeOnDelete = false;
  TItemDeleteEvent OnItemDelete;

 protected:
  virtual void Grow();
  // Called for every item about to leave the list; raises OnItemDelete.
  virtual void NotifyDelete(TZvObject* item);

 private:
  [[noreturn]] static void IndexError(int index);
  void CheckIndex(int index) const;
  void Reallocate(int capacity);
  void ShrinkAfterDelete();
  void Free(TZvObject* item) const;

  std::unique_ptr<TZvObject*[]> m_items;
  int m_count = 0;
  int m_capacity = 0;
};
