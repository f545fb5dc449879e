#include "ZeVido/zv_hint_window.h"

#include "ZeVido/zv_label.h"
#include "ZeVido/zv_packed_hint.h"
#include "gui/code_page.h"
#include "gui/custom_form.h"
#include "gui/top_level_window.h"
#include "tests/gui/support/headless_app.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace gui;
using namespace zv;

class ZvHintWindowTest : public gui::testing::HeadlessAppTest {
 protected:
  void SetUp() override {
    app.SetHintWindowFactory([](Component* owner) { return new TZvHintWindow(owner); });
  }
  void TearDown() override { SetAnsiCodePage(CodePage::Utf8); }

  // A form filling the desktop with one label that carries `hint` near the desktop's bottom-right
  // corner; the pointer rests on it until the hint shows.
  TZvHintWindow* RestOnLabel(const TZvFString& hint) {
    Rect desktop = system.DesktopRect();
    form.SetBorderStyle(bsNone);
    form.SetBoundsRect(desktop);
    label = new TZvLabel(&form);
    label->SetParent(&form);
    label->SetBounds(desktop.Width() - 30, desktop.Height() - 20, 10, 10);
    label->SetCaption(u"?");
    label->SetHint(hint);
    label->SetShowHint(true);
    form.Show();
    system.SetCursorPos({desktop.right - 25, desktop.bottom - 15});
    Move(*label, {3, 3});
    clock.Advance(app.HintPause());
    app.ProcessMessages();
    return dynamic_cast<TZvHintWindow*>(app.CurrentHintWindow());
  }

  Form form;
  TZvLabel* label = nullptr;
};

TEST_F(ZvHintWindowTest, ShowsTheWideShortHintOnADesktopNotAtTheOrigin) {
  system.SetDesktopRect({-1280, -200, 0, 824});
  SetAnsiCodePage(CodePage::Cp1251);  // "ż" has no place in it: the wide part still carries it
  TZvHintWindow* hint = RestOnLabel(u"Прописать ż|Записать адрес");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->WideCaption(), u"Прописать ż");
  // 11 characters of 7 pixels plus 6, a line of 13 plus 2 and 4: back inside the right and
  // bottom edges of the desktop.
  EXPECT_EQ(hint->BoundsRect(), (Rect{0 - 83, 824 - 19, 0, 824}));
  EXPECT_FALSE(hint->Window()->TakesActivation());
  EXPECT_TRUE(form.Window()->Active());
}

// The UTF-16 tail of "ż" (7C 01) holds the byte of a bar: the hint must not be cut there.
TEST_F(ZvHintWindowTest, HintWithoutBarIsShownWhole) {
  TZvHintWindow* hint = RestOnLabel(u"żółw");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->WideCaption(), u"żółw");
}

TEST_F(ZvHintWindowTest, EightBitEntriesUseTheWidePart) {
  TZvHintWindow hint(&form);
  // The packed string is 2 + 1 + 4 + 4 bytes; its text is two characters.
  EXPECT_EQ(hint.CalcHintRect(300, PackHint(u"Жы"), nullptr), (Rect{0, 0, 2 * 7 + 6, 15}));
  EXPECT_EQ(hint.CalcHintRect(300, "abc", nullptr), (Rect{0, 0, 27, 15}));
  hint.ActivateHint({100, 100, 120, 115}, PackHint(u"Жы"));
  EXPECT_EQ(hint.WideCaption(), u"Жы");
  EXPECT_EQ(hint.BoundsRect(), (Rect{100, 100, 120, 119}));
}

// Turns word wrap over whenever its text changes.
class WrapToggler : public TZvHintWindow {
 public:
  using TZvHintWindow::TZvHintWindow;

 protected:
  void Dispatch(Message& m) override {
    TZvHintWindow::Dispatch(m);
    if (m.msg == CM_TEXTCHANGED) SetWordWrap(!WordWrap());
  }
};

TEST_F(ZvHintWindowTest, TextAndWordWrapSizeTheWindowExceptWhileActivating) {
  WrapToggler hint(&form);
  hint.SetWideCaption(u"ab\ncd e");
  EXPECT_EQ(hint.BoundsRect().GetSize(), (Size{4 * 7 + 6, 2 * 13 + 2}));
  hint.ActivateHintWide({10, 10, 200, 100}, u"x");
  EXPECT_EQ(hint.BoundsRect(), (Rect{10, 10, 200, 104}));
  EXPECT_TRUE(hint.Visible());
  hint.SetWordWrap(!hint.WordWrap());
  EXPECT_EQ(hint.BoundsRect(), (Rect{10, 10, 10 + 13, 10 + 15}));
}

TEST_F(ZvHintWindowTest, PaintsTheTextInsideItsMargin) {
  text.SetRecording(true);
  TZvHintWindow hint(&form);
  hint.ActivateHintWide({50, 60, 100, 80}, u"Подсказка");
  hint.Window()->PaintDirty();
  ASSERT_FALSE(text.Drawn().empty());
  EXPECT_EQ(text.Drawn().back().text, u"Подсказка");
  Point client = hint.Window()->ClientRectOf(hint).TopLeft();
  EXPECT_EQ(text.Drawn().back().topLeft, (Point{client.x + 2, client.y + 2}));
}

}  // namespace

namespace {

using namespace gui;
using namespace zv;

class ZvHtmlHintWindowTest : public gui::testing::HeadlessAppTest {};

// HTML text of n code units measures 7n + 1 with the fake engine, a line 13.
TEST_F(ZvHtmlHintWindowTest, SizeIsTheTextsPlusSixByFour) {
  TZvHintWindow hint;
  hint.SetIsHTML(true);
  EXPECT_EQ(hint.CalcHintRectWide(300, u"<b>Баланс</b>: 10"), (Rect{0, 0, 43 + 29 + 6, 13 + 4}));
  hint.ActivateHintWide({100, 100, 178, 117}, u"<b>Баланс</b>: 10");
  hint.SetIsHTML(false);
  hint.SetWideCaption(u"ab");
  EXPECT_EQ(hint.BoundsRect().GetSize(), (Size{20, 15}));
}

TEST_F(ZvHtmlHintWindowTest, LinkClicksRaiseTheLinkEventOtherClicksAreMouseDowns) {
  TZvHintWindow hint;
  hint.SetIsHTML(true);
  std::vector<TZvFString> links;
  int mouseDowns = 0;
  hint.OnLinkClick = [&](Component& sender, const TZvFString& href) {
    EXPECT_EQ(&sender, &hint);
    links.push_back(href);
  };
  hint.SetOnMouseDown([&](MouseButton, ShiftState, int, int) { ++mouseDowns; });
  const TZvFString text = u"<a href=\"tariffs.html\">ab</a> cd";
  Rect size = hint.CalcHintRectWide(300, text);
  hint.ActivateHintWide(size.Translated(200, 150), text);
  hint.Window()->PaintDirty();
  Press(hint, {2 + 3, 2 + 5});  // on "ab"
  Release(hint, {2 + 3, 2 + 5});
  EXPECT_EQ(links, std::vector<TZvFString>{u"tariffs.html"});
  EXPECT_EQ(mouseDowns, 0);
  Press(hint, {2 + 15 + 10, 2 + 5});  // on " cd"
  Release(hint, {2 + 15 + 10, 2 + 5});
  EXPECT_EQ(links.size(), 1u);
  EXPECT_EQ(mouseDowns, 1);
}

TEST_F(ZvHtmlHintWindowTest, ImagesAreAskedOfTheWindowsOwner) {
  TZvHintWindow hint;
  hint.SetIsHTML(true);
  Bitmap picture(5, 4, ToPixel(clRed));
  std::vector<TZvFString> asked;
  hint.OnImageNeeded = [&](Component& sender, const TZvFString& src, const Bitmap*& image) {
    EXPECT_EQ(&sender, &hint);
    asked.push_back(src);
    image = &picture;
  };
  hint.ActivateHintWide({10, 10, 40, 30}, u"<img src=\"logo\">");
  hint.Window()->PaintDirty();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), u"logo");
}

}  // namespace
