// The Unicode editor as a window: the password box as the front-end's window uses it, the
// multi-line editor with its scroll bars, and the input faults that only a window can show
// (a key event twice, a lost button-up, input-method text, halves of a surrogate pair).

#include "ZeVido/zv_edit.h"

#include "ZeVido/zv_scroll_bar.h"
#include "ZeVido/zv_scroll_bar_styles.h"
#include "gui/custom_form.h"
#include "gui/system_metrics.h"
#include "gui/virtual_keys.h"
#include "tests/gui/support/golden_image.h"
#include "tests/gui/support/headless_app.h"
#include "tests/gui/support/pixel_map.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace gui;
using zv::TZvEdit;

class EditTest : public gui::testing::HeadlessAppTest {
 protected:
  void SetUp() override {
    form.SetBorderStyle(bsNone);
    form.SetBounds(0, 0, 320, 240);
    form.SetColor(clBtnFace);
  }
  TZvEdit* AddEdit(Rect bounds) {
    auto* edit = new TZvEdit(&form);
    edit->SetParent(&form);
    edit->SetBoundsRect(bounds);
    return edit;
  }
  // The password box of the front-end's window.
  TZvEdit* PasswordBox() {
    TZvEdit* edit = AddEdit(Rect::FromSize(16, 89, 121, 21));
    edit->SetPasswordChar(u"*");
    edit->SetNoUndo(true);
    form.Show();
    edit->SetFocus();
    return edit;
  }
  // Types text as the window system delivers it: a key press per character with its text.
  void Type(const Control& c, std::u16string_view text) {
    for (char16_t unit : text) {
      int key = unit >= u'a' && unit <= u'z' ? unit - 32 : 0;
      Key(c, key, 0, std::u16string(1, unit));
    }
  }
  Form form;
};

TEST_F(EditTest, PasswordBoxTakesTypingAndTheEditingKeys) {
  TZvEdit* edit = PasswordBox();
  EXPECT_EQ(edit->Height(), 21);  // the font's 13 and a sunken single border
  Type(*edit, u"Pass пароль");
  EXPECT_EQ(edit->Text(), u"Pass пароль");
  struct Case {
    const char* what;
    std::u16string start;
    std::vector<std::pair<int, ShiftState>> keys;
    std::u16string text;
    int selStart, selLength;
  };
  const Case cases[] = {
      {"Backspace at the end", u"abc", {{gui::VK_END, 0}, {gui::VK_BACK, 0}}, u"ab", 2, 0},
      {"Delete at the start", u"abc", {{gui::VK_HOME, 0}, {gui::VK_DELETE, 0}}, u"bc", 0, 0},
      {"Home and End", u"abc", {{gui::VK_END, 0}, {gui::VK_HOME, 0}, {gui::VK_RIGHT, 0}}, u"abc", 1, 0},
      {"Shift+Left selects", u"abcd", {{gui::VK_END, 0}, {gui::VK_LEFT, ssShift}, {gui::VK_LEFT, ssShift}}, u"abcd", 2, 2},
      {"Shift+Home then Delete", u"abcd", {{gui::VK_END, 0}, {gui::VK_LEFT, 0}, {gui::VK_HOME, ssShift}, {gui::VK_DELETE, 0}}, u"d", 0, 0},
      {"Enter does nothing in one line", u"ab", {{gui::VK_END, 0}, {gui::VK_RETURN, 0}}, u"ab", 2, 0},
      {"Ctrl+Z keeps no history", u"ab", {{gui::VK_END, 0}, {gui::VK_BACK, 0}, {'Z', ssCtrl}}, u"a", 1, 0},
  };
  for (const Case& c : cases) {
    edit->SetText(c.start);
    for (auto [key, shift] : c.keys) Key(*edit, key, shift, key == gui::VK_BACK ? u"\b" : key == gui::VK_RETURN ? u"\r" : u"");
    EXPECT_EQ(edit->Text(), c.text) << c.what;
    int first = 0, last = 0;
    edit->Model().GetSel(first, last);
    EXPECT_EQ(first, c.selStart) << c.what;
    EXPECT_EQ(last - first, c.selLength) << c.what;
  }
}

TEST_F(EditTest, PasswordIsNeverCopiedOrCutButPasteWorks) {
  TZvEdit* edit = PasswordBox();
  Type(*edit, u"secret");
  system.GetClipboard().SetText(u"kept");
  // Under the Russian layout the letters the keys type are Cyrillic; the keys are the same.
  Key(*edit, 'A', ssCtrl, u"ф");
  Key(*edit, 'C', ssCtrl, u"с");
  Key(*edit, 'X', ssCtrl, u"ч");
  Key(*edit, gui::VK_INSERT, ssCtrl);
  Key(*edit, gui::VK_DELETE, ssShift);
  EXPECT_EQ(system.GetClipboard().Text(), u"kept");
  EXPECT_EQ(edit->Text(), u"secret");
  Key(*edit, gui::VK_END);
  Key(*edit, 'V', ssCtrl, u"м");
  EXPECT_EQ(edit->Text(), u"secretkept");
  system.GetClipboard().SetText(u"\r\nline\n");  // line breaks never go into one line
  Key(*edit, gui::VK_INSERT, ssShift);
  EXPECT_EQ(edit->Text(), u"secretkeptline");
}

TEST_F(EditTest, CaretStandsWhereTheMaskedTextEnds) {
  TZvEdit* edit = PasswordBox();
  Caret& caret = app.GetCaret();
  ASSERT_EQ(caret.Owner(), edit);
  EXPECT_TRUE(caret.Visible());
  Type(*edit, u"abcd");
  // Four masks of 7 pixels after the left margin of 1.
  EXPECT_EQ(caret.Pos().x, 1 + 4 * 7);
  EXPECT_EQ(caret.RectInOwner().Height(), 13);
  Key(*edit, gui::VK_LEFT);
  EXPECT_EQ(caret.Pos().x, 1 + 3 * 7);
  // The caret is the focused control's only.
  TZvEdit* other = AddEdit(Rect::FromSize(16, 130, 121, 21));
  other->SetFocus();
  EXPECT_EQ(caret.Owner(), other);
  edit->SetFocus();
  EXPECT_EQ(caret.Owner(), edit);
  EXPECT_EQ(caret.Pos().x, 1 + 3 * 7);
}

TEST_F(EditTest, OnKeyDownRunsOncePerKeyWhateverTheModifiers) {
  TZvEdit* edit = PasswordBox();
  int downs = 0;
  edit->SetOnKeyDown([&](int&, ShiftState) { ++downs; });
  for (ShiftState shift : {ShiftState(0), ShiftState(ssShift), ShiftState(ssCtrl), ShiftState(ssShift | ssCtrl),
                           ShiftState(ssAlt)})
    Key(*edit, gui::VK_LEFT, shift);
  EXPECT_EQ(downs, 5);
}

TEST_F(EditTest, ALostButtonUpLeavesTheKeysWorking) {
  TZvEdit* edit = PasswordBox();
  Type(*edit, u"abc");
  Press(*edit, {3, 5});
  ASSERT_TRUE(edit->Model().MouseSelecting());
  // A menu or a box takes the mouse: the release never reaches the editor.
  app.CancelMode();
  Type(*edit, u"d");
  EXPECT_EQ(edit->Text(), u"dabc");
  // Losing the focus in the middle of a press ends it too.
  Press(*edit, {3, 5});
  TZvEdit* other = AddEdit(Rect::FromSize(16, 130, 121, 21));
  other->SetFocus();
  edit->SetFocus();
  Type(*edit, u"e");
  EXPECT_EQ(edit->Text(), u"edabc");
}

TEST_F(EditTest, InputMethodTextAndSurrogatePairsGoInWholeAndUndoable) {
  TZvEdit* edit = AddEdit(Rect::FromSize(10, 10, 200, 21));
  form.Show();
  edit->SetFocus();
  edit->Window()->HostInputMethodText(u"日本語");
  EXPECT_EQ(edit->Text(), u"日本語");
  // A character outside the basic plane typed as its two halves.
  Key(*edit, 0, 0, u"\U0001F600");
  EXPECT_EQ(edit->Text(), u"日本語\U0001F600");
  Key(*edit, gui::VK_BACK, 0, u"\b");
  EXPECT_EQ(edit->Text(), u"日本語");
  // The input method's characters were recorded like typing: undo takes them back exactly.
  Key(*edit, 'Z', ssCtrl);
  EXPECT_EQ(edit->Text(), u"日本語\U0001F600");
  Key(*edit, 'Z', ssCtrl);
  EXPECT_EQ(edit->Text(), u"日本語");
  for (int i = 0; i < 3; ++i) Key(*edit, 'Z', ssCtrl);
  EXPECT_EQ(edit->Text(), u"");
  // Right-to-left content still takes what is typed.
  edit->SetRTLContent(true);
  Type(*edit, u"ab");
  EXPECT_EQ(edit->Text().size(), 2u);
}

TEST_F(EditTest, ProgrammaticTextLeavesNothingToUndoAndAnEqualTextChangesNothing) {
  TZvEdit* edit = AddEdit(Rect::FromSize(10, 10, 200, 21));
  edit->SetNotifyUserChangeOnly(false);
  int changes = 0;
  edit->SetOnChange([&] { ++changes; });
  form.Show();
  edit->SetFocus();
  Type(*edit, u"ab");
  edit->SetText(u"password");
  Key(*edit, gui::VK_END);
  edit->SetText(u"password");  // equal: the caret stays where it is
  EXPECT_EQ(edit->SelStart(), 8);
  Key(*edit, 'Z', ssCtrl);
  EXPECT_EQ(edit->Text(), u"password");
  EXPECT_EQ(changes, 3);  // two typed characters and one new text
}

// Code that holds the editor as a plain control (the layer, a form walking its children) reads
// the text the editor shows, however it got there.
TEST_F(EditTest, TheTextReadThroughTheBaseControlIsTheEditorsText) {
  TZvEdit* edit = AddEdit(Rect::FromSize(10, 10, 200, 21));
  const Control& control = *edit;
  form.Show();
  edit->SetFocus();
  edit->SetText(u"set");
  EXPECT_EQ(control.Text(), u"set");
  Key(*edit, gui::VK_END);
  Type(*edit, u"ab");
  Key(*edit, gui::VK_BACK);
  EXPECT_EQ(control.Text(), u"seta");
  Key(*edit, 'Z', ssCtrl);
  EXPECT_EQ(control.Text(), u"setab");
  edit->Lines().Put(0, u"line");
  EXPECT_EQ(control.Text(), u"line");
  EXPECT_EQ(control.Text(), edit->Text());
}

TEST_F(EditTest, MouseSelectsAndFocuses) {
  TZvEdit* edit = AddEdit(Rect::FromSize(10, 10, 200, 21));
  TZvEdit* other = AddEdit(Rect::FromSize(10, 40, 200, 21));
  form.Show();
  other->SetFocus();
  edit->SetText(u"one two three");
  // 7 pixels a character, text from the client's x = 1.
  Click(*edit, {1 + 7 * 4 + 1, 5});
  EXPECT_TRUE(edit->Focused());
  EXPECT_EQ(edit->SelStart(), 4);
  Press(*edit, {1 + 7 * 4, 5});
  Move(*edit, {1 + 7 * 7, 5}, ssLeft);
  Release(*edit, {1 + 7 * 7, 5});
  EXPECT_EQ(edit->SelText(), u"two");
  edit->Window()->HostMouseButton(MouseAction::DoubleClick, gui::mbLeft, ssLeft, SurfacePoint(*edit, {1 + 7 * 9, 5}));
  Release(*edit, {1 + 7 * 9, 5});
  EXPECT_EQ(edit->SelText(), u"three");
}

class MultilineEditTest : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    edit = AddEdit(Rect::FromSize(10, 10, 200, 86));
    edit->SetMultiline(true);
    edit->SetScrollBars(ssVertical);
    form.Show();
    edit->SetFocus();
  }
  // The caret's place as the window shows it matches the model's.
  void ExpectCaretFollowsTheText() {
    Point expected = edit->Model().PosFromCaret(edit->Model().Caret());
    EXPECT_EQ(app.GetCaret().Pos(), expected);
    int y = expected.y;
    bool inView = y >= 0 && y < edit->Model().TextRect().bottom;
    bool lineVisible = edit->Model().Caret().Line >= edit->Model().TopLine() &&
                       edit->Model().Caret().Line < edit->Model().TopLine() + edit->Model().VisibleLines();
    EXPECT_EQ(inView, lineVisible);
  }
  TZvEdit* edit = nullptr;
};

TEST_F(MultilineEditTest, WheelAndBarScrollAndTheCaretStaysWithItsText) {
  zv::TCustomZvScrollBar& bar = edit->VertScrollBar();
  ASSERT_TRUE(bar.Visible());
  EXPECT_FALSE(bar.Enabled()) << "nothing to scroll yet";
  std::u16string text;
  for (int i = 0; i < 50; ++i) text += u"line " + std::u16string(1, u'A' + i % 26) + u"\r\n";
  text += u"end";
  edit->SetText(text);
  Key(*edit, gui::VK_END, ssCtrl);
  const int visible = edit->Model().VisibleLines();
  ASSERT_EQ(visible, 6);
  EXPECT_EQ(edit->Model().TopLine(), 51 - visible);
  EXPECT_TRUE(bar.Enabled());
  EXPECT_EQ(bar.Position(), 45);
  EXPECT_EQ(bar.Max(), 50);
  EXPECT_EQ(bar.Page(), visible);
  ExpectCaretFollowsTheText();

  Point middle = SurfacePoint(*edit, {50, 30});
  edit->Window()->HostMouseWheel(0, WHEEL_DELTA, middle);
  EXPECT_EQ(edit->Model().TopLine(), 42);
  EXPECT_EQ(bar.Position(), 42);
  ExpectCaretFollowsTheText();

  // The bar's arrow and page area scroll the text.
  Point up = {8, 5};
  Move(bar, up);
  Press(bar, up);
  Release(bar, up);
  EXPECT_EQ(edit->Model().TopLine(), 41);
  EXPECT_EQ(bar.Position(), 41);
  Point page = {8, bar.ThumbPos() - 3};
  Move(bar, page);
  Press(bar, page);
  Release(bar, page);
  EXPECT_EQ(edit->Model().TopLine(), 41 - visible);
  EXPECT_TRUE(edit->Focused()) << "the bar takes no focus";
  ExpectCaretFollowsTheText();

  // Dragging the thumb to the top scrolls while dragging.
  Point grab = {8, bar.ThumbPos() + 2};
  Move(bar, grab);
  Press(bar, grab);
  Move(bar, {8, 17 + 2}, ssLeft);
  EXPECT_EQ(edit->Model().TopLine(), 0);
  Release(bar, {8, 17 + 2});
  EXPECT_EQ(bar.Position(), 0);
  ExpectCaretFollowsTheText();

  // Typing brings the caret's line back into view.
  Type(*edit, u"x");
  EXPECT_EQ(edit->Model().TopLine(), 51 - visible);
  EXPECT_EQ(bar.Position(), 51 - visible);
  ExpectCaretFollowsTheText();
}

TEST_F(MultilineEditTest, StylesDecideWhichBarsShow) {
  edit->SetScrollBars(ssBoth);
  EXPECT_TRUE(edit->VertScrollBar().Visible());
  EXPECT_TRUE(edit->HorzScrollBar().Visible());
  Rect client = edit->ClientRect();
  EXPECT_EQ(edit->VertScrollBar().BoundsRect(), (Rect{client.right - 17, 0, client.right, client.bottom - 17}));
  EXPECT_EQ(edit->HorzScrollBar().BoundsRect(), (Rect{0, client.bottom - 17, client.right - 17, client.bottom}));
  edit->HorzScrollBarStyles().SetVisible(false);
  EXPECT_EQ(edit->ScrollBars(), ssVertical);
  EXPECT_FALSE(edit->HorzScrollBar().Visible());
  EXPECT_EQ(edit->VertScrollBar().Height(), client.Height());
}

TEST_F(EditTest, FlatFrameShowsTheActiveLookWhileHoveredOrFocused) {
  TZvEdit* edit = AddEdit(Rect::FromSize(10, 10, 100, 21));
  TZvEdit* other = AddEdit(Rect::FromSize(10, 50, 100, 21));
  edit->SetFlat(true);
  form.Show();
  other->SetFocus();
  auto corner = [&] {
    form.Update();
    return form.Window()->BackBuffer().At(10 + 1, 10 + 1);  // the inner ring of the frame
  };
  Pixel inactive = corner();
  Move(*edit, {20, 5});
  Pixel hovered = corner();
  EXPECT_NE(hovered, inactive);
  Move(*other, {20, 5});
  EXPECT_EQ(corner(), inactive);
  edit->SetFocus();
  EXPECT_EQ(corner(), hovered);

  // A side left out of the border gives the client its two pixels.
  int width = edit->ClientWidth();
  edit->SetBorderSides(ebsTop | ebsRight | ebsBottom);
  EXPECT_EQ(edit->ClientWidth(), width + 2);
}

// The front-end's password box focused (with its caret) and a multi-line editor with a
// selection over wrapped lines and its vertical bar, on the pinned font.
TEST_F(EditTest, Looks) {
  gui::testing::ScopedTextEngine pinned(gui::testing::PinnedTextEngine());
  form.SetBounds(0, 0, 200, 130);
  TZvEdit* password = PasswordBox();
  password->SetLeft(8);
  password->SetTop(8);
  Type(*password, u"секрет");
  auto* memo = new TZvEdit(&form);
  memo->SetMultiline(true);  // before its window: a single line would take the font's height
  memo->SetParent(&form);
  memo->SetBoundsRect(Rect::FromSize(8, 36, 180, 86));
  memo->SetWordWrap(true);
  memo->SetScrollBars(ssVertical);
  memo->SetHideSelection(false);
  memo->SetText(u"The quick brown fox jumps over the lazy dog.\r\nСъешь же ещё этих мягких французских булок.\r\nPack my box with five dozen liquor jugs.");
  memo->Model().SetSel(10, 70);
  form.Update();
  EXPECT_MATCHES_GOLDEN(form.Window()->Snapshot(), "zv_edit_controls");
}

}  // namespace
