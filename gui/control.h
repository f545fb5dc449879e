#pragma once
// The toolkit's control: something with a place inside a parent windowed control, a look and a
// window procedure. Windowless ("graphic") controls derive from Control directly (through
// GraphicControl) and are painted by their parent; controls with a window of their own derive
// from WinControl.
//
// Geometry: Left, Top, Width and Height are in the parent's client coordinates (screen
// coordinates for a control without a parent). The client rectangle of a graphic control is
// (0, 0, Width, Height); a windowed control's is that minus its frame (WinControl).
//
// Messages: everything reaches a control through its window procedure (WindowProc), which is
// WndProc until something replaces it: a hook saves the procedure it found, installs its own and
// calls the saved one for whatever it does not stop. Perform sends a message through it.
// WndProc looks after the mouse capture and click detection and hands the message to Dispatch,
// which calls the handler of each message this layer knows (documented with the message in
// message.h) and DefaultHandler for the rest. Subclasses override WndProc (calling the base for
// what they pass on) or the virtual handlers (MouseDown, Click, ...).
//
// Parent-following properties: with ParentColor / ParentFont set, the control takes its
// parent's colour / font whenever the parent's changes (CM_PARENTCOLORCHANGED /
// CM_PARENTFONTCHANGED); setting the colour / font itself clears the flag. Every change of
// colour, font, text, visibility or enabling sends the control the matching CM_* notification,
// whose default handling repaints it.
//
// Lifetime: a control is deleted by its owner (Component); a parent that goes away only takes
// its children out of itself (they stay alive for their owners). Deleting a control takes it out
// of its parent and forgets it everywhere (focus, capture, hover, hints, posted messages).
//
// GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gui/color.h"
#include "gui/component.h"
#include "gui/cursor.h"
#include "gui/font.h"
#include "gui/message.h"
#include "gui/rect.h"
#include "gui/shift_state.h"

namespace gui {

class Action;
class ActionLink;
class Canvas;
class WinControl;
class PopupMenu;
class TopLevelWindow;

enum ControlStyleFlag : unsigned {
  csAcceptsControls = 0x00001,
  csCaptureMouse = 0x00002,  // a left press captures the mouse until the release
  csDesignInteractive = 0x00004,
  csClickEvents = 0x00008,   // a left press and release inside is a Click
  csFramed = 0x00010,
  csSetCaption = 0x00020,
  csOpaque = 0x00040,        // paints all of its rectangle: no erasing before its paint
  csDoubleClicks = 0x00080,  // a double click is a double click (else a second press)
  csFixedWidth = 0x00100,
  csFixedHeight = 0x00200,
  csNoDesignVisible = 0x00400,
  csReplicatable = 0x00800,
  csNoStdEvents = 0x01000,
  csDisplayDragImage = 0x02000,
  csReflector = 0x04000,
  csActionClient = 0x08000,
  csMenuEvents = 0x10000,
};

enum ControlStateFlag : unsigned {
  csLButtonDown = 0x0001,
  csClicked = 0x0002,
  csPalette = 0x0004,
  csReadingState = 0x0008,
  csAlignmentNeeded = 0x0010,
  csFocusing = 0x0020,
  csCreating = 0x0040,
  csPaintCopy = 0x0080,
  csCustomPaint = 0x0100,
  csDestroyingHandle = 0x0200,
};

using NotifyEvent = std::function<void()>;
using MouseEvent = std::function<void(MouseButton button, ShiftState shift, int x, int y)>;
using MouseMoveEvent = std::function<void(ShiftState shift, int x, int y)>;
using WindowProcedure = std::function<void(Message&)>;

class Control : public Component {
 public:
  explicit Control(Component* owner = nullptr);
  ~Control() override;

  // --- Tree ----------------------------------------------------------------------------------

  WinControl* Parent() const { return m_parent; }
  // Moves the control into `parent`'s children (on top of its kind), out of its old parent.
  virtual void SetParent(WinControl* parent);
  // The top-level window the control is shown in, or nullptr while it has none.
  TopLevelWindow* Window() const;

  // --- Geometry ------------------------------------------------------------------------------

  int Left() const { return m_left; }
  int Top() const { return m_top; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  void SetLeft(int v) { SetBounds(v, m_top, m_width, m_height); }
  void SetTop(int v) { SetBounds(m_left, v, m_width, m_height); }
  void SetWidth(int v) { SetBounds(m_left, m_top, v, m_height); }
  void SetHeight(int v) { SetBounds(m_left, m_top, m_width, v); }
  // Negative sizes count as 0. A change repaints the old and the new place, and sends WM_MOVE,
  // WM_SIZE and WM_WINDOWPOSCHANGED as they apply.
  virtual void SetBounds(int left, int top, int width, int height);
  Rect BoundsRect() const { return Rect::FromSize(m_left, m_top, m_width, m_height); }
  void SetBoundsRect(const Rect& r) { SetBounds(r.left, r.top, r.Width(), r.Height()); }
  virtual Rect ClientRect() const { return {0, 0, m_width, m_height}; }
  int ClientWidth() const { return ClientRect().Width(); }
  int ClientHeight() const { return ClientRect().Height(); }
  // Sizes the control so that its client area gets this size.
  void SetClientSize(int width, int height);
  // Where the client's (0, 0) is in the parent's client coordinates.
  virtual Point ClientOffsetInParent() const { return {m_left, m_top}; }
  // The client's (0, 0) on the screen.
  Point ClientOrigin() const;
  Point ClientToScreen(Point p) const;
  Point ScreenToClient(Point p) const;
  // A client point of this control in `ancestor`'s client coordinates (nullptr: the top-most
  // parent's).
  Point ClientToParent(Point p, const WinControl* ancestor = nullptr) const;

  // --- State ---------------------------------------------------------------------------------

  bool Visible() const { return m_visible; }
  virtual void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible, and so is every parent up to a top-level window that is shown.
  virtual bool Showing() const;
  bool Enabled() const { return m_enabled; }
  virtual void SetEnabled(bool enabled);
  // Whether some parent is disabled (the control then looks and acts disabled too).
  bool ParentDisabled() const;

  Color GetColor() const { return m_color; }
  void SetColor(Color color);
  bool ParentColor() const { return m_parentColor; }
  void SetParentColor(bool value);
  const gui::Font& GetFont() const { return m_font; }
  void SetFont(const gui::Font& font);
  bool ParentFont() const { return m_parentFont; }
  void SetParentFont(bool value);

  Cursor GetCursor() const { return m_cursor; }
  virtual void SetCursor(Cursor cursor);
  // The toolkit's hint: 8-bit text in the system code page, "short|long".
  const std::string& Hint() const { return m_hint; }
  void SetHint(const std::string& hint) { m_hint = hint; }
  bool ShowHint() const { return m_showHint; }
  void SetShowHint(bool value);
  bool ParentShowHint() const { return m_parentShowHint; }
  void SetParentShowHint(bool value);
  PopupMenu* GetPopupMenu() const { return m_popupMenu; }
  void SetPopupMenu(PopupMenu* menu);
  int HelpContext() const { return m_helpContext; }
  void SetHelpContext(int helpContext) { m_helpContext = helpContext; }

  // The action the control follows (gui/action.h), or nullptr. Linking takes the action's
  // state at once (ActionChange); a click with no OnClick executes the action.
  Action* GetAction() const;
  void SetAction(Action* action);

  // The caption (labels, buttons, forms) or text (edits): one UTF-16 string.
  const std::u16string& Text() const { return m_text; }
  virtual void SetText(const std::u16string& text);
  const std::u16string& Caption() const { return m_text; }
  void SetCaption(const std::u16string& text) { SetText(text); }

  int Tag() const { return m_tag; }
  void SetTag(int tag) { m_tag = tag; }
  unsigned ControlStyle() const { return m_controlStyle; }
  void SetControlStyle(unsigned style) { m_controlStyle = style; }
  unsigned ControlState() const { return m_controlState; }

  // --- Messages ------------------------------------------------------------------------------

  std::intptr_t Perform(unsigned msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
  std::intptr_t Perform(Message& message);
  // The procedure every message goes through; an empty procedure puts WndProc back.
  const WindowProcedure& WindowProc() const { return m_windowProc; }
  void SetWindowProc(WindowProcedure procedure);
  virtual void WndProc(Message& message);
  // What happens to a message nothing else handled: nothing, here.
  virtual void DefaultHandler(Message& message);

  // --- Painting ------------------------------------------------------------------------------

  // Schedules a repaint of the whole control (its parent's area under a graphic control).
  virtual void Invalidate();
  // Paints what is scheduled in the control's window now.
  void Update();
  void Repaint();
  void Refresh() { Repaint(); }

  void BringToFront();
  void SendToBack();

  // Paints the parent's background (its WM_ERASEBKGND, and with `withForeground` its WM_PAINT,
  // which also paints the parent's other graphic children) into `canvas`, whose origin is this
  // control's client top-left: the parent's pixels land under this control, as if it were not
  // there. The canvas's state is kept.
  void PaintParentBackground(Canvas& canvas, bool withForeground = false);

  // --- Events --------------------------------------------------------------------------------

  // The click: runs OnClick, or without one executes the action. Left press and release inside a csClickEvents control end here.
  virtual void Click();
  void SetOnClick(NotifyEvent handler) { m_onClick = std::move(handler); }
  void SetOnDblClick(NotifyEvent handler) { m_onDblClick = std::move(handler); }
  void SetOnMouseDown(MouseEvent handler) { m_onMouseDown = std::move(handler); }
  void SetOnMouseUp(MouseEvent handler) { m_onMouseUp = std::move(handler); }
  void SetOnMouseMove(MouseMoveEvent handler) { m_onMouseMove = std::move(handler); }
  void SetOnResize(NotifyEvent handler) { m_onResize = std::move(handler); }

  // The control's mouse capture (see Application::SetCaptureControl).
  bool MouseCapture() const;
  void SetMouseCapture(bool value);

 protected:
  // The handlers of Dispatch. Each base version runs the matching event.
  virtual void MouseDown(MouseButton button, ShiftState shift, int x, int y);
  virtual void MouseMove(ShiftState shift, int x, int y);
  virtual void MouseUp(MouseButton button, ShiftState shift, int x, int y);
  virtual void DblClick();
  // The wheel; true when used. The base uses nothing.
  virtual bool DoMouseWheel(ShiftState shift, int wheelDelta, Point mousePos);
  // After a size change.
  virtual void Resize();
  // Shows the control's popup menu at a screen point; true when there was one to show.
  virtual bool DoContextPopup(Point screenPos);

  // Calls the handler of each message this layer knows; DefaultHandler for the rest.
  virtual void Dispatch(Message& message);

  void Loaded() override;
  void Notification(Component* component, Operation operation) override;

  ActionLink* GetActionLink() const { return m_actionLink.get(); }
  // The link SetAction makes: a plain ActionLink here.
  virtual std::unique_ptr<ActionLink> CreateActionLink();
  // The action changed or was just linked: the control takes its caption, enabling, hint,
  // visibility and help context. With `checkDefaults` (an action linked while it loads) a
  // property is taken only while the control still has its default value of it.
  virtual void ActionChange(Action* sender, bool checkDefaults);

  void SetControlState(unsigned flags) { m_controlState |= flags; }
  void ClearControlState(unsigned flags) { m_controlState &= ~flags; }

  // Invalidates the rectangle (this control's client coordinates) in the parent's window; for
  // a graphic control its own paint; for a windowed one see WinControl.
  virtual void InvalidateClientRect(const Rect& rect, bool erase);

  // The window-system side of a bounds change, after the fields changed (WinControl moves its
  // window; here: repaint the old and new place in the parent).
  virtual void BoundsChanged(const Rect& oldBounds);
  virtual void VisibleChanging() {}

 private:
  friend class WinControl;
  friend class ActionLink;
  void SendMouse(Message& message);

  WinControl* m_parent = nullptr;
  int m_left = 0;
  int m_top = 0;
  int m_width = 0;
  int m_height = 0;
  bool m_visible = true;
  bool m_enabled = true;
  Color m_color = clWindow;
  bool m_parentColor = true;
  gui::Font m_font;
  bool m_parentFont = true;
  Cursor m_cursor = crDefault;
  std::string m_hint;
  bool m_showHint = false;
  bool m_parentShowHint = true;
  PopupMenu* m_popupMenu = nullptr;
  int m_helpContext = 0;
  std::unique_ptr<ActionLink> m_actionLink;
  std::u16string m_text;
  int m_tag = 0;
  unsigned m_controlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
  unsigned m_controlState = 0;
  WindowProcedure m_windowProc;

  NotifyEvent m_onClick;
  NotifyEvent m_onDblClick;
  MouseEvent m_onMouseDown;
  MouseEvent m_onMouseUp;
  MouseMoveEvent m_onMouseMove;
  NotifyEvent m_onResize;
};

class CustomForm;
// The form a control is in: its top-most parent (or itself) when that is a form; else nullptr.
CustomForm* GetParentForm(const Control& control);

}  // namespace gui
