#pragma once
// TCustomZvScrollBar and TZvScrollBar: the library's owner-drawn scroll bar window. Everything it
// decides is its model's (TZvScrollBarModel: range, geometry, press, repeat, drag, keys, wheel,
// scroll information); the control feeds the model the mouse, the keys, the wheel and its repeat
// timer (on the application's clock), and carries out what the model asks: repaints, the mouse
// capture (given back to whoever had it before the press), the parent's WM_HSCROLL / WM_VSCROLL
// with SB_THUMBPOSITION and the full tracked position while the thumb is dragged, and the track
// hint (a TZvHintWindow placed against the thumb, on the desktop).
//
// It paints through the "SCROLLBAR" theme when one is applied, else in its classic or flat look
// (zv_scroll_bar_painter.h). Construction: Color the button face, 121 pixels long and the system's
// horizontal bar height high, a tab stop, no 3D, and the system metrics applied.

#include "ZeVido/zv_fstring.h"
#include "ZeVido/zv_scroll_bar_model.h"
#include "ZeVido/zv_wide_hint.h"
#include "ZeVido/zv_xp_themed_control.h"
#include "gui/timer.h"

#include <memory>

namespace zv {

class TZvHintWindow;

class TCustomZvScrollBar : public TZvXPThemedControl, public TZvScrollBarModel {
 public:
  explicit TCustomZvScrollBar(gui::Component* owner = nullptr);
  ~TCustomZvScrollBar() override;

  // The Unicode hint (hides the control's 8-bit Hint, which then holds its packed form).
  const TZvFString& Hint() const { return m_hint.Get(); }
  void SetHint(const TZvFString& hint) { m_hint.Set(*this, hint); }

  // The track hint's window while it shows, else nullptr.
  TZvHintWindow* TrackHintWindow() const { return m_trackHint; }

 protected:
  void CreateWnd() override;
  void Loaded() override;
  void Paint() override;
  void Dispatch(gui::Message& message) override;
  void Notification(gui::Component* component, gui::Operation operation) override;
  void MouseDown(gui::MouseButton button, gui::ShiftState shift, int x, int y) override;
  void MouseMove(gui::ShiftState shift, int x, int y) override;
  void MouseUp(gui::MouseButton button, gui::ShiftState shift, int x, int y) override;
  void KeyDown(int& key, gui::ShiftState shift) override;
  bool DoMouseWheel(gui::ShiftState shift, int wheelDelta, gui::Point mousePos) override;
  void Resize() override;

  // The model's window.
  gui::Size BarClientSize() const override;
  bool BarLoading() const override;
  bool BarHasWindow() const override { return HandleAllocated(); }
  bool BarThemed() const override { return IsThemeApplied(); }
  bool BarThemeArrowSize(gui::Size& size) const override;
  void BarInvalidate(const gui::Rect* area) override;
  void BarSetCapture(bool capture) override;
  void BarStartTimer(int intervalMs) override;
  void BarStopTimer() override;
  void BarThumbTracked(int position) override;
  void BarShowTrackHint(const TZvFString& text, gui::Point anchor) override;
  void BarHideTrackHint() override;
  void BarSetThickness(int thickness) override;
  void BarKindChanged() override;

 private:
  gui::Timer m_timer;
  TZvWideHint m_hint;
  // Who had the mouse capture before a press took it.
  gui::Control* m_previousCapture = nullptr;
  TZvHintWindow* m_trackHint = nullptr;
};

class TZvScrollBar : public TCustomZvScrollBar {
 public:
  explicit TZvScrollBar(gui::Component* owner = nullptr) : TCustomZvScrollBar(owner) {}
};

}  // namespace zv
