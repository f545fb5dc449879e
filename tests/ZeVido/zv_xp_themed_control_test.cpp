// The themed control base's frame: a themed bevel goes inside the frame the window's style asks
// for, which the default painting still draws around it.

#include "ZeVido/zv_xp_themed_control.h"

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/custom_form.h"
#include "gui/draw_edge.h"
#include "gui/recording_theme_provider.h"
#include "gui/theme_provider.h"
#include "tests/gui/support/headless_app.h"

#include <gtest/gtest.h>

namespace {

using namespace gui;

// A themed control with a single border and a client edge, as an editor with a 3D border has.
class BorderedControl : public zv::TZvXPThemedControl {
 public:
  explicit BorderedControl(Component* owner) : zv::TZvXPThemedControl(owner, u"EDIT") {}

 protected:
  void CreateParams(WindowParams& params) override {
    zv::TZvXPThemedControl::CreateParams(params);
    params.style |= WS_BORDER;
    params.exStyle |= WS_EX_CLIENTEDGE;
  }
};

class XPThemedControlTest : public gui::testing::HeadlessAppTest {
 protected:
  void SetUp() override {
    SetThemeProvider(&provider);
    provider.SetFillColor(clLime);
  }
  void TearDown() override { SetThemeProvider(nullptr); }
  RecordingThemeProvider provider;
};

TEST_F(XPThemedControlTest, ABevelledControlKeepsItsBorderAndClientEdgeAroundTheThemedBevel) {
  Form form;
  form.SetBounds(0, 0, 100, 80);
  auto* control = new BorderedControl(&form);
  control->SetParent(&form);
  control->SetBounds(10, 10, 40, 30);
  control->SetColor(clWhite);
  control->SetBevelKind(bkTile);
  control->SetBorderWidth(2);
  form.Show();
  ASSERT_TRUE(control->IsThemeApplied());
  // Outside in: the border (1), the client edge (2), the bevel (inner and outer: 2), the border
  // width (2), then the client.
  const FrameInsets in = control->GetFrameInsets();
  ASSERT_EQ(in.left, 7);

  Bitmap image(40, 30, ToPixel(clFuchsia));
  Canvas canvas(image);
  control->PaintTo(canvas, 0, 0);
  EXPECT_EQ(image.At(0, 0), ToPixel(clWindowFrame));  // the border
  EXPECT_EQ(image.At(1, 15), ToPixel(clBtnShadow));   // the client edge's outer line
  EXPECT_EQ(image.At(2, 15), ToPixel(cl3DDkShadow));  // and its inner one
  EXPECT_EQ(image.At(5, 15), ToPixel(clLime));        // the theme's background within the bevel
  EXPECT_EQ(image.At(6, 15), ToPixel(clLime));
  EXPECT_EQ(provider.CallsOf(RecordingThemeProvider::Op::DrawEdge).size(), 1u);
}

}  // namespace
