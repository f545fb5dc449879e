/*
 * Measures, places and paints a hint popup. CalcHintRect gives a size at (0, 0); a caller moves
 * that rectangle to its screen position and hands it to ActivateHint, which stores the decoded
 * text for Paint. Measuring and painting use the same wrapping flags, so lines break as measured.
 */
#include "gui/hint_window.h"

#include <algorithm>

#include "gui/application.h"
#include "gui/code_page.h"
#include "gui/draw_text.h"
#include "gui/draw_text_flags.h"

namespace gui {

HintWindow::HintWindow(Component* owner) : CustomControl(owner) {
  SetVisible(false);
  SetParentColor(false);
  SetColor(clInfoBk);
  gui::Font font = GetFont();
  font.color = clInfoText;
  SetFont(font);
}

HintWindow::~HintWindow() = default;

std::u16string HintWindow::HintText(const std::string& hint) {
  return AnsiToWide(std::string_view(hint).substr(0, hint.find('\0')));
}

void HintWindow::CreateParams(WindowParams& params) {
  CustomControl::CreateParams(params);
  params.className = u"THintWindow";
  params.style = WS_POPUP | WS_BORDER;
  params.exStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
  params.classStyle |= CS_SAVEBITS;
}

Rect HintWindow::CalcHintRect(int maxWidth, const std::string& hint, void*) {
  Rect r{0, 0, maxWidth, 0};
  Canvas& canvas = GetCanvas();
  canvas.SetFont(GetFont());
  DrawText(canvas, HintText(hint), r, DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
  // The 6 extra pixels hold the frame on both sides and Paint's 2-pixel left inset.
  r.right += 6;
  r.bottom += 2;
  return r;
}

void HintWindow::ActivateHint(Rect rect, const std::string& hint) {
  SetText(HintText(hint));
  rect.bottom += 4;
  Rect desktop = Application::Current().DesktopRect();
  int w = rect.Width();
  int h = rect.Height();
  // The desktop's left and top edges are applied last, so a hint larger than the desktop keeps its
  // beginning visible. On a desktop from 0 to 1024, a 200-pixel hint at 900 moves to 824.
  int left = std::max(desktop.left, std::min(rect.left, desktop.right - w));
  int top = std::max(desktop.top, std::min(rect.top, desktop.bottom - h));
  SetBounds(left, top, w, h);
  Show();
  Invalidate();
}

void HintWindow::ActivateHintData(Rect rect, const std::string& hint, void*) { ActivateHint(rect, hint); }

void HintWindow::ReleaseHandle() { Hide(); }

bool HintWindow::IsHintMsg(const Message& m) const {
  // Pointer moves are left out, so moving the mouse does not by itself count as ending the hint.
  return (m.msg >= WM_KEYDOWN && m.msg <= WM_CHAR) || (IsMouseMessage(m.msg) && m.msg != WM_MOUSEMOVE) ||
         m.msg == WM_ACTIVATE || m.msg == WM_CANCELMODE;
}

void HintWindow::Paint() {
  Canvas& canvas = GetCanvas();
  Rect r = ClientRect();
  canvas.FillRect(r, GetColor());
  r.left += 2;
  r.top += 2;
  canvas.SetTextColor(clInfoText);
  canvas.SetBkMode(TRANSPARENT);
  DrawText(canvas, Text(), r, DT_LEFT | DT_NOPREFIX | DT_WORDBREAK);
}

void HintWindow::Dispatch(Message& m) {
  if (m.msg == WM_NCHITTEST) {
    // The hit test falls through to what lies below, so the hint does not take the mouse from it.
    m.result = HTTRANSPARENT;
    return;
  }
  CustomControl::Dispatch(m);
}

}  // namespace gui
