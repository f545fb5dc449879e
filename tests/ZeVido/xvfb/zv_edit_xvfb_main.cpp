// The library's password box and multi-line editor on a real display, for the run under Xvfb
// (zv_edit_xvfb.py). It says where its controls are and reports what happens to them, one line
// each on standard output:
//   ready <password x> <password y> <memo x> <memo y> <button x> <button y>
//     (centres in the window's client area)
//   text <the password box's Text, UTF-8>      after every change
//   sel <first> <last>                         the password box's selection, after every move
//   top <line>                                 the memo's first visible line, when it moved
//   button
// and ends with 0 when its button is clicked.

#include <cstdio>
#include <string>

#include "ZeVido/zv_edit.h"
#include "gui/application.h"
#include "gui/button.h"
#include "gui/code_page.h"
#include "gui/custom_form.h"
#include "gui/qt/qt_text_engine.h"
#include "gui/qt/qt_window_system.h"
#include "gui/text_engine.h"
#include "gui/timer.h"

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string Centre(const gui::Control& c, const gui::WinControl& form) {
  gui::Point p = c.ClientToParent({c.ClientWidth() / 2, c.ClientHeight() / 2}, &form);
  return std::to_string(p.x) + " " + std::to_string(p.y);
}

}  // namespace

int main(int argc, char** argv) {
  gui::QtWindowSystem system(argc, argv);
  gui::QtTextEngine text;
  gui::SetTextEngine(&text);
  {
    gui::Application app(system);
    app.SetTitle(u"Tessaly edit");

    gui::Form form;
    form.SetBorderStyle(gui::bsSingle);
    form.SetCaption(u"Tessaly edit");
    form.SetBounds(60, 40, 260, 220);

    auto* password = new zv::TZvEdit(&form);
    password->SetParent(&form);
    password->SetBounds(16, 20, 121, 21);
    password->SetPasswordChar(u"*");
    password->SetNoUndo(true);
    password->SetOnChange([password] { Say("text " + gui::WideToAnsi(password->Text(), gui::CodePage::Utf8)); });
    password->SetOnSelectionChange([password] {
      int first = 0, last = 0;
      password->Model().GetSel(first, last);
      Say("sel " + std::to_string(first) + " " + std::to_string(last));
    });

    auto* memo = new zv::TZvEdit(&form);
    memo->SetMultiline(true);
    memo->SetParent(&form);
    memo->SetBounds(16, 56, 200, 86);
    memo->SetScrollBars(ssVertical);
    std::u16string lines;
    for (int i = 1; i <= 40; ++i) lines += u"Строка " + std::u16string(1, u'0' + i % 10) + u"\r\n";
    memo->SetText(lines);

    // The memo has no scroll event of its own: its first line is watched.
    int top = 0;
    gui::Timer watch;
    watch.SetInterval(20);
    watch.SetOnTimer([&] {
      if (memo->Model().TopLine() == top) return;
      top = memo->Model().TopLine();
      Say("top " + std::to_string(top));
    });

    auto* button = new gui::Button(&form);
    button->SetParent(&form);
    button->SetBounds(16, 156, 100, 25);
    button->SetCaption(u"Закрыть");
    button->SetOnClick([&app] {
      Say("button");
      app.Terminate();
    });
    app.SetMainForm(&form);
    form.Show();
    form.SetActiveControl(password);
    Say("ready " + Centre(*password, form) + " " + Centre(*memo, form) + " " + Centre(*button, form));
    app.Run();
  }
  gui::SetTextEngine(nullptr);
  return 0;
}
