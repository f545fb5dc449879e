#pragma once
// The top-level window of a parentless windowed control (a form, a hint window, a drop-down
// list): the one back buffer all its windows paint into, the damage still to paint, the keyboard
// focus inside it, and the routing of the user's input to the right control. The window system's
// host (WindowHost) shows the back buffer and feeds the input in.
//
// Kinds: a Framed window's frame is drawn by the desktop, so the back buffer ("surface") is the
// root control's client area; every other kind's surface is the whole window. ToolTip and Popup
// windows are top-most and never take the activation (hints, drop-down lists); a Popup closes
// when the user clicks elsewhere.
//
// Painting: Invalidate adds damage and asks the host to present it; PaintDirty paints every
// damaged pixel, each window once, in the order parents before children and lower siblings
// before higher ones (see WinControl for the messages). The caret is not part of the back
// buffer: Snapshot and the host add it when showing.
//
// Mouse: a message goes to the mouse capture (Application) if there is one, else to the
// deepest enabled, visible control under the pointer (windowed children first, then the graphic
// children of that window). A press first asks the window under it for WM_NCHITTEST: HTCAPTION
// starts moving the top-level window instead. Controls without csDoubleClicks get a double
// click as a press. The pointer's control gets CM_MOUSEENTER / CM_MOUSELEAVE as it changes, and
// WM_SETCURSOR / its cursor decides the shape.
//
// Keys go to the focused control. Tab, the arrows, Enter and Escape first ask it (WM_GETDLGCODE,
// CM_WANTSPECIALKEY) whether it takes them; if not, the root gets CM_DIALOGKEY, and a key it
// handles goes no further (its character is dropped too). A character typed with Alt, or one the
// focused control does not want (no DLGC_WANTCHARS), first goes to the root as CM_DIALOGCHAR
// (accelerators). Ctrl with a letter key produces the control character of that key (Ctrl+C is
// 3) whatever the layout.
//
// Focus: SetFocusedControl moves it with WM_KILLFOCUS and CM_EXIT to the old control, CM_ENTER
// and WM_SETFOCUS to the new one, then broadcasts CM_FOCUSCHANGED from the root. While the
// window is not active the control is remembered and gets the focus on activation; a window
// activated with no focused control focuses the first of its focus order.
//
// GUI thread only; every entry from the window system reports a handler's exception through
// Application::HandleException and goes on.

#include <memory>
#include <string_view>

#include "gui/bitmap.h"
#include "gui/cursor.h"
#include "gui/region.h"
#include "gui/shift_state.h"
#include "gui/window_host.h"

namespace gui {

class Control;
class WinControl;

enum class WindowKind { Framed, Frameless, ToolTip, Popup };
enum class MouseAction { Press, Release, DoubleClick };

class TopLevelWindow {
 public:
  explicit TopLevelWindow(WinControl& root);
  ~TopLevelWindow();
  TopLevelWindow(const TopLevelWindow&) = delete;
  TopLevelWindow& operator=(const TopLevelWindow&) = delete;

  WinControl& Root() const { return m_root; }
  WindowKind Kind() const { return m_kind; }
  bool TakesActivation() const { return m_kind == WindowKind::Framed || m_kind == WindowKind::Frameless; }
  WindowHost* Host() const { return m_host.get(); }

  // --- Surface and painting ------------------------------------------------------------------

  Bitmap& BackBuffer() { return m_backBuffer; }
  // Where the surface's (0, 0) lies in the root's window coordinates.
  Point SurfaceOffset() const { return m_surfaceOffset; }
  // The surface's top-left on the screen.
  Point SurfaceScreenPos() const;
  // A windowed control's window rectangle and client rectangle in surface coordinates.
  Rect WindowRectOf(const WinControl& control) const;
  Rect ClientRectOf(const WinControl& control) const;
  // The part of the surface where `control`'s own pixels show: its window inside every parent's
  // client area, minus higher siblings' windows (and its children's, with clipChildren).
  Region VisibleRegionOf(const WinControl& control, bool clipChildren) const;

  void Invalidate(const Region& surfaceRegion, bool erase);
  void InvalidateAll();
  const Region& Dirty() const { return m_dirty; }
  void PaintDirty();
  // The back buffer as shown: with the caret, when it is in this window and in its visible phase.
  Bitmap Snapshot() const;
  // The caret's rectangle on the surface while it is drawn; empty otherwise.
  Rect CaretRect() const;

  // --- Activation and focus ------------------------------------------------------------------

  bool Active() const { return m_active; }
  // The control that has (or, while inactive, will get) the focus; nullptr: none.
  WinControl* FocusedControl() const { return m_focused; }
  void SetFocusedControl(WinControl* control);
  // The focused control's input-method rectangle on the surface (the caret's when it set none).
  Rect InputMethodRect() const;

  // --- The window's life, driven by the root control -----------------------------------------

  void Show(bool visible);
  bool Shown() const { return m_visible; }
  // The root's window style changed (RecreateWnd): a new kind gets a new host.
  void ParamsChanged();
  void UpdateGeometry();
  void UpdateTitle();
  // The window's shape in the root's window coordinates; nullptr: rectangular.
  void SetWindowRegion(const Region* region);
  // Shows this cursor while the pointer is over the window (a WM_SETCURSOR handler's way).
  void SetCursor(Cursor cursor);
  // A modal window elsewhere blocks the input of this one.
  void SetInputBlocked(bool blocked);
  bool InputBlocked() const { return m_inputBlocked; }

  // --- Input from the window system (surface coordinates) ------------------------------------

  void HostMouseButton(MouseAction action, MouseButton button, ShiftState shift, Point pos);
  void HostMouseMove(ShiftState shift, Point pos);
  void HostMouseWheel(ShiftState shift, int wheelDelta, Point pos);
  void HostMouseLeave();
  // A key press with the text it produces (empty: none).
  void HostKeyDown(int key, ShiftState shift, bool autoRepeat, std::u16string_view text);
  void HostKeyUp(int key, ShiftState shift);
  // Text committed by the input method.
  void HostInputMethodText(std::u16string_view text);
  void HostActivated(bool active);
  // The user asked to close the window (WM_CLOSE to the root).
  void HostCloseRequested();
  void HostMoved(Point surfaceScreenPos);
  void HostResized(Size surfaceSize);
  void HostMinimized(bool minimized);
  // A popup was closed by a click elsewhere.
  void HostPopupClosed();

  // The control a forgotten pointer must not reach any more.
  void ControlGone(const Control& control);

  // The control the mouse reaches at a surface point (the deepest enabled, visible one), and the
  // window it is in.
  Control* MouseTargetAt(Point pos, WinControl** window) const;

 private:
  friend class WinControl;
  Point WindowOriginOf(const WinControl& control) const;
  Point ClientPointOf(const Control& target, Point surfacePos) const;
  void ApplyCursor(CursorShape shape);
  void DeliverMouse(Control& target, unsigned msg, ShiftState shift, Point surfacePos, int wheelDelta = 0);
  void UpdateHover(Point pos, ShiftState shift);
  void DeliverChar(char16_t unit, ShiftState shift, bool fromIme);
  void ResizeSurface();
  WindowKind KindFromParams() const;

  WinControl& m_root;
  WindowKind m_kind;
  std::unique_ptr<WindowHost> m_host;
  Bitmap m_backBuffer;
  Point m_surfaceOffset;
  Point m_surfaceScreenPos;
  bool m_hostPlaced = false;
  Region m_dirty;
  Region m_eraseDirty;
  bool m_active = false;
  bool m_inputBlocked = false;
  bool m_visible = false;
  bool m_painting = false;
  WinControl* m_focused = nullptr;
  bool m_updatingFromHost = false;
  CursorShape m_cursor = CursorShape::Arrow;
  bool m_cursorSet = false;
};

}  // namespace gui
