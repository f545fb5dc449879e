#pragma once
// What a window system does for one top-level window (TopLevelWindow): shows its back buffer on
// the screen, places and titles it, sets its cursor and shape. The window system calls the
// TopLevelWindow back with the user's input. Coordinates: the "surface" is the part of the
// window the back buffer covers (the client area of a window whose frame the desktop draws, the
// whole window otherwise); surface rectangles are in back-buffer pixels.

#include <string>

#include "gui/cursor.h"
#include "gui/rect.h"

namespace gui {

class Region;

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // The surface's place on the screen.
  virtual void SetGeometry(const Rect& surfaceOnScreen) = 0;
  // Shows or hides the window; a tool window shows without taking the activation.
  virtual void SetVisible(bool visible) = 0;
  virtual void SetTitle(const std::u16string& title) = 0;
  // These back-buffer pixels changed (or must be shown): show them soon, asking the window for
  // its damage to be painted first (TopLevelWindow::PaintDirty).
  virtual void Present(const Rect& surfaceRect) = 0;
  virtual void SetCursorShape(CursorShape shape) = 0;
  // The window's shape (surface coordinates); nullptr: rectangular.
  virtual void SetMask(const Region* region) = 0;
  // Lets the user drag the window with the button that is down now.
  virtual void StartSystemMove() = 0;
  virtual void Activate() = 0;
  virtual void Minimize() = 0;
  // Back to the normal state (from minimised) and in front of the others.
  virtual void Restore() = 0;
  virtual bool IsMinimized() const = 0;
  // The focused control's input-method rectangle or font changed.
  virtual void InputMethodChanged() = 0;
  // A modal window elsewhere blocks (false) or no longer blocks this one's input.
  virtual void SetInputEnabled(bool enabled) = 0;
};

}  // namespace gui
