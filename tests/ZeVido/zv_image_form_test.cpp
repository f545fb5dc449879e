/*
 * Tests how TZvImageForm, attached to an ordinary form, changes that form's painting, window shape
 * and dragging. The painting tests set properties on the image form, paint the host form into a
 * bitmap and compare it, as rows of letters, with the expected picture. The shape and drag tests
 * read the results from the headless window host instead: its mask and its count of system moves.
 */
#include "ZeVido/zv_image_form.h"

#include "gui/custom_control.h"
#include "gui/custom_form.h"
#include "gui/graphic_control.h"
#include "tests/gui/support/headless_app.h"
#include "tests/gui/support/pixel_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace gui;

constexpr Color kA = RgbColor(200, 0, 0), kB = RgbColor(0, 200, 0), kC = RgbColor(0, 0, 200),
                kD = RgbColor(200, 200, 0), kFace = RgbColor(50, 50, 50), kOwn = RgbColor(9, 9, 9);

// A  B
// C  D
Bitmap Picture() { return gui::testing::FourColourPicture(kA, kB, kC, kD); }

std::vector<std::string> Map(const Bitmap& b, const Rect& area) {
  return gui::testing::PixelMap(b, area, {{kA, 'A'}, {kB, 'B'}, {kC, 'C'}, {kD, 'D'}, {kFace, '.'}, {kOwn, '#'}});
}

// A form that counts the erasing that reaches it and can claim its own background.
class Form : public gui::Form {
 public:
  int erased = 0;
  bool ownBackground = false;
  // The claim is answered here and goes no further. An erase is counted before the base class
  // handles it, so the count covers just the erases that the image form let through.
  void WndProc(Message& m) override {
    if (m.msg == ZVM_IMAGEFORMOWNBACKGROUND) {
      m.result = ownBackground;
      return;
    }
    if (m.msg == WM_ERASEBKGND) ++erased;
    gui::Form::WndProc(m);
  }
};

class ZvImageFormTest : public gui::testing::HeadlessAppTest {
 protected:
  // At 8 x 6 the 2 x 2 picture tiles a whole number of times (4 across, 3 down) and stretches to
  // blocks of 4 x 3 pixels.
  ZvImageFormTest() {
    form.SetBorderStyle(bsNone);
    form.SetBounds(0, 0, 8, 6);
    form.SetColor(kFace);
  }
  // The bitmap starts white, a colour with no letter in Map, so a pixel left unpainted can't pass
  // for a painted one.
  Bitmap Paint() {
    Bitmap b(form.Width(), form.Height(), kPixelWhite);
    Canvas c(b);
    form.PaintTo(c, 0, 0);
    return b;
  }
  // As a member, the form is built after the headless base class and destroyed before it.
  Form form;
};

TEST_F(ZvImageFormTest, PaintsTheBackgroundOnTheFormsEraseAndForItsControls) {
  auto* image = new TZvImageForm(&form);
  image->SetBackgroundType(bgtTileBitmap);
  image->SetBackground(Picture());
  auto* label = new GraphicControl(&form);
  label->SetParent(&form);
  label->SetBounds(3, 1, 3, 2);
  form.Show();
  EXPECT_EQ(Map(Paint(), {0, 0, 8, 6}),
            (std::vector<std::string>{"ABABABAB", "CDCDCDCD", "ABABABAB", "CDCDCDCD", "ABABABAB", "CDCDCDCD"}));
  EXPECT_EQ(form.erased, 0) << "answered by the image form, not passed on";

  // A control on the form draws the matching part behind itself.
  Bitmap behind(3, 2, kPixelWhite);
  Canvas canvas(behind);
  // The tiling keeps the form's origin, not the label's: the label's corner (3, 1) is in an odd
  // column and an odd row, so its first pixel is D.
  label->PaintParentBackground(canvas);
  EXPECT_EQ(Map(behind, behind.Bounds()), (std::vector<std::string>{"DCD", "BAB"}));

  // The top-left picture leaves the rest in its bottom-right pixel's colour.
  image->SetBackgroundType(bgtTopLeftBitmap);
  EXPECT_EQ(Map(Paint(), {0, 0, 4, 3}), (std::vector<std::string>{"ABDD", "CDDD", "DDDD"}));
  image->SetBackgroundType(bgtStretchBitmap);
  EXPECT_EQ(Map(Paint(), {0, 0, 8, 6}),
            (std::vector<std::string>{"AAAABBBB", "AAAABBBB", "AAAABBBB", "CCCCDDDD", "CCCCDDDD", "CCCCDDDD"}));
  form.SetBounds(0, 0, 4, 2);  // the stretched copy follows the size
  EXPECT_EQ(Map(Paint(), {0, 0, 4, 2}), (std::vector<std::string>{"AABB", "CCDD"}));

  image->SetBackground(Bitmap());  // no picture: the form's colour
  EXPECT_EQ(Map(Paint(), {0, 0, 4, 2}), (std::vector<std::string>{"....", "...."}));

  // Claiming the background beats a picture that is set: the erase goes to the form, which fills
  // with its own colour.
  form.ownBackground = true;
  form.SetColor(kOwn);
  image->SetBackground(Picture());
  EXPECT_EQ(Map(Paint(), {0, 0, 4, 2}), (std::vector<std::string>{"####", "####"}));
  EXPECT_GT(form.erased, 0);
}

TEST_F(ZvImageFormTest, GradientsAndChangeLinks) {
  auto* image = new TZvImageForm(&form);
  int changes = 0;
  TImgFormChangeLink link;
  link.OnChange = [&] { ++changes; };
  image->RegisterLink(&link);
  image->SetGradientStartColor(kA);  // no gradient chosen: nothing to tell
  EXPECT_EQ(changes, 0);
  image->SetBackgroundType(bgtHorzGradient);
  EXPECT_EQ(changes, 1);
  image->SetGradientEndColor(kC);
  // Start colour 0, type 1, end colour 2, steps 3: each setter counts once a gradient is chosen.
  // Two steps over 8 pixels give two bands of 4.
  image->SetGradientSteps(2);
  EXPECT_EQ(changes, 3);
  form.Show();
  EXPECT_EQ(Map(Paint(), {0, 0, 8, 1}), (std::vector<std::string>{"AAAACCCC"}));
  image->SetGradientSteps(0);  // never nothing: one band of the start colour
  EXPECT_EQ(Map(Paint(), {0, 0, 8, 1}), (std::vector<std::string>{"AAAAAAAA"}));
  image->UnregisterLink(&link);
  image->SetBackgroundType(bgtColorFill);
  // The fourth change was SetGradientSteps(0); the fill type set after unregistering isn't
  // counted.
  EXPECT_EQ(changes, 4);
}

TEST_F(ZvImageFormTest, ThePictureShapesTheWindow) {
  // 6 x 4 with a magenta bottom-left pixel: magenta is left out.
  const Pixel m = ToPixel(clFuchsia), x = ToPixel(clBlack);
  const std::vector<std::vector<Pixel>> rows = {
      {m, m, x, x, m, m}, {m, x, x, x, x, m}, {x, x, x, x, x, x}, {m, x, x, m, x, x}};
  Bitmap picture(6, 4);
  for (int y = 0; y < 4; ++y)
    for (int i = 0; i < 6; ++i) picture.Set(i, y, rows[y][i]);
  auto* image = new TZvImageForm(&form);
  form.Show();
  image->SetFormImage(picture);
  // The picture alone doesn't shape the window; ChangeFormRegion must be on too.
  EXPECT_FALSE(HostOf(form).Mask().has_value());
  image->SetChangeFormRegion(true);
  // One rectangle for each run of black pixels, right and bottom edges exclusive. The last row has
  // two, because the magenta pixel at x = 3 splits it into 1 to 3 and 4 to 6.
  Region expected = Region(Rect{2, 0, 4, 1})
                        .United(Region(Rect{1, 1, 5, 2}))
                        .United(Region(Rect{0, 2, 6, 3}))
                        .United(Region(Rect{1, 3, 3, 4}))
                        .United(Region(Rect{4, 3, 6, 4}));
  ASSERT_TRUE(HostOf(form).Mask().has_value());
  EXPECT_EQ(*HostOf(form).Mask(), expected);

  image->SetTransparentColor(clBlack);  // a colour of its own instead of the corner's
  EXPECT_EQ(*HostOf(form).Mask(), Region(Rect{0, 0, 6, 4}).Subtracted(expected));
  image->SetChangeFormRegion(false);
  EXPECT_FALSE(HostOf(form).Mask().has_value());
  // Switched on again so that the delete has a shape to remove.
  image->SetChangeFormRegion(true);
  delete image;
  EXPECT_FALSE(HostOf(form).Mask().has_value()) << "the shape goes with the image form";
}

TEST_F(ZvImageFormTest, TheEmptyPartOfTheFormDragsIt) {
  form.SetBounds(0, 0, 100, 60);
  auto* image = new TZvImageForm(&form);
  auto* edit = new CustomControl(&form);
  edit->SetParent(&form);
  edit->SetBounds(10, 10, 20, 20);
  auto* label = new GraphicControl(&form);
  label->SetParent(&form);
  label->SetBounds(50, 10, 20, 20);
  form.Show();
  HeadlessWindowHost& host = HostOf(form);
  // Tells whether a press started a system move, by comparing the host's count before and after.
  // The release keeps one press from running into the next.
  auto pressAt = [&](Point p) {
    const int before = host.SystemMoves();
    form.Window()->HostMouseButton(MouseAction::Press, mbLeft, ssLeft, p);
    form.Window()->HostMouseButton(MouseAction::Release, mbLeft, 0, p);
    return host.SystemMoves() > before;
  };
  EXPECT_FALSE(pressAt({80, 50})) << "MoveForm is off";
  image->SetMoveForm(true);
  EXPECT_TRUE(pressAt({80, 50}));
  EXPECT_FALSE(pressAt({15, 15})) << "a windowed child";
  EXPECT_FALSE(pressAt({55, 15})) << "a graphic child";
  image->SetCaptionControl(label);
  EXPECT_FALSE(pressAt({80, 50})) << "only the caption control drags now";
  EXPECT_TRUE(pressAt({55, 15}));
  // Deleting the caption control must clear the image form's pointer to it; dragging then returns
  // to the empty part of the form.
  delete label;
  EXPECT_EQ(image->CaptionControl(), nullptr);
  EXPECT_TRUE(pressAt({80, 50}));
}

}  // namespace
