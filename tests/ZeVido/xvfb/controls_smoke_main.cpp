// The library's controls of the front-end's window on a real display, for the smoke run under
// Xvfb (controls_smoke.py). It says where to click and reports what reaches the controls, one
// line each on standard output:
//   ready <login x> <login y> <combo button x> <combo button y> <second item x> <second item y>
//         <button x> <button y>   (points in the window's client area; the item's point is
//         where the dropped list shows it)
//   login <text, UTF-8>
//   combo <ItemIndex> <Text, UTF-8>
//   button
// and ends with 0 when the popup button is clicked.

#include <cstdio>
#include <string>

#include "ZeVido/zv_advanced_combo_box.h"
#include "ZeVido/zv_advanced_edit.h"
#include "ZeVido/zv_popup_button.h"
#include "gui/application.h"
#include "gui/code_page.h"
#include "gui/custom_form.h"
#include "gui/qt/qt_text_engine.h"
#include "gui/qt/qt_window_system.h"
#include "gui/text_engine.h"

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string Utf8(const std::u16string& text) { return gui::WideToAnsi(text, gui::CodePage::Utf8); }

std::string At(const gui::Control& c, gui::Point client, const gui::WinControl& form) {
  gui::Point p = c.ClientToParent(client, &form);
  return std::to_string(p.x) + " " + std::to_string(p.y);
}

}  // namespace

int main(int argc, char** argv) {
  gui::QtWindowSystem system(argc, argv);
  gui::QtTextEngine text;
  gui::SetTextEngine(&text);
  gui::Application app(system);
  app.SetTitle(u"Tessaly controls");

  gui::Form form;
  form.SetBorderStyle(gui::bsSingle);
  form.SetCaption(u"Tessaly controls");
  form.SetBounds(60, 40, 320 + 8, 200 + 34);
  auto* login = new zv::TZvAdvancedEdit(&form);
  login->SetParent(&form);
  login->SetBounds(80, 10, 200, 21);
  login->SetLineBorderActiveColor(gui::clBlack);
  login->SetLineBorderInactiveColor(gui::clBlack);
  login->SetOnChange([login] { Say("login " + Utf8(login->Text())); });
  auto* combo = new zv::TZvAdvancedComboBox(&form);
  combo->SetParent(&form);
  combo->SetBounds(80, 50, 200, 21);
  combo->SetItemHeight(13);
  for (const char16_t* item : {u"Прямое соединение", u"Через прокси", u"Модем"}) combo->Items().Add(item);
  combo->SetOnSelect([combo] { Say("combo " + std::to_string(combo->ItemIndex()) + " " + Utf8(combo->Text())); });
  auto* button = new zv::TZvPopupButton(&form);
  button->SetParent(&form);
  button->SetBounds(80, 150, 100, 25);
  button->SetCaption(u"Сохранить");
  button->SetOnClick([&app] {
    Say("button");
    app.Terminate();
  });
  app.SetMainForm(&form);
  form.Show();
  form.SetActiveControl(login);
  const gui::Rect arrow = combo->ButtonRect();
  Say("ready " + At(*login, {login->ClientWidth() / 2, login->ClientHeight() / 2}, form) + " " +
      At(*combo, {(arrow.left + arrow.right) / 2, (arrow.top + arrow.bottom) / 2}, form) + " " +
      At(*combo, {20, combo->Height() + 1 + 13 + 6}, form) + " " +
      At(*button, {button->ClientWidth() / 2, button->ClientHeight() / 2}, form));
  app.Run();
  gui::SetTextEngine(nullptr);
  return 0;
}
