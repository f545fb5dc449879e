/*
 * Drives a single-line edit with simulated keys and mouse events and checks its text, selection,
 * clipboard use, beeps and caret. The fixture puts the edit at fixed bounds in a borderless form,
 * shows the form, focuses the edit and counts its change events. Key sequences are lists of
 * strokes that the fixture sends one by one. Pixel positions rest on the headless font, 7 pixels a
 * character and 13 a line.
 */
#include "gui/custom_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/custom_form.h"
#include "gui/virtual_keys.h"
#include "tests/gui/support/headless_app.h"

namespace gui {
namespace {

using CustomEditTest = testing::HeadlessAppTest;

// The key and the text it types are separate, so a stroke can move the caret without typing, or
// carry a letter from another layout along with Ctrl.
struct Stroke {
  int key;
  ShiftState shift = 0;
  std::u16string typed{};
};
// Typing a text: one stroke per character, with the key of its letter where it has one.
std::vector<Stroke> Type(std::u16string_view text) {
  std::vector<Stroke> strokes;
  for (char16_t c : text) {
    // Letter keys have the code of the capital, so 'b' (98) becomes 66. Other characters, Cyrillic
    // included, get key 0 and arrive by their text alone. The loop goes by UTF-16 unit, so a
    // surrogate pair would become two strokes.
    int key = (c >= u'a' && c <= u'z') ? c - 32 : (c >= u'A' && c <= u'Z') ? c : 0;
    strokes.push_back({key, 0, std::u16string(1, c)});
  }
  return strokes;
}

class EditFixture : public CustomEditTest {
 protected:
  void SetUp() override {
    form.SetBorderStyle(bsNone);
    form.SetBounds(0, 0, 300, 100);
    edit = new Edit(&form);
    edit->SetParent(&form);
    edit->SetBounds(10, 10, 200, 21);
    edit->SetOnChange([this] { ++changes; });
    // The form is shown before the edit is given the focus that the key tests start from.
    form.Show();
    edit->SetFocus();
  }
  void Strokes(const std::vector<Stroke>& strokes) {
    for (const Stroke& s : strokes) Key(*edit, s.key, s.shift, s.typed);
  }
  // As a member of the derived fixture, the form is destroyed before the headless application in
  // the base. It owns the edit, which is why nothing deletes that.
  Form form;
  Edit* edit = nullptr;
  int changes = 0;
};

TEST_F(EditFixture, KeysEditTheTextAtTheCaret) {
  struct Case {
    const char* what;
    std::u16string start;
    std::vector<Stroke> strokes;
    std::u16string text;
    int selStart, selLength;
  };
  // SelStart is the lower end of the selection whichever way it was made, and counts UTF-16 units.
  // For Ctrl+Right the caret goes from 0 to 4, then with Shift to 8, giving start 4 and length 4.
  // In the surrogate row End is 4, Left gives 3, and Backspace removes two units, leaving the
  // caret at 1.
  const Case cases[] = {
      {"typing Latin and Cyrillic", u"", Type(u"Ab Жё"), u"Ab Жё", 5, 0},
      {"Home, then typing in front", u"bc", {{VK_HOME}, {'A', 0, u"a"}}, u"abc", 1, 0},
      {"Backspace and Delete", u"abcd", {{VK_HOME}, {VK_RIGHT}, {VK_DELETE}, {VK_END}, {VK_BACK, 0, u"\b"}}, u"ac", 2, 0},
      {"Shift+Left selects, typing replaces it", u"abcd", {{VK_END}, {VK_LEFT, ssShift}, {VK_LEFT, ssShift}, {'X', 0, u"x"}},
       u"abx", 3, 0},
      {"Shift+Home selects back to the start", u"abcd", {{VK_END}, {VK_LEFT}, {VK_HOME, ssShift}}, u"abcd", 0, 3},
      {"Ctrl+Right moves by words", u"one two three", {{VK_HOME}, {VK_RIGHT, ssCtrl}, {VK_RIGHT, ssCtrl | ssShift}},
       u"one two three", 4, 4},
      {"Left collapses a selection to its start", u"abcd", {{'A', ssCtrl}, {VK_LEFT}}, u"abcd", 0, 0},
      {"a surrogate pair moves and goes as one", u"a\U0001F600b", {{VK_END}, {VK_LEFT}, {VK_BACK, 0, u"\b"}}, u"ab", 1, 0},
      {"Ctrl+Z undoes, again redoes", u"ab", {{VK_END}, {'C', 0, u"c"}, {'Z', ssCtrl, u"я"}}, u"ab", 2, 0},
      {"undo twice is the change again", u"ab", {{VK_END}, {'C', 0, u"c"}, {'Z', ssCtrl}, {'Z', ssCtrl}}, u"abc", 3, 0},
  };
  for (const Case& c : cases) {
    // One edit serves all rows, and the program's text puts the caret first, so rows that work
    // from the end begin with End.
    edit->SetText(c.start);
    Strokes(c.strokes);
    EXPECT_EQ(edit->Text(), c.text) << c.what;
    EXPECT_EQ(edit->SelStart(), c.selStart) << c.what;
    EXPECT_EQ(edit->SelLength(), c.selLength) << c.what;
  }
}

TEST_F(EditFixture, TheClipboardKeysFollowThePhysicalKeysUnderTheRussianLayout) {
  edit->SetText(u"Логин");
  // The key code selects the command and the typed letter must not enter the text, or the copy
  // below would differ.
  Key(*edit, 'A', ssCtrl, u"ф");  // Ctrl+A under the Russian layout
  Key(*edit, 'C', ssCtrl, u"с");
  EXPECT_EQ(system.GetClipboard().Text(), u"Логин");
  Key(*edit, VK_END);
  Key(*edit, 'V', ssCtrl, u"м");
  EXPECT_EQ(edit->Text(), u"ЛогинЛогин");
  // The paste left the caret at the end, so this selects all ten characters for the cut.
  Key(*edit, VK_HOME, ssShift);
  Key(*edit, 'X', ssCtrl, u"ч");
  EXPECT_EQ(edit->Text(), u"");
  EXPECT_EQ(system.GetClipboard().Text(), u"ЛогинЛогин");
  // Pasting keeps the first line; Shift+Insert pastes too.
  system.GetClipboard().SetText(u"first\r\nsecond");
  Key(*edit, VK_INSERT, ssShift);
  EXPECT_EQ(edit->Text(), u"first");
}

TEST_F(EditFixture, LimitsPasswordsAndReadOnlyRefuseWhatTheyMust) {
  edit->SetMaxLength(4);
  // Six letters against a limit of four: the last two are refused with a beep each.
  Strokes(Type(u"abcdef"));
  EXPECT_EQ(edit->Text(), u"abcd");
  EXPECT_EQ(system.Beeps(), 2) << "each key that could not go in";
  system.GetClipboard().SetText(u"xyz");
  Key(*edit, VK_HOME, ssShift);  // nothing selected at the start... select "abcd" from the end
  Key(*edit, 'A', ssCtrl);
  // The three pasted characters replace the four selected ones, so the limit is met although the
  // text was full.
  Key(*edit, 'V', ssCtrl);
  EXPECT_EQ(edit->Text(), u"xyz");

  edit->SetPasswordChar(u'*');
  Key(*edit, 'A', ssCtrl);
  system.GetClipboard().SetText(u"kept");
  Key(*edit, 'C', ssCtrl);
  Key(*edit, 'X', ssCtrl);
  EXPECT_EQ(system.GetClipboard().Text(), u"kept") << "a password is never copied";
  EXPECT_EQ(edit->Text(), u"xyz");

  edit->SetPasswordChar(0);
  edit->SetReadOnly(true);
  // Earlier refusals have already been counted, so only the increase is compared: one beep for the
  // letter and one for Backspace.
  int beeps = system.Beeps();
  Strokes(Type(u"q"));
  Key(*edit, VK_BACK, 0, u"\b");
  EXPECT_EQ(edit->Text(), u"xyz");
  EXPECT_EQ(system.Beeps(), beeps + 2);
}

TEST_F(EditFixture, EveryChangeRunsOnChangeAndTheProgramsTextPutsTheCaretFirst) {
  changes = 0;
  Strokes(Type(u"ab"));
  edit->SetText(u"xyz");
  edit->SetText(u"xyz");  // no change
  // Two typed letters and the first SetText make three; setting an equal text adds nothing.
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(edit->SelStart(), 0);
  EXPECT_TRUE(edit->Modified());
}

TEST_F(EditFixture, TheMouseSetsTheCaretSelectsAndTheKeyboardFocusSelectsAll) {
  edit->SetText(u"hello world");
  // 7 pixels a character, text from the client's x = 1.
  Click(*edit, {1 + 7 * 2 + 2, 5});
  EXPECT_EQ(edit->SelStart(), 2);
  // A press at boundary 4 and a drag to boundary 9 select the five characters between. The double
  // click at boundary 8 falls inside the last word, which runs from 6 to 11.
  Press(*edit, {1 + 7 * 4, 5});
  Move(*edit, {1 + 7 * 9, 5}, ssLeft);
  Release(*edit, {1 + 7 * 9, 5});
  EXPECT_EQ(edit->SelText(), u"o wor");
  edit->Window()->HostMouseButton(MouseAction::DoubleClick, mbLeft, ssLeft, SurfacePoint(*edit, {1 + 7 * 8, 5}));
  Release(*edit, {1 + 7 * 8, 5});
  EXPECT_EQ(edit->SelText(), u"world");

  auto* second = new Edit(&form);
  second->SetParent(&form);
  second->SetBounds(10, 40, 100, 21);
  second->SetText(u"tabbed");
  // Focus that arrives by Tab selects the whole text, unlike the click further down.
  Key(*edit, VK_TAB, 0, u"\t");
  EXPECT_TRUE(second->Focused());
  EXPECT_EQ(second->SelText(), u"tabbed");
  Click(*edit, {3, 5});
  EXPECT_EQ(edit->SelLength(), 0) << "a click focuses without selecting all";
}

TEST_F(EditFixture, TheCaretAndTheInputMethodFollowTheTextAndAutoSizeFitsTheFont) {
  edit->SetText(u"abc");
  Key(*edit, VK_END);
  Caret& caret = app.GetCaret();
  EXPECT_EQ(caret.Owner(), edit);
  EXPECT_TRUE(caret.Visible());
  // Client 196 x 17 inside the sunken border; the 13-pixel line centred at y = 2.
  EXPECT_EQ(caret.RectInOwner(), (Rect{22, 2, 23, 15}));
  EXPECT_EQ(edit->ImeCompositionRect(), (Rect{22, 2, 23, 15}));
  EXPECT_EQ(edit->Height(), 21);
  Font big = edit->GetFont();
  big.height = -20;
  edit->SetFont(big);
  EXPECT_EQ(edit->Height(), 13 + 8) << "the fake engine's line is 13 pixels for every font";
  (new Edit(&form))->SetParent(&form);
  // The second edit added just above gives Tab somewhere to move the focus.
  Key(*edit, VK_TAB, 0, u"\t");
  EXPECT_NE(caret.Owner(), edit) << "the caret goes with the focus";
}

}  // namespace
}  // namespace gui
