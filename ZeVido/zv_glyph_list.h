#pragma once
// TZvGlyphList: an image list of button state images whose slots are reused. Deleting a slot
// only marks it free (the image stays in the list), and adding fills the first free slot, so that
// the indexes other buttons hold stay valid while the list is shared through the glyph cache
// (zv_glyph_cache.h).

#include "ZeVido/zv_object.h"
#include "gui/bitmap.h"
#include "gui/color.h"
#include "gui/image_list.h"

#include <vector>

namespace zv {

class TZvGlyphList : public TZvObject, public gui::ImageList {
 public:
  TZvGlyphList(int width, int height);

  // The first free slot, marked used; when every slot is used, an empty image is appended first.
  // -1 for a list of no size.
  int AllocateSlot();
  // Puts the image into a free slot, the pixels of maskColor transparent; answers the slot (-1 as
  // AllocateSlot).
  // (Hides ImageList::AddMasked, which appends.)
  int AddMasked(const gui::Bitmap& image, gui::Color maskColor);
  // Frees a used slot; its image stays for the next AddMasked. Other slots are ignored. (Hides
  // ImageList::Delete, which would move the later images.)
  void Delete(int slot);
  // How many slots are in use.
  int UsedCount() const { return m_usedCount; }

 private:
  std::vector<bool> m_used;
  int m_usedCount = 0;
};

}  // namespace zv
