#pragma once
// An intrusive doubly linked list of blocks on one of the two link slots of every block.
//
// A block can be in one list per slot, so in two lists at once when they use different slots;
// pushing a block that sits in another list on the same slot moves it. The list holds one counted
// reference on every member. Lists never allocate and are not locked: their owner guards them.

#include "common/memblock.h"

template <class T>
class memblocklist_t {
 public:
  explicit memblocklist_t(uint32_t slot) : m_slot(slot) { BOOST_ASSERT(slot < 2); }
  ~memblocklist_t() { clear(); }
  memblocklist_t(const memblocklist_t&) = delete;
  memblocklist_t& operator=(const memblocklist_t&) = delete;

  bool push_back(const memblockref_t<T>& block) { return LinkBefore(nullptr, block); }
  bool push_front(const memblockref_t<T>& block) { return LinkBefore(m_head, block); }

  // Links `block` in before `position`; a null position or the head is push_front.
  bool insert(const memblockref_t<T>& position, const memblockref_t<T>& block) {
    if (!position || position.block() == m_head) return push_front(block);
    if (!contains(position) || !block || block == position) return false;
    return LinkBefore(position.block(), block);
  }

  bool remove(const memblockref_t<T>& block) {
    if (!contains(block)) return false;
    Unlink(block.block());
    return true;
  }

  // Takes the first member off the list; null when the list is empty.
  memblockref_t<T> pop_front() {
    memblockref_t<T> block = front();
    if (block) Unlink(m_head);
    return block;
  }

  void clear() {
    while (m_head) Unlink(m_head);
  }

  memblockref_t<T> front() const { return memblockref_t<T>(m_head); }
  memblockref_t<T> back() const { return memblockref_t<T>(m_tail); }
  bool empty() const { return m_count == 0; }
  uint32_t count() const { return m_count; }
  uint32_t slot() const { return m_slot; }
  bool contains(const memblockref_t<T>& block) const {
    return block && block.block()->links[m_slot].list == this;
  }

  // Move `block` to its successor / predecessor in this list; false (and null) past the end.
  bool next(memblockref_t<T>& block) const { return Step(block, true); }
  bool prev(memblockref_t<T>& block) const { return Step(block, false); }

 private:
  using Block = memblock_t<T>;

  // Links `ref` before `position` (at the tail when position is null).
  bool LinkBefore(Block* position, const memblockref_t<T>& ref) {
    if (!ref) return false;
    Block* block = ref.block();
    if (block == position) return true;  // already in place at the front
    if (memblocklist_t* owner = block->links[m_slot].list) owner->Unlink(block, false);
    else block->refCount.fetch_add(1, std::memory_order_relaxed);  // the list's own reference

    auto& link = block->links[m_slot];
    link.list = this;
    link.next = position;
    link.prev = position ? position->links[m_slot].prev : m_tail;
    if (link.prev) link.prev->links[m_slot].next = block;
    else m_head = block;
    if (position) position->links[m_slot].prev = block;
    else m_tail = block;
    ++m_count;
    return true;
  }

  // Unlinks a member; drops the list's reference unless it moves on to another list.
  void Unlink(Block* block, bool release = true) {
    auto& link = block->links[m_slot];
    if (link.prev) link.prev->links[m_slot].next = link.next;
    else m_head = link.next;
    if (link.next) link.next->links[m_slot].prev = link.prev;
    else m_tail = link.prev;
    link = typename Block::link_t{nullptr, nullptr, nullptr};
    --m_count;
    if (release) memblockref_t<T> drop(block, false);
  }

  bool Step(memblockref_t<T>& block, bool forward) const {
    if (!contains(block)) {
      block.reset();
      return false;
    }
    const auto& link = block.block()->links[m_slot];
    block = memblockref_t<T>(forward ? link.next : link.prev);
    return bool(block);
  }

  Block* m_head = nullptr;
  Block* m_tail = nullptr;
  uint32_t m_count = 0;
  const uint32_t m_slot;
};
