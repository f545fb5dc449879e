/*
 * Carries a form's border, focus, showing and closing over to its top-level window. The window may
 * not exist yet, so methods create it first or pass over the window step, and a change of border
 * or style recreates it so that CreateParams reads the new values. Close carries out the closing
 * of an ordinary form itself, but for a modal one it only sets a result, which the loop in
 * ShowModal picks up. Release posts CM_RELEASE, and Dispatch deletes the form when that arrives.
 */
#include "gui/custom_form.h"

#include <stdexcept>

#include "gui/application.h"
#include "gui/top_level_window.h"
#include "gui/virtual_keys.h"

namespace gui {

CustomForm* GetParentForm(const Control& control) {
  const Control* c = &control;
  while (c->Parent()) c = c->Parent();
  // A control without a parent is tested itself; the result is null when the outermost one is not
  // a form.
  return dynamic_cast<CustomForm*>(const_cast<Control*>(c));
}

CustomForm::CustomForm(Component* owner) : CustomControl(owner) {
  SetControlStyle(ControlStyle() | csAcceptsControls);
  SetVisible(false);
  SetParentColor(false);
  SetColor(clBtnFace);
  SetBounds(0, 0, 320, 240);
}

CustomForm::~CustomForm() {
  Destroying();
  // Done in this destructor so that owned components go while the form is still a CustomForm with
  // all its members.
  DestroyComponents();
  Application& app = Application::Current();
  if (app.MainForm() == this) app.SetMainForm(nullptr);
}

void CustomForm::SetBorderStyle(FormBorderStyle style) {
  if (style == m_borderStyle) return;
  m_borderStyle = style;
  RecreateWnd();
}

void CustomForm::SetBorderIcons(BorderIcons icons) {
  if (icons == m_borderIcons) return;
  m_borderIcons = icons;
  RecreateWnd();
}

void CustomForm::SetFormStyle(FormStyle style) {
  if (style == m_formStyle) return;
  m_formStyle = style;
  RecreateWnd();
}

void CustomForm::CreateParams(WindowParams& params) {
  CustomControl::CreateParams(params);
  params.className = u"TForm";
  // The frame bits are cleared first, so that only what the border style asks for is set below.
  params.style &= ~(WS_CHILD | WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
  params.style |= WS_CLIPCHILDREN;
  switch (m_borderStyle) {
    case bsNone:
      params.style |= WS_POPUP;
      break;
    case bsSingle:
    case bsToolWindow:
      params.style |= WS_CAPTION;
      break;
    case bsSizeable:
    case bsSizeToolWin:
      params.style |= WS_CAPTION | WS_THICKFRAME;
      break;
    case bsDialog:
      params.style |= WS_POPUP | WS_CAPTION;
      params.exStyle |= WS_EX_DLGMODALFRAME;
      break;
  }
  // The border style limits the icons: a dialog gets no minimize box, and only bsSizeable gets a
  // maximize box, whatever m_borderIcons holds.
  if (m_borderStyle != bsNone) {
    if (m_borderIcons & biSystemMenu) params.style |= WS_SYSMENU;
    if ((m_borderIcons & biMinimize) && m_borderStyle != bsDialog) params.style |= WS_MINIMIZEBOX;
    if ((m_borderIcons & biMaximize) && (m_borderStyle == bsSizeable)) params.style |= WS_MAXIMIZEBOX;
  }
  if (m_borderStyle == bsToolWindow || m_borderStyle == bsSizeToolWin) params.exStyle |= WS_EX_TOOLWINDOW;
  if (m_formStyle == fsStayOnTop) params.exStyle |= WS_EX_TOPMOST;
}

FrameInsets CustomForm::GetFrameInsets() const {
  if (m_borderStyle == bsNone) return {BorderWidth(), BorderWidth(), BorderWidth(), BorderWidth()};
  // With a border width of 0, a form of 320 by 240 has a client area of 312 by 206.
  return {kDesktopFrame.left + BorderWidth(), kDesktopFrame.top + BorderWidth(), kDesktopFrame.right + BorderWidth(),
          kDesktopFrame.bottom + BorderWidth()};
}

void CustomForm::SetVisible(bool visible) {
  if (visible == Visible()) return;
  // Centring happens at the first showing only, so a form that was moved and hidden comes back
  // where it was.
  if (visible && !m_positioned) {
    m_positioned = true;
    if (m_position == poScreenCenter || m_position == poDesktopCenter) {
      Rect d = Application::Current().DesktopRect();
      // On a desktop of 1920 by 1080 at 0, 0, a form of 320 by 240 goes to 800, 420.
      SetBounds(d.left + (d.Width() - Width()) / 2, d.top + (d.Height() - Height()) / 2, Width(), Height());
    }
  }
  CustomControl::SetVisible(visible);
  if (m_hasRegion && visible) SetWindowRegion(&m_region);
  if (visible) {
    if (m_onShow) m_onShow();
  } else {
    if (m_onHide) m_onHide();
  }
}

// --- Focus ---------------------------------------------------------------------------------------

WinControl* CustomForm::ActiveControl() const {
  TopLevelWindow* w = OwnWindow();
  return w ? w->FocusedControl() : nullptr;
}

void CustomForm::SetActiveControl(WinControl* control) {
  if (control && (control == this || !ContainsControl(control)))
    throw std::invalid_argument("The control is not on this form");
  // Null passes both checks, and while loading CanFocus() is not asked.
  if (control && !Loading() && !control->CanFocus())
    throw std::runtime_error("Cannot focus a disabled or invisible window");
  HandleNeeded();
  if (TopLevelWindow* w = OwnWindow()) w->SetFocusedControl(control);
}

void CustomForm::FocusControl(WinControl* control) {
  SetActiveControl(control);
  TopLevelWindow* w = OwnWindow();
  if (w && !w->Active() && Showing() && w->Host()) w->Host()->Activate();
}

// --- Modal showing and closing -------------------------------------------------------------------

ModalResult CustomForm::ShowModal() {
  if (Visible() || !Enabled() || m_modal) throw std::runtime_error("Cannot make a visible window modal");
  Application& app = Application::Current();
  app.CancelMode();
  app.CancelHint();
  // The window must exist before the loop below, which leaves it out by comparing with
  // OwnWindow().
  HandleNeeded();
  std::vector<TopLevelWindow*> blocked;
  for (TopLevelWindow* w : app.Windows()) {
    // A window that is already blocked is not recorded, so a modal form opened from another one
    // does not unblock what the outer ShowModal still holds.
    if (w == OwnWindow() || w->InputBlocked() || !w->TakesActivation()) continue;
    w->SetInputBlocked(true);
    blocked.push_back(w);
  }
  auto unblock = [&] {
    // A blocked window may be destroyed while the loop runs, so its pointer is looked up among the
    // living windows before it is used.
    for (TopLevelWindow* w : blocked) {
      bool alive = false;
      for (TopLevelWindow* x : Application::Current().Windows()) alive = alive || x == w;
      if (alive) w->SetInputBlocked(false);
    }
  };
  m_modal = true;
  m_modalResult = mrNone;
  try {
    Show();
    for (;;) {
      app.System().ProcessEvents(true);
      app.DispatchPending();
      if (app.Terminated()) m_modalResult = mrCancel;
      if (m_modalResult == mrNone) continue;
      if (!CloseQuery()) {
        // A refusal clears the result, or the next pass would ask again at once.
        m_modalResult = mrNone;
        continue;
      }
      CloseAction action = caHide;
      DoClose(action);
      // Only caNone is told apart here: caFree and caMinimize also end the loop and lead to
      // Hide().
      if (action == caNone) {
        m_modalResult = mrNone;
        continue;
      }
      break;
    }
  } catch (...) {
    m_modal = false;
    // The other windows must take input again when a handler throws, too.
    unblock();
    throw;
  }
  m_modal = false;
  Hide();
  unblock();
  return m_modalResult;
}

bool CustomForm::CloseQuery() {
  bool canClose = true;
  if (m_onCloseQuery) m_onCloseQuery(canClose);
  return canClose;
}

void CustomForm::DoClose(CloseAction& action) {
  if (m_onClose) m_onClose(action);
}

void CustomForm::Close() {
  if (m_modal) {
    // CloseQuery and DoClose are left to the loop in ShowModal; calling them here as well would
    // ask the handlers twice for one closing.
    m_modalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  CloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  Application& app = Application::Current();
  // For the main form every action but caNone ends the application, caMinimize and caFree
  // included.
  if (app.MainForm() == this) {
    app.Terminate();
    Hide();
  } else if (action == caHide) {
    Hide();
  } else if (action == caMinimize) {
    Minimize();
  } else {
    Release();
  }
}

void CustomForm::Release() { Application::Current().PostMessage(*this, Message(CM_RELEASE)); }

void CustomForm::Minimize() {
  HandleNeeded();
  if (TopLevelWindow* w = OwnWindow(); w && w->Host()) w->Host()->Minimize();
}

void CustomForm::Restore() {
  if (!Visible()) Show();
  if (TopLevelWindow* w = OwnWindow(); w && w->Host()) w->Host()->Restore();
}

void CustomForm::SetWindowRegion(const Region* region) {
  m_hasRegion = region != nullptr;
  // A copy is kept so that SetVisible can apply the shape to a window that did not exist at the
  // time of the call.
  m_region = region ? *region : Region();
  if (TopLevelWindow* w = OwnWindow()) w->SetWindowRegion(region);
}

void CustomForm::StartMove() {
  if (TopLevelWindow* w = OwnWindow(); w && w->Host()) w->Host()->StartSystemMove();
}

// --- Messages ------------------------------------------------------------------------------------

void CustomForm::Dispatch(Message& m) {
  switch (m.msg) {
    case CM_DIALOGKEY:
      if (!(m.shift & ssAlt)) {
        WinControl* active = ActiveControl();
        // Ctrl+Tab is not taken here and goes on to the base class.
        if (m.key == VK_TAB && !(m.shift & ssCtrl)) {
          SelectNext(active, !(m.shift & ssShift), true);
          m.result = 1;
          return;
        }
        if (m.key == VK_LEFT || m.key == VK_RIGHT || m.key == VK_UP || m.key == VK_DOWN) {
          if (active && active->Parent()) {
            active->Parent()->SelectNext(active, m.key == VK_RIGHT || m.key == VK_DOWN, false);
            m.result = 1;
          }
          // Reached without an active control too; the result then stays unset, so the arrow is
          // not reported as handled.
          return;
        }
      }
      CustomControl::Dispatch(m);
      return;
    case WM_CLOSE:
      Close();
      return;
    case WM_SIZE:
      if (m.wParam == SIZE_MINIMIZED) {
        // A repeated message for a form already minimized does not run OnMinimize again, and the
        // base class is not told of the minimized size.
        if (m_windowState != wsMinimized) {
          m_windowState = wsMinimized;
          if (m_onMinimize) m_onMinimize();
        }
        return;
      }
      m_windowState = wsNormal;
      CustomControl::Dispatch(m);
      return;
    case WM_ACTIVATE:
      if (m.wParam) {
        if (m_onActivate) m_onActivate();
      } else {
        if (m_onDeactivate) m_onDeactivate();
      }
      return;
    case CM_RELEASE:
      // The object is gone after this, so nothing may touch a member before returning.
      delete this;
      return;
    default:
      CustomControl::Dispatch(m);
      return;
  }
}

void CustomForm::Paint() {
  // While the handler runs, GetCanvas() gives the canvas of the current paint.
  if (m_onPaint) m_onPaint();
}

}  // namespace gui
