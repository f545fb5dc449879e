/*
 * Keeps one root control and one window system host in step, in both directions. Calls from the
 * root update the surface geometry and pass it to the host, while the Host entries turn the host's
 * events into messages performed on controls. Both directions share the surface offset and screen
 * position, on which the coordinate conversions rest. Damage collects in two regions until
 * PaintDirty takes it. Input handlers run inside Application's Guard and may move the focus or the
 * capture midway, so several steps read that state again afterwards.
 */
#include "gui/top_level_window.h"

#include <algorithm>

#include "gui/application.h"
#include "gui/canvas.h"
#include "gui/key_state.h"
#include "gui/virtual_keys.h"
#include "gui/win_control.h"

namespace gui {

TopLevelWindow::TopLevelWindow(WinControl& root) : m_root(root) {
  m_kind = KindFromParams();
  FrameInsets in = root.GetFrameInsets();
  m_surfaceOffset = m_kind == WindowKind::Framed ? Point{in.left, in.top} : Point{0, 0};
  m_surfaceScreenPos = {root.Left() + m_surfaceOffset.x, root.Top() + m_surfaceOffset.y};
  // Sizes the back buffer before a host exists; the damage this records is kept, and only the
  // Present call is left out. UpdateGeometry below then hands the finished geometry to the new
  // host.
  ResizeSurface();
  Application& app = Application::Current();
  app.WindowCreated(*this);
  m_host = app.System().CreateHost(*this);
  UpdateGeometry();
  UpdateTitle();
}

TopLevelWindow::~TopLevelWindow() {
  // The host goes first, while the back buffer and the other members it can reach through this
  // object still exist.
  m_host.reset();
  Application::Current().WindowDestroyed(*this);
}

// The order of the tests decides: a drop-down is a Popup whatever its style bits. WS_CAPTION
// consists of two bits, so the whole mask is compared; a window with a plain border has just one
// of them and is not Framed.
WindowKind TopLevelWindow::KindFromParams() const {
  const WindowParams& p = m_root.Params();
  if (p.dropDown) return WindowKind::Popup;
  if ((p.style & WS_CAPTION) == WS_CAPTION) return WindowKind::Framed;
  if ((p.style & WS_POPUP) && (p.exStyle & (WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE))) return WindowKind::ToolTip;
  return WindowKind::Frameless;
}

void TopLevelWindow::ParamsChanged() {
  WindowKind kind = KindFromParams();
  if (kind != m_kind) {
    bool shown = m_visible;
    if (m_host && shown) m_host->SetVisible(false);
    m_kind = kind;
    m_host = Application::Current().System().CreateHost(*this);
    // Show returns early when the state does not change, so the flag is cleared to make Show(true)
    // reach the new host.
    m_visible = false;
    if (shown) Show(true);
  }
  UpdateGeometry();
  UpdateTitle();
  InvalidateAll();
}

// --- Surface and painting ------------------------------------------------------------------------

Point TopLevelWindow::SurfaceScreenPos() const { return m_surfaceScreenPos; }

// Adds up positions from the root downwards, starting at minus the surface offset. In a Framed
// root with insets 8 left and 30 top, the root's origin is (-8, -30); a child at (10, 5) in its
// client area gets -8 + 8 + 10 = 10 and -30 + 30 + 5 = 5. The result can be negative or outside
// the surface; callers clip it.
Point TopLevelWindow::WindowOriginOf(const WinControl& control) const {
  if (&control == &m_root || !control.Parent()) return {-m_surfaceOffset.x, -m_surfaceOffset.y};
  const WinControl* parent = control.Parent();
  Point po = WindowOriginOf(*parent);
  FrameInsets in = parent->GetFrameInsets();
  return {po.x + in.left + control.Left(), po.y + in.top + control.Top()};
}

Rect TopLevelWindow::WindowRectOf(const WinControl& control) const {
  Point o = WindowOriginOf(control);
  return Rect::FromSize(o.x, o.y, control.Width(), control.Height());
}

Rect TopLevelWindow::ClientRectOf(const WinControl& control) const {
  Point o = WindowOriginOf(control);
  FrameInsets in = control.GetFrameInsets();
  return control.ClientRect().Translated(o.x + in.left, o.y + in.top);
}

// Climbs from the control to the root and cuts the region at each level. WindowedChildren runs
// from the lowest to the highest sibling, so just those after p in the list can cover it. One
// hidden link in the chain makes the result empty, but the root's own visibility is not looked at.
Region TopLevelWindow::VisibleRegionOf(const WinControl& control, bool clipChildren) const {
  Region r = Region(WindowRectOf(control)).Intersected(Region(m_backBuffer.Bounds()));
  for (const WinControl* p = &control; p->Parent(); p = p->Parent()) {
    if (!p->Visible()) return Region();
    const WinControl* parent = p->Parent();
    r = r.Intersected(Region(ClientRectOf(*parent)));
    bool above = false;
    for (WinControl* sibling : parent->WindowedChildren()) {
      if (sibling == p) {
        above = true;
      } else if (above && sibling->Visible()) {
        r = r.Subtracted(Region(WindowRectOf(*sibling)));
      }
    }
  }
  if (clipChildren) {
    for (WinControl* child : control.WindowedChildren())
      if (child->Visible()) r = r.Subtracted(Region(WindowRectOf(*child)));
  }
  return r;
}

void TopLevelWindow::ResizeSurface() {
  Size size = m_kind == WindowKind::Framed ? m_root.ClientRect().GetSize() : m_root.BoundsRect().GetSize();
  // An unchanged size must leave here, or each UpdateGeometry call would damage the whole surface
  // again.
  if (size == m_backBuffer.GetSize()) return;
  m_backBuffer.SetSize(size.width, size.height, kPixelWhite);
  InvalidateAll();
}

void TopLevelWindow::Invalidate(const Region& surfaceRegion, bool erase) {
  Region r = surfaceRegion.Intersected(Region(m_backBuffer.Bounds()));
  if (r.IsEmpty()) return;
  m_dirty = m_dirty.United(r);
  // Erase damage is added to both regions, so m_eraseDirty stays a part of m_dirty. Damage outside
  // the surface has been cut off above and causes no Present.
  if (erase) m_eraseDirty = m_eraseDirty.United(r);
  if (m_host) m_host->Present(r.Bounds());
}

void TopLevelWindow::InvalidateAll() { Invalidate(Region(m_backBuffer.Bounds()), true); }

void TopLevelWindow::PaintDirty() {
  if (m_painting || m_dirty.IsEmpty()) return;
  m_painting = true;
  // The damage is taken out before painting starts, so whatever a paint handler invalidates
  // collects in the emptied members for the next pass. The explicit resets are needed because a
  // moved-from region has no state to rely on. m_painting turns a nested call into a no-op.
  Region dirty = std::move(m_dirty);
  Region erase = std::move(m_eraseDirty).Intersected(dirty);
  m_dirty = Region();
  m_eraseDirty = Region();
  Canvas canvas(m_backBuffer);
  m_root.PaintTree(canvas, {-m_surfaceOffset.x, -m_surfaceOffset.y}, dirty, erase);
  m_painting = false;
}

Rect TopLevelWindow::CaretRect() const {
  const Caret& caret = Application::Current().GetCaret();
  if (!caret.Drawn() || caret.Owner()->Window() != this) return Rect();
  const WinControl& owner = *caret.Owner();
  Rect client = ClientRectOf(owner);
  Rect r = caret.RectInOwner().Translated(client.left, client.top).Intersected(client);
  return r.Intersected(VisibleRegionOf(owner, true).Bounds());
}

Bitmap TopLevelWindow::Snapshot() const {
  Bitmap shot = m_backBuffer;
  Rect caret = CaretRect().Intersected(shot.Bounds());
  // Inverts the color bits under the caret. An empty caret rectangle runs neither loop.
  for (int y = caret.top; y < caret.bottom; ++y)
    for (int x = caret.left; x < caret.right; ++x) shot.Row(y)[x] ^= kPixelRgbMask;
  return shot;
}

// --- Activation and focus ------------------------------------------------------------------------

void TopLevelWindow::SetFocusedControl(WinControl* control) {
  // The root itself counts as no focused control; keys then reach it through the fallback in
  // HostKeyDown, HostKeyUp and DeliverChar.
  if (control == &m_root) control = nullptr;
  if (control == m_focused) return;
  WinControl* old = m_focused;
  m_focused = control;
  if (!m_active) return;
  Application& app = Application::Current();
  app.Guard([&] {
    if (old) {
      Message kill(WM_KILLFOCUS);
      kill.sender = control;
      old->Perform(kill);
    }
    // A WM_KILLFOCUS handler may have moved the focus again. That nested call has already sent its
    // own messages, so the rest of this one would tell controls about a focus they no longer have.
    // The same test follows WM_SETFOCUS and CM_ENTER.
    if (m_focused != control) return;
    if (control) {
      Message set(WM_SETFOCUS);
      set.sender = old;
      control->Perform(set);
    }
    if (m_focused != control) return;
    // The focus leaves every control from the old one up to the first common parent, and
    // enters every one from there down to the new one.
    const WinControl* common = nullptr;
    for (WinControl* p = control; p; p = p->Parent())
      if (old && p->ContainsControl(old)) {
        common = p;
        break;
      }
    // With edits E1 and E2 on one panel, moving from E1 to E2 sends CM_EXIT to E1 and CM_ENTER to
    // E2, and the panel gets neither. Without an old control, common stays null and the entering
    // starts right below the root.
    for (WinControl* p = old; p && p != common && p != &m_root; p = p->Parent()) p->Perform(CM_EXIT);
    std::vector<WinControl*> entered;
    for (WinControl* p = control; p && p != common && p != &m_root; p = p->Parent()) entered.push_back(p);
    // The list was gathered from the inside out, so it is walked backwards: an outer container is
    // entered before the control in it.
    for (auto it = entered.rbegin(); it != entered.rend(); ++it) (*it)->Perform(CM_ENTER);
    if (m_focused != control) return;
    Message changed(CM_FOCUSCHANGED);
    changed.sender = control;
    m_root.Perform(changed);
  });
  if (m_host) m_host->InputMethodChanged();
}

Rect TopLevelWindow::InputMethodRect() const {
  if (!m_focused) return Rect();
  if (!m_focused->ImeCompositionRect().IsEmpty()) {
    Rect client = ClientRectOf(*m_focused);
    return m_focused->ImeCompositionRect().Translated(client.left, client.top);
  }
  const Caret& caret = Application::Current().GetCaret();
  if (caret.Owner() == m_focused) {
    Rect client = ClientRectOf(*m_focused);
    return caret.RectInOwner().Translated(client.left, client.top);
  }
  return ClientRectOf(*m_focused);
}

void TopLevelWindow::HostActivated(bool active) {
  if (active == m_active) return;
  Application& app = Application::Current();
  if (active) {
    // Must be set before the focus is handled, because SetFocusedControl just remembers the
    // control while the window is inactive.
    m_active = true;
    app.WindowActivated(*this, true);
    app.Guard([&] { m_root.Perform(WM_ACTIVATE, 1); });
    // The remembered control may have been disabled or moved out of this root in the meantime,
    // also by the WM_ACTIVATE handler just run. Forgetting it leads to the search for the first
    // control below.
    if (m_focused && (!m_root.ContainsControl(m_focused) || !m_focused->CanFocus())) m_focused = nullptr;
    if (m_focused) {
      app.Guard([&] {
        Message set(WM_SETFOCUS);
        m_focused->Perform(set);
      });
      if (m_host) m_host->InputMethodChanged();
    } else if (WinControl* first = m_root.FindNextControl(nullptr, true, true, false)) {
      SetFocusedControl(first);
    }
  } else {
    m_active = false;
    // Releases of keys that are still held now go to another window, so the keys would otherwise
    // stay marked as down.
    ClearKeyState();
    if (m_focused) {
      app.Guard([&] {
        Message kill(WM_KILLFOCUS);
        m_focused->Perform(kill);
      });
    }
    app.WindowActivated(*this, false);
    app.Guard([&] { m_root.Perform(WM_ACTIVATE, 0); });
  }
}

// --- The window's life ---------------------------------------------------------------------------

void TopLevelWindow::Show(bool visible) {
  if (visible == m_visible) return;
  m_visible = visible;
  if (visible) {
    UpdateGeometry();
    InvalidateAll();
  }
  if (m_host) m_host->SetVisible(visible);
}

void TopLevelWindow::UpdateGeometry() {
  // During HostMoved and HostResized the host already has the new geometry, and sending it back
  // would answer its own event.
  if (m_updatingFromHost) return;
  FrameInsets in = m_root.GetFrameInsets();
  m_surfaceOffset = m_kind == WindowKind::Framed ? Point{in.left, in.top} : Point{0, 0};
  ResizeSurface();
  m_surfaceScreenPos = {m_root.Left() + m_surfaceOffset.x, m_root.Top() + m_surfaceOffset.y};
  if (m_host)
    m_host->SetGeometry(Rect::FromSize(m_surfaceScreenPos.x, m_surfaceScreenPos.y, m_backBuffer.Width(),
                                       m_backBuffer.Height()));
}

void TopLevelWindow::UpdateTitle() {
  if (m_host) m_host->SetTitle(m_root.Text());
}

void TopLevelWindow::SetWindowRegion(const Region* region) {
  if (!m_host) return;
  if (!region) {
    m_host->SetMask(nullptr);
    return;
  }
  // From window to surface coordinates: with an offset of (8, 30), the region's point (8, 30)
  // lands on the surface's (0, 0).
  Region surface = region->Translated(-m_surfaceOffset.x, -m_surfaceOffset.y);
  m_host->SetMask(&surface);
}

void TopLevelWindow::SetCursor(Cursor cursor) {
  // Tells UpdateHover that a WM_SETCURSOR handler has chosen, so the control's own cursor is not
  // applied over it.
  m_cursorSet = true;
  ApplyCursor(CursorShapeOf(cursor));
}

void TopLevelWindow::ApplyCursor(CursorShape shape) {
  if (shape == m_cursor) return;
  m_cursor = shape;
  if (m_host) m_host->SetCursorShape(shape);
}

void TopLevelWindow::SetInputBlocked(bool blocked) {
  m_inputBlocked = blocked;
  if (m_host) m_host->SetInputEnabled(!blocked);
}

// --- Input ---------------------------------------------------------------------------------------

Control* TopLevelWindow::MouseTargetAt(Point pos, WinControl** window) const {
  if (window) *window = nullptr;
  if (!m_root.Enabled()) return nullptr;
  WinControl* w = &m_root;
  Rect win = WindowRectOf(m_root);
  if (!win.Contains(pos)) return nullptr;
  Rect client = ClientRectOf(*w);
  for (;;) {
    // A point on the window's frame belongs to the window itself, so its children are not
    // searched.
    if (!client.Contains(pos)) break;
    WinControl* next = nullptr;
    const auto& kids = w->WindowedChildren();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      WinControl* c = *it;
      // Hidden and disabled children let the pointer through to a lower sibling or to the parent.
      if (!c->Visible() || !c->Enabled()) continue;
      if (Rect::FromSize(client.left + c->Left(), client.top + c->Top(), c->Width(), c->Height()).Contains(pos)) {
        next = c;
        break;
      }
    }
    if (!next) break;
    w = next;
    client = ClientRectOf(*w);
  }
  if (window) *window = w;
  if (client.Contains(pos)) {
    if (Control* g = w->ControlAtPos({pos.x - client.left, pos.y - client.top}, false, false)) return g;
  }
  return w;
}

Point TopLevelWindow::ClientPointOf(const Control& target, Point pos) const {
  // A captured control can lie in another top-level window, whose surface has a different origin,
  // so the point goes by way of the screen.
  if (target.Window() != this) {
    Point screen{pos.x + m_surfaceScreenPos.x, pos.y + m_surfaceScreenPos.y};
    return target.ScreenToClient(screen);
  }
  if (const WinControl* w = dynamic_cast<const WinControl*>(&target)) {
    Rect client = ClientRectOf(*w);
    return {pos.x - client.left, pos.y - client.top};
  }
  // A graphic control has no window of its own: its point counts from its top-left corner within
  // the parent's client area.
  Rect parentClient = ClientRectOf(*target.Parent());
  return {pos.x - parentClient.left - target.Left(), pos.y - parentClient.top - target.Top()};
}

void TopLevelWindow::DeliverMouse(Control& target, unsigned msg, ShiftState shift, Point pos, int wheelDelta) {
  Message m(msg, MouseKeyFlags(shift));
  m.pos = ClientPointOf(target, pos);
  m.shift = shift;
  m.wheelDelta = wheelDelta;
  target.Perform(m);
}

void TopLevelWindow::HostMouseButton(MouseAction action, MouseButton button, ShiftState shift, Point pos) {
  SetShiftState(shift);
  if (m_inputBlocked) return;
  Application& app = Application::Current();
  app.Guard([&] {
    app.CancelHint();
    static constexpr unsigned kDown[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    static constexpr unsigned kUp[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
    static constexpr unsigned kDouble[] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
    // Chosen per receiver, since the double click depends on its style. The tables are indexed by
    // MouseButton, so their order must match its values.
    auto messageFor = [&](const Control& c) {
      if (action == MouseAction::Release) return kUp[button];
      if (action == MouseAction::DoubleClick && (c.ControlStyle() & csDoubleClicks)) return kDouble[button];
      return kDown[button];
    };
    // A captured button message skips the hit test, so a press during a capture cannot start a
    // window move.
    if (Control* capture = app.CaptureControl()) {
      DeliverMouse(*capture, messageFor(*capture), shift, pos);
      return;
    }
    WinControl* window = nullptr;
    Control* target = MouseTargetAt(pos, &window);
    if (!target) return;
    if (action != MouseAction::Release) {
      Message hit(WM_NCHITTEST);
      hit.pos = {pos.x + m_surfaceScreenPos.x, pos.y + m_surfaceScreenPos.y};
      window->Perform(hit);
      if (hit.result == HTCAPTION) {
        // Other buttons and double clicks on a caption area are swallowed too; just a left press
        // starts the move.
        if (button == mbLeft && action == MouseAction::Press && m_host) m_host->StartSystemMove();
        return;
      }
    }
    DeliverMouse(*target, messageFor(*target), shift, pos);
  });
}

void TopLevelWindow::UpdateHover(Point pos, ShiftState) {
  Application& app = Application::Current();
  WinControl* window = nullptr;
  Control* under = m_inputBlocked ? nullptr : MouseTargetAt(pos, &window);
  app.HoverChanged(under, {pos.x + m_surfaceScreenPos.x, pos.y + m_surfaceScreenPos.y});
  Control* capture = app.CaptureControl();
  // While another control holds the capture, the shape stays as it was, whatever lies under the
  // pointer.
  if (capture && capture != under) return;
  m_cursorSet = false;
  if (window) {
    Message set(WM_SETCURSOR);
    Rect client = ClientRectOf(*window);
    set.pos = {pos.x - client.left, pos.y - client.top};
    window->Perform(set);
  }
  if (!m_cursorSet) {
    Cursor c = under ? under->GetCursor() : crDefault;
    // A graphic control with the default cursor takes over that of the window it lies in.
    if (c == crDefault && window) c = window->GetCursor();
    ApplyCursor(CursorShapeOf(c));
  }
}

void TopLevelWindow::HostMouseMove(ShiftState shift, Point pos) {
  SetShiftState(shift);
  if (m_inputBlocked) return;
  Application& app = Application::Current();
  app.Guard([&] {
    UpdateHover(pos, shift);
    Control* target = app.CaptureControl();
    if (!target) target = MouseTargetAt(pos, nullptr);
    if (target) DeliverMouse(*target, WM_MOUSEMOVE, shift, pos);
    app.MouseActivity();
  });
}

void TopLevelWindow::HostMouseWheel(ShiftState shift, int wheelDelta, Point pos) {
  if (m_inputBlocked) return;
  Application& app = Application::Current();
  app.Guard([&] {
    app.CancelHint();
    WinControl* window = nullptr;
    MouseTargetAt(pos, &window);
    // The wheel goes to the windowed control even when a graphic child lies under the pointer. Off
    // every target it falls back to the focused control, and without one it is dropped.
    Control* target = window ? static_cast<Control*>(window) : m_focused;
    if (target) DeliverMouse(*target, WM_MOUSEWHEEL, shift, pos, wheelDelta);
  });
}

void TopLevelWindow::HostMouseLeave() {
  Application& app = Application::Current();
  Control* hover = app.HoverControl();
  // The pointer may already have entered another window before this event arrives; its hover must
  // not be cleared.
  if (hover && hover->Window() == this) app.Guard([&] { app.HoverChanged(nullptr, app.CursorPos()); });
}

void TopLevelWindow::HostKeyDown(int key, ShiftState shift, bool autoRepeat, std::u16string_view text) {
  // Modifiers come from the event, the other bits, such as held mouse buttons, from the current
  // state. This and the key's state are recorded even when input is blocked, so they do not go
  // stale.
  SetShiftState((shift & kModifierKeys) | (CurrentShiftState() & ~kModifierKeys));
  SetKeyDown(key, true);
  if (m_inputBlocked) return;
  Application& app = Application::Current();
  app.Guard([&] {
    app.CancelHint();
    WinControl* target = m_focused ? m_focused : &m_root;
    unsigned mask = 0;
    if (key == VK_TAB)
      mask = DLGC_WANTTAB;
    else if (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN)
      mask = DLGC_WANTARROWS;
    else if (key == VK_RETURN || key == VK_ESCAPE || key == VK_EXECUTE || key == VK_CANCEL)
      mask = DLGC_WANTALLKEYS;
    if (mask) {
      Message special(CM_WANTSPECIALKEY);
      special.key = key;
      special.shift = shift;
      target->Perform(special);
      // A nonzero result means the control claims the key, which skips both the WM_GETDLGCODE
      // question and the root's CM_DIALOGKEY.
      if (special.result == 0) {
        Message code(WM_GETDLGCODE);
        code.key = key;
        target->Perform(code);
        if (!(static_cast<unsigned>(code.result) & mask)) {
          Message dialog(CM_DIALOGKEY);
          dialog.key = key;
          dialog.shift = shift;
          m_root.Perform(dialog);
          if (dialog.result != 0) return;  // handled: no key message and no character
        }
      }
    }
    Message down(WM_KEYDOWN, autoRepeat ? 1 : 0);
    down.key = key;
    down.shift = shift;
    target->Perform(down);
    // The characters of the key, as the platform makes them: Ctrl with a letter key gives that
    // letter's control character under any layout, Ctrl+Enter a line feed.
    std::u16string chars(text);
    // Ctrl together with Alt is left out because AltGr arrives that way and types ordinary
    // characters. Ctrl+A gives 1 and Ctrl+Z gives 26.
    bool ctrlOnly = (shift & (ssCtrl | ssAlt)) == ssCtrl;
    if (ctrlOnly && key >= 'A' && key <= 'Z')
      chars.assign(1, static_cast<char16_t>(key - 'A' + 1));
    else if (ctrlOnly && key == VK_RETURN)
      chars.assign(1, u'\n');
    for (char16_t unit : chars) DeliverChar(unit, shift, false);
  });
}

void TopLevelWindow::DeliverChar(char16_t unit, ShiftState shift, bool fromIme) {
  // Looked up for each character, so if the WM_KEYDOWN handler moved the focus, the text follows
  // it to the new control.
  WinControl* target = m_focused ? m_focused : &m_root;
  if ((shift & (ssAlt | ssCtrl)) == ssAlt) {
    // A character typed with Alt is a menu or dialog accelerator, never text.
    Message dialog(CM_DIALOGCHAR);
    dialog.key = unit;
    dialog.shift = shift;
    m_root.Perform(dialog);
    return;
  }
  if (!fromIme) {
    Message code(WM_GETDLGCODE);
    target->Perform(code);
    if (!(static_cast<unsigned>(code.result) & DLGC_WANTCHARS)) {
      Message dialog(CM_DIALOGCHAR);
      dialog.key = unit;
      dialog.shift = shift;
      m_root.Perform(dialog);
      if (dialog.result != 0) return;
    }
  }
  Message ch(WM_CHAR);
  ch.key = unit;
  ch.shift = shift;
  ch.fromIme = fromIme;
  target->Perform(ch);
}

void TopLevelWindow::HostKeyUp(int key, ShiftState shift) {
  SetShiftState((shift & kModifierKeys) | (CurrentShiftState() & ~kModifierKeys));
  SetKeyDown(key, false);
  if (m_inputBlocked) return;
  Application& app = Application::Current();
  app.Guard([&] {
    WinControl* target = m_focused ? m_focused : &m_root;
    Message up(WM_KEYUP);
    up.key = key;
    up.shift = shift;
    target->Perform(up);
  });
}

void TopLevelWindow::HostInputMethodText(std::u16string_view text) {
  if (m_inputBlocked) return;
  Application& app = Application::Current();
  app.Guard([&] {
    // Sent without modifiers and marked as input method text, so it skips both accelerator paths
    // in DeliverChar. A character outside the basic plane arrives as two WM_CHAR messages, one for
    // each surrogate.
    for (char16_t unit : text) DeliverChar(unit, 0, true);
  });
}

void TopLevelWindow::HostCloseRequested() {
  Application::Current().Guard([&] { m_root.Perform(WM_CLOSE); });
}

void TopLevelWindow::HostMoved(Point surfaceScreenPos) {
  m_surfaceScreenPos = surfaceScreenPos;
  // The root is already there when the host merely reports a move that UpdateGeometry asked for.
  // The screen position is stored before this test, since later conversions need it in either
  // case.
  if (m_root.Left() == surfaceScreenPos.x - m_surfaceOffset.x && m_root.Top() == surfaceScreenPos.y - m_surfaceOffset.y)
    return;
  m_updatingFromHost = true;
  Application::Current().Guard([&] {
    m_root.SetBounds(surfaceScreenPos.x - m_surfaceOffset.x, surfaceScreenPos.y - m_surfaceOffset.y, m_root.Width(),
                     m_root.Height());
  });
  m_updatingFromHost = false;
}

void TopLevelWindow::HostResized(Size surfaceSize) {
  if (surfaceSize == m_backBuffer.GetSize()) return;
  Size outer = surfaceSize;
  if (m_kind == WindowKind::Framed) {
    FrameInsets in = m_root.GetFrameInsets();
    // Bounds include the frame: a 400 x 300 surface with insets of 8 left, right and bottom and 30
    // on top gives 416 x 338.
    outer = {surfaceSize.width + in.left + in.right, surfaceSize.height + in.top + in.bottom};
  }
  m_updatingFromHost = true;
  Application::Current().Guard([&] { m_root.SetBounds(m_root.Left(), m_root.Top(), outer.width, outer.height); });
  m_updatingFromHost = false;
  // UpdateGeometry did nothing while the flag was set, so the back buffer is fitted here, to the
  // size the root really accepted.
  ResizeSurface();
}

void TopLevelWindow::HostMinimized(bool minimized) {
  Application::Current().Guard(
      [&] { m_root.Perform(WM_SIZE, minimized ? SIZE_MINIMIZED : SIZE_RESTORED); });
}

void TopLevelWindow::HostPopupClosed() {
  Application::Current().Guard([&] {
    m_root.Perform(WM_CANCELMODE);
    // The WM_CANCELMODE handler may have hidden the popup already.
    if (m_root.Visible()) m_root.Hide();
  });
}

// Drops the pointer without sending any focus message, since the control must not be reached any
// more.
void TopLevelWindow::ControlGone(const Control& control) {
  if (m_focused == &control) m_focused = nullptr;
}

}  // namespace gui
