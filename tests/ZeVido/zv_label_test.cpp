/*
 * Drives TZvLabel as a control on a real form in a headless application, checking how its setters
 * lead to re-fitting and repainting and how it answers painting, hint and key messages. Tests
 * build labels through AddLabel, change properties, then read back bounds, back buffer pixels or
 * the text recorded by the fixture's engine. Painting takes two steps: something must mark an area
 * dirty, then PaintDirty brings the back buffer up to date. The ANSI code page is shared state
 * outside the form, so the fixture puts it back after a test.
 */
#include "ZeVido/zv_label.h"

#include "ZeVido/zv_packed_hint.h"
#include "gui/code_page.h"
#include "gui/custom_control.h"
#include "gui/custom_form.h"
#include "gui/hint_info.h"
#include "gui/virtual_keys.h"
#include "tests/gui/support/headless_app.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace gui;
using namespace zv;

// Counts its repaints.
class CountingLabel : public TZvLabel {
 public:
  using TZvLabel::TZvLabel;
  // Public and writable so that a test can zero it after its setup calls, which repaint too.
  int invalidations = 0;
  void Invalidate() override {
    ++invalidations;
    TZvLabel::Invalidate();
  }
};

class ZvLabelTest : public gui::testing::HeadlessAppTest {
 protected:
  // Without a border the form's back buffer uses the same coordinates as the labels. Teal differs
  // from the colours given to labels, so a pixel tells whether parent or label painted it.
  void SetUp() override {
    form.SetBorderStyle(bsNone);
    form.SetBounds(0, 0, 300, 200);
    form.SetColor(clTeal);
  }
  // Runs even when an ASSERT ends a test early, so a test that switched to Cp1251 cannot affect
  // the next one.
  void TearDown() override { SetAnsiCodePage(CodePage::Utf8); }

  // The size of 10 x 10 is one that fitting does not produce with 13 px lines, so it shows whether
  // a fit took place. Setting the caption last lets the fit run with parent and position already
  // in place.
  TZvLabel* AddLabel(int left, int top, const TZvFString& caption) {
    auto* label = new TZvLabel(&form);
    label->SetParent(&form);
    label->SetBounds(left, top, 10, 10);
    label->SetCaption(caption);
    return label;
  }

  Form form;
};

// The fake engine: 7 px a code unit, lines 13 px.
TEST_F(ZvLabelTest, BoundsFollowTheCaptionFontAndLook) {
  // The steps below build on one another: the label keeps its effect, style and alignment from
  // earlier lines, so reordering them changes the expected sizes. "abc" is 21 x 13; a shadow adds
  // 2 each way, an extrusion its depth of 4, and an outline 1.
  TZvLabel* label = AddLabel(16, 24, u"Логин:");
  EXPECT_EQ(label->BoundsRect(), Rect::FromSize(16, 24, 42, 13));
  label->SetCaption(u"");
  EXPECT_EQ(label->BoundsRect(), Rect::FromSize(16, 24, 7, 13));  // one line stays

  label->SetCaption(u"abc");
  label->SetEffect(lesShadow);
  EXPECT_EQ(label->BoundsRect(), Rect::FromSize(16, 24, 23, 15));
  label->SetEffect(lesExtrude);
  label->SetDepth(4);
  EXPECT_EQ(label->BoundsRect(), Rect::FromSize(16, 24, 25, 17));
  label->SetDepth(-1);  // refused
  EXPECT_EQ(label->Depth(), 4);
  label->SetEffect(lesNone);
  label->SetStyle(ltsOutlined);
  EXPECT_EQ(label->BoundsRect(), Rect::FromSize(16, 24, 22, 14));
  label->SetStyle(ltsNormal);
  label->SetShowAccelChar(false);
  label->SetCaption(u"&ab");
  EXPECT_EQ(label->BoundsRect(), Rect::FromSize(16, 24, 21, 13));
  label->SetShowAccelChar(true);
  EXPECT_EQ(label->BoundsRect(), Rect::FromSize(16, 24, 14, 13));

  // A right-aligned label grows to the left.
  label->SetAlignment(taRightJustify);
  // The label was 14 px wide with its right edge at 16 + 14 = 30. The new caption needs 28 px, so
  // the left edge moves to 2 while the right one stays.
  label->SetCaption(u"abcd");
  EXPECT_EQ(label->BoundsRect(), Rect::FromSize(16 - 14, 24, 28, 13));

  // Without auto size the bounds stay.
  label->SetAutoSize(false);
  label->SetCaption(u"a much longer caption");
  EXPECT_EQ(label->BoundsRect(), Rect::FromSize(2, 24, 28, 13));
  // Turning auto size back on fits at once, without waiting for another caption change: 21
  // characters of 7 px.
  label->SetAutoSize(true);
  EXPECT_EQ(label->Width(), 21 * 7);
}

TEST_F(ZvLabelTest, NotFittedWhileReadFromItsFormButWhenLoadingEnds) {
  // During loading, properties arrive one by one, so the label keeps the bounds it is given and is
  // fitted once in EndLoad: 7 characters make 49 px.
  form.BeginLoad();
  TZvLabel* label = AddLabel(5, 5, u"Пароль:");
  EXPECT_EQ(label->BoundsRect(), Rect::FromSize(5, 5, 10, 10));
  form.EndLoad();
  EXPECT_EQ(label->BoundsRect(), Rect::FromSize(5, 5, 49, 13));
  EXPECT_EQ(label->GetColor(), clTeal);  // takes the parent's colour
}

TEST_F(ZvLabelTest, SettersRepaintOnlyWhatShows) {
  struct Case {
    const char* name;
    // May be empty, for cases that start from the label's defaults; calling an empty std::function
    // throws, hence the test before the call.
    std::function<void(CountingLabel&)> prepare;
    std::function<void(CountingLabel&)> change;
    int repaints;
  };
  // A value that does not show in the current look is stored without a repaint. The "same value"
  // row relies on clBtnShadow being the default dark colour. The shadow offset row also changes
  // the label's height, and still expects a single repaint, not one for the size and another for
  // the look.
  const std::vector<Case> cases = {
      {"dark colour, normal style", nullptr, [](auto& l) { l.SetDarkColor(clRed); }, 0},
      {"dark colour, embossed", [](auto& l) { l.SetStyle(ltsEmbossed); }, [](auto& l) { l.SetDarkColor(clRed); }, 1},
      {"light colour, recessed", [](auto& l) { l.SetStyle(ltsRecessed); }, [](auto& l) { l.SetLightColor(clRed); }, 1},
      {"same value", [](auto& l) { l.SetStyle(ltsEmbossed); }, [](auto& l) { l.SetDarkColor(clBtnShadow); }, 0},
      {"disabled colour, enabled", nullptr, [](auto& l) { l.SetDisabledDarkColor(clRed); }, 0},
      {"disabled colour, disabled", [](auto& l) { l.SetEnabled(false); },
       [](auto& l) { l.SetDisabledLightColor(clRed); }, 1},
      {"outline colour, outlined", [](auto& l) { l.SetStyle(ltsOutlined); }, [](auto& l) { l.SetOutlineColor(clRed); }, 1},
      {"outline colour, normal", nullptr, [](auto& l) { l.SetOutlineColor(clRed); }, 0},
      {"shadow offset, no effect", nullptr, [](auto& l) { l.SetXOffset(5); }, 0},
      {"shadow offset, shadow", [](auto& l) { l.SetEffect(lesShadow); }, [](auto& l) { l.SetYOffset(5); }, 1},
      {"far colour, shadow", [](auto& l) { l.SetEffect(lesShadow); }, [](auto& l) { l.SetFarColor(clRed); }, 0},
      {"stripes, extrusion", [](auto& l) { l.SetEffect(lesExtrude); }, [](auto& l) { l.SetStriated(true); }, 1},
      {"depth, no effect", nullptr, [](auto& l) { l.SetDepth(3); }, 0},
      {"negative depth", [](auto& l) { l.SetEffect(lesExtrude); }, [](auto& l) { l.SetDepth(-1); }, 0},
      {"style", nullptr, [](auto& l) { l.SetStyle(ltsRecessed); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new label per case, destroyed at the end of the round before the form is, so no style or
    // effect survives into the next case.
    CountingLabel label(&form);
    label.SetParent(&form);
    label.SetCaption(u"Текст");
    if (c.prepare) c.prepare(label);
    // Caption and prepare have already caused repaints; only those of the change itself are to be
    // counted.
    label.invalidations = 0;
    c.change(label);
    EXPECT_EQ(label.invalidations, c.repaints);
  }
  // Depth and direction re-fit (and repaint) with the extrusion only.
  CountingLabel label(&form);
  label.SetParent(&form);
  label.SetCaption(u"ab");
  // Stored but without effect on the size until the extrusion is on. Then the default depth of 10
  // widens the label from 14 to 24, and switching to the bottom moves those 10 px from the width
  // to the height, 13 + 10 = 23.
  label.SetExtrudePosition(lepRight);
  EXPECT_EQ(label.Width(), 14);
  label.SetEffect(lesExtrude);
  EXPECT_EQ(label.Width(), 24);
  label.SetExtrudePosition(lepBottom);
  EXPECT_EQ(label.BoundsRect().GetSize(), (Size{14, 23}));
}

TEST_F(ZvLabelTest, TransparentLabelShowsItsParentAroundTheText) {
  TZvLabel* label = AddLabel(10, 10, u"ab");
  label->GetFont();
  Font font = label->GetFont();
  // Works on a copy of the font; the label learns of the new colour only through SetFont.
  font.color = clBlack;
  label->SetFont(font);
  label->SetColor(clYellow);
  form.Show();
  form.Window()->PaintDirty();
  const Bitmap& surface = form.Window()->BackBuffer();
  // The first glyph box of the fake engine, and the room right of the text inside the label.
  EXPECT_EQ(surface.At(10, 10 + 5), kPixelBlack);
  // The label spans x 10 to 23, so 10 + 13 is its last column, which the glyph box leaves free,
  // and 10 + 14 is the first column of the form beside it.
  EXPECT_EQ(ToColor(surface.At(10 + 13, 10 + 5)), ColorToRGB(clTeal));
  // Has to mark the label dirty by itself: the test calls only PaintDirty afterwards and reads the
  // same back buffer through the reference taken above.
  label->SetTransparent(false);
  form.Window()->PaintDirty();
  EXPECT_EQ(ToColor(surface.At(10 + 13, 10 + 5)), ColorToRGB(clYellow));
  EXPECT_EQ(ToColor(surface.At(10 + 14, 10 + 5)), ColorToRGB(clTeal));  // outside the label
}

TEST_F(ZvLabelTest, CyrillicCaptionWhateverTheCodePage) {
  for (CodePage page : {CodePage::Utf8, CodePage::Cp1251}) {
    SetAnsiCodePage(page);
    text.SetRecording(true);
    text.ClearDrawn();
    TZvLabel* label = AddLabel(16, 24, u"Логин:");
    form.Show();
    // In the second round the form is already visible, so the repaint is requested explicitly
    // instead of being left to Show.
    form.Window()->InvalidateAll();
    form.Window()->PaintDirty();
    ASSERT_FALSE(text.Drawn().empty());
    EXPECT_EQ(text.Drawn().back().text, u"Логин:");
    // The narrow caption follows the code page, while the drawn text above stays wide: in Cp1251
    // the same five letters are one byte each.
    EXPECT_EQ(label->AnsiCaption(), page == CodePage::Utf8 ? std::string("Логин:") : std::string("\xCB\xEE\xE3\xE8\xED:"));
    label->SetHint(u"Логин|Имя пользователя");
    EXPECT_EQ(label->AnsiHint(), PackHint(WideToAnsi(u"Логин|Имя пользователя"), u"Логин|Имя пользователя"));
    // Removes the label before the next round adds another at the same place, so the last recorded
    // text belongs to the current one.
    delete label;
  }
}

TEST_F(ZvLabelTest, HintShowCarriesTheWideHint) {
  TZvLabel* label = AddLabel(10, 10, u"Баланс");
  label->SetShowHint(true);
  HintInfo info;
  // Sends the label the hint text the application has prepared and returns what the label made of
  // it. The label answers by rewriting hintStr, which is why it is set anew for each call.
  auto show = [&](const std::string& prepared) {
    info.hintStr = prepared;
    Message m(CM_HINTSHOW);
    m.hintInfo = &info;
    label->Perform(m);
    return info.hintStr;
  };
  label->SetHint(u"");
  EXPECT_EQ(show("whatever"), "");
  label->SetHint(u"Баланс|Остаток на счёте");
  // Prepared text equal to the short part of the label's own hint is answered with the packed
  // short part only. Any other text, as in the next check, gets the whole hint including the part
  // after the bar, and an empty hint gives an empty string.
  EXPECT_EQ(show(GetShortHint(label->AnsiHint())), PackHint("Баланс", u"Баланс"));
  EXPECT_EQ(show("changed by the application"), PackHint(u"Баланс|Остаток на счёте"));
}

TEST_F(ZvLabelTest, AcceleratorFocusesTheLabelsControl) {
  TZvLabel* label = AddLabel(10, 10, u"&Логин:");
  auto* edit = new CustomControl(&form);
  edit->SetParent(&form);
  edit->SetBounds(10, 30, 100, 20);
  edit->SetTabStop(true);
  auto* other = new CustomControl(&form);
  other->SetParent(&form);
  other->SetBounds(10, 60, 100, 20);
  other->SetTabStop(true);
  label->SetFocusControl(edit);
  form.Show();
  // Focus starts on the other control, so that a move to edit, or the lack of one, can be seen.
  other->SetFocus();
  // Both presses send the same key code with different characters, so the match is made on the
  // typed character, as a Cyrillic keyboard layout requires.
  Key(form, 'K', ssAlt, u"ж");  // another letter: nothing
  EXPECT_TRUE(other->Focused());
  Key(form, 'K', ssAlt, u"л");  // either case
  EXPECT_TRUE(edit->Focused());
  // Without accelerators the mark is text.
  other->SetFocus();
  label->SetShowAccelChar(false);
  Key(form, 'K', ssAlt, u"л");
  EXPECT_TRUE(other->Focused());
  // A focus control that goes is forgotten.
  delete edit;
  // The label holds only a reference to the control, so it must drop it when the control is
  // destroyed, or the next accelerator would use a dangling pointer.
  EXPECT_EQ(label->FocusControl(), nullptr);
}

}  // namespace
