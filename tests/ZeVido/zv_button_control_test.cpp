/*
 * Exercises the common button base class through TestButton, which supplies the check state and
 * counts clicks, repaints, text changes and window creations before passing each call on. The
 * fixture puts such buttons on a borderless form in a headless application. Tests bring a button
 * into a known state, zero a counter or remember its value, perform one step and look at the
 * difference. They cover accelerators, transparency, hints, linked actions and theme handles.
 */
#include "ZeVido/zv_button_control.h"

#include "ZeVido/zv_button_action_link.h"
#include "ZeVido/zv_packed_hint.h"
#include "gui/action.h"
#include "gui/action_link.h"
#include "gui/custom_form.h"
#include "gui/hint_info.h"
#include "gui/recording_theme_provider.h"
#include "gui/window_params.h"
#include "tests/gui/support/headless_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace gui;
using namespace zv;

// The least a button adds: a checked state; and counters of what the tests look at.
class TestButton : public TZvButtonControl {
 public:
  using TZvButtonControl::TZvButtonControl;
  using TZvButtonControl::GetActionLink;
  // The check state is a plain flag without a repaint or notification, so what a linked action
  // does to it can be read back directly.
  bool GetChecked() const override { return m_checked; }
  void SetChecked(bool checked) override { m_checked = checked; }
  void Click() override {
    ++clicks;
    TZvButtonControl::Click();
  }
  void Invalidate() override {
    ++invalidations;
    TZvButtonControl::Invalidate();
  }
  int clicks = 0;
  int textChanges = 0;
  int windowsMade = 0;
  int invalidations = 0;

 protected:
  // Recreating the window passes through here again, so a test sees a recreation as one more than
  // the count it saved.
  void CreateWnd() override {
    ++windowsMade;
    TZvButtonControl::CreateWnd();
  }
  // Counts the message on arrival, before the base class handles it, so it also counts text
  // changes that come from an action.
  void Dispatch(Message& m) override {
    if (m.msg == CM_TEXTCHANGED) ++textChanges;
    TZvButtonControl::Dispatch(m);
  }

 private:
  bool m_checked = false;
};

class ZvButtonControlTest : public gui::testing::HeadlessAppTest {
 protected:
  void SetUp() override {
    form.SetBorderStyle(bsNone);
    form.SetBounds(0, 0, 400, 300);
  }
  // Setting the caption can itself raise textChanges and invalidations, so tests that count these
  // reset them after calling this.
  TestButton* AddButton(const TZvFString& caption, int top) {
    auto* b = new TestButton(&form);
    b->SetParent(&form);
    b->SetBounds(10, top, 120, 25);
    b->SetTabStop(true);
    b->SetCaption(caption);
    return b;
  }
  Form form;
};

TEST_F(ZvButtonControlTest, ConstructionAndCaption) {
  TestButton* button = AddButton(u"Прописать IP", 10);
  EXPECT_EQ(button->GetColor(), clBtnFace);
  EXPECT_EQ(button->GetFont().color, clBtnText);
  EXPECT_FALSE(button->ControlStyle() & csSetCaption);
  EXPECT_EQ(button->GetThemedClassName(), u"BUTTON");
  button->textChanges = 0;
  // Assigning the caption it already has must not send a text change.
  button->SetCaption(u"Прописать IP");
  EXPECT_EQ(button->textChanges, 0);
  button->SetCaption(u"Прописать прокси");
  EXPECT_EQ(button->textChanges, 1);
}

// Alt with a letter, or a plain letter typed where the focused control takes no characters.
TEST_F(ZvButtonControlTest, AcceleratorsClickButtonsThatCanTakeTheFocus) {
  TestButton* generate = AddButton(u"&Сгенерировать", 10);
  TestButton* ip = AddButton(u"Прописать &IP", 40);
  TestButton* hidden = AddButton(u"&Далее >>", 70);
  hidden->SetVisible(false);
  TestButton* off = AddButton(u"&Запустить", 100);
  off->SetEnabled(false);
  form.Show();
  generate->SetFocus();
  struct Case {
    char16_t typed;
    ShiftState shift;
    TestButton* clicked;
  };
  // Matching ignores case but not the script: Cyrillic с clicks the first button, the Latin letter
  // of the same shape does not. A null button means that nobody may be clicked.
  const std::vector<Case> cases = {
      {u'с', ssAlt, generate}, {u'С', ssAlt, generate}, {u'c', ssAlt, nullptr},  // Latin c
      {u'i', ssAlt, ip},       {u'I', ssAlt, ip},       {u'д', ssAlt, nullptr},  // not visible
      {u'з', ssAlt, nullptr},  // disabled
      {u'г', ssAlt, nullptr},  {u'i', 0, ip},           // the focused button takes no characters
  };
  for (const Case& c : cases) {
    for (TestButton* b : {generate, ip, hidden, off}) b->clicks = 0;
    // The key code is the same for each case, so only the typed character can select the button.
    Key(form, 'A', c.shift, std::u16string(1, c.typed));
    for (TestButton* b : {generate, ip, hidden, off})
      EXPECT_EQ(b->clicks, b == c.clicked ? 1 : 0) << "typed " << int(c.typed) << " on " << b->Left() << "," << b->Top();
  }
}

TEST_F(ZvButtonControlTest, TransparencyRecreatesTheWindowOnce) {
  TestButton* button = AddButton(u"OK", 10);
  form.Show();
  ASSERT_TRUE(button->HandleAllocated());
  const int made = button->windowsMade;
  EXPECT_FALSE(button->Params().exStyle & WS_EX_TRANSPARENT);
  button->SetTransparent(true);
  EXPECT_EQ(button->windowsMade, made + 1);
  EXPECT_TRUE(button->Params().exStyle & WS_EX_TRANSPARENT);
  EXPECT_FALSE(button->ControlStyle() & csOpaque);
  // Repeating the current value must not cost another window, since a recreation throws the old
  // one away.
  button->SetTransparent(true);
  EXPECT_EQ(button->windowsMade, made + 1);
  button->SetTransparent(false);
  EXPECT_FALSE(button->Params().exStyle & WS_EX_TRANSPARENT);
  EXPECT_TRUE(button->ControlStyle() & csOpaque);

  // A move repaints a transparent button once more than an opaque one.
  button->invalidations = 0;
  button->SetLeft(20);
  // The number of repaints for an opaque move is measured rather than assumed; only the difference
  // of one matters below.
  int opaque = button->invalidations;
  button->SetTransparent(true);
  // Switching transparency may repaint too, so the counter is cleared after the switch and before
  // the move.
  button->invalidations = 0;
  button->SetLeft(30);
  EXPECT_EQ(button->invalidations, opaque + 1);
}

TEST_F(ZvButtonControlTest, SettersRepaintWhenTheValueShows) {
  TestButton* button = AddButton(u"OK", 10);
  button->invalidations = 0;
  button->SetTextDrawType(tdtRaised);
  button->SetTextDrawType(tdtRaised);
  EXPECT_EQ(button->invalidations, 1);
  button->SetMoneyFlatActiveColor(clRed);  // not shown while MoneyFlat is off
  EXPECT_EQ(button->invalidations, 1);
  button->SetMoneyFlat(true);
  button->SetMoneyFlatDownColor(clBlue);
  button->SetMoneyFlatDownColor(clBlue);
  // One repaint came from the raised text, one from switching MoneyFlat on and one from the down
  // colour; the repeated values added none.
  EXPECT_EQ(button->invalidations, 3);
  // The active colour was set while it could not show. It caused no repaint but must still have
  // been stored.
  EXPECT_EQ(button->MoneyFlatActiveColor(), clRed);
}

TEST_F(ZvButtonControlTest, HintShowCarriesTheWideHint) {
  TestButton* button = AddButton(u"OK", 10);
  button->SetHint(u"Сгенерировать|Создать файл настроек");
  EXPECT_EQ(button->AnsiHint(), PackHint(u"Сгенерировать|Создать файл настроек"));
  HintInfo info;
  // Starts from the short part of the packed hint, the text before the bar. The handler then has
  // to replace it with a packed string that holds the narrow and the wide form of that short part.
  info.hintStr = GetShortHint(button->AnsiHint());
  Message m(CM_HINTSHOW);
  m.hintInfo = &info;
  button->Perform(m);
  EXPECT_EQ(info.hintStr, PackHint("Сгенерировать", u"Сгенерировать"));
  button->SetHint(u"");
  // A stale text shows that an empty hint really overwrites the string instead of leaving it
  // alone.
  info.hintStr = "x";
  button->Perform(m);
  EXPECT_EQ(info.hintStr, "");
}

TEST_F(ZvButtonControlTest, ActionsHandTheirStateToTheButton) {
  TestButton* button = AddButton(u"OK", 10);
  auto* action = new Action(&form);
  action->SetCaption(u"&Сгенерировать");
  action->SetHint("Generate|Makes the settings file");
  action->SetChecked(true);
  action->SetHelpContext(5);
  int executed = 0;
  action->SetOnExecute([&] { ++executed; });
  // Cleared so that the check below proves that linking the action changes the text exactly once.
  button->textChanges = 0;
  button->SetAction(action);
  ASSERT_NE(dynamic_cast<TZvButtonActionLink*>(button->GetActionLink()), nullptr);
  EXPECT_TRUE(button->GetActionLink()->IsImageIndexLinked());
  EXPECT_EQ(button->Caption(), u"&Сгенерировать");
  EXPECT_EQ(button->textChanges, 1);
  // The hint arrives wide and stays packed for the hint machinery.
  EXPECT_EQ(button->Hint(), u"Generate|Makes the settings file");
  EXPECT_EQ(button->AnsiHint(), PackHint(u"Generate|Makes the settings file"));
  EXPECT_TRUE(button->GetChecked());
  EXPECT_EQ(button->HelpContext(), 5);

  // Later values reach what still shows the action's: caption, hint and check state.
  action->SetCaption(u"&Создать");
  action->SetHint("Create");
  action->SetChecked(false);
  EXPECT_EQ(button->Caption(), u"&Создать");
  EXPECT_EQ(button->textChanges, 2);
  EXPECT_EQ(button->Hint(), u"Create");
  EXPECT_EQ(button->AnsiHint(), PackHint(u"Create"));
  EXPECT_FALSE(button->GetChecked());
  // What is set by hand is the button's own.
  button->SetCaption(u"Своя");
  button->SetHint(u"own");
  action->SetCaption(u"Другая");
  action->SetHint("other");
  EXPECT_EQ(button->Caption(), u"Своя");
  EXPECT_EQ(button->Hint(), u"own");
  // A check state that shows the action's again follows it again.
  button->SetChecked(true);
  action->SetChecked(true);
  action->SetChecked(false);
  EXPECT_FALSE(button->GetChecked());

  // The accelerator clicks, and the click executes the action.
  form.Show();
  button->SetCaption(u"&Сгенерировать");
  Message m(CM_DIALOGCHAR);
  m.key = u'с';
  // The answer 1 tells the sender that the character was used up. The single execution shows that
  // the click ran the linked action, although the caption is now the button's own.
  EXPECT_EQ(button->Perform(m), 1);
  EXPECT_EQ(executed, 1);
  // The button must drop its reference when the action dies first, or it would keep a dangling
  // pointer.
  delete action;
  EXPECT_EQ(button->GetAction(), nullptr);
}

TEST_F(ZvButtonControlTest, ActionLinkedWhileLoadingLeavesACheckedButtonChecked) {
  form.BeginLoad();
  TestButton* button = AddButton(u"OK", 10);
  // Checked before the action is linked, and the action's own check state is never set, so the
  // button's value has to survive both the linking and the end of loading.
  button->SetChecked(true);
  auto* action = new Action(&form);
  action->SetCaption(u"Из действия");
  action->SetEnabled(false);
  button->SetAction(action);
  form.EndLoad();
  EXPECT_TRUE(button->GetChecked());
  // Everything else the button takes whatever it had.
  EXPECT_EQ(button->Caption(), u"Из действия");
  EXPECT_FALSE(button->Enabled());
}

TEST_F(ZvButtonControlTest, ThemeHandleFollowsTheWindowAndTheSwitch) {
  RecordingThemeProvider provider;
  // The provider is a local object installed globally. It has to be uninstalled before the test
  // ends, and the button is deleted first so that its handle is returned to this provider.
  SetThemeProvider(&provider);
  {
    TestButton* button = AddButton(u"OK", 10);
    form.Show();
    ASSERT_TRUE(button->IsThemeApplied());
    EXPECT_EQ(provider.OpenHandles(), 1);
    EXPECT_EQ(provider.CallsOf(RecordingThemeProvider::Op::Open).back().className, u"BUTTON");

    const int made = button->windowsMade;
    button->SetUseXPThemes(false);
    EXPECT_FALSE(button->IsThemeApplied());
    EXPECT_EQ(provider.OpenHandles(), 0);
    // Switching themes off closes the handle and also recreates the window once.
    EXPECT_EQ(button->windowsMade, made + 1);
    button->SetUseXPThemes(true);
    EXPECT_TRUE(button->IsThemeApplied());
    EXPECT_EQ(provider.OpenHandles(), 1);

    // A theme change reopens the handle and answers 1.
    ThemeHandle before = button->Theme();
    EXPECT_EQ(button->Perform(WM_THEMECHANGED), 1);
    // A new handle with the open count still at one means that the old handle was closed.
    EXPECT_NE(button->Theme(), before);
    EXPECT_EQ(provider.OpenHandles(), 1);

    // The frame: the theme's edge around a bevel; the classic frame without one.
    provider.ClearCalls();
    button->SetBevelKind(bkTile);
    form.Window()->PaintDirty();
    EXPECT_EQ(provider.CallsOf(RecordingThemeProvider::Op::DrawEdge).size(), 1u);
    provider.ClearCalls();
    button->SetBevelKind(bkNone);
    form.Window()->PaintDirty();
    EXPECT_TRUE(provider.CallsOf(RecordingThemeProvider::Op::DrawEdge).empty());
    delete button;
  }
  // Deleting the button must have closed its last handle, or the count would stay at one.
  EXPECT_EQ(provider.OpenHandles(), 0);
  SetThemeProvider(nullptr);
}

}  // namespace
