/*
 * Binds the scroll bar model to a real window. The control's overrides pass mouse, key, wheel,
 * size and focus events to the model, and the Bar overrides carry out its requests for capture,
 * timer, hint and size. A left press goes from MouseDown to the model, which asks for the capture
 * and then either starts the timer or begins a thumb drag; a release or a lost capture ends it.
 * The former capture holder is not owned, so free notifications must keep that pointer valid.
 */
#include "ZeVido/zv_scroll_bar.h"

#include "ZeVido/zv_hint_window.h"
#include "ZeVido/zv_scroll_bar_painter.h"
#include "gui/application.h"
#include "gui/message.h"
#include "gui/system_metrics.h"
#include "gui/theme_parts.h"
#include "gui/theme_provider.h"

namespace zv {

TCustomZvScrollBar::TCustomZvScrollBar(gui::Component* owner) : TZvXPThemedControl(owner, u"SCROLLBAR") {
  SetColor(gui::clBtnFace);
  m_timer.SetEnabled(false);
  m_timer.SetOnTimer([this] { RepeatTick(); });
  // The model takes the capture itself, and only for a press it tracks.
  SetControlStyle((ControlStyle() & ~gui::csCaptureMouse) | gui::csFramed);
  SetBounds(Left(), Top(), 121, gui::GetSystemMetrics(gui::SM_CYHSCROLL));
  SetTabStop(true);
  SetCtl3D(false);
  // Comes last because it makes virtual Bar calls that resize the control. They resolve to this
  // class here; an override in a derived class is not reached during construction.
  ApplySystemMetrics();
}

TCustomZvScrollBar::~TCustomZvScrollBar() {
  // Without this the remembered holder would later notify a bar that no longer exists.
  if (m_previousCapture) m_previousCapture->RemoveFreeNotification(this);
  if (MouseCapture()) SetMouseCapture(false);
}

void TCustomZvScrollBar::CreateWnd() {
  TZvXPThemedControl::CreateWnd();
  // The thumb's offset depends on the client size, so it is worked out again once the window
  // exists.
  GeometryChanged();
}

void TCustomZvScrollBar::Loaded() {
  TZvXPThemedControl::Loaded();
  LoadedModel();
}

void TCustomZvScrollBar::Paint() {
  TZvScrollBarLook look;
  look.color = GetColor();
  look.enabled = Enabled() && !ParentDisabled();
  look.focused = Focused();
  look.theme = IsThemeApplied() ? Theme() : 0;
  PaintScrollBar(GetCanvas(), *this, look);
}

void TCustomZvScrollBar::Dispatch(gui::Message& m) {
  switch (m.msg) {
    case gui::WM_GETDLGCODE:
      // Asks the dialog manager to send the arrow keys here instead of using them to move the
      // focus.
      m.result = gui::DLGC_WANTARROWS;
      return;
    case gui::WM_ERASEBKGND:
      // The paint covers every pixel.
      m.result = 1;
      return;
    case gui::WM_CAPTURECHANGED:
    case gui::WM_CANCELMODE:
      TZvXPThemedControl::Dispatch(m);
      // The model clears its active flag before it gives the capture up, so the message caused by
      // its own release finds no press left to end.
      CaptureLost();
      return;
    case gui::CM_MOUSEENTER:
      TZvXPThemedControl::Dispatch(m);
      PointerEntered();
      return;
    case gui::CM_MOUSELEAVE:
      TZvXPThemedControl::Dispatch(m);
      PointerLeft();
      return;
    case gui::WM_SETFOCUS:
    case gui::WM_KILLFOCUS:
      TZvXPThemedControl::Dispatch(m);
      FocusChanged();
      return;
    case gui::CM_HINTSHOW:
      TZvXPThemedControl::Dispatch(m);
      m_hint.HintShow(*this, m);
      return;
    default:
      TZvXPThemedControl::Dispatch(m);
      return;
  }
}

void TCustomZvScrollBar::Notification(gui::Component* component, gui::Operation operation) {
  TZvXPThemedControl::Notification(component, operation);
  if (operation != gui::opRemove) return;
  // A holder destroyed during the press is forgotten, so the capture is not handed to a dead
  // control.
  if (component == m_previousCapture) m_previousCapture = nullptr;
  if (component == m_trackHint) m_trackHint = nullptr;
}

void TCustomZvScrollBar::MouseDown(gui::MouseButton button, gui::ShiftState shift, int x, int y) {
  TZvXPThemedControl::MouseDown(button, shift, x, y);
  if (button == gui::mbLeft) LeftButtonDown({x, y});
}

void TCustomZvScrollBar::MouseMove(gui::ShiftState shift, int x, int y) {
  TZvXPThemedControl::MouseMove(shift, x, y);
  PointerMoved({x, y});
}

void TCustomZvScrollBar::MouseUp(gui::MouseButton button, gui::ShiftState shift, int x, int y) {
  // The press ends, with its scroll and change events, before the inherited handler sees the
  // release; MouseDown works in the opposite order.
  if (button == gui::mbLeft) LeftButtonUp();
  TZvXPThemedControl::MouseUp(button, shift, x, y);
}

void TCustomZvScrollBar::KeyDown(int& key, gui::ShiftState shift) {
  TZvXPThemedControl::KeyDown(key, shift);
  // A key the inherited handler has zeroed does not reach the model. A key the model accepts is
  // zeroed in turn, to mark it as used.
  if (key != 0 && KeyPressed(key, shift)) key = 0;
}

bool TCustomZvScrollBar::DoMouseWheel(gui::ShiftState, int wheelDelta, gui::Point) {
  WheelTurned(wheelDelta, gui::GetWheelScrollLines());
  // Reports the wheel as handled even when the bar is at its end and nothing moved.
  return true;
}

void TCustomZvScrollBar::Resize() {
  TZvXPThemedControl::Resize();
  GeometryChanged();
}

gui::Size TCustomZvScrollBar::BarClientSize() const { return ClientRect().GetSize(); }

// While this holds, the model stores range and position unchecked; Loaded then brings them into
// order. The owner's loading counts as well as the bar's own.
bool TCustomZvScrollBar::BarLoading() const {
  return Loading() || Reading() || (Owner() && Owner()->Loading());
}

bool TCustomZvScrollBar::BarThemeArrowSize(gui::Size& size) const {
  gui::Size part;
  // On failure size stays untouched and the caller falls back to the system metrics.
  if (!gui::Succeeded(gui::CurrentThemeProvider().GetPartSize(Theme(), gui::SBP_ARROWBTN, gui::ABS_LEFTNORMAL,
                                                             nullptr, gui::TS_TRUE, &part)))
    return false;
  size = part;
  return true;
}

void TCustomZvScrollBar::BarInvalidate(const gui::Rect* area) { InvalidateRect(area, false); }

void TCustomZvScrollBar::BarSetCapture(bool capture) {
  gui::Application& app = gui::Application::Current();
  if (capture) {
    gui::Control* previous = app.CaptureControl();
    // A holder already remembered is not registered a second time, and the bar does not remember
    // itself.
    if (previous && previous != this && previous != m_previousCapture) {
      if (m_previousCapture) m_previousCapture->RemoveFreeNotification(this);
      m_previousCapture = previous;
      previous->FreeNotification(this);
    }
    SetMouseCapture(true);
    return;
  }
  gui::Control* previous = m_previousCapture;
  // Cleared before the hand-over, so a message raised by it finds no former holder still recorded.
  m_previousCapture = nullptr;
  if (previous) {
    previous->RemoveFreeNotification(this);
    app.SetCaptureControl(previous);
  } else {
    SetMouseCapture(false);
  }
}

void TCustomZvScrollBar::BarStartTimer(int intervalMs) {
  // A restart: the next tick a whole interval from now.
  m_timer.SetEnabled(false);
  m_timer.SetInterval(intervalMs);
  m_timer.SetEnabled(true);
}

void TCustomZvScrollBar::BarStopTimer() { m_timer.SetEnabled(false); }

void TCustomZvScrollBar::BarThumbTracked(int position) {
  if (!Parent()) return;
  gui::Message m(Vertical() ? gui::WM_VSCROLL : gui::WM_HSCROLL, gui::SB_THUMBPOSITION, position);
  m.sender = this;
  Parent()->Perform(m);
}

void TCustomZvScrollBar::BarShowTrackHint(const TZvFString& text, gui::Point anchor) {
  if (Designing()) return;
  // Created on first use and reused for later positions of the same drag, until BarHideTrackHint
  // deletes it.
  if (!m_trackHint) m_trackHint = new TZvHintWindow(this);
  // The bar's font in the info-tip colours.
  gui::Font font = GetFont();
  font.color = gui::clInfoText;
  m_trackHint->SetFont(font);
  m_trackHint->SetColor(gui::clInfoBk);
  gui::Rect desktop = gui::Application::Current().DesktopRect();
  gui::Rect rect = m_trackHint->CalcHintRectWide(desktop.right, text);
  // Its bottom-right corner one pixel above and left of the anchor; the window keeps itself on
  // the desktop.
  gui::Point at = ClientToScreen(anchor);
  // With the anchor at 500,300 on the screen and a text box of 40 by 16, the box moves by 459,283
  // and its corner lands on 499,299.
  rect = rect.Translated(at.x - 1 - rect.right, at.y - 1 - rect.bottom);
  m_trackHint->ActivateHintWide(rect, text);
}

void TCustomZvScrollBar::BarHideTrackHint() {
  delete m_trackHint;
  m_trackHint = nullptr;
}

void TCustomZvScrollBar::BarSetThickness(int thickness) {
  if (Vertical())
    SetWidth(thickness);
  else
    SetHeight(thickness);
}

void TCustomZvScrollBar::BarKindChanged() {
  // The length becomes the height and the thickness the width, or the reverse: 121 by 17 turns
  // into 17 by 121. During loading the bounds stay as they are.
  if (!BarLoading()) SetBounds(Left(), Top(), Height(), Width());
}

}  // namespace zv
