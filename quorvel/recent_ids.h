#pragma once
// The ids of streams that ended lately, so that a new stream does not take one of them.
//
// Stream ids are drawn at random. The server keeps an ended stream's id for minutes so that the
// stream's late datagrams do not bring it back; a new stream under that id is refused there and
// reset here. And the old stream's late datagrams would reach the new one. At a few hundred
// streams a second a repeat within minutes happens about once in ten minutes, so the registry
// draws again on any id this list holds.
//
// Not thread-safe: its owner's mutex guards it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <utility>

class RecentIds {
 public:
  // Ids are kept for `keepMs`; beyond `maxIds` the oldest is forgotten early.
  RecentIds(uint32_t keepMs, size_t maxIds) : m_keepMs(keepMs), m_maxIds(maxIds) {}

  void Add(uint32_t id, uint32_t now);
  bool Contains(uint32_t id, uint32_t now);
  size_t Size() const { return m_order.size(); }

 private:
  void Expire(uint32_t now);
  void DropOldest();

  uint32_t m_keepMs;
  size_t m_maxIds;
  std::deque<std::pair<uint32_t, uint32_t>> m_order;  // (tick, id), oldest first
  std::unordered_map<uint32_t, uint32_t> m_counts;    // id -> entries in m_order
};
