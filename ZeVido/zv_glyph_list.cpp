/*
 * Hands out image slots by scanning m_used, whose entries match the image indexes, and appends an
 * image only when none is free.
 */
#include "ZeVido/zv_glyph_list.h"

#include <algorithm>

namespace zv {

TZvGlyphList::TZvGlyphList(int width, int height) : gui::ImageList(width, height, true) {}

int TZvGlyphList::AllocateSlot() {
  auto free = std::find(m_used.begin(), m_used.end(), false);
  // With no free slot this is the old size, which is the index the appended image gets: three used
  // slots give 3.
  int slot = static_cast<int>(free - m_used.begin());
  if (free == m_used.end()) {
    gui::ImageList::Add(gui::Bitmap(Width(), Height()));
    m_used.resize(Count(), false);
    if (slot >= static_cast<int>(m_used.size())) return -1;  // a list of no size holds nothing
  }
  m_used[slot] = true;
  return slot;
}

int TZvGlyphList::AddMasked(const gui::Bitmap& image, gui::Color maskColor) {
  int slot = AllocateSlot();
  if (slot < 0) return -1;
  ReplaceMasked(slot, image, maskColor);
  ++m_usedCount;
  return slot;
}

void TZvGlyphList::Delete(int slot) {
  // Ignoring a slot already free keeps a repeated Delete from lowering the count twice.
  if (slot < 0 || slot >= static_cast<int>(m_used.size()) || !m_used[slot]) return;
  m_used[slot] = false;
  --m_usedCount;
}

}  // namespace zv
