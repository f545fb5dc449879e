/*
 * Checks how a control's theme handle follows its window and the UseXPThemes switch, and where the
 * bevel around the client is placed and painted. Tests on the fixture send theme calls to a
 * recording provider, so they compare the order of opens, closes and draws instead of pixels.
 * Tests outside the fixture run with the null provider or on plain geometry. The record keeps
 * growing through a test, so it is cleared just before a step whose calls are to be seen alone.
 */
#include "ZeVido/zv_control_theme.h"

#include "ZeVido/zv_themes.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/recording_theme_provider.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace gui;
using Op = RecordingThemeProvider::Op;
using zv::TZvBevelCut;
using zv::TZvBevelKind;
using zv::TZvControlTheme;
using zv::TZvNonClientBevel;

// Installs a recording provider for one test and puts the null provider back.
class ControlThemeTest : public ::testing::Test {
 protected:
  void SetUp() override { SetThemeProvider(&provider); }
  void TearDown() override { SetThemeProvider(nullptr); }

  // Reduces the record to its operation kinds, so that one comparison also catches an extra,
  // missing or reordered call.
  std::vector<Op> Ops() const {
    std::vector<Op> ops;
    for (const auto& c : provider.Calls()) ops.push_back(c.op);
    return ops;
  }
  // Outlives the themes declared in a test body: those locals end before TearDown and before this
  // member, so a handle closed by their destructor still reaches the recorder.
  RecordingThemeProvider provider;
};

TEST_F(ControlThemeTest, AHandleLivesWithTheWindowWhileUseXPThemesIsOn) {
  {
    TZvControlTheme theme(u"BUTTON");
    theme.WindowCreated();
    ASSERT_EQ(provider.CallsOf(Op::Open).size(), 1u);
    EXPECT_EQ(provider.CallsOf(Op::Open)[0].className, u"BUTTON");
    EXPECT_TRUE(theme.IsThemeApplied());

    // Off at run time: the handle closes and the window is re-created in the classic look.
    provider.ClearCalls();
    // The second argument says that there is a window, the third that the control is being
    // destroyed. A true result tells the caller to re-create the window, which the next two window
    // calls then imitate.
    EXPECT_TRUE(theme.SetUseXPThemes(false, true, false));
    EXPECT_EQ(Ops(), std::vector<Op>{Op::Close});
    EXPECT_EQ(theme.Handle(), 0);
    theme.WindowDestroyed();
    theme.WindowCreated();
    // Still the single Close: the window's end finds no handle left to close, and the new window
    // opens none while the switch is off.
    EXPECT_EQ(Ops(), std::vector<Op>{Op::Close});

    // The same value again does nothing at all.
    EXPECT_FALSE(theme.SetUseXPThemes(false, true, false));
    EXPECT_EQ(Ops(), std::vector<Op>{Op::Close});

    // On again: reopened, re-created.
    EXPECT_TRUE(theme.SetUseXPThemes(true, true, false));
    EXPECT_TRUE(theme.IsThemeApplied());
    // The handle reopened by the switch belongs to the old window, so the count must fall to 0
    // here before the new window brings it back to 1.
    theme.WindowDestroyed();
    EXPECT_EQ(provider.OpenHandles(), 0);
    theme.WindowCreated();
    EXPECT_EQ(provider.OpenHandles(), 1);

    // No window, or a control being destroyed: only the value changes.
    TZvControlTheme other(u"SCROLLBAR");
    EXPECT_FALSE(other.SetUseXPThemes(false, false, false));
    EXPECT_FALSE(other.SetUseXPThemes(true, true, true));
    EXPECT_TRUE(other.UseXPThemes());
    EXPECT_EQ(other.Handle(), 0);
  }
  // The control's end closes what is still open.
  EXPECT_EQ(provider.OpenHandles(), 0);
}

TEST_F(ControlThemeTest, ThemeChangesReopenTheHandle) {
  TZvControlTheme theme(u"EDIT");
  theme.WindowCreated();
  ThemeHandle first = theme.Handle();
  provider.ClearCalls();
  EXPECT_TRUE(theme.ThemeChanged());
  // Closing comes before opening, so one control never holds two handles across a theme change.
  EXPECT_EQ(Ops(), (std::vector<Op>{Op::Close, Op::Open}));
  EXPECT_NE(theme.Handle(), first);
  EXPECT_EQ(provider.OpenHandles(), 1);

  // With the switch off there is no handle to renew: a theme change reports false and must not
  // touch the provider.
  theme.SetUseXPThemes(false, true, false);
  provider.ClearCalls();
  EXPECT_FALSE(theme.ThemeChanged());
  EXPECT_TRUE(provider.Calls().empty());
}

TEST_F(ControlThemeTest, AClassTheStyleLacksKeepsTheClassicLook) {
  // The style now knows BUTTON alone, so opening SCROLLBAR yields handle 0 and the control counts
  // as unthemed although its switch is on.
  provider.SetClasses({u"BUTTON"});
  TZvControlTheme theme(u"SCROLLBAR");
  theme.WindowCreated();
  EXPECT_EQ(theme.Handle(), 0);
  EXPECT_FALSE(theme.IsThemeApplied());

  Bitmap b(10, 10);
  Canvas canvas(b);
  EXPECT_EQ(zv::DrawThemeBackgroundOfClass(u"SCROLLBAR", canvas, 1, 1, {0, 0, 10, 10}), E_NOTIMPL);
  EXPECT_TRUE(provider.CallsOf(Op::DrawBackground).empty());
  // The lower-case name finds the class listed as "BUTTON": class names match without regard to
  // case.
  EXPECT_EQ(zv::DrawThemeBackgroundOfClass(u"button", canvas, 1, 1, {0, 0, 10, 10}), S_OK);
  provider.SetPartSize(1, 2, {13, 13});
  Size size;
  EXPECT_EQ(zv::GetThemePartSizeOfClass(u"BUTTON", 1, 2, nullptr, TS_TRUE, &size), S_OK);
  EXPECT_EQ(size, (Size{13, 13}));
  // The theme above holds handle 0, so a count above zero could come only from a per-class helper
  // that left its own handle open.
  EXPECT_EQ(provider.OpenHandles(), 0);
}

// Declared without the fixture, so no recording provider is installed. The switch still stores its
// value, but the result stays false even with a window, since there is no look to change.
TEST(ControlThemeClassicTest, WithoutAProviderThatDrawsOnlyTheValueChanges) {
  EXPECT_FALSE(zv::ThemesAvailable());
  TZvControlTheme theme(u"BUTTON");
  theme.WindowCreated();
  EXPECT_EQ(theme.Handle(), 0);
  EXPECT_FALSE(theme.SetUseXPThemes(false, true, false));
  EXPECT_FALSE(theme.UseXPThemes());
  EXPECT_FALSE(theme.SetUseXPThemes(true, true, false));
  EXPECT_FALSE(theme.ThemeChanged());
  Bitmap b(10, 10);
  Canvas canvas(b);
  EXPECT_EQ(zv::DrawThemeBackgroundOfClass(u"BUTTON", canvas, 1, 1, {0, 0, 10, 10}), E_NOTIMPL);
}

// The bevel grows from the client outward and ends at the window's edge; grown from the window
// rectangle instead, it would lie outside the window.
TEST(ControlThemeGeometryTest, NonClientBevelEdgeTable) {
  // A 54 x 34 window with its client at (2, 2, 52, 32).
  const Rect client{2, 2, 52, 32};
  struct Case {
    const char* what;
    TZvNonClientBevel bevel;
    Rect rect;
    unsigned edge, flags;
  };
  // Two rings of 1 px move each side out by 2: (2, 2, 52, 32) becomes (0, 0, 54, 34), the whole
  // window.
  TZvNonClientBevel twoRings;
  twoRings.kind = TZvBevelKind::Tile;
  // The ring of 2 px lies on the left and top only, while the border of 1 px lies on all sides:
  // left is 2 - 2 - 1 = -1, but right is 52 + 1 = 53.
  TZvNonClientBevel soft;
  soft.kind = TZvBevelKind::Soft;
  soft.inner = TZvBevelCut::None;
  soft.outer = TZvBevelCut::Raised;
  soft.width = 2;
  soft.edges = BF_LEFT | BF_TOP;
  soft.borderWidth = 1;
  // Left and top move out by 1 px, right and bottom by 18: the same pixel plus 17 for the scroll
  // bar on that side.
  TZvNonClientBevel flat;
  flat.kind = TZvBevelKind::Flat;
  flat.inner = TZvBevelCut::Space;
  flat.ctl3D = false;
  flat.hasVScroll = flat.hasHScroll = true;
  const std::vector<Case> cases = {
      {"no bevel", TZvNonClientBevel{}, client, BDR_RAISEDINNER | BDR_SUNKENOUTER, BF_RECT | BF_ADJUST},
      {"two rings all round", twoRings, {0, 0, 54, 34}, BDR_RAISEDINNER | BDR_SUNKENOUTER, BF_RECT | BF_ADJUST},
      {"soft outer ring on two sides, border 1", soft, {-1, -1, 53, 33}, BDR_RAISEDOUTER,
       BF_LEFT | BF_TOP | BF_SOFT | BF_ADJUST},
      {"flat, a space cut, scroll bars, no 3D", flat, {1, 1, 70, 50}, BDR_SUNKENOUTER,
       BF_RECT | BF_FLAT | BF_MONO | BF_ADJUST},
  };
  for (const Case& c : cases) {
    zv::TZvNonClientEdge edge = zv::NonClientBevelEdge(client, c.bevel);
    EXPECT_EQ(edge.rect, c.rect) << c.what;
    EXPECT_EQ(edge.edge, c.edge) << c.what;
    EXPECT_EQ(edge.flags, c.flags) << c.what;
  }
}

TEST_F(ControlThemeTest, NonClientPaintingDrawsTheEdgeAndTheBackgroundAroundTheClient) {
  Bitmap window(54, 34);
  Canvas canvas(window);
  const Rect client{2, 2, 52, 32};
  TZvControlTheme theme(u"EDIT");
  theme.WindowCreated();
  provider.ClearCalls();

  // No bevel and no border: only the default painting.
  EXPECT_FALSE(theme.PaintNonClient(canvas, client, TZvNonClientBevel{}));
  EXPECT_TRUE(provider.Calls().empty());

  TZvNonClientBevel bevel;
  bevel.kind = TZvBevelKind::Tile;
  bevel.inner = TZvBevelCut::None;
  bevel.borderWidth = 1;
  // The outer ring and the border take 1 px each, so the edge starts at 3 - 2 = 1. The background
  // starts one pixel further in, at 2, so that it cannot paint over the ring.
  ASSERT_TRUE(theme.PaintNonClient(canvas, {3, 3, 51, 31}, bevel));
  ASSERT_EQ(provider.CallsOf(Op::DrawEdge).size(), 1u);
  RecordingThemeProvider::Call edge = provider.CallsOf(Op::DrawEdge)[0];
  EXPECT_EQ(edge.rect, (Rect{1, 1, 53, 33}));
  EXPECT_EQ(edge.part, 0);
  EXPECT_EQ(edge.state, 0);
  EXPECT_EQ(edge.flags, BF_RECT | BF_ADJUST);
  ASSERT_EQ(provider.CallsOf(Op::DrawBackground).size(), 1u);
  RecordingThemeProvider::Call background = provider.CallsOf(Op::DrawBackground)[0];
  EXPECT_EQ(background.rect, (Rect{2, 2, 52, 32}));
  EXPECT_EQ(background.canvasClipBox, (Rect{2, 2, 52, 32}));
  // The canvas is left as it was.
  EXPECT_EQ(canvas.ClipBox(), window.Bounds());

  theme.SetUseXPThemes(false, true, false);
  provider.ClearCalls();
  // The bevel is the one painted above; only the switch differs. False leaves the painting to the
  // classic code.
  EXPECT_FALSE(theme.PaintNonClient(canvas, client, bevel));
  EXPECT_TRUE(provider.Calls().empty());
}

}  // namespace
