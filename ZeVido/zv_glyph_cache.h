#pragma once
// TZvGlyphCache: the glyph lists of every button of the process, one list per image size, so that
// buttons with glyphs of the same size keep their state images in one image list.
//
// One cache exists per process: a button glyph makes it (Create) when it first needs a list, and
// a glyph that goes frees it again when the cache is left empty (FreeIfEmpty). GUI thread only.

#include "ZeVido/zv_glyph_list.h"
#include "ZeVido/zv_list.h"
#include "ZeVido/zv_object.h"

namespace zv {

class TZvGlyphCache : public TZvObject {
 public:
  TZvGlyphCache();

  // The list for images of exactly this size (the newest such list), made when there is none.
  TZvGlyphList* GetList(int width, int height);
  // A list whose slots are all free is removed and destroyed; others stay. nullptr is ignored.
  void ReturnList(TZvGlyphList* list);
  bool Empty() const { return m_lists.Count() == 0; }
  int ListCount() const { return m_lists.Count(); }

  // The process's cache, nullptr while there is none.
  static TZvGlyphCache* Instance();
  // The process's cache, made when there is none.
  static TZvGlyphCache& Create();
  // Destroys the process's cache when it holds no list.
  static void FreeIfEmpty();

 private:
  TZvList m_lists;
};

}  // namespace zv
