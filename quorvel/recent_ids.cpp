#include "quorvel/recent_ids.h"

#include "common/ticks.h"

void RecentIds::Add(uint32_t id, uint32_t now) {
  Expire(now);
  if (m_maxIds == 0) return;
  while (m_order.size() >= m_maxIds) DropOldest();
  m_order.emplace_back(now, id);
  ++m_counts[id];
}

bool RecentIds::Contains(uint32_t id, uint32_t now) {
  Expire(now);
  return m_counts.count(id) != 0;
}

void RecentIds::Expire(uint32_t now) {
  // Read signed, so that a stamp taken after `now` was read does not look almost 50 days old.
  while (!m_order.empty() && TickElapsedAtLeast(now, m_order.front().first, int64_t(m_keepMs) + 1)) DropOldest();
}

void RecentIds::DropOldest() {
  auto it = m_counts.find(m_order.front().second);
  if (--it->second == 0) m_counts.erase(it);
  m_order.pop_front();
}
