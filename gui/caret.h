#pragma once
// The text caret: one per application, as on the platform. A control creates it when it gets the
// focus and destroys it when it loses it; the caret belongs to that control, sits at a point of
// its client area and blinks while shown. It is drawn over the window's pixels (inverting them)
// by the window system, never into the back buffer, so painting never has to know about it.
//
// A new caret is hidden: Show makes it visible. Hide and Show count: after n Hides it takes n
// Shows to see it again. Moving or showing it restarts the blink with the caret drawn; it then
// changes phase every GetCaretBlinkTime() milliseconds on the application's clock.

#include "gui/rect.h"
#include "gui/timer.h"

namespace gui {

class WinControl;

class Caret {
 public:
  Caret();
  ~Caret();
  Caret(const Caret&) = delete;
  Caret& operator=(const Caret&) = delete;

  // Replaces any caret (of any control) with a hidden one of this size for `owner`.
  void Create(WinControl& owner, int width, int height);
  // Removes the caret (when `owner` is given, only if it is that control's).
  void Destroy(const WinControl* owner = nullptr);
  bool Exists() const { return m_owner != nullptr; }
  WinControl* Owner() const { return m_owner; }

  void SetPos(int x, int y);
  Point Pos() const { return m_rect.TopLeft(); }
  void Show();
  void Hide();
  // Created and not hidden.
  bool Visible() const { return m_owner && m_hideCount == 0; }
  // Visible and in the drawn half of its blink.
  bool Drawn() const { return Visible() && m_phaseOn; }
  // The caret's rectangle in its owner's client coordinates.
  Rect RectInOwner() const { return m_rect; }

 private:
  void Changed(const Rect& before);
  void Restart();

  WinControl* m_owner = nullptr;
  Rect m_rect;
  int m_hideCount = 0;
  bool m_phaseOn = true;
  Timer m_blink;
};

}  // namespace gui
