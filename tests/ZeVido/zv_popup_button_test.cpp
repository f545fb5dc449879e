#include "ZeVido/zv_popup_button.h"

#include "ZeVido/zv_frames.h"
#include "gui/action.h"
#include "ZeVido/zv_sound_map.h"
#include "gui/custom_edit.h"
#include "gui/custom_form.h"
#include "gui/graphic_control.h"
#include "gui/memory_registry_store.h"
#include "gui/menu_item.h"
#include "gui/popup_menu.h"
#include "gui/recording_sound_player.h"
#include "gui/recording_theme_provider.h"
#include "gui/system_metrics.h"
#include "gui/theme_parts.h"
#include "gui/virtual_keys.h"
#include "tests/gui/support/golden_image.h"
#include "tests/gui/support/headless_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace gui;
using namespace zv;

class ZvPopupButtonTest : public gui::testing::HeadlessAppTest {
 protected:
  ZvPopupButtonTest() {
    SetRegistry(&registry);
    SetSoundPlayer(&player);
    sounds = new TZvSoundMap(&form);
    sounds->SetApplicationKey("Tessaly");
    // Each event's sound file is the event's first letter.
    for (std::u16string event : {u"Down", u"Up", u"Click", u"Arrow"}) {
      std::u16string key = u"AppEvents\\Schemes\\Apps\\Tessaly\\" + event + u"\\.current";
      registry.CreateKey(RegistryRoot::CurrentUser, key);
      registry.WriteValue(RegistryRoot::CurrentUser, key, u"", RegistryValue::String(event.substr(0, 1)));
    }
    form.SetBorderStyle(bsNone);
    form.SetBounds(100, 50, 420, 300);
  }
  ~ZvPopupButtonTest() override {
    SetSoundPlayer(nullptr);
    SetRegistry(nullptr);
  }

  TZvPopupButton* AddButton(const TZvFString& caption, int left, int top, int width = 121, int height = 25) {
    auto* b = new TZvPopupButton(&form);
    b->SetParent(&form);
    b->SetBounds(left, top, width, height);
    b->SetCaption(caption);
    b->SetSoundMap(sounds);
    b->DownSound = "Down";
    b->UpSound = "Up";
    b->ClickSound = "Click";
    b->ArrowClickSound = "Arrow";
    return b;
  }
  // The sounds played since the last call, as their first letters (D, U, C, A).
  std::string TakeSounds() {
    std::string s;
    for (const std::string& file : player.Played()) s += file;
    player.Clear();
    return s;
  }
  Pixel At(const Control& c, int x, int y) {
    form.Window()->PaintDirty();
    Point p = SurfacePoint(c, {x, y});
    return form.Window()->BackBuffer().At(p.x, p.y);
  }
  static Pixel Px(Color c) { return ToPixel(c); }

  MemoryRegistryStore registry;
  RecordingSoundPlayer player;
  Form form;
  TZvSoundMap* sounds = nullptr;
};

// The front-end's buttons: a Cyrillic caption, clicked by the mouse; a release outside or a
// disabled button does nothing, and a plain button never stays down.
TEST_F(ZvPopupButtonTest, MouseClickRunsOnClickOncePerClick) {
  TZvPopupButton* button = AddButton(u"Прописать IP", 256, 101);
  button->SetDrawDefaultFrame(false);
  button->SetLinkStyle(fsUnderline);
  button->SetNumGlyphs(1);
  int clicks = 0;
  button->SetOnClick([&] { ++clicks; });
  form.Show();

  Click(*button, {60, 12});
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(button->Down());
  EXPECT_EQ(button->State(), bsUp);
  EXPECT_TRUE(button->Focused());  // the published button takes the focus on a press
  EXPECT_EQ(TakeSounds(), "DUC");

  Move(*button, {60, 12});
  Press(*button, {60, 12});
  EXPECT_EQ(button->State(), bsDown);
  Move(*button, {200, 12});  // dragged off: up again, no click on the release
  EXPECT_EQ(button->State(), bsUp);
  Release(*button, {200, 12});
  EXPECT_EQ(clicks, 1);

  button->SetEnabled(false);
  Click(*button, {60, 12});
  EXPECT_EQ(clicks, 1);
  button->SetEnabled(true);
  button->Click();  // programmatic: a click on the main part
  EXPECT_EQ(clicks, 2);
}

TEST_F(ZvPopupButtonTest, KeysThroughTheForm) {
  TZvPopupButton* ok = AddButton(u"Сгенерировать", 10, 10);
  TZvPopupButton* cancel = AddButton(u"Отмена", 10, 40);
  TZvPopupButton* other = AddButton(u"Прописать прокси", 10, 70);
  auto* edit = new Edit(&form);
  edit->SetParent(&form);
  edit->SetBounds(10, 100, 121, 21);
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
  std::vector<std::string> clicked;
  ok->SetOnClick([&] { clicked.push_back("ok"); });
  cancel->SetOnClick([&] { clicked.push_back("cancel"); });
  other->SetOnClick([&] { clicked.push_back("other"); });
  form.Show();

  struct Case {
    WinControl* focus;
    int key;
    ShiftState shift;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {other, VK_SPACE, 0, {"other"}},        {other, VK_RETURN, 0, {"other"}},
      {edit, VK_RETURN, 0, {"ok"}},           {edit, VK_ESCAPE, 0, {"cancel"}},
      {other, VK_ESCAPE, 0, {"cancel"}},      {cancel, VK_RETURN, 0, {"cancel"}},
      {other, VK_SPACE, ssCtrl, {}},          {other, VK_RETURN, ssShift, {}},
      {edit, VK_RETURN, ssCtrl, {}},          {edit, VK_ESCAPE, ssAlt, {}},
      {edit, VK_RETURN, ssShift, {}},
  };
  for (const Case& c : cases) {
    c.focus->SetFocus();
    clicked.clear();
    form.SetModalResult(mrNone);
    Key(form, c.key, c.shift, c.key == VK_SPACE ? u" " : c.key == VK_RETURN ? u"\r" : u"\x1b");
    EXPECT_EQ(clicked, c.expected) << "key " << c.key << " shift " << int(c.shift) << " on " << c.focus->Top();
  }
  // The click hands the button's modal result to the form.
  edit->SetFocus();
  Key(form, VK_RETURN, 0, u"\r");
  EXPECT_EQ(form.GetModalResult(), mrOk);

  // Space: down on the press, the click on the release.
  other->SetFocus();
  TakeSounds();
  form.Window()->HostKeyDown(VK_SPACE, 0, false, u" ");
  EXPECT_EQ(other->State(), bsDown);
  form.Window()->HostKeyUp(VK_SPACE, 0);
  EXPECT_EQ(other->State(), bsUp);
  EXPECT_EQ(TakeSounds(), "DUC");
}

// Down after each click of buttons a, b, c of one parent, and the sounds played.
TEST_F(ZvPopupButtonTest, GroupsSwitchesAndAllowAllUp) {
  struct Setup {
    int group;
    bool allowAllUp;
    bool isSwitch;
  };
  struct Case {
    const char* name;
    Setup setup;
    std::string clicks;                 // the buttons clicked in turn
    std::vector<std::string> downs;     // which buttons are down after each click
    std::string sounds;
  };
  const std::vector<Case> cases = {
      {"plain buttons never stay down", {0, false, false}, "aab", {"", "", ""}, "DUCDUCDUC"},
      {"group: the second releases the first", {1, false, false}, "abb", {"a", "b", "b"}, "DDC" "DDUC" "C"},
      {"group with all up allowed", {1, true, false}, "aab", {"a", "", "b"}, "DDC" "UC" "DDC"},
      {"switches toggle on their own", {0, false, true}, "aab", {"a", "", "b"}, "DDC" "UC" "DDC"},
      {"grouped switches", {1, false, true}, "abb", {"a", "b", ""}, "DDC" "DDUC" "UC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TZvPopupButton*> buttons;
    for (int i = 0; i < 3; ++i) {
      TZvPopupButton* b = AddButton(u"btn", 10, 10 + 30 * i);
      b->SetGroupIndex(c.setup.group);
      b->SetAllowAllUp(c.setup.allowAllUp);
      b->SetIsSwitch(c.setup.isSwitch);
      buttons.push_back(b);
    }
    form.Show();
    TakeSounds();
    for (size_t i = 0; i < c.clicks.size(); ++i) {
      Click(*buttons[c.clicks[i] - 'a'], {20, 10});
      std::string down;
      for (int b = 0; b < 3; ++b)
        if (buttons[b]->Down()) down += char('a' + b);
      EXPECT_EQ(down, c.downs[i]) << "after click " << i;
    }
    EXPECT_EQ(TakeSounds(), c.sounds);
    for (TZvPopupButton* b : buttons) delete b;
  }
}

TEST_F(ZvPopupButtonTest, SwitchTogglesOnSpaceRelease) {
  TZvPopupButton* button = AddButton(u"Switch", 10, 10);
  button->SetIsSwitch(true);
  form.Show();
  button->SetFocus();
  TakeSounds();
  Key(form, VK_SPACE, 0, u" ");
  EXPECT_TRUE(button->Down());
  Key(form, VK_SPACE, 0, u" ");
  EXPECT_FALSE(button->Down());
  // Space down plays the press and going down its own sound; the second Space down finds the
  // switch pressed already.
  EXPECT_EQ(TakeSounds(), "DDC" "UC");
}

// The arrow zone takes presses in its rightmost 15 pixels (11 when flat), bounds included; the
// menu drops below the button at (x - 1, y + Height) and the arrow event fires once.
TEST_F(ZvPopupButtonTest, ArrowZoneDropsTheMenuOnce) {
  auto* menu = new PopupMenu(&form);
  auto* item = new MenuItem(menu);
  item->SetCaption(u"Пункт");
  menu->Items().Add(item);
  struct Case {
    bool flat;
    int x;
    bool arrow;
  };
  const std::vector<Case> cases = {{false, 121 - 15, true}, {false, 121 - 16, false}, {false, 120, true},
                                   {true, 121 - 11, true},  {true, 121 - 12, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flat " << c.flat << " x " << c.x);
    TZvPopupButton* button = AddButton(u"Меню", 20, 30);
    button->SetUseArrow(true);
    button->SetPullDownMenu(menu);
    button->SetFlat(c.flat);
    int clicks = 0, arrows = 0;
    button->SetOnClick([&] { ++clicks; });
    button->OnArrowClick = [&] { ++arrows; };
    form.Show();
    const size_t menusBefore = system.Menus().size();
    system.SetCursorPos(button->ClientToScreen({c.x, 12}));
    Click(*button, {c.x, 12});
    EXPECT_EQ(arrows, c.arrow ? 1 : 0);
    EXPECT_EQ(clicks, c.arrow ? 0 : 1);
    ASSERT_EQ(system.Menus().size(), menusBefore + (c.arrow ? 1 : 0));
    if (c.arrow) {
      EXPECT_EQ(system.Menus().back().at, (Point{100 + 20 - 1, 50 + 30 + 25}));
      EXPECT_EQ(menu->PopupComponent(), button);
    }
    app.ProcessMessages();
    EXPECT_EQ(button->State(), bsUp);
    delete button;
  }
}

// The press that closes the menu over the arrow does not open it again; the one after does.
TEST_F(ZvPopupButtonTest, ClosingPressOnTheArrowDoesNotReopen) {
  auto* menu = new PopupMenu(&form);
  TZvPopupButton* button = AddButton(u"Меню", 20, 30);
  button->SetUseArrow(true);
  button->SetPullDownMenu(menu);
  form.Show();
  system.SetCursorPos(button->ClientToScreen({115, 12}));
  Click(*button, {115, 12});
  ASSERT_EQ(system.Menus().size(), 1u);
  app.ProcessMessages();
  Click(*button, {115, 12});  // the press that closed the menu
  EXPECT_EQ(system.Menus().size(), 1u);
  Click(*button, {115, 12});
  EXPECT_EQ(system.Menus().size(), 2u);
}

// Without a menu (or with auto popup off) the arrow used to click on the press and again on the
// release; one physical click is one arrow click.
TEST_F(ZvPopupButtonTest, ArrowWithoutMenuClicksOnce) {
  TZvPopupButton* button = AddButton(u"Стрелка", 20, 30);
  button->SetUseArrow(true);
  int arrows = 0, clicks = 0;
  button->OnArrowClick = [&] { ++arrows; };
  button->SetOnClick([&] { ++clicks; });
  form.Show();
  for (bool isSwitch : {false, true}) {
    button->SetIsSwitch(isSwitch);
    arrows = 0;
    Click(*button, {115, 12});
    EXPECT_EQ(arrows, 1);
    // Dragged from the arrow onto the main part: still the one arrow click.
    Move(*button, {115, 12});
    Press(*button, {115, 12});
    Move(*button, {20, 12});
    Release(*button, {20, 12});
    EXPECT_EQ(arrows, 2);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(button->Down());
  }
}

TEST_F(ZvPopupButtonTest, ClickWithoutArrowDropsTheMenuAfterOnClick) {
  auto* menu = new PopupMenu(&form);
  for (int i = 0; i < 3; ++i) menu->Items().Add(new MenuItem(menu));
  TZvPopupButton* button = AddButton(u"Меню", 20, 30);
  button->SetPullDownMenu(menu);
  EXPECT_FALSE(button->DisableAutoPopup());
  std::vector<std::string> order;
  button->SetOnClick([&] { order.push_back("click"); });
  menu->SetOnPopup([&] {
    order.push_back("menu");
    EXPECT_EQ(button->State(), bsDown);
  });
  form.Show();
  struct Case {
    TPopupPlace place;
    Point at;
  };
  const int m = GetSystemMetrics(SM_CYMENU), e = GetSystemMetrics(SM_CXEDGE);
  for (const Case& c : {Case{ppDown, {119, 105}}, Case{ppRight, {120 + 121, 79}}, Case{ppTop, {119, 80 - 3 * m - e}}}) {
    order.clear();
    button->SetPopupPlace(c.place);
    Click(*button, {20, 12});
    EXPECT_EQ(order, (std::vector<std::string>{"click", "menu"}));
    EXPECT_EQ(system.Menus().back().at, c.at);
  }
  button->SetPullDownMenu(nullptr);
  EXPECT_TRUE(button->DisableAutoPopup());
}

// A link of an HTML caption fires when the press and the release are on it; a press elsewhere is
// an ordinary click wherever it is released.
TEST_F(ZvPopupButtonTest, HtmlLinkFiresOnReleaseOverThePressedLink) {
  TZvPopupButton* button = AddButton(u"<a href=\"go\">link</a> text", 10, 10, 200, 25);
  button->SetIsHTML(true);
  std::vector<TZvFString> links;
  int clicks = 0;
  button->OnLinkClick = [&](Component&, const TZvFString& href) { links.push_back(href); };
  button->SetOnClick([&] { ++clicks; });
  form.Show();
  form.Window()->PaintDirty();
  const Rect text = button->TextRect();
  ASSERT_FALSE(text.IsEmpty());
  const Point onLink{text.left + 3, text.top + text.Height() / 2};
  const Point offLink{text.right - 3, onLink.y};
  const Point outside{195, 3};

  Click(*button, onLink);
  EXPECT_EQ(links, std::vector<TZvFString>{u"go"});
  EXPECT_EQ(clicks, 0);
  Move(*button, onLink);
  Press(*button, onLink);
  Release(*button, offLink);
  EXPECT_EQ(links.size(), 1u);
  Click(*button, outside);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(links.size(), 1u);
  Move(*button, outside);
  Press(*button, outside);
  Release(*button, onLink);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(links.size(), 1u);
}

TEST_F(ZvPopupButtonTest, Setters) {
  TZvPopupButton* button = AddButton(u"Далее >>", 10, 10);
  EXPECT_EQ(button->Margin(), -1);
  button->SetMargin(-2);
  EXPECT_EQ(button->Margin(), -1);
  button->SetMargin(3);
  EXPECT_EQ(button->Margin(), 3);
  button->SetNumGlyphs(7);
  EXPECT_EQ(button->NumGlyphs(), 4);

  button->SetOldStyled(true);
  EXPECT_TRUE(button->OldStyled());
  button->SetFlat(true);
  EXPECT_FALSE(button->OldStyled());
  button->SetOldStyled(true);
  EXPECT_FALSE(button->OldStyled());
  button->SetFlat(false);
  button->SetOldStyled(true);
  button->SetThinFrame(true);
  EXPECT_FALSE(button->OldStyled());

  button->SetCaption(u"Две\r\nстроки");
  EXPECT_TRUE(button->MultiLine());
  button->SetIsHTML(true);
  EXPECT_FALSE(button->MultiLine());
  button->SetIsHTML(false);
  EXPECT_TRUE(button->MultiLine());
  button->SetCaption(u"Одна\nстрока");
  EXPECT_FALSE(button->MultiLine());

  // The shades follow the colour unless custom ones are used.
  button->SetColor(RgbColor(100, 150, 200));
  EXPECT_EQ(button->ShadowBtnHighlight(), BevelColorsOf(RgbColor(100, 150, 200)).highlight);
  button->SetShadowsUseCustom(true);
  button->SetColor(clBtnFace);
  EXPECT_EQ(button->ShadowBtnHighlight(), BevelColorsOf(RgbColor(100, 150, 200)).highlight);

  // Components it refers to are forgotten when they go.
  auto* menu = new PopupMenu(&form);
  button->SetPullDownMenu(menu);
  delete menu;
  EXPECT_EQ(button->PullDownMenu(), nullptr);
  delete sounds;
  EXPECT_EQ(button->SoundMap(), nullptr);
  sounds = nullptr;
  button->Click();  // no sound map: no sound, no crash
}

TEST_F(ZvPopupButtonTest, DownWhileLoadingIsAppliedWhenLoadingEnds) {
  form.BeginLoad();
  TZvPopupButton* a = AddButton(u"a", 10, 10);
  TZvPopupButton* b = AddButton(u"b", 10, 40);
  a->SetGroupIndex(2);
  b->SetGroupIndex(2);
  a->SetDown(true);
  b->SetDown(true);
  a->SetNumGlyphs(3);
  EXPECT_EQ(a->NumGlyphs(), 3);
  form.EndLoad();
  // Loaded in order: a went down and released b, which was down only in what was stored.
  EXPECT_TRUE(a->Down());
  EXPECT_EQ(a->State(), bsExclusive);
  EXPECT_FALSE(b->Down());
  EXPECT_EQ(b->State(), bsUp);
  EXPECT_EQ(a->NumGlyphs(), 3);
}

// A switch linked to an action takes its check state and image index, and follows their changes.
TEST_F(ZvPopupButtonTest, ActionGivesDownAndImageIndex) {
  auto* action = new Action(&form);
  action->SetChecked(true);
  action->SetImageIndex(2);
  action->SetCaption(u"Прокси");
  TZvPopupButton* button = AddButton(u"", 10, 10);
  button->SetIsSwitch(true);
  button->SetAction(action);
  EXPECT_TRUE(button->Down());
  EXPECT_EQ(button->ImageIndex(), 2);
  EXPECT_EQ(button->Caption(), u"Прокси");
  action->SetImageIndex(3);
  EXPECT_EQ(button->ImageIndex(), 3);
  action->SetChecked(false);
  EXPECT_FALSE(button->Down());
}

// Pixel probes of the classic look: the outer top-left bevel pixel is the highlight at rest and
// the shadow while pressed; a disabled caption is drawn twice (highlight one pixel right and
// down, shadow in place); the focus frame shows only while focused.
TEST_F(ZvPopupButtonTest, ClassicLookProbes) {
  TZvPopupButton* button = AddButton(u"W", 20, 20, 75, 25);
  auto* other = AddButton(u"", 200, 20);
  form.Show();
  other->SetFocus();  // a focused button has the full bevel
  EXPECT_EQ(At(*button, 0, 0), Px(clBtnHighlight));
  EXPECT_EQ(At(*button, 74, 24), Px(clBtnShadow));  // the one-pixel bevel at rest
  Move(*button, {30, 12});
  Press(*button, {30, 12});
  EXPECT_EQ(At(*button, 0, 0), Px(clBtnShadow));
  EXPECT_EQ(At(*button, 74, 24), Px(clBtnHighlight));
  Release(*button, {30, 12});

  // The fake engine draws a glyph as a filled box from its left edge: the caption "W" is one box.
  text.SetRecording(true);
  text.ClearDrawn();
  button->SetEnabled(false);
  form.Window()->PaintDirty();
  ASSERT_GE(text.Drawn().size(), 2u);
  const auto& drawn = text.Drawn();
  const auto& highlight = drawn[drawn.size() - 2];
  const auto& shadow = drawn.back();
  EXPECT_EQ(highlight.text, u"W");
  EXPECT_EQ(highlight.color, Px(clBtnHighlight));
  EXPECT_EQ(shadow.color, Px(clBtnShadow));
  EXPECT_EQ(highlight.topLeft.x, shadow.topLeft.x + 1);
  EXPECT_EQ(highlight.topLeft.y, shadow.topLeft.y + 1);
  button->SetEnabled(true);

  // The focus frame: dotted, inverting, 4 pixels inside (bevel and glyph room 2, then 2 more).
  other->SetFocus();
  const Pixel unfocused = At(*button, 4, 4);
  button->SetFocus();
  EXPECT_NE(At(*button, 4, 4), unfocused);
  button->SetShowFocus(false);
  EXPECT_EQ(At(*button, 4, 4), unfocused);
}

// The default frame and a custom face: dark frame outside, the bevel shades from the colour.
TEST_F(ZvPopupButtonTest, DefaultFrameAndCustomShades) {
  TZvPopupButton* button = AddButton(u"", 20, 20, 75, 25);
  button->SetDefault(true);
  button->SetDrawDefaultFrame(true);
  button->SetColor(RgbColor(0, 128, 0));
  form.Show();
  EXPECT_EQ(At(*button, 0, 0), Px(clBtnShadow));
  EXPECT_EQ(At(*button, 1, 1), ToPixel(BevelColorsOf(RgbColor(0, 128, 0)).highlight));
  button->SetShadowsUseCustom(true);
  button->SetShadowBtnHighlight(clRed);
  EXPECT_EQ(At(*button, 1, 1), Px(clRed));
}

// A transparent button shows what its parent paints under it, its graphic children included.
class Patch : public GraphicControl {
 public:
  using GraphicControl::GraphicControl;

 protected:
  void Paint() override { GetCanvas().FillRect(ClientRect(), clYellow); }
};

TEST_F(ZvPopupButtonTest, TransparentButtonShowsItsParentsPainting) {
  form.SetColor(clTeal);
  auto* patch = new Patch(&form);
  patch->SetParent(&form);
  patch->SetBounds(10, 10, 20, 40);
  TZvPopupButton* button = AddButton(u"", 20, 20, 75, 25);
  button->SetTransparent(true);
  button->SetShowBorder(false);
  // Another top-level window over the button must not show through it.
  Form cover;
  cover.SetBorderStyle(bsNone);
  cover.SetColor(clRed);
  cover.SetBounds(100 + 20, 50 + 20, 60, 20);
  form.Show();
  cover.Show();
  button->Invalidate();
  EXPECT_EQ(At(*button, 5, 10), Px(clYellow));  // the patch under the button's left part
  EXPECT_EQ(At(*button, 40, 10), Px(clTeal));
}

// Themed: the parent's background first, the push-button part in the button's state, and the
// caption through the theme only while the button uses its parent's font.
TEST_F(ZvPopupButtonTest, ThemedLook) {
  RecordingThemeProvider theme;
  SetThemeProvider(&theme);
  TZvPopupButton* button = AddButton(u"Тема", 20, 20, 75, 25);
  button->SetUseArrow(true);
  form.Show();
  ASSERT_TRUE(button->IsThemeApplied());
  auto backgrounds = [&] {
    std::vector<std::pair<int, int>> parts;
    for (const auto& call : theme.Calls())
      if (call.op == RecordingThemeProvider::Op::DrawBackground) parts.push_back({call.part, call.state});
    return parts;
  };
  theme.ClearCalls();
  form.Window()->PaintDirty();
  // The form's only control has the focus: the defaulted look.
  EXPECT_EQ(backgrounds(), (std::vector<std::pair<int, int>>{
                               {BP_PUSHBUTTON, 0}, {BP_PUSHBUTTON, PBS_DEFAULTED}, {CP_DROPDOWNBUTTON, CBXS_NORMAL}}));
  auto themedText = [&] {
    for (const auto& call : theme.Calls())
      if (call.op == RecordingThemeProvider::Op::DrawText && call.text == u"Тема") return true;
    return false;
  };
  EXPECT_TRUE(themedText());
  Font own = button->GetFont();
  own.style = fsBold;
  button->SetFont(own);
  theme.ClearCalls();
  button->SetEnabled(false);
  form.Window()->PaintDirty();
  EXPECT_FALSE(themedText());
  EXPECT_EQ(backgrounds()[1], (std::pair<int, int>{BP_PUSHBUTTON, PBS_DISABLED}));
  delete button;
  SetThemeProvider(nullptr);
}

// The front-end's buttons as the user sees them with the pinned font: the connect button at rest, a
// button held down (the press took the focus) and a disabled one.
TEST_F(ZvPopupButtonTest, GoldenFrontEndButton) {
  gui::testing::ScopedTextEngine pinned(gui::testing::PinnedTextEngine());
  form.SetColor(clBtnFace);
  TZvPopupButton* button = AddButton(u"Запустить соединение через Velotra", 8, 8, 393, 33);
  TZvPopupButton* pressed = AddButton(u"Прописать прокси", 8, 50, 121, 25);
  TZvPopupButton* off = AddButton(u"Далее >>", 140, 50, 121, 25);
  off->SetEnabled(false);
  form.Show();
  button->SetFocus();
  Move(*pressed, {30, 12});
  Press(*pressed, {30, 12});
  form.Window()->PaintDirty();
  EXPECT_MATCHES_GOLDEN(form.Window()->BackBuffer().Copy({0, 0, 410, 84}), "zv_popup_buttons");
  Release(*pressed, {30, 12});
}

}  // namespace
