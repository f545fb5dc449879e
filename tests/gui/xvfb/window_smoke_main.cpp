// A small form on a real display, for the smoke run under Xvfb (window_smoke.py): it says where
// its controls are and reports what reaches them, one line each on standard output:
//   ready <edit x> <edit y> <check x> <check y> <button x> <button y> <face x> <face y>
//     (centres of the controls and a point of bare form face, in the window's client area)
//   edit <text, UTF-8>
//   check <0|1>
//   button
// and ends with 0 when its button is clicked.

#include <cstdio>
#include <string>

#include "gui/application.h"
#include "gui/button.h"
#include "gui/check_box.h"
#include "gui/code_page.h"
#include "gui/custom_edit.h"
#include "gui/custom_form.h"
#include "gui/custom_label.h"
#include "gui/qt/qt_text_engine.h"
#include "gui/qt/qt_window_system.h"
#include "gui/text_engine.h"

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string Centre(const gui::Control& c, const gui::Control& form) {
  gui::Point p = c.ClientToParent({c.ClientWidth() / 2, c.ClientHeight() / 2}, dynamic_cast<const gui::WinControl*>(&form));
  return std::to_string(p.x) + " " + std::to_string(p.y);
}

}  // namespace

int main(int argc, char** argv) {
  gui::QtWindowSystem system(argc, argv);
  gui::QtTextEngine text;
  gui::SetTextEngine(&text);
  gui::Application app(system);
  app.SetTitle(u"Tessaly smoke");

  gui::Form form;
  form.SetBorderStyle(gui::bsSingle);
  form.SetCaption(u"Tessaly smoke");
  form.SetBounds(60, 40, 320 + 8, 140 + 34);
  auto* label = new gui::Label(&form);
  label->SetParent(&form);
  label->SetBounds(10, 14, 60, 13);
  label->SetCaption(u"Логин:");
  auto* edit = new gui::Edit(&form);
  edit->SetParent(&form);
  edit->SetBounds(80, 10, 200, 21);
  edit->SetOnChange([edit] { Say("edit " + gui::WideToAnsi(edit->Text(), gui::CodePage::Utf8)); });
  auto* check = new gui::CheckBox(&form);
  check->SetParent(&form);
  check->SetBounds(80, 45, 150, 17);
  check->SetCaption(u"&Автозапуск");
  check->SetOnClick([check] { Say(std::string("check ") + (check->Checked() ? "1" : "0")); });
  auto* button = new gui::Button(&form);
  button->SetParent(&form);
  button->SetBounds(80, 80, 100, 25);
  button->SetCaption(u"Закрыть");
  button->SetOnClick([&app] {
    Say("button");
    app.Terminate();
  });
  app.SetMainForm(&form);
  form.Show();
  form.SetActiveControl(edit);
  Say("ready " + Centre(*edit, form) + " " + Centre(*check, form) + " " + Centre(*button, form) + " 300 130");
  app.Run();
  gui::SetTextEngine(nullptr);
  return 0;
}
