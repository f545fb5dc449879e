/*
 * Turns a control's property changes, mouse input and paint requests into messages and events, and
 * keeps its links to parent, popup menu and action valid. Messages sent with Perform run through a
 * replaceable procedure, normally WndProc, which updates press and capture state before Dispatch
 * picks a handler. Most setters return early when nothing changes; otherwise they store the value
 * first and then send a notification, so handlers read the new state. Repaints are not done on the
 * spot: rectangles are handed to the parent in its coordinates, and a control without a parent
 * invalidates nothing here.
 */
#include "gui/control.h"

#include <stdexcept>

#include "gui/action.h"
#include "gui/action_link.h"
#include "gui/application.h"
#include "gui/canvas.h"
#include "gui/popup_menu.h"
#include "gui/top_level_window.h"
#include "gui/win_control.h"

namespace gui {

Control::Control(Component* owner) : Component(owner) {
  // The lambda calls the virtual WndProc, so an override in a subclass is reached without
  // installing anything. Capturing `this` works because components cannot be copied.
  m_windowProc = [this](Message& m) { WndProc(m); };
}

Control::~Control() {
  // The order matters: the flag goes up first, and owned components are deleted while this control
  // is still in its parent and can still receive their removal notifications. Virtual calls made
  // from here stop at Control's own versions, because the derived parts are already gone.
  Destroying();
  m_actionLink.reset();
  DestroyComponents();
  if (m_parent) SetParent(nullptr);
  Application::Current().ControlGone(*this);
}

// --- Tree ----------------------------------------------------------------------------------------

void Control::SetParent(WinControl* parent) {
  if (parent == m_parent) return;
  if (parent == this) throw std::logic_error("A control cannot have itself as its parent");
  if (m_parent) {
    // The old place must be invalidated before RemoveChild, since InvalidateClientRect reaches the
    // window through m_parent.
    if (m_visible) InvalidateClientRect(ClientRect(), true);
    m_parent->RemoveChild(this);
  }
  if (parent) {
    parent->InsertChild(this);
    if (m_visible) InvalidateClientRect(ClientRect(), true);
  }
}

TopLevelWindow* Control::Window() const {
  const Control* c = this;
  while (c->m_parent) c = c->m_parent;
  // The parent chain ends at the top-most control. The result is nullptr when that one is not
  // windowed or has no window of its own.
  const WinControl* root = dynamic_cast<const WinControl*>(c);
  return root ? root->OwnWindow() : nullptr;
}

// --- Geometry ------------------------------------------------------------------------------------

void Control::SetBounds(int left, int top, int width, int height) {
  // Clamping comes before the comparison, so a width of -5 on a control that is already 0 wide
  // counts as no change and sends nothing.
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  if (left == m_left && top == m_top && width == m_width && height == m_height) return;
  Rect old = BoundsRect();
  bool moved = left != m_left || top != m_top;
  bool sized = width != m_width || height != m_height;
  m_left = left;
  m_top = top;
  m_width = width;
  m_height = height;
  // The fields already hold the new bounds here, so the old rectangle has to be passed along. The
  // messages follow: SetLeft alone gives WM_MOVE and WM_WINDOWPOSCHANGED but no WM_SIZE, so Resize
  // does not run.
  BoundsChanged(old);
  if (moved) Perform(WM_MOVE);
  if (sized) Perform(WM_SIZE, SIZE_RESTORED);
  Perform(WM_WINDOWPOSCHANGED);
}

void Control::SetClientSize(int width, int height) {
  Rect client = ClientRect();
  // Adds the difference between the wanted and the present client size, which keeps the frame.
  // With a width of 100 and a client width of 96, asking for 200 gives 100 + 200 - 96 = 204.
  SetBounds(m_left, m_top, m_width + width - client.Width(), m_height + height - client.Height());
}

Point Control::ClientToParent(Point p, const WinControl* ancestor) const {
  const Control* c = this;
  // Adds each level's client offset until `ancestor` is reached. With offsets (10, 5) and (20,
  // 30), the point (1, 2) becomes (31, 37). If `ancestor` is this control the point comes back
  // unchanged; if it is not among the parents, the walk ends at the top-most one, as for nullptr.
  while (c->m_parent && c != ancestor) {
    Point offset = c->ClientOffsetInParent();
    p = {p.x + offset.x, p.y + offset.y};
    c = c->m_parent;
    if (c == ancestor) break;
  }
  return p;
}

Point Control::ClientOrigin() const {
  const Control* c = this;
  Point p;
  while (c->m_parent) {
    Point offset = c->ClientOffsetInParent();
    p = {p.x + offset.x, p.y + offset.y};
    c = c->m_parent;
  }
  // `c` is the top-most control: its client's place on the screen.
  const WinControl* root = dynamic_cast<const WinControl*>(c);
  // A root with a window gets its position from that window's surface plus the root's client
  // rectangle in it. Otherwise the root's own offset is taken as screen coordinates.
  if (root && root->OwnWindow()) {
    TopLevelWindow* w = root->OwnWindow();
    Rect client = w->ClientRectOf(*root);
    Point s = w->SurfaceScreenPos();
    return {p.x + s.x + client.left, p.y + s.y + client.top};
  }
  Point offset = c->ClientOffsetInParent();
  return {p.x + offset.x, p.y + offset.y};
}

Point Control::ClientToScreen(Point p) const {
  Point o = ClientOrigin();
  return {p.x + o.x, p.y + o.y};
}

Point Control::ScreenToClient(Point p) const {
  Point o = ClientOrigin();
  return {p.x - o.x, p.y - o.y};
}

// --- State ---------------------------------------------------------------------------------------

void Control::SetVisible(bool visible) {
  if (visible == m_visible) return;
  // When hiding, the parent's area is invalidated while the control still counts as visible: the
  // Invalidate that CM_VISIBLECHANGED leads to does nothing for a hidden control. When showing,
  // that same Invalidate does the repaint.
  if (m_visible && m_parent) {
    Rect place = BoundsRect();
    m_parent->InvalidateRect(&place, true);
  }
  VisibleChanging();
  m_visible = visible;
  Perform(CM_VISIBLECHANGED, visible ? 1 : 0);
}

// Without a parent the answer here is false, so a true result has to start from an override
// further up the chain.
bool Control::Showing() const { return m_visible && m_parent && m_parent->Showing(); }

void Control::SetEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  Perform(CM_ENABLEDCHANGED);
}

bool Control::ParentDisabled() const {
  for (const Control* p = m_parent; p; p = p->m_parent)
    if (!p->m_enabled) return true;
  return false;
}

void Control::SetColor(Color color) {
  if (color == m_color) return;
  m_color = color;
  // Cleared before the message goes out. The CM_PARENTCOLORCHANGED handler, which also comes
  // through here, sets the flag again afterwards.
  m_parentColor = false;
  Perform(CM_COLORCHANGED);
}

void Control::SetParentColor(bool value) {
  if (value == m_parentColor) return;
  m_parentColor = value;
  // Turning the flag on fetches the parent's colour at once; turning it off keeps the present
  // colour. Without a parent only the flag is stored.
  if (value && m_parent) Perform(CM_PARENTCOLORCHANGED);
}

void Control::SetFont(const gui::Font& font) {
  if (font == m_font) return;
  m_font = font;
  m_parentFont = false;
  Perform(CM_FONTCHANGED);
}

void Control::SetParentFont(bool value) {
  if (value == m_parentFont) return;
  m_parentFont = value;
  if (value && m_parent) Perform(CM_PARENTFONTCHANGED);
}

void Control::SetCursor(Cursor cursor) {
  if (cursor == m_cursor) return;
  m_cursor = cursor;
  Perform(CM_CURSORCHANGED);
}

void Control::SetShowHint(bool value) {
  // Cleared ahead of the comparison, so setting the value the control already has still stops it
  // from following its parent.
  m_parentShowHint = false;
  if (value == m_showHint) return;
  m_showHint = value;
  Perform(CM_SHOWHINTCHANGED);
}

void Control::SetParentShowHint(bool value) {
  if (value == m_parentShowHint) return;
  m_parentShowHint = value;
  if (value && m_parent) Perform(CM_PARENTSHOWHINTCHANGED);
}

void Control::SetPopupMenu(PopupMenu* menu) {
  if (menu == m_popupMenu) return;
  if (m_popupMenu) m_popupMenu->RemoveFreeNotification(this);
  m_popupMenu = menu;
  // The control holds a plain pointer to a menu it does not own. This request is what lets
  // Notification clear the pointer when the menu is deleted.
  if (menu) menu->FreeNotification(this);
}

void Control::SetText(const std::u16string& text) {
  if (text == m_text) return;
  m_text = text;
  Perform(CM_TEXTCHANGED);
}

// --- Messages ------------------------------------------------------------------------------------

std::intptr_t Control::Perform(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
  Message m(msg, wParam, lParam);
  return Perform(m);
}

std::intptr_t Control::Perform(Message& message) {
  // A copy: the procedure may replace itself while it runs.
  WindowProcedure procedure = m_windowProc;
  procedure(message);
  return message.result;
}

void Control::SetWindowProc(WindowProcedure procedure) {
  // The new procedure replaces the old one outright; nothing is chained here, so a hook has to
  // keep the one it found and call it.
  if (procedure)
    m_windowProc = std::move(procedure);
  else
    m_windowProc = [this](Message& m) { WndProc(m); };
}

bool Control::MouseCapture() const { return Application::Current().CaptureControl() == this; }

// Passing false releases the capture only if this control holds it, so another control's capture
// is left alone.
void Control::SetMouseCapture(bool value) {
  Application& app = Application::Current();
  if (value)
    app.SetCaptureControl(this);
  else if (app.CaptureControl() == this)
    app.SetCaptureControl(nullptr);
}

void Control::WndProc(Message& m) {
  switch (m.msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // The capture is taken before csClicked is set, so a WM_CAPTURECHANGED arriving during the
      // call cannot wipe out the new press. A double click counts as a press too, so its release
      // gives a second Click after DblClick.
      if (m_controlStyle & csCaptureMouse) SetMouseCapture(true);
      if (m_controlStyle & csClickEvents) m_controlState |= csClicked;
      m_controlState |= csLButtonDown;
      break;
    case WM_LBUTTONUP: {
      m_controlState &= ~csLButtonDown;
      // Releasing its own capture does not end the click the release completes.
      unsigned clicked = m_controlState & csClicked;
      if (m_controlStyle & csCaptureMouse) SetMouseCapture(false);
      // Puts back the bit that a WM_CAPTURECHANGED from the release would have cleared. Only a bit
      // that was set before returns, so a release without a press still makes no click.
      m_controlState |= clicked;
      break;
    }
    case WM_CAPTURECHANGED:
    case WM_CANCELMODE:
      // Losing the capture abandons the press: the later release runs MouseUp but not Click.
      m_controlState &= ~(csClicked | csLButtonDown);
      break;
    default:
      break;
  }
  Dispatch(m);
}

void Control::DefaultHandler(Message&) {}

void Control::Dispatch(Message& m) {
  switch (m.msg) {
    case WM_LBUTTONDOWN:
      MouseDown(mbLeft, m.shift, m.pos.x, m.pos.y);
      return;
    case WM_RBUTTONDOWN:
      MouseDown(mbRight, m.shift, m.pos.x, m.pos.y);
      return;
    case WM_MBUTTONDOWN:
      MouseDown(mbMiddle, m.shift, m.pos.x, m.pos.y);
      return;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: {
      if (m_controlStyle & csClickEvents) DblClick();
      MouseButton b = m.msg == WM_LBUTTONDBLCLK ? mbLeft : m.msg == WM_RBUTTONDBLCLK ? mbRight : mbMiddle;
      MouseDown(b, m.shift | ssDouble, m.pos.x, m.pos.y);
      return;
    }
    case WM_MOUSEMOVE:
      MouseMove(m.shift, m.pos.x, m.pos.y);
      return;
    case WM_LBUTTONUP:
      if (m_controlState & csClicked) {
        // Cleared before Click, so a handler that causes further messages cannot have the same
        // press counted twice. On an 80 by 20 control a release at (90, 10) skips Click, but
        // MouseUp still runs.
        m_controlState &= ~csClicked;
        if (ClientRect().Contains(m.pos)) Click();
      }
      MouseUp(mbLeft, m.shift, m.pos.x, m.pos.y);
      return;
    case WM_RBUTTONUP:
      MouseUp(mbRight, m.shift, m.pos.x, m.pos.y);
      // The context menu follows the right button's release, as on the platform.
      if (m.result == 0) {
        Message cm(WM_CONTEXTMENU);
        cm.pos = ClientToScreen(m.pos);
        cm.sender = this;
        Perform(cm);
      }
      return;
    case WM_MBUTTONUP:
      MouseUp(mbMiddle, m.shift, m.pos.x, m.pos.y);
      return;
    case WM_MOUSEWHEEL:
      if (DoMouseWheel(m.shift, m.wheelDelta, m.pos)) {
        m.result = 1;
      } else if (m_parent) {
        // An unused wheel turn climbs from parent to parent until one uses it or there are no
        // more. The copy carries the translated point and leaves the caller's message position
        // alone: with an offset of (10, 20), (5, 5) becomes (15, 25).
        Message up = m;
        Point offset = ClientOffsetInParent();
        up.pos = {m.pos.x + offset.x, m.pos.y + offset.y};
        m.result = m_parent->Perform(up);
      }
      return;
    case WM_SIZE:
      Resize();
      return;
    case WM_CONTEXTMENU:
      if (m.result == 0) {
        // The position is in screen coordinates, and (-1, -1) means no mouse position, as for a
        // menu opened from the keyboard; the control's centre is used then. Only this local copy
        // is replaced, so a parent that gets the message still sees (-1, -1) and uses its own
        // centre.
        Point at = m.pos;
        if (at.x == -1 && at.y == -1) at = ClientToScreen({m_width / 2, m_height / 2});
        if (DoContextPopup(at))
          m.result = 1;
        else if (m_parent)
          m.result = m_parent->Perform(m);
      }
      return;
    case CM_ENABLEDCHANGED:
    case CM_COLORCHANGED:
    case CM_FONTCHANGED:
    case CM_TEXTCHANGED:
    case CM_VISIBLECHANGED:
    case CM_SYSCOLORCHANGE:
      Invalidate();
      return;
    case CM_PARENTCOLORCHANGED:
      if (m_parentColor && m_parent) {
        SetColor(m_parent->GetColor());
        // SetColor clears the flag when it changes the colour, so it is set again to go on
        // following the parent.
        m_parentColor = true;
      }
      return;
    case CM_PARENTFONTCHANGED:
      if (m_parentFont && m_parent) {
        SetFont(m_parent->GetFont());
        m_parentFont = true;
      }
      return;
    case CM_PARENTSHOWHINTCHANGED:
      if (m_parentShowHint && m_parent && m_showHint != m_parent->ShowHint()) {
        // Written directly because SetShowHint would end the following.
        m_showHint = m_parent->ShowHint();
        m_parentShowHint = true;
        Perform(CM_SHOWHINTCHANGED);
      }
      return;
    case CM_HITTEST:
      m.result = HTCLIENT;
      return;
    case CM_CURSORCHANGED:
      // The window's cursor is touched only while the mouse is over this control; otherwise the
      // new value is just stored.
      if (Application::Current().HoverControl() == this)
        if (TopLevelWindow* w = Window()) w->SetCursor(m_cursor);
      return;
    default:
      DefaultHandler(m);
      return;
  }
}

// --- Painting ------------------------------------------------------------------------------------

void Control::Invalidate() {
  if (m_visible) InvalidateClientRect(ClientRect(), !(m_controlStyle & csOpaque));
}

void Control::InvalidateClientRect(const Rect& rect, bool erase) {
  if (!m_parent) return;
  // Clipped to the control's bounds, so a child cannot dirty its neighbours. For a 50 by 20
  // control at (10, 10), the rectangle (40, 0, 80, 20) moves to (50, 10, 90, 30) and is cut to
  // (50, 10, 60, 30).
  Rect inParent = rect.Translated(m_left, m_top).Intersected(BoundsRect());
  m_parent->InvalidateRect(&inParent, erase);
}

void Control::BoundsChanged(const Rect& oldBounds) {
  if (!m_parent || !m_visible) return;
  m_parent->InvalidateRect(&oldBounds, true);
  Rect now = BoundsRect();
  m_parent->InvalidateRect(&now, true);
}

void Control::Update() {
  if (TopLevelWindow* w = Window()) w->PaintDirty();
}

void Control::Repaint() {
  Invalidate();
  Update();
}

void Control::PaintParentBackground(Canvas& canvas, bool withForeground) {
  if (!m_parent) return;
  Canvas::StateSaver save(canvas);
  Point offset = ClientOffsetInParent();
  // Shifts the origin so that the parent's point under this client's top-left lands on (0, 0):
  // with an offset of (30, 40), that is the parent's (30, 40). The saver undoes the shift on
  // return or exception.
  canvas.MoveOrigin(-offset.x, -offset.y);
  // This control must not paint itself into its own background.
  m_controlState |= csPaintCopy;
  try {
    Message erase(WM_ERASEBKGND);
    erase.canvas = &canvas;
    m_parent->Perform(erase);
    if (withForeground) {
      Message paint(WM_PAINT);
      paint.canvas = &canvas;
      m_parent->Perform(paint);
    }
  } catch (...) {
    // The flag must come off on the failing path too, or the control would stay marked as being
    // copied in later paints.
    m_controlState &= ~csPaintCopy;
    throw;
  }
  m_controlState &= ~csPaintCopy;
}

void Control::BringToFront() {
  if (m_parent) m_parent->Restack(this, true);
}

void Control::SendToBack() {
  if (m_parent) m_parent->Restack(this, false);
}

// --- Events --------------------------------------------------------------------------------------

void Control::Click() {
  // A handler takes the place of the action: with OnClick set, a linked action is not executed by
  // the click.
  if (m_onClick)
    m_onClick();
  else if (m_actionLink)
    m_actionLink->Execute();
}

// --- Actions -------------------------------------------------------------------------------------

Action* Control::GetAction() const { return m_actionLink ? m_actionLink->GetAction() : nullptr; }

void Control::SetAction(Action* action) {
  Action* old = GetAction();
  if (action == old) return;
  if (old) old->RemoveFreeNotification(this);
  // Unlinking drops only the link; the caption, hint and other values taken from the action stay.
  if (!action) {
    m_actionLink.reset();
    return;
  }
  if (!m_actionLink) m_actionLink = CreateActionLink();
  m_actionLink->SetAction(action);
  action->FreeNotification(this);
  ActionChange(action, action->Loading());
}

std::unique_ptr<ActionLink> Control::CreateActionLink() { return std::make_unique<ActionLink>(this); }

void Control::ActionChange(Action* sender, bool checkDefaults) {
  // A caption the control took from its name is a default too (names are ASCII).
  const std::u16string name(Name().begin(), Name().end());
  // With `checkDefaults`, a control named and captioned "Button1" takes the action's caption,
  // while one captioned "Save" keeps its own. Likewise a control already disabled or hidden stays
  // so, since true is the default for both.
  if (!checkDefaults || m_text.empty() || m_text == name) SetCaption(sender->Caption());
  if (!checkDefaults || m_enabled) SetEnabled(sender->Enabled());
  if (!checkDefaults || m_helpContext == 0) SetHelpContext(sender->HelpContext());
  if (!checkDefaults || m_hint.empty()) SetHint(sender->Hint());
  if (!checkDefaults || m_visible) SetVisible(sender->Visible());
}

void Control::DblClick() {
  if (m_onDblClick) m_onDblClick();
}

void Control::MouseDown(MouseButton button, ShiftState shift, int x, int y) {
  if (m_onMouseDown) m_onMouseDown(button, shift, x, y);
}

void Control::MouseMove(ShiftState shift, int x, int y) {
  if (m_onMouseMove) m_onMouseMove(shift, x, y);
}

void Control::MouseUp(MouseButton button, ShiftState shift, int x, int y) {
  if (m_onMouseUp) m_onMouseUp(button, shift, x, y);
}

bool Control::DoMouseWheel(ShiftState, int, Point) { return false; }

void Control::Resize() {
  if (m_onResize) m_onResize();
}

bool Control::DoContextPopup(Point screenPos) {
  // False lets Dispatch offer the request to the parent, so a control without an automatic menu
  // can show its parent's.
  if (!m_popupMenu || !m_popupMenu->AutoPopup()) return false;
  Application::Current().CancelMode();
  m_popupMenu->SetPopupComponent(this);
  // The menu needs a windowed owner, so a graphic control passes its parent instead.
  WinControl* owner = dynamic_cast<WinControl*>(this);
  if (!owner) owner = m_parent;
  m_popupMenu->Popup(screenPos.x, screenPos.y, owner);
  return true;
}

void Control::Loaded() {
  Component::Loaded();
  // The base call has ended the loading state by now, so the parent's colour, font and hint
  // setting are picked up once construction is complete, for those the control still follows.
  if (m_parent) {
    if (m_parentColor) Perform(CM_PARENTCOLORCHANGED);
    if (m_parentFont) Perform(CM_PARENTFONTCHANGED);
    if (m_parentShowHint) Perform(CM_PARENTSHOWHINTCHANGED);
  }
}

void Control::Notification(Component* component, Operation operation) {
  Component::Notification(component, operation);
  if (operation == opRemove && component == m_popupMenu) m_popupMenu = nullptr;
  // A link whose action is already null is dropped as well, since the link may have lost its
  // action before this notification arrives.
  if (operation == opRemove && m_actionLink && (!m_actionLink->GetAction() || component == m_actionLink->GetAction()))
    m_actionLink.reset();
}

}  // namespace gui
