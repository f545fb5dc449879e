#include "ZeVido/zv_edit_painter.h"

#include "ZeVido/zv_font_measurer.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/fake_text_engine.h"
#include "gui/system_metrics.h"
#include "tests/ZeVido/zv_edit_fakes.h"
#include "tests/gui/support/golden_image.h"
#include "tests/gui/support/pinned_text_engine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace gui;

// An editor model measured with the pinned font, as a control of that size would have it
// (frame of two pixels on every side).
struct PaintFixture {
  explicit PaintFixture(Size window, bool multiline = false) : window(window) {
    measurer.SetEngine(&gui::testing::PinnedTextEngine());
    notifier.model = &model;
    model.SetNotifier(&notifier);
    model.SetClipboard(&clipboard);
    model.SetCaretSink(&caret);
    model.SetMultiline(multiline);
    model.SetMeasurer(&measurer);
    model.SetClientRect({0, 0, window.width - 4, window.height - 4});
  }
  void Type(std::u16string_view text) { model.InputText(text); }
  // The whole window: the sunken frame and the client inside it.
  Bitmap Paint(bool activeFrame = false) {
    Bitmap b(window.width, window.height, kPixelWhite);
    Canvas canvas(b);
    canvas.SetTextEngine(&gui::testing::PinnedTextEngine());
    zv::DrawEditBorder(canvas, {0, 0, window.width, window.height}, frame, activeFrame, true, look.color);
    canvas.SetOrigin({2, 2});
    canvas.IntersectClipRect(model.ClientRect());
    zv::PaintEdit(canvas, model, look);
    return b;
  }

  Size window;
  TZvFontMeasurer measurer;
  TMemoryClipboard clipboard;
  TRecordingCaret caret;
  TRecordingNotifier notifier;
  TZvEditModel model;
  zv::TZvEditLook look;
  zv::TZvEditFrame frame;
};

// The pixels of a row of text as the pinned engine draws it alone at (x, bottom y).
Bitmap Reference(Size size, Point at, std::u16string_view text) {
  Bitmap b(size.width, size.height, kPixelWhite);
  Canvas canvas(b);
  canvas.SetTextEngine(&gui::testing::PinnedTextEngine());
  canvas.FillRect(b.Bounds(), clWindow);
  canvas.SetFont(Font());
  canvas.SetTextAlign(TA_BOTTOM);
  canvas.SetBkMode(TRANSPARENT);
  canvas.TextOut(at.x, at.y, text);
  return b;
}

Bitmap Client(const Bitmap& window, Size client) { return window.Copy(Rect::FromSize(2, 2, client.width, client.height)); }

TEST(ZvEditPainterTest, PasswordBoxShowsOneMaskPerCharacter) {
  PaintFixture f({121, 21});
  f.model.SetPasswordChar(u"*");
  f.Type(u"пароль1");
  EXPECT_EQ(f.model.Text(), u"пароль1");
  // Single line, 13 px lines centred in 17 rows: the text's bottom at 2 + 13.
  Size client{117, 17};
  EXPECT_EQ(Client(f.Paint(), client), Reference(client, {1, 15}, u"*******"));
  // Typed line breaks are not characters: a text set with one keeps it unmasked and undrawn.
  f.model.SetText(u"ab\r\ncd");
  EXPECT_EQ(Client(f.Paint(), client), Reference(client, {1, 15}, u"**\r\n**"));
}

TEST(ZvEditPainterTest, TabsShowAsSpacesAndLeftCharCountsSourceCharacters) {
  PaintFixture f({121, 21});
  Size client{117, 17};
  f.model.SetText(u"a\tb");
  EXPECT_EQ(Client(f.Paint(), client), Reference(client, {1, 15}, u"a    b"));
  // Two TABs and then more than fits: scrolled to the end, the view starts at LeftChar in the
  // text, never at LeftChar in the expanded form.
  f.model.SetText(u"\t\tabcdefghijklmnopqrstuvwxyz0123456789");
  f.model.KeyDown(VK_END, 0);
  ASSERT_GT(f.model.LeftChar(), 2);
  std::u16string text = f.model.Text();
  std::u16string shown = text.substr(f.model.LeftChar());
  shown = shown.substr(0, f.model.DisplayForm().CharsThatFit(f.model.TextAreaWidth(), shown));
  EXPECT_EQ(Client(f.Paint(), client), Reference(client, {1, 15}, shown));
}

TEST(ZvEditPainterTest, DisabledTextGreyOnlyWhenAsked) {
  FakeTextEngine fake;
  gui::testing::ScopedTextEngine use(fake);
  TEditorFixture f;
  f.Type(u"abc");
  f.model.SetEnabled(false);
  zv::TZvEditLook look;
  for (bool grey : {false, true}) {
    look.changeDisabledText = grey;
    Bitmap b(150, 20, kPixelWhite);
    Canvas canvas(b);
    zv::PaintEdit(canvas, f.model, look);
    // The fake engine draws each character as a box from its left edge.
    EXPECT_EQ(b.At(f.model.LeftMargin() + 1, 10), ToPixel(grey ? clGrayText : clWindowText)) << grey;
  }
}

TEST(ZvEditPainterTest, SelectionHiddenWhileUnfocused) {
  FakeTextEngine fake;
  gui::testing::ScopedTextEngine use(fake);
  TEditorFixture f;
  f.Type(u"abcdef");
  f.model.FocusIn();
  f.Key(VK_HOME, zssShift);
  auto highlighted = [&] {
    Bitmap b(150, 20, kPixelWhite);
    Canvas canvas(b);
    zv::PaintEdit(canvas, f.model, {});
    return b.At(f.model.LeftMargin() + 6, 10) == ToPixel(clHighlight);  // the free column of a box
  };
  EXPECT_TRUE(highlighted());
  f.model.FocusOut();
  EXPECT_FALSE(highlighted());
  f.model.FocusIn();
  EXPECT_TRUE(highlighted());
  f.model.SetHideSelection(false);
  f.model.FocusOut();
  EXPECT_TRUE(highlighted());
}

TEST(ZvEditPainterTest, CornerBetweenTwoCustomBarsTakesTheVerticalBarsColour) {
  FakeTextEngine fake;
  gui::testing::ScopedTextEngine use(fake);
  TEditorFixture f(true, 20, 6);
  f.model.SetScrollBars(ssBoth);
  f.model.SetScrollBarSizes(17, 17);
  Rect client = f.model.ClientRect();
  Bitmap b(client.Width(), client.Height(), kPixelBlack);
  Canvas canvas(b);
  zv::TZvEditLook look;
  look.cornerColor = clRed;
  zv::PaintEdit(canvas, f.model, look);
  EXPECT_EQ(b.At(client.right - 1, client.bottom - 1), ToPixel(clRed));
  EXPECT_EQ(b.At(client.right - 18, client.bottom - 18), ToPixel(clWindow));
  // The text bitmap does not reach under the bars.
  EXPECT_EQ(b.At(client.right - 1, 0), kPixelBlack);
  EXPECT_EQ(b.At(0, client.bottom - 1), kPixelBlack);
}

TEST(ZvEditPainterTest, PasswordBoxFocusedAndNot) {
  PaintFixture f({121, 21});
  f.model.SetPasswordChar(u"*");
  f.Type(u"secret");
  f.model.FocusIn();
  f.model.KeyDown(VK_LEFT, zssShift);
  f.model.KeyDown(VK_LEFT, zssShift);
  Bitmap both(121, 21 * 2 + 4, kPixelWhite);
  Canvas canvas(both);
  canvas.Draw(0, 0, f.Paint(true));
  f.model.FocusOut();
  canvas.Draw(0, 25, f.Paint(false));
  EXPECT_MATCHES_GOLDEN(both, "zv_edit_password");
}

TEST(ZvEditPainterTest, SelectionOverWrappedLines) {
  PaintFixture f({160, 80}, true);
  f.model.SetWordWrap(true);
  f.model.SetText(u"");
  f.model.SetClientRect({0, 0, 156, 76});
  f.Type(u"The quick brown fox jumps over the lazy dog.");
  f.model.KeyDown(VK_RETURN, 0);
  f.Type(u"Съешь же ещё этих мягких французских булок.");
  f.model.FocusIn();
  f.model.SetSel(10, 60);
  ASSERT_GT(f.model.Lines().DisplayLineCount(), 3);
  EXPECT_MATCHES_GOLDEN(f.Paint(true), "zv_edit_wrapped_selection");
}

}  // namespace
