/*
 * Draws edges on a five by five bitmap and compares the result, pixel by pixel, with rows of
 * letters. Draw paints one edge and turns the bitmap into letters through kEdge, while Fill builds
 * the expected rows from a ring-shaped template and a case's colours. The tests cover the edge
 * kinds, the choice of sides, the adjusted rectangle and the refusal of diagonals.
 */
#include "gui/draw_edge.h"

#include <gtest/gtest.h>

#include "tests/gui/support/pixel_map.h"

namespace gui {
namespace {

using Rows = std::vector<std::string>;

// L 3D light, H highlight, S shadow, D dark shadow, X window frame, . untouched (the info
// background, a colour no edge uses). In the classic scheme the face is the colour of the 3D
// light and the window the colour of the highlight, so they show as L and H.
const testing::Legend kEdge = {{clInfoBk, '.'},      {cl3DLight, 'L'}, {clBtnHighlight, 'H'},
                               {clBtnShadow, 'S'},   {cl3DDkShadow, 'D'}, {clWindowFrame, 'X'}};

// Each cell is visited once, so a letter put in is not replaced again. Characters other than the
// five placeholders stay as they are.
Rows Fill(const Rows& shape, const char colours[5]) {
  Rows out = shape;
  for (std::string& row : out)
    for (char& c : row) {
      switch (c) {
        case 'o': c = colours[0]; break;
        case 'O': c = colours[1]; break;
        case 'i': c = colours[2]; break;
        case 'I': c = colours[3]; break;
        case 'm': c = colours[4]; break;
      }
    }
  return out;
}

// Expects DrawEdge to succeed, so a refused edge cannot be tested through it. The rectangle is
// handed back as DrawEdge left it, which shows what BF_ADJUST did.
Rows Draw(unsigned edge, unsigned flags, Rect* adjusted = nullptr) {
  Bitmap b(5, 5, ToPixel(clInfoBk));
  Canvas canvas(b);
  Rect r{0, 0, 5, 5};
  EXPECT_TRUE(DrawEdge(canvas, r, edge, flags));
  if (adjusted) *adjusted = r;
  return testing::PixelMap(b, b.Bounds(), kEdge);
}

// o/O: the outer ring's top-left and bottom-right colours, i/I the inner ring's, m the middle.
TEST(DrawEdgeTest, EveryEdgeKindOnAllSides) {
  // The right and bottom lines own the shared corners: the top row ends in O and the bottom row is
  // all O. With "LDHS." the second row, oiiIO, becomes LHHSD.
  const Rows ring = {"ooooO", "oiiIO", "oimIO", "oIIIO", "OOOOO"};
  struct Case {
    const char* what;
    unsigned edge;
    unsigned flags;
    // Five colours in the order o, O, i, I, m, plus the terminating zero of the literal.
    char colours[6];
  };
  const Case cases[] = {
      {"raised", EDGE_RAISED, BF_RECT, "LDHS."},
      {"sunken", EDGE_SUNKEN, BF_RECT, "SHDL."},
      {"etched", EDGE_ETCHED, BF_RECT, "SHHS."},
      {"bump", EDGE_BUMP, BF_RECT, "LDDL."},
      {"soft raised: highlight outside", EDGE_RAISED, BF_RECT | BF_SOFT, "HDLS."},
      {"soft sunken: dark shadow outside", EDGE_SUNKEN, BF_RECT | BF_SOFT, "DHSL."},
      {"flat", EDGE_SUNKEN, BF_RECT | BF_FLAT, "SSLL."},
      {"mono (the window colour is white as the highlight)", EDGE_RAISED, BF_RECT | BF_MONO, "XXHH."},
      {"middle filled with the face", EDGE_RAISED, BF_RECT | BF_MIDDLE, "LDHSL"},
      {"mono middle filled with the window colour", EDGE_RAISED, BF_RECT | BF_MONO | BF_MIDDLE, "XXHHH"},
  };
  for (const Case& c : cases) EXPECT_EQ(Draw(c.edge, c.flags), Fill(ring, c.colours)) << c.what;

  // With one ring asked for, it lies on the rectangle's border whether it is the outer or the
  // inner kind, and the three by three middle stays untouched.
  EXPECT_EQ(Draw(BDR_RAISEDOUTER, BF_RECT), (Rows{"LLLLD", "L...D", "L...D", "L...D", "DDDDD"})) << "outer only";
  EXPECT_EQ(Draw(BDR_SUNKENINNER, BF_RECT), (Rows{"DDDDL", "D...L", "D...L", "D...L", "LLLLL"})) << "inner only";
}

TEST(DrawEdgeTest, SideFlagsDrawOnlyTheirSidesAtFullLength) {
  struct Case {
    const char* what;
    unsigned flags;
    Rows expected;
  };
  // A line runs on to the end where the neighbouring side is not drawn, as in SSSSS for left and
  // top. Where the right side is drawn too, it takes the corner, as in SSSSH.
  const Case cases[] = {
      {"left and top", BF_TOPLEFT, {"SSSSS", "SDDDD", "SD...", "SD...", "SD..."}},
      {"right and bottom", BF_BOTTOMRIGHT, {"...LH", "...LH", "...LH", "LLLLH", "HHHHH"}},
      {"left only", BF_LEFT, {"SD...", "SD...", "SD...", "SD...", "SD..."}},
      {"top and right", BF_TOPRIGHT, {"SSSSH", "DDDLH", "...LH", "...LH", "...LH"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Draw(EDGE_SUNKEN, c.flags), c.expected) << c.what;
}

TEST(DrawEdgeTest, AdjustLeavesTheRectangleInsideTheLinesDrawn) {
  struct Case {
    const char* what;
    unsigned edge;
    unsigned flags;
    Rect inside;
  };
  // Each ring moves a drawn side in by one pixel and leaves the other sides alone. Two rings on
  // the left and top turn 0, 0, 5, 5 into 2, 2, 5, 5.
  const Case cases[] = {
      {"two rings all round", EDGE_RAISED, BF_RECT | BF_ADJUST, {2, 2, 3, 3}},
      {"one ring all round", BDR_SUNKENINNER, BF_RECT | BF_ADJUST, {1, 1, 4, 4}},
      {"two rings on the left and top", EDGE_SUNKEN, BF_TOPLEFT | BF_ADJUST, {2, 2, 5, 5}},
      {"one ring at the bottom", BDR_RAISEDOUTER, BF_BOTTOM | BF_ADJUST, {0, 0, 5, 4}},
      {"without the flag nothing changes", EDGE_RAISED, BF_RECT, {0, 0, 5, 5}},
  };
  for (const Case& c : cases) {
    Rect r;
    Draw(c.edge, c.flags, &r);
    EXPECT_EQ(r, c.inside) << c.what;
    // EdgeInside has to give the same rectangle without a canvas; it is compared just for the
    // cases that ask for adjusting.
    if (c.flags & BF_ADJUST) {
      EXPECT_EQ(EdgeInside({0, 0, 5, 5}, c.edge, c.flags), c.inside) << c.what;
    }
  }
}

TEST(DrawEdgeTest, DiagonalEdgesAreRefusedAndDrawNothing) {
  Bitmap b(5, 5, ToPixel(clInfoBk));
  Canvas canvas(b);
  Rect r{0, 0, 5, 5};
  // BF_DIAGONAL outweighs the valid flags beside it: the call fails as a whole, with neither the
  // rectangle nor a pixel changed.
  EXPECT_FALSE(DrawEdge(canvas, r, EDGE_RAISED, BF_DIAGONAL | BF_RECT | BF_ADJUST));
  EXPECT_EQ(r, (Rect{0, 0, 5, 5}));
  EXPECT_EQ(b, Bitmap(5, 5, ToPixel(clInfoBk)));
}

}  // namespace
}  // namespace gui
