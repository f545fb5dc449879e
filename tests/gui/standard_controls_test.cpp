// The toolkit's labels, buttons, check boxes, group boxes and images on a form, driven as a user
// drives them (the edit has its own test).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/accelerator.h"
#include "gui/button.h"
#include "gui/check_box.h"
#include "gui/custom_edit.h"
#include "gui/custom_form.h"
#include "gui/custom_label.h"
#include "gui/group_box.h"
#include "gui/image.h"
#include "gui/virtual_keys.h"
#include "tests/gui/support/headless_app.h"

namespace gui {
namespace {

using StandardControlsTest = testing::HeadlessAppTest;
using Log = std::vector<std::string>;

// The form goes to the constructor while the parent may be another control, such as a group box.
// Unlike position and size, the bounds are edges: left, top, right, bottom.
template <class T>
T* Add(Form& form, WinControl* parent, Rect bounds) {
  auto* c = new T(&form);
  c->SetParent(parent);
  c->SetBoundsRect(bounds);
  return c;
}

TEST_F(StandardControlsTest, LabelsFitTheirTextWhereverTheyAreAnchored) {
  struct Case {
    const char* what;
    std::u16string caption;
    Alignment alignment;
    bool wordWrap;
    int width;  // before fitting, for word wrap
    Rect bounds;
  };
  // 7 pixels a character, 13 a line; the label starts at (100, 10) 50 wide.
  const Case cases[] = {
      {"one line", u"Логин:", taLeftJustify, false, 50, {100, 10, 142, 23}},
      {"LF CR is one line break", u"Готово.\n\rЗапустите", taLeftJustify, false, 50, {100, 10, 163, 36}},
      {"an empty caption keeps one line", u"", taLeftJustify, false, 50, {100, 10, 107, 23}},
      {"a right-aligned label keeps its right edge", u"abcdefghij", taRightJustify, false, 50, {80, 10, 150, 23}},
      {"word wrap within the width", u"ab cd ef", taLeftJustify, true, 40, {100, 10, 135, 36}},
      {"the accelerator mark takes no room", u"&Выход", taLeftJustify, false, 50, {100, 10, 135, 23}},
  };
  Form form;
  for (const Case& c : cases) {
    auto* label = Add<Label>(form, &form, {100, 10, 100 + c.width, 27});
    // With fitting off, the properties can be set without resizing the label; switching it on
    // afterwards fits once, from the starting width of the case.
    label->SetAutoSize(false);
    label->SetAlignment(c.alignment);
    label->SetWordWrap(c.wordWrap);
    label->SetCaption(c.caption);
    label->SetAutoSize(true);
    EXPECT_EQ(label->BoundsRect(), c.bounds) << c.what;
  }
}

// Keys go to the focused control, yet the form's default or cancel button answers them. The modal
// result is set even though the form is shown with Show and not modally.
TEST_F(StandardControlsTest, EnterAndEscapeClickTheDefaultAndCancelButtonsAndSetTheModalResult) {
  Log log;
  Form form;
  auto* edit = Add<Edit>(form, &form, {10, 10, 110, 31});
  auto* ok = Add<Button>(form, &form, {10, 40, 85, 65});
  ok->SetCaption(u"OK");
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  ok->SetOnClick([&] { log.push_back("ok"); });
  auto* cancel = Add<Button>(form, &form, {90, 40, 165, 65});
  cancel->SetCaption(u"&Отмена");
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
  cancel->SetOnClick([&] { log.push_back("cancel"); });
  form.Show();
  ASSERT_TRUE(edit->Focused());
  // A default button is active while the focus is on something that is not a button.
  EXPECT_TRUE(ok->Active());

  Key(*edit, VK_RETURN, 0, u"\r");
  EXPECT_EQ(form.GetModalResult(), mrOk);
  Key(*edit, VK_ESCAPE, 0, u"\x1b");
  EXPECT_EQ(form.GetModalResult(), mrCancel);
  Key(*edit, VK_RETURN, ssShift, u"\r");  // a modifier: no button
  Key(*edit, 'J', ssAlt, u"о");           // Alt+о: the cancel button's accelerator, either case
  Key(*edit, 'J', ssAlt, u"О");
  // The focused button is the one Enter clicks; the default one gives way meanwhile.
  cancel->SetFocus();
  EXPECT_FALSE(ok->Active());
  Key(*cancel, VK_RETURN, 0, u"\r");
  Key(*cancel, VK_SPACE, 0, u" ");
  // One "ok" from the first Enter, then five "cancel": Escape, Alt+о, Alt+О, and Enter and Space
  // on the focused button. Shift+Enter adds nothing.
  EXPECT_EQ(log, (Log{"ok", "cancel", "cancel", "cancel", "cancel", "cancel"}));
  edit->SetFocus();
  EXPECT_TRUE(ok->Active());
}

TEST_F(StandardControlsTest, AButtonClicksOnlyWhenReleasedOverIt) {
  int clicks = 0;
  Form form;
  form.SetBorderStyle(bsNone);
  auto* button = Add<Button>(form, &form, {10, 10, 85, 35});
  button->SetOnClick([&] { ++clicks; });
  form.Show();
  Press(*button, {5, 5});
  EXPECT_TRUE(button->Pushed());
  EXPECT_TRUE(button->Focused()) << "a press focuses the button";
  // The button is 75 wide, so x = 100 is off it. The left button is still held, and the move must
  // reach the control although the pointer has left it.
  Move(*button, {100, 5}, ssLeft);
  EXPECT_FALSE(button->Pushed()) << "it rises while the pointer is off it";
  Release(*button, {100, 5});
  EXPECT_EQ(clicks, 0);
  Click(*button, {5, 5});
  EXPECT_EQ(clicks, 1);
  button->SetEnabled(false);
  // The disabled button ignores the mouse, so the second click counted below comes from the direct
  // call alone.
  Click(*button, {5, 5});
  button->Click();  // the program's click works whatever the state
  EXPECT_EQ(clicks, 2);
}

TEST_F(StandardControlsTest, CheckBoxesToggleByMouseKeyAndAcceleratorAndTellEveryChange) {
  Log log;
  Form form;
  form.SetBorderStyle(bsNone);
  auto* box = Add<CheckBox>(form, &form, {10, 10, 150, 27});
  box->SetCaption(u"&Показывать при запуске");
  box->SetOnClick([&] {
    // Checked() is false for the grayed state too, so State() is needed to tell it from unchecked.
    log.push_back(box->Checked() ? "checked" : box->State() == cbGrayed ? "grayed" : "unchecked");
  });
  auto* other = Add<Edit>(form, &form, {10, 40, 110, 61});
  form.Show();
  other->SetFocus();
  box->SetChecked(true);   // the program's change is told too
  box->SetChecked(true);   // no change: nothing
  Click(*box, {3, 8});     // the mouse
  Key(*other, 'G', ssAlt, u"п");  // the accelerator focuses and toggles
  EXPECT_TRUE(box->Focused());
  Key(*box, VK_SPACE, 0, u" ");  // Space toggles on release
  // From here the cycle has three states. The box is unchecked after Space, so the two toggles
  // give grayed and then checked.
  box->SetAllowGrayed(true);
  box->Toggle();
  box->Toggle();
  EXPECT_EQ(log, (Log{"checked", "unchecked", "checked", "unchecked", "grayed", "checked"}));
}

// The earlier edit takes the focus when the form is shown, so the focus can reach the inner edit
// only through the accelerator. The group box passes it on instead of keeping it.
TEST_F(StandardControlsTest, AGroupBoxAcceleratorFocusesTheFirstControlInside) {
  Form form;
  auto* before = Add<Edit>(form, &form, {0, 0, 50, 21});
  auto* group = Add<GroupBox>(form, &form, {0, 30, 200, 100});
  group->SetCaption(u"&Настройки");
  auto* inside = Add<Edit>(form, group, {10, 20, 60, 41});
  form.Show();
  ASSERT_TRUE(before->Focused());
  Key(*before, 'Y', ssAlt, u"н");
  EXPECT_TRUE(inside->Focused());
}

// Only the character after a single & counts, so 'e' does not match "E&xit". A doubled & is a
// literal ampersand and marks nothing. The letter ё needs its own case because its capital is 0x50
// away in Unicode, while в and В are 0x20 apart.
TEST_F(StandardControlsTest, AcceleratorsMatchLatinAndCyrillicWithoutRegardToCase) {
  struct Case {
    char16_t key;
    const char16_t* caption;
    bool match;
  };
  const Case cases[] = {
      {u'в', u"&Выход", true},  {u'В', u"&Выход", true}, {u'x', u"E&xit", true},   {u'X', u"E&xit", true},
      {u'e', u"E&xit", false},  {u'x', u"E&&xit", false}, {u'ё', u"&Ёлка", true}, {u'a', u"no accelerator", false},
      {u'&', u"A&&&&", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAccel(c.key, c.caption), c.match) << static_cast<int>(c.key);
  // The leading && is skipped as a pair, so the mark is the & before b.
  EXPECT_EQ(AccelChar(u"&&a&b"), u'b');
}

TEST_F(StandardControlsTest, AnImagePlacesItsPicture) {
  struct Case {
    const char* what;
    bool stretch, proportional, center;
    Rect dest;
  };
  // The picture is 40 by 20 in a 100 by 100 control. Centring leaves (100 - 40) / 2 = 30 at the
  // left and (100 - 20) / 2 = 40 above. In proportion the smaller ratio wins, min(2.5, 5) = 2.5,
  // giving 100 by 50 with 25 above.
  const Case cases[] = {
      {"as it is", false, false, false, {0, 0, 40, 20}},
      {"centred", false, false, true, {30, 40, 70, 60}},
      {"stretched", true, false, false, {0, 0, 100, 100}},
      {"stretched in proportion, centred", true, true, true, {0, 25, 100, 75}},
  };
  Form form;
  auto* image = Add<Image>(form, &form, {0, 0, 100, 100});
  image->SetPicture(Bitmap(40, 20, kPixelWhite));
  // One image serves all cases, so each pass sets all three flags and nothing carries over from
  // the case before.
  for (const Case& c : cases) {
    image->SetStretch(c.stretch);
    image->SetProportional(c.proportional);
    image->SetCenter(c.center);
    EXPECT_EQ(image->DestRect(), c.dest) << c.what;
  }
  // Stretching is still on from the last case, yet the control takes the picture's own size and
  // not the stretched one.
  image->SetAutoSize(true);
  EXPECT_EQ(image->BoundsRect(), (Rect{0, 0, 40, 20}));
}

}  // namespace
}  // namespace gui
