#include "ZeVido/zv_glyph_cache.h"

#include "ZeVido/zv_button_glyph.h"
#include "ZeVido/zv_glyph_list.h"
#include "gui/bitmap.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using zv::TZvGlyphCache;
using zv::TZvGlyphList;

TEST(ZvGlyphListTest, FreedSlotsAreReusedAndImagesStay) {
  TZvGlyphList list(4, 4);
  gui::Bitmap red(4, 4, gui::ToPixel(gui::clRed));
  EXPECT_EQ(list.AddMasked(red, gui::clNone), 0);
  EXPECT_EQ(list.AddMasked(red, gui::clNone), 1);
  EXPECT_EQ(list.AddMasked(red, gui::clNone), 2);
  list.Delete(1);
  list.Delete(1);   // already free
  list.Delete(7);   // no such slot
  list.Delete(-1);
  EXPECT_EQ(list.UsedCount(), 2);
  EXPECT_EQ(list.Count(), 3);  // the image stays for reuse
  gui::Bitmap blue(4, 4, gui::ToPixel(gui::clBlue));
  EXPECT_EQ(list.AddMasked(blue, gui::clNone), 1);
  EXPECT_EQ(list.Image(1)->At(0, 0), gui::ToPixel(gui::clBlue));
  EXPECT_EQ(list.AddMasked(blue, gui::clNone), 3);
  EXPECT_EQ(list.UsedCount(), 4);

  TZvGlyphList empty(0, 4);
  EXPECT_EQ(empty.AddMasked(blue, gui::clNone), -1);
  EXPECT_EQ(empty.UsedCount(), 0);
}

// Glyphs of the same size share one list; a list lives while one of its slots is used, and the
// cache while it holds a list or no glyph has gone since (LeakSanitizer checks the rest).
TEST(ZvGlyphCacheTest, ListsAreSharedByImageSizeAndFreedWithTheirLastUser) {
  auto a = std::make_unique<zv::TZvButtonGlyph>();
  auto b = std::make_unique<zv::TZvButtonGlyph>();
  auto c = std::make_unique<zv::TZvButtonGlyph>();
  ASSERT_NE(TZvGlyphCache::Instance(), nullptr);
  a->SetGlyph(gui::Bitmap(16, 16, gui::ToPixel(gui::clRed)));
  b->SetGlyph(gui::Bitmap(32, 16, gui::ToPixel(gui::clRed)));  // two 16 x 16 frames
  c->SetGlyph(gui::Bitmap(8, 8, gui::ToPixel(gui::clRed)));
  EXPECT_EQ(a->CreateButtonGlyph(zv::bsUp), 0);
  EXPECT_EQ(b->CreateButtonGlyph(zv::bsUp), 1);
  EXPECT_EQ(b->CreateButtonGlyph(zv::bsDisabled), 2);
  EXPECT_EQ(c->CreateButtonGlyph(zv::bsUp), 0);
  EXPECT_EQ(a->GlyphList(), b->GlyphList());
  EXPECT_NE(a->GlyphList(), c->GlyphList());
  TZvGlyphCache* cache = TZvGlyphCache::Instance();
  EXPECT_EQ(cache->ListCount(), 2);
  EXPECT_EQ(cache->GetList(16, 16), a->GlyphList());

  TZvGlyphList* shared = a->GlyphList();
  a->Invalidate();
  EXPECT_EQ(a->GlyphList(), nullptr);
  EXPECT_EQ(shared->UsedCount(), 2);  // b's images keep the list
  EXPECT_EQ(a->CreateButtonGlyph(zv::bsUp), 0);  // the freed slot again
  EXPECT_EQ(a->GlyphList(), shared);

  c.reset();
  EXPECT_EQ(cache->ListCount(), 1);
  a.reset();
  EXPECT_EQ(TZvGlyphCache::Instance(), cache);  // b still holds the 16 x 16 list
  b.reset();
  EXPECT_EQ(TZvGlyphCache::Instance(), nullptr);

  // A glyph made later builds a new cache when it needs one.
  zv::TZvButtonGlyph d;
  d.SetGlyph(gui::Bitmap(4, 4));
  EXPECT_EQ(d.CreateButtonGlyph(zv::bsUp), 0);
  ASSERT_NE(TZvGlyphCache::Instance(), nullptr);
  EXPECT_EQ(TZvGlyphCache::Instance()->ListCount(), 1);
}

}  // namespace
