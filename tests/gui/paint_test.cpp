// Painting: damage reaches exactly what must be repainted, each window paints its own pixels of
// the one back buffer, the caret lies on top.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/custom_control.h"
#include "gui/custom_form.h"
#include "gui/graphic_control.h"
#include "gui/system_metrics.h"
#include "tests/gui/support/headless_app.h"
#include "tests/gui/support/pixel_map.h"

namespace gui {
namespace {

using PaintTest = testing::HeadlessAppTest;
using testing::PixelMap;
using Rows = std::vector<std::string>;

// One logged paint message: the control's name with the kind of message, and the clip its canvas
// had on arrival.
struct Painted {
  std::string what;
  Region clip;  // surface pixels
  // Lets whole logs be compared, so a test checks the order of the messages as well as their
  // regions.
  friend bool operator==(const Painted&, const Painted&) = default;
};
using PaintLog = std::vector<Painted>;

// Fills its client with its colour on WM_ERASEBKGND and logs every paint message with its clip.
template <class Base>
class PaintProbe : public Base {
 public:
  PaintProbe(Form& form, WinControl* parent, std::string name, Rect bounds, Color color, PaintLog& log)
      : Base(&form), m_log(log) {
    this->SetName(name);
    this->SetParent(parent);
    this->SetBoundsRect(bounds);
    this->SetColor(color);
  }

 protected:
  void WndProc(Message& m) override {
    const char* what = m.msg == WM_PAINT ? "paint" : m.msg == WM_ERASEBKGND ? "erase" : m.msg == WM_NCPAINT ? "frame" : nullptr;
    // The canvas is read only for the three paint messages. Logging comes before the base class,
    // so a parent's "paint" precedes that of the graphic children it paints while handling it.
    if (what) m_log.push_back({this->Name() + " " + what, m.canvas->DeviceClip()});
    Base::WndProc(m);
  }
  void Paint() override {
    // A graphic control has no window and so gets no erase of its own; it must fill itself here.
    // Windowed probes get their colour from WM_ERASEBKGND.
    if constexpr (std::is_base_of_v<GraphicControl, Base>) this->GetCanvas().FillRect(this->ClientRect(), this->GetColor());
  }

 private:
  PaintLog& m_log;
};

class BorderedProbe : public PaintProbe<CustomControl> {
 public:
  using PaintProbe::PaintProbe;

 protected:
  // The base class fills in the style first and the border is added to it. The border takes one
  // pixel on each side, so a panel at 10..90 has its client at 11..89.
  void CreateParams(WindowParams& p) override {
    PaintProbe::CreateParams(p);
    p.style |= WS_BORDER;
  }
};

Region R(int l, int t, int r, int b) { return Region(Rect{l, t, r, b}); }

TEST_F(PaintTest, DamageRepaintsExactlyTheDamagedPixelsOfEachWindow) {
  PaintLog log;
  Form form;
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 100, 60);
  auto* panel = new BorderedProbe(form, &form, "panel", {10, 10, 90, 50}, clRed, log);  // client 11..89 x 11..49
  auto* box = new PaintProbe<CustomControl>(form, panel, "box", {20, 5, 40, 25}, clBlue, log);  // 31..51 x 16..36
  auto* label = new PaintProbe<GraphicControl>(form, panel, "label", {0, 0, 30, 10}, clLime, log);  // 11..41 x 11..21
  auto* above = new PaintProbe<CustomControl>(form, panel, "above", {30, 15, 50, 35}, clYellow, log);  // 41..61 x 26..46
  form.Show();
  form.Update();
  // Drops the first full paint, so the log holds only what the damage below causes.
  log.clear();

  // Part of the panel's client, over the box, the label and the window above the box.
  Rect part{25, 10, 45, 20};  // 36..56 x 21..31
  // The rectangle is in client coordinates: (25, 10) plus the client origin (11, 11) is surface
  // (36, 21).
  panel->InvalidateRect(&part, true);
  form.Update();
  Region damage = R(36, 21, 56, 31);
  // `above` was created after the box and lies over it, so their common 41..51 x 26..36 belongs to
  // `above`.
  Region boxArea = R(31, 16, 51, 36).Subtracted(R(41, 26, 61, 46));
  // The panel paints only what no child window covers. The label isn't subtracted, as it has no
  // window; it is also absent from the log, because it ends at row 21, where the damage begins.
  Region panelOwn = damage.Subtracted(R(31, 16, 51, 36)).Subtracted(R(41, 26, 61, 46));
  // A parent comes before its child windows, a lower window before a higher one, and each erases
  // before it paints.
  EXPECT_EQ(log, (PaintLog{{"panel erase", panelOwn},
                           {"panel paint", panelOwn},
                           {"box erase", damage.Intersected(boxArea)},
                           {"box paint", damage.Intersected(boxArea)},
                           {"above erase", damage.Intersected(R(41, 26, 61, 46))},
                           {"above paint", damage.Intersected(R(41, 26, 61, 46))}}));
  (void)label;
  log.clear();

  // A graphic control's damage is its parent's, and it is painted after the parent's own pixels.
  label->Invalidate();
  form.Update();
  Region labelArea = R(11, 11, 41, 21).Subtracted(R(31, 16, 51, 36));
  EXPECT_EQ(log, (PaintLog{{"panel erase", labelArea},
                           {"panel paint", labelArea},
                           {"label paint", labelArea},
                           {"box erase", R(31, 16, 41, 21)},  // the part of the box over the label
                           {"box paint", R(31, 16, 41, 21)}}));
  log.clear();

  // Without erasing, and the frame only when it is damaged.
  box->InvalidateRect(nullptr, false);
  panel->RedrawFrame();
  form.Update();
  // The frame's region is the one-pixel ring between the panel's bounds and its client; the client
  // itself stays undamaged.
  EXPECT_EQ(log, (PaintLog{{"panel frame", R(10, 10, 90, 50).Subtracted(R(11, 11, 89, 49))},
                           {"box paint", boxArea}}));
  (void)above;
}

TEST_F(PaintTest, WindowsPaintTheirOwnPixelsAndGraphicChildrenLieOnTheirParent) {
  PaintLog log;
  Form form;
  form.SetBorderStyle(bsNone);
  form.SetColor(clWhite);
  form.SetBounds(0, 0, 12, 7);
  // The panel's client starts at surface (2, 2). The box then covers 3..6 x 2..4 and the label
  // 5..9 x 3..5, so they share the pixel (5, 3), which must be blue.
  auto* panel = new BorderedProbe(form, &form, "panel", {1, 1, 11, 7}, clRed, log);
  new PaintProbe<CustomControl>(form, panel, "box", {1, 0, 4, 2}, clBlue, log);
  new PaintProbe<GraphicControl>(form, panel, "label", {3, 1, 7, 3}, clLime, log);
  form.Show();
  form.Update();
  EXPECT_EQ(PixelMap(form.Window()->BackBuffer(), {0, 0, 12, 7},
                     {{clWhite, '.'}, {clBlack, '#'}, {clRed, 'r'}, {clBlue, 'b'}, {clLime, 'g'}}),
            (Rows{
                "............",
                ".##########.",
                ".#rbbbrrrr#.",
                ".#rbbbgggr#.",
                ".#rrrggggr#.",
                ".#rrrrrrrr#.",
                ".##########.",
            }))
      << "the box is over the label: windows lie above their parent's graphic children";
}

TEST_F(PaintTest, ACanvasOutsidePaintingDrawsAtOnceAndParentBackgroundsPaintUnderAControl) {
  PaintLog log;
  Form form;
  form.SetBorderStyle(bsNone);
  form.SetColor(clWhite);
  form.SetBounds(0, 0, 8, 4);
  auto* box = new PaintProbe<CustomControl>(form, &form, "box", {2, 1, 6, 3}, clBlue, log);
  form.Show();
  form.Update();
  // Takes away what the first paint presented, so that the next call reports the fill alone.
  HostOf(form).TakePresented();
  {
    // The inner scope ends the canvas before the presented area is checked.
    WindowCanvas dc = form.GetDC();
    dc->FillRect({0, 0, 8, 4}, clRed);  // clipped to the form's own pixels: not over the box
  }
  EXPECT_EQ(HostOf(form).TakePresented(), (Rect{0, 0, 8, 4}));
  const testing::Legend legend{{clWhite, '.'}, {clRed, 'r'}, {clBlue, 'b'}};
  EXPECT_EQ(PixelMap(form.Window()->BackBuffer(), {0, 0, 8, 4}, legend),
            (Rows{"rrrrrrrr", "rrbbbbrr", "rrbbbbrr", "rrrrrrrr"}));

  // The form's background as the box would see it through itself: the white erase.
  Bitmap under(4, 2, kPixelBlack);
  Canvas canvas(under);
  box->PaintParentBackground(canvas);
  EXPECT_EQ(PixelMap(under, under.Bounds(), legend), (Rows{"....", "...."}));
}

class CaretOwner : public CustomControl {
 public:
  using CustomControl::CustomControl;
};

TEST_F(PaintTest, TheCaretInvertsThePixelsItCoversBlinksAndCountsItsHides) {
  Form form;
  form.SetBorderStyle(bsNone);
  form.SetColor(clWhite);
  form.SetBounds(0, 0, 6, 3);
  auto* edit = new CaretOwner(&form);
  edit->SetParent(&form);
  edit->SetBounds(1, 0, 4, 3);
  edit->SetColor(clWhite);
  form.Show();
  form.Update();
  Caret& caret = app.GetCaret();
  caret.Create(*edit, 1, 2);
  // The position is in the edit's client: (2, 1) plus the edit's origin (1, 0) is surface column
  // 3, and a height of 2 covers rows 1 and 2.
  caret.SetPos(2, 1);
  const testing::Legend legend{{clWhite, '.'}, {clBlack, '#'}};
  EXPECT_EQ(PixelMap(form.Window()->Snapshot(), {0, 0, 6, 3}, legend), (Rows{"......", "......", "......"}))
      << "a new caret is hidden";
  caret.Show();
  EXPECT_EQ(PixelMap(form.Window()->Snapshot(), {0, 0, 6, 3}, legend), (Rows{"......", "...#..", "...#.."}));
  EXPECT_EQ(PixelMap(form.Window()->BackBuffer(), {0, 0, 6, 3}, legend), (Rows{"......", "......", "......"}))
      << "never painted into the back buffer";
  // Blinking runs on the loop, so the clock must move and the messages must be processed for each
  // change.
  clock.Advance(GetCaretBlinkTime());
  app.ProcessMessages();
  EXPECT_FALSE(caret.Drawn());
  clock.Advance(GetCaretBlinkTime());
  app.ProcessMessages();
  EXPECT_TRUE(caret.Drawn());
  caret.Hide();
  caret.Hide();
  caret.Show();
  EXPECT_FALSE(caret.Visible()) << "two hides need two shows";
  caret.Show();
  EXPECT_TRUE(caret.Visible());
  delete edit;
  EXPECT_FALSE(caret.Exists()) << "the caret goes with its control";
}

}  // namespace
}  // namespace gui
