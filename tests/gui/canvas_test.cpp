/*
 * Draws on small bitmaps and compares the outcome with tables written out in the tests, so that
 * the drawing rules of Canvas can be read off them. PixelMap turns a bitmap into rows of letters
 * for shapes, while raster operations, stretching and blending are compared as raw pixel values. A
 * fake text engine with fixed metrics makes text positions predictable. The order of calls matters
 * in several tests, since setting a font or a brush also changes colours and modes of the canvas.
 * The last test compares a whole picture with a golden image.
 */
#include "gui/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gui/draw_edge.h"
#include "gui/fake_text_engine.h"
#include "tests/gui/support/golden_image.h"
#include "tests/gui/support/pixel_map.h"

namespace gui {
namespace {

using testing::Legend;
using testing::PixelMap;
using Rows = std::vector<std::string>;

// Mind the letters: 'B' is red and 'K' is blue, while black is 'P'.
const Legend kShapes = {{clWhite, '.'}, {clBlack, 'P'}, {clRed, 'B'}, {clBlue, 'K'}};

// Scans row by row, so the expected points of a case must be listed by y, then x, whatever the
// direction of drawing.
std::vector<Point> BlackPixels(const Bitmap& b) {
  std::vector<Point> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (SameRgb(b.At(x, y), kPixelBlack)) out.push_back({x, y});
  return out;
}

// A tie is a line passing exactly between two pixels. From (0, 0) to (4, 2) it is at y = 0.5 for x
// = 1 and takes row 0, the start's side; drawn from (4, 2) the same x takes row 1. The two
// directions therefore cover different pixels.
TEST(CanvasTest, LinesLeaveOutTheirEndPoint) {
  struct Case {
    const char* what;
    std::vector<Point> path;
    std::vector<Point> pixels;  // row by row
  };
  const Case cases[] = {
      {"horizontal", {{1, 1}, {5, 1}}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {"horizontal, leftwards", {{5, 1}, {1, 1}}, {{2, 1}, {3, 1}, {4, 1}, {5, 1}}},
      {"vertical", {{2, 0}, {2, 3}}, {{2, 0}, {2, 1}, {2, 2}}},
      {"diagonal", {{0, 0}, {3, 3}}, {{0, 0}, {1, 1}, {2, 2}}},
      {"anti-diagonal", {{3, 0}, {0, 3}}, {{3, 0}, {2, 1}, {1, 2}}},
      {"shallow: ties go to the start's side", {{0, 0}, {4, 2}}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {"shallow, backwards", {{4, 2}, {0, 0}}, {{1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {"steep", {{0, 0}, {2, 4}}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {"a point draws nothing", {{3, 3}, {3, 3}}, {}},
      {"polyline: corners drawn once, last point left out",
       {{0, 5}, {3, 5}, {3, 2}},
       {{3, 3}, {3, 4}, {0, 5}, {1, 5}, {2, 5}, {3, 5}}},
  };
  for (const Case& c : cases) {
    Bitmap b(8, 6, kPixelWhite);
    Canvas canvas(b);
    canvas.Polyline(c.path);
    EXPECT_EQ(BlackPixels(b), c.pixels) << c.what;
    // The pen still ends on the point left out, so a following line begins by drawing it.
    EXPECT_EQ(canvas.PenPos(), c.path.back()) << c.what;
  }
}

TEST(CanvasTest, ClipIsFixedInTheBitmapWhenSetAndOriginMovesDrawing) {
  Bitmap b(10, 8, kPixelWhite);
  Canvas canvas(b);
  canvas.SetOrigin({2, 1});
  // With the origin at (2, 1) this clip becomes {2, 1, 7, 6} in the bitmap, and the hole cut next
  // becomes the single pixel (3, 2). Both stay there when the origin goes back to zero.
  canvas.IntersectClipRect({0, 0, 5, 5});
  canvas.ExcludeClipRect({1, 1, 2, 2});
  EXPECT_EQ(canvas.ClipBox(), (Rect{0, 0, 5, 5}));
  canvas.SetOrigin({0, 0});
  EXPECT_EQ(canvas.ClipBox(), (Rect{2, 1, 7, 6}));
  EXPECT_FALSE(canvas.PtVisible({3, 2}));
  EXPECT_TRUE(canvas.RectVisible({0, 0, 3, 2}));
  // Right edges are exclusive: the clip ends before column 7, where this rectangle starts.
  EXPECT_FALSE(canvas.RectVisible({7, 0, 10, 8}));
  canvas.FillRect({-20, -20, 20, 20}, clRed);
  EXPECT_EQ(PixelMap(b, b.Bounds(), kShapes), (Rows{
                                                   "..........",
                                                   "..BBBBB...",
                                                   "..B.BBB...",
                                                   "..BBBBB...",
                                                   "..BBBBB...",
                                                   "..BBBBB...",
                                                   "..........",
                                                   "..........",
                                               }));
  canvas.ResetClip();
  EXPECT_EQ(canvas.ClipBox(), b.Bounds());
  canvas.SetClipRegion(Region(Rect{-5, -5, 2, 2}));
  EXPECT_EQ(canvas.ClipBox(), (Rect{0, 0, 2, 2}));
}

TEST(CanvasTest, RestoreBringsBackEverySavedSetting) {
  Bitmap b(10, 10, kPixelWhite);
  Canvas canvas(b);
  EXPECT_FALSE(canvas.Restore());
  Font bold;
  bold.style = fsBold;
  bold.color = clRed;
  {
    Canvas::StateSaver saved(canvas);
    canvas.SetOrigin({5, 5});
    canvas.IntersectClipRect({0, 0, 1, 1});
    canvas.SetFont(bold);
    canvas.SetBrush(Brush::ClearBrush());
    canvas.SetPen({PenStyle::Clear, clRed});
    canvas.SetTextAlign(TA_BASELINE | TA_CENTER);
    canvas.SetBkColor(clBlue);
    canvas.MoveTo(3, 4);
    // Save returns the new depth: the StateSaver holds level 1, this is level 2. Nothing changes
    // before the matching Restore, so the settings made above survive it.
    EXPECT_EQ(canvas.Save(), 2);
    EXPECT_TRUE(canvas.Restore());
    EXPECT_EQ(canvas.Origin(), (Point{5, 5}));
  }
  EXPECT_EQ(canvas.Origin(), (Point{0, 0}));
  EXPECT_EQ(canvas.DeviceClip(), Region(b.Bounds()));
  EXPECT_EQ(canvas.GetFont(), Font());
  EXPECT_EQ(canvas.GetBrush(), Brush());
  EXPECT_EQ(canvas.GetPen(), Pen());
  EXPECT_EQ(canvas.TextAlign(), TA_LEFT | TA_TOP);
  EXPECT_EQ(canvas.BkColor(), clWhite);
  EXPECT_EQ(canvas.BkMode(), OPAQUE);
  EXPECT_EQ(canvas.PenPos(), (Point{0, 0}));
  // False again: the saver took its own level off the stack.
  EXPECT_FALSE(canvas.Restore());
}

TEST(CanvasTest, FontAndBrushSetTheTextAndBackgroundStateAsTheToolkitDoes) {
  Bitmap b(1, 1);
  Canvas canvas(b);
  Font f;
  f.color = clBlue;
  // SetFont overwrites the text colour, so a colour of one's own must be set after it.
  canvas.SetFont(f);
  EXPECT_EQ(canvas.TextColor(), clBlue);
  canvas.SetTextColor(clRed);
  EXPECT_EQ(canvas.TextColor(), clRed);
  // A solid brush brings its colour along as background colour and makes the mode opaque; a clear
  // brush turns the mode transparent.
  canvas.SetBrush(Brush::SolidColor(clYellow));
  EXPECT_EQ(canvas.BkColor(), clYellow);
  EXPECT_EQ(canvas.BkMode(), OPAQUE);
  canvas.SetBrush(Brush::ClearBrush());
  EXPECT_EQ(canvas.BkMode(), TRANSPARENT);
}

TEST(CanvasTest, ShapesMatchTheirPixelTables) {
  struct Case {
    const char* what;
    void (*draw)(Canvas&);
    Rows expected;
  };
  const Case cases[] = {
      {"frame with the brush", [](Canvas& c) { c.FrameRect({1, 1, 5, 4}); },
       {".......", ".BBBB..", ".B..B..", ".BBBB..", "......."}},
      {"rectangle: pen frame, brush inside", [](Canvas& c) { c.Rectangle({1, 1, 5, 4}); },
       {".......", ".PPPP..", ".PBBP..", ".PPPP..", "......."}},
      {"rectangle with a clear pen is one pixel smaller",
       [](Canvas& c) {
         // The pen's share stays unpainted and the fill loses a row and a column: 3 x 2 pixels
         // instead of the 4 x 3 of the full shape.
         c.SetPen({PenStyle::Clear, clBlack});
         c.Rectangle({1, 1, 5, 4});
       },
       {".......", ".BBB...", ".BBB...", ".......", "......."}},
      {"ellipse", [](Canvas& c) { c.Ellipse({0, 0, 7, 5}); },
       {".PPPPP.", "PBBBBBP", "PBBBBBP", "PBBBBBP", ".PPPPP."}},
      {"ellipse with a clear brush",
       [](Canvas& c) {
         c.SetBrush(Brush::ClearBrush());
         c.Ellipse({0, 0, 7, 5});
       },
       {".PPPPP.", "P.....P", "P.....P", "P.....P", ".PPPPP."}},
      {"clear brush fills nothing",
       [](Canvas& c) {
         c.SetBrush(Brush::ClearBrush());
         c.FillRect({0, 0, 7, 5});
       },
       {".......", ".......", ".......", ".......", "......."}},
      {"focus frame: every second border pixel inverted", [](Canvas& c) { c.DrawFocusRect({1, 1, 6, 5}); },
       {".......", ".P.P.P.", ".......", ".P...P.", "..P.P.."}},
      {"focus frame twice restores the pixels",
       [](Canvas& c) {
         // Inverting undoes itself: both calls hit the same border pixels, here those where x + y
         // is even.
         c.DrawFocusRect({1, 1, 6, 5});
         c.DrawFocusRect({1, 1, 6, 5});
       },
       {".......", ".......", ".......", ".......", "......."}},
      {"inverted rectangle", [](Canvas& c) { c.InvertRect({5, 3, 7, 5}); },
       {".......", ".......", ".......", ".....PP", ".....PP"}},
  };
  for (const Case& c : cases) {
    Bitmap b(7, 5, kPixelWhite);
    Canvas canvas(b);
    canvas.SetBrush(Brush::SolidColor(clRed));
    c.draw(canvas);
    EXPECT_EQ(PixelMap(b, b.Bounds(), kShapes), c.expected) << c.what;
  }
}

TEST(CanvasTest, PatternBrushIsTiledFromTheBitmapOriginAndColouredByTheCanvas) {
  // A 2 x 2 monochrome dither: black where x + y is even.
  auto dither = std::make_shared<Bitmap>(2, 2, kPixelWhite);
  dither->SetMonochrome(true);
  dither->Set(0, 0, kPixelBlack);
  dither->Set(1, 1, kPixelBlack);
  Bitmap b(5, 2, kPixelWhite);
  Canvas canvas(b);
  canvas.SetBrush(Brush::PatternOf(dither));
  canvas.SetTextColor(clRed);  // black pattern pixels
  canvas.SetBkColor(clBlue);   // white pattern pixels
  // The origin moves the filled rectangle to columns 1 to 3 but not the tiling. Column 1 takes the
  // dither's column 1, which is white in row 0 and so comes out blue: ".KBK.".
  canvas.SetOrigin({1, 0});
  canvas.FillRect({0, 0, 3, 2});
  EXPECT_EQ(PixelMap(b, b.Bounds(), kShapes), (Rows{".KBK.", ".BKB."}));

  // A colour pattern keeps its own colours, tiled the same way.
  auto stripes = std::make_shared<Bitmap>(2, 1, ToPixel(clRed));
  stripes->Set(1, 0, ToPixel(clBlue));
  canvas.SetBrush(Brush::PatternOf(stripes));
  canvas.SetOrigin({0, 0});
  canvas.PatBlt({0, 0, 5, 1}, PATCOPY);
  EXPECT_EQ(PixelMap(b, {0, 0, 5, 1}, kShapes), (Rows{"BKBKB"}));
}

TEST(CanvasTest, PixelsOutsideTheClipAreNeitherReadNorWritten) {
  Bitmap b(4, 4, kPixelWhite);
  Canvas canvas(b);
  canvas.IntersectClipRect({0, 0, 2, 2});
  canvas.SetPixel(1, 1, clRed);
  canvas.SetPixel(3, 3, clRed);
  canvas.SetPixel(-1, 0, clRed);
  EXPECT_EQ(canvas.GetPixel(1, 1), clRed);
  // The bitmap is white there, but reading through the canvas obeys the clip as well.
  EXPECT_EQ(canvas.GetPixel(3, 3), CLR_INVALID);
  EXPECT_EQ(b.At(3, 3), kPixelWhite);
  EXPECT_EQ(canvas.GetPixel(9, 9), CLR_INVALID);
}

// Four pairs of source S and destination D, one per column (repeated on four rows), and the
// brush P = 336699.
TEST(CanvasTest, RasterOperationsOnAFourByFourFixture) {
  // The first two columns set every bit of S against its opposite in D; the last two mix bits, so
  // operations that agree on plain black and white come apart.
  const Pixel s[4] = {0x000000, 0xFFFFFF, 0xFF00FF, 0x0F0F0F};
  const Pixel d[4] = {0xFFFFFF, 0x000000, 0x00FFFF, 0x3C3C3C};
  struct Case {
    const char* name;
    RasterOp rop;
    Pixel expected[4];
  };
  // Worked in the last column, where each byte of S is 0F and of D is 3C: SRCINVERT gives 0F ^ 3C
  // = 33. DSPDxax takes the brush's bits where S is 1 and D's bits elsewhere, so the high digit
  // comes from D and the low one from P: 33, 36, 39.
  const Case cases[] = {
      {"SRCCOPY", SRCCOPY, {0x000000, 0xFFFFFF, 0xFF00FF, 0x0F0F0F}},
      {"SRCPAINT", SRCPAINT, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x3F3F3F}},
      {"SRCAND", SRCAND, {0x000000, 0x000000, 0x0000FF, 0x0C0C0C}},
      {"SRCINVERT", SRCINVERT, {0xFFFFFF, 0xFFFFFF, 0xFFFF00, 0x333333}},
      {"SRCERASE", SRCERASE, {0x000000, 0xFFFFFF, 0xFF0000, 0x030303}},
      {"NOTSRCCOPY", NOTSRCCOPY, {0xFFFFFF, 0x000000, 0x00FF00, 0xF0F0F0}},
      {"MERGEPAINT", MERGEPAINT, {0xFFFFFF, 0x000000, 0x00FFFF, 0xFCFCFC}},
      {"DSTINVERT", DSTINVERT, {0x000000, 0xFFFFFF, 0xFF0000, 0xC3C3C3}},
      {"PATCOPY", PATCOPY, {0x336699, 0x336699, 0x336699, 0x336699}},
      {"PATINVERT", PATINVERT, {0xCC9966, 0x336699, 0x339966, 0x0F5AA5}},
      {"MERGECOPY", MERGECOPY, {0x000000, 0x336699, 0x330099, 0x030609}},
      {"BLACKNESS", BLACKNESS, {0x000000, 0x000000, 0x000000, 0x000000}},
      {"WHITENESS", WHITENESS, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
      {"DSPDxax: brush where the source is set", DSPDxax, {0xFFFFFF, 0x336699, 0x33FF99, 0x333639}},
  };
  Bitmap source(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) source.Set(x, y, s[x] | 0xFF000000u);
  for (const Case& c : cases) {
    Bitmap target(4, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) target.Set(x, y, d[x] | 0xFF000000u);
    Canvas canvas(target);
    canvas.SetBrush(Brush::SolidColor(ToColor(0x336699)));
    canvas.BitBlt(0, 0, 4, 4, source, 0, 0, c.rop);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(target.At(x, y), c.expected[x] | 0xFF000000u) << c.name << " at " << x << "," << y;
  }
}

TEST(CanvasTest, OnlyAPlainCopyKeepsTheSourceAlpha) {
  Bitmap source(1, 1, 0x80123456);
  Bitmap target(2, 1, kPixelWhite);
  Canvas canvas(target);
  canvas.BitBlt(0, 0, 1, 1, source, 0, 0, SRCCOPY);
  // White AND the source leaves the colour 123456, but the alpha comes out FF; a bitwise AND of
  // the alpha would have given 80.
  canvas.BitBlt(1, 0, 1, 1, source, 0, 0, SRCAND);
  EXPECT_EQ(target.At(0, 0), 0x80123456u);
  EXPECT_EQ(target.At(1, 0), 0xFF123456u);
}

TEST(CanvasTest, MonochromeMeetsColourAsOnThePlatform) {
  // A monochrome source takes the target's text colour for black and background colour for white.
  Bitmap mask(2, 1, kPixelWhite);
  mask.SetMonochrome(true);
  mask.Set(0, 0, kPixelBlack);
  Bitmap colour(2, 1, kPixelWhite);
  Canvas onColour(colour);
  onColour.SetTextColor(clRed);
  onColour.SetBkColor(clBlue);
  onColour.BitBlt(0, 0, 2, 1, mask, 0, 0, SRCCOPY);
  EXPECT_EQ(PixelMap(colour, colour.Bounds(), kShapes), (Rows{"BK"}));

  // A colour source gives white where it has the source canvas's background colour.
  Bitmap picture(3, 1, ToPixel(clRed));
  picture.Set(1, 0, ToPixel(clBlue));
  Canvas source(picture);
  // Set on the source's canvas, because that background colour decides which pixels become white;
  // the copy therefore takes a Canvas as its source, not a bare Bitmap.
  source.SetBkColor(clBlue);
  Bitmap mono(3, 1);
  mono.SetMonochrome(true);
  Canvas onMono(mono);
  onMono.BitBlt(0, 0, 3, 1, source, 0, 0, SRCCOPY);
  EXPECT_EQ(PixelMap(mono, mono.Bounds(), kShapes), (Rows{"P.P"}));

  // Drawing a colour on a monochrome bitmap picks black or white by brightness.
  onMono.FillRect({0, 0, 1, 1}, clSilver);
  onMono.FillRect({1, 0, 2, 1}, cl3DDkShadow);
  // Both fills reverse what was there, "P." to ".P", so neither pixel can pass by being left
  // alone.
  EXPECT_EQ(PixelMap(mono, mono.Bounds(), kShapes), (Rows{".PP"}));

  // The emboss of a disabled glyph: the brush painted through a monochrome shape.
  Bitmap shape(3, 1, kPixelBlack);
  shape.SetMonochrome(true);
  shape.Set(1, 0, kPixelWhite);
  Bitmap face(3, 1, ToPixel(clBlue));
  Canvas onFace(face);
  onFace.SetBrush(Brush::SolidColor(clRed));  // before the colours: it sets the background colour
  onFace.SetTextColor(clBlack);
  // White must replace the red left by the brush. Mapped to red, the shape's white pixel would let
  // the brush through only in the red bits and keep the face's blue, giving FF00FF.
  onFace.SetBkColor(clWhite);
  onFace.BitBlt(0, 0, 3, 1, shape, 0, 0, DSPDxax);
  EXPECT_EQ(PixelMap(face, face.Bounds(), kShapes), (Rows{"KBK"}));
}

TEST(CanvasTest, CopyWithinOneBitmapReadsBeforeItWrites) {
  Bitmap b(5, 1);
  for (int x = 0; x < 5; ++x) b.Set(x, 0, 0xFF000000u + x + 1);
  Canvas canvas(b);
  // Source and target overlap by three pixels. Copying left to right in place would spread the
  // first value over the whole row: 1, 1, 1, 1, 1.
  canvas.BitBlt(1, 0, 4, 1, canvas, 0, 0, SRCCOPY);
  const Pixel expected[5] = {1, 1, 2, 3, 4};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(b.At(x, 0), 0xFF000000u + expected[x]) << x;
}

TEST(CanvasTest, StretchTakesTheSourcePixelUnderEachCentre) {
  const Pixel a = 0xFF0000AA, bb = 0xFF0000BB, c = 0xFF0000CC, d = 0xFF0000DD;
  Bitmap two(2, 2);
  two.Set(0, 0, a);
  two.Set(1, 0, bb);
  two.Set(0, 1, c);
  two.Set(1, 1, d);
  Bitmap four(4, 4);
  Canvas canvas(four);
  canvas.StretchDraw({0, 0, 4, 4}, two);
  const Pixel grown[4][4] = {{a, a, bb, bb}, {a, a, bb, bb}, {c, c, d, d}, {c, c, d, d}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(four.At(x, y), grown[y][x]) << x << "," << y;

  Bitmap row(4, 1);
  for (int x = 0; x < 4; ++x) row.Set(x, 0, 0xFF000000u + x);
  Bitmap half(2, 1, kPixelWhite);
  Canvas shrink(half);
  // Target pixel 0 has its centre at 0.5, which is 1.0 in the source at a ratio of 2, so pixel 1
  // is taken; 1.5 gives 3.0 and pixel 3.
  shrink.StretchBlt({0, 0, 2, 1}, row, {0, 0, 4, 1}, SRCCOPY);
  EXPECT_EQ(half.At(0, 0), 0xFF000001u);
  EXPECT_EQ(half.At(1, 0), 0xFF000003u);

  // Source pixels that do not exist leave the target as it was; mirrored rectangles draw nothing.
  Bitmap wide(3, 1, kPixelWhite);
  Canvas partly(wide);
  // Asks for source columns 2, 3 and 4; column 4 does not exist, so the last target pixel stays
  // white.
  partly.BitBlt(0, 0, 3, 1, row, 2, 0, SRCCOPY);
  EXPECT_EQ(wide.At(0, 0), 0xFF000002u);
  EXPECT_EQ(wide.At(2, 0), kPixelWhite);
  partly.StretchBlt({3, 0, 0, 1}, row, {0, 0, 4, 1}, SRCCOPY);
  EXPECT_EQ(wide.At(1, 0), 0xFF000003u);
}

TEST(CanvasTest, TransparentCopyLeavesOutOneColourWhateverItsAlpha) {
  const Pixel magenta = ToPixel(clFuchsia);
  Bitmap source(3, 1, magenta);
  source.Set(1, 0, ToPixel(clRed));
  // The key colour again with alpha 0: it must be left out just the same.
  source.Set(2, 0, magenta & 0x00FFFFFF);
  Bitmap target(6, 1, kPixelWhite);
  Canvas canvas(target);
  canvas.TransparentBlt({0, 0, 3, 1}, source, source.Bounds(), clFuchsia);
  EXPECT_EQ(PixelMap(target, {0, 0, 3, 1}, kShapes), (Rows{".B."}));
  // Clears the red pixel of the first copy, which would otherwise show where the next one leaves
  // pixels out.
  target.Fill(kPixelWhite);
  canvas.TransparentBlt({0, 0, 6, 1}, source, source.Bounds(), clFuchsia);
  EXPECT_EQ(PixelMap(target, target.Bounds(), kShapes), (Rows{"..BB.."}));
}

TEST(CanvasTest, AlphaBlendMixesByConstantOrPerPixelOpacity) {
  struct Case {
    const char* what;
    Pixel source;
    Pixel target;
    int opacity;
    Pixel expected;
  };
  // The expected values come from dividing by 256 and cutting down: 255 * 128 / 256 = 127.5 gives
  // 7F. Alpha 64 on white gives (128 * 64 + 255 * 192) / 256 = 223.25 for green, so DF. A constant
  // opacity ignores the source's own alpha, as the 256 case with alpha 0 shows.
  const Case cases[] = {
      {"half on black", 0xFFFF8040, 0xFF000000, 128, 0xFF7F4020},
      {"constant 256 copies", 0x00FF8040, 0xFF000000, 256, 0xFFFF8040},
      {"constant 0 keeps the target", 0xFFFF8040, 0xFF123456, 0, 0xFF123456},
      {"opaque pixel copies exactly", 0xFFFF8040, 0xFFFFFFFF, kPerPixelAlpha, 0xFFFF8040},
      {"transparent pixel keeps the target", 0x00FF8040, 0xFF123456, kPerPixelAlpha, 0xFF123456},
      {"alpha 64 on black", 0x40FF8040, 0xFF000000, kPerPixelAlpha, 0xFF3F2010},
      {"alpha 64 on white", 0x40FF8040, 0xFFFFFFFF, kPerPixelAlpha, 0xFFFFDFCF},
  };
  for (const Case& c : cases) {
    Bitmap source(1, 1, c.source), target(1, 1, c.target);
    Canvas canvas(target);
    canvas.AlphaBlend({0, 0, 1, 1}, source, source.Bounds(), c.opacity);
    EXPECT_EQ(target.At(0, 0), c.expected) << c.what;
  }
}

TEST(CanvasTest, TextIsPlacedByTheAlignmentAndOrigin) {
  FakeTextEngine engine;  // 7 pixels a unit, ascent 10, descent 3
  engine.SetRecording(true);
  Bitmap b(60, 50, kPixelWhite);
  Canvas canvas(b);
  canvas.SetTextEngine(&engine);
  canvas.SetOrigin({3, 4});
  struct Case {
    unsigned align;
    Point topLeft;
  };
  // The reference point is (20, 30) plus the origin: (23, 34). The text is 3 * 7 = 21 wide, so
  // centring moves it 10 left and right alignment 21; the baseline lies 10 below the top and the
  // bottom 13.
  const Case cases[] = {
      {TA_LEFT | TA_TOP, {23, 34}},     {TA_CENTER | TA_TOP, {13, 34}},     {TA_RIGHT | TA_TOP, {2, 34}},
      {TA_LEFT | TA_BASELINE, {23, 24}}, {TA_LEFT | TA_BOTTOM, {23, 21}},   {TA_CENTER | TA_BASELINE, {13, 24}},
  };
  for (const Case& c : cases) {
    engine.ClearDrawn();
    canvas.SetTextAlign(c.align);
    canvas.TextOut(20, 30, u"abc");
    ASSERT_EQ(engine.Drawn().size(), 1u);
    EXPECT_EQ(engine.Drawn()[0].topLeft, c.topLeft) << "alignment " << c.align;
    EXPECT_EQ(engine.Drawn()[0].text, u"abc");
  }
  EXPECT_EQ(canvas.TextExtent(u"abcd"), (Size{28, 13}));
}

TEST(CanvasTest, TextBackgroundFollowsTheModeAndTheClipRectangle) {
  // Two characters give a box 6 wide and 4 + 1 = 5 high; the glyph leaves out the leading row on
  // top and the descent row below.
  FakeTextEngine engine({.advance = 3, .ascent = 4, .descent = 1, .internalLeading = 1});
  struct Case {
    const char* what;
    void (*draw)(Canvas&);
    Rows expected;
  };
  const Case cases[] = {
      {"opaque: the run's box in the background colour", [](Canvas& c) { c.TextOut(1, 0, u"a "); },
       {".KKKKKK...", ".BBKKKK...", ".BBKKKK...", ".BBKKKK...", ".KKKKKK...", ".........."}},
      {"transparent: only the glyphs",
       [](Canvas& c) {
         c.SetBkMode(TRANSPARENT);
         c.TextOut(1, 0, u"a ");
       },
       {"..........", ".BB.......", ".BB.......", ".BB.......", "..........", ".........."}},
      {"clipped to a rectangle and filled there",
       [](Canvas& c) {
         c.SetBkMode(TRANSPARENT);
         // Only column 1 of the first glyph falls inside, and row 5 is filled although the text
         // ends at row 4.
         const Rect r{0, 1, 2, 6};
         c.ExtTextOut(1, 0, ETO_CLIPPED | ETO_OPAQUE, &r, u"ab");
       },
       {"..........", "KB........", "KB........", "KB........", "KK........", "KK........"}},
  };
  for (const Case& c : cases) {
    Bitmap b(10, 6, kPixelWhite);
    Canvas canvas(b);
    canvas.SetTextEngine(&engine);
    canvas.SetTextColor(clRed);
    canvas.SetBkColor(clBlue);
    c.draw(canvas);
    EXPECT_EQ(PixelMap(b, b.Bounds(), kShapes), c.expected) << c.what;
  }
}

TEST(CanvasTest, ResizedBitmapGetsAWholeClipAndHugeShapesCostOnlyTheirVisiblePart) {
  Bitmap b(20, 20, kPixelWhite);
  Canvas canvas(b);
  canvas.IntersectClipRect({0, 0, 15, 15});
  canvas.Save();
  b.SetSize(6, 4, kPixelWhite);
  // The clip of 15 x 15 belonged to the old size; the canvas drops it for the whole new bitmap.
  EXPECT_EQ(canvas.ClipBox(), (Rect{0, 0, 6, 4}));
  canvas.FillRect({-100, -100, 100, 100}, clRed);
  EXPECT_EQ(b, Bitmap(6, 4, ToPixel(clRed)));
  canvas.Restore();  // a state saved for the old size
  // Drawing after that Restore must cover the new bitmap fully and write nothing past it, though
  // the source is 20 x 20.
  canvas.BitBlt(0, 0, 20, 20, Bitmap(20, 20, kPixelBlack), 0, 0, SRCCOPY);
  EXPECT_EQ(b, Bitmap(6, 4, kPixelBlack));

  canvas.SetBrush(Brush::SolidColor(clBlue));
  // The bitmap lies deep inside, so it gets the brush colour only. The squared radius, 4 * 10^12,
  // is beyond 32 bits.
  canvas.Ellipse({-2000000, -2000000, 2000000, 2000000});
  EXPECT_EQ(b, Bitmap(6, 4, ToPixel(clBlue)));
  canvas.MoveTo(-2000000000, 10);
  // The columns span 4,000,000,000, more than a signed 32-bit integer holds.
  canvas.LineTo(2000000000, 200);  // below the bitmap's rows: skipped at once
  EXPECT_EQ(b, Bitmap(6, 4, ToPixel(clBlue)));
}

// A picture of the primitives together, for a reader to look at; the tables above pin the rules.
TEST(CanvasTest, PrimitivesGolden) {
  Bitmap b(96, 40, ToPixel(clBtnFace));
  Canvas canvas(b);
  const unsigned kinds[] = {EDGE_RAISED, EDGE_SUNKEN, EDGE_ETCHED, EDGE_BUMP, BDR_RAISEDINNER, BDR_SUNKENOUTER};
  for (int i = 0; i < 6; ++i) {
    Rect r = Rect::FromSize(2 + i * 15, 2, 13, 13);
    // BF_ADJUST shrinks r to the inside of the edge, so the fill that follows leaves the edge
    // visible.
    DrawEdge(canvas, r, kinds[i], BF_RECT | BF_ADJUST);
    canvas.FillRect(r, clWindow);
  }
  canvas.SetBrush(Brush::SolidColor(clInfoBk));
  canvas.Ellipse({2, 18, 22, 36});
  canvas.Rectangle({26, 18, 44, 36});
  canvas.DrawFocusRect({28, 20, 42, 34});
  canvas.SetPen({PenStyle::Solid, clBlue});
  const Point zigzag[] = {{48, 36}, {54, 18}, {60, 36}, {66, 18}, {72, 36}};
  canvas.Polyline(zigzag);
  auto dither = std::make_shared<Bitmap>(8, 8, kPixelWhite);
  dither->SetMonochrome(true);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if ((x + y) % 2) dither->Set(x, y, kPixelBlack);
  canvas.SetBrush(Brush::PatternOf(dither));
  canvas.SetTextColor(clBtnFace);
  canvas.SetBkColor(clBtnHighlight);
  canvas.FillRect({76, 18, 94, 36});
  // The picture is compared as a whole, so a visible change to one of these primitives shows up
  // here even where no table covers it.
  EXPECT_MATCHES_GOLDEN(b, "canvas_primitives");
}

}  // namespace
}  // namespace gui
