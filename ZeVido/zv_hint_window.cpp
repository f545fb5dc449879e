#include "ZeVido/zv_hint_window.h"

#include "ZeVido/zv_draw_text.h"
#include "ZeVido/zv_hint_layout.h"
#include "ZeVido/zv_packed_hint.h"
#include "gui/application.h"
#include "gui/draw_text_flags.h"

namespace zv {

TZvHintWindow::TZvHintWindow(gui::Component* owner) : gui::HintWindow(owner) {}

void TZvHintWindow::SetWordWrap(bool wordWrap) {
  if (wordWrap == m_wordWrap) return;
  m_wordWrap = wordWrap;
  if (!m_activating) FitToText();
}

void TZvHintWindow::FitToText() {
  gui::Rect r = CalcHintRectWide(10000, WideCaption());
  SetBounds(Left(), Top(), r.Width(), r.Height());
}

gui::Rect TZvHintWindow::CalcHintRectWide(int maxWidth, const TZvFString& text) {
  return CalcPlainHintRect(GetCanvas(), GetFont(), text, maxWidth, m_wordWrap);
}

// The toolkit hands over its 8-bit hint string; its wide part is what the hint says.
gui::Rect TZvHintWindow::CalcHintRect(int maxWidth, const std::string& hint, void*) {
  return CalcHintRectWide(maxWidth, UnpackHint(hint).wide);
}

void TZvHintWindow::ActivateHint(gui::Rect rect, const std::string& hint) { ActivateHintWide(rect, UnpackHint(hint).wide); }

void TZvHintWindow::ActivateHintWide(gui::Rect rect, const TZvFString& text) {
  struct Activating {
    bool& flag;
    explicit Activating(bool& f) : flag(f) { flag = true; }
    ~Activating() { flag = false; }
  } activating(m_activating);
  SetWideCaption(text);
  SetBoundsRect(PlaceHintOnDesktop(rect, gui::Application::Current().DesktopRect()));
  Show();
  Invalidate();
}

void TZvHintWindow::Paint() {
  gui::Canvas& canvas = GetCanvas();
  canvas.FillRect(ClientRect(), GetColor());
  gui::Rect r = ClientRect();
  r.left += 2;
  r.top += 2;
  canvas.SetFont(GetFont());
  canvas.SetBkMode(gui::TRANSPARENT);
  WideDrawText(canvas, WideCaption(), r, gui::DT_NOPREFIX | (m_wordWrap ? gui::DT_WORDBREAK : 0u));
}

void TZvHintWindow::Dispatch(gui::Message& m) {
  gui::HintWindow::Dispatch(m);
  if (m.msg == gui::CM_TEXTCHANGED && !m_activating) FitToText();
}

}  // namespace zv
