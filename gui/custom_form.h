#pragma once
// A form: a top-level window with a frame the desktop draws (or none), a title, the focus and
// dialog-key handling of a dialog, closing, minimising and modal showing.
//
// Size: a framed form's Width and Height are its outer size, as a frame of the other platform
// measures it: the client area is 8 pixels narrower and 34 lower (FrameInsets 4, 30, 4, 4);
// Left and Top are the frame's top-left. The desktop draws its own frame around the client area.
// A form without a border (bsNone) is its client area.
//
// Dialog keys (CM_DIALOGKEY, from the focused control): Tab and Shift+Tab move the focus along
// the focus order (TabStop controls), the arrows to the next or previous control of the focused
// control's parent; Enter and Escape, and whatever else, go on to the controls (the default and
// cancel buttons take them). Nothing happens while Alt is down.
//
// Closing (the desktop's close button, WM_CLOSE, Close): OnCloseQuery may refuse; OnClose may
// change the action (hide by default). Closing the main form ends the application's loop.
// A modal form instead ends its ShowModal with mrCancel.

#include <functional>

#include "gui/border_style.h"
#include "gui/custom_control.h"
#include "gui/region.h"

namespace gui {

using BorderIcons = unsigned;
enum BorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
enum FormPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter };
enum CloseAction { caNone, caHide, caFree, caMinimize };
enum WindowState { wsNormal, wsMinimized, wsMaximized };
enum FormStyle { fsNormal, fsStayOnTop };

using ModalResult = int;
constexpr ModalResult mrNone = 0;
constexpr ModalResult mrOk = 1;
constexpr ModalResult mrCancel = 2;
constexpr ModalResult mrAbort = 3;
constexpr ModalResult mrRetry = 4;
constexpr ModalResult mrIgnore = 5;
constexpr ModalResult mrYes = 6;
constexpr ModalResult mrNo = 7;
constexpr ModalResult mrAll = 8;

// The frame a desktop draws around a framed form, as the form's sizes count it.
constexpr FrameInsets kDesktopFrame{4, 30, 4, 4};

class CustomForm : public CustomControl {
 public:
  explicit CustomForm(Component* owner = nullptr);
  ~CustomForm() override;

  FormBorderStyle BorderStyle() const { return m_borderStyle; }
  void SetBorderStyle(FormBorderStyle style);
  BorderIcons GetBorderIcons() const { return m_borderIcons; }
  void SetBorderIcons(BorderIcons icons);
  FormPosition Position() const { return m_position; }
  void SetPosition(FormPosition position) { m_position = position; }
  FormStyle GetFormStyle() const { return m_formStyle; }
  void SetFormStyle(FormStyle style);

  // The control that has (or gets, when the form is activated) the focus.
  WinControl* ActiveControl() const;
  // Throws std::invalid_argument for a control not on this form, std::runtime_error for one
  // that cannot take the focus.
  void SetActiveControl(WinControl* control);
  // SetActiveControl, and activates the form.
  void FocusControl(WinControl* control);

  ModalResult GetModalResult() const { return m_modalResult; }
  void SetModalResult(ModalResult result) { m_modalResult = result; }
  // Shows the form and runs the loop until its ModalResult is set (or it is closed); the other
  // windows take no input meanwhile. Throws std::runtime_error for a form already shown.
  ModalResult ShowModal();
  bool Modal() const { return m_modal; }

  void Close();
  // OnCloseQuery's answer (true without a handler).
  virtual bool CloseQuery();
  // Deletes the form from the loop, after the handler that asks for it returned.
  void Release();

  WindowState GetWindowState() const { return m_windowState; }
  void Minimize();
  // Shows the form in its normal state and in front of the others.
  void Restore();
  // The window's shape (window coordinates); nullptr: rectangular.
  void SetWindowRegion(const Region* region);
  // Lets the user drag the form with the button that is down now.
  void StartMove();

  void SetOnClose(std::function<void(CloseAction&)> handler) { m_onClose = std::move(handler); }
  void SetOnCloseQuery(std::function<void(bool&)> handler) { m_onCloseQuery = std::move(handler); }
  void SetOnShow(NotifyEvent handler) { m_onShow = std::move(handler); }
  void SetOnHide(NotifyEvent handler) { m_onHide = std::move(handler); }
  void SetOnActivate(NotifyEvent handler) { m_onActivate = std::move(handler); }
  void SetOnDeactivate(NotifyEvent handler) { m_onDeactivate = std::move(handler); }
  void SetOnMinimize(NotifyEvent handler) { m_onMinimize = std::move(handler); }
  void SetOnPaint(NotifyEvent handler) { m_onPaint = std::move(handler); }

  FrameInsets GetFrameInsets() const override;
  void SetVisible(bool visible) override;

 protected:
  void CreateParams(WindowParams& params) override;
  void Dispatch(Message& message) override;
  void Paint() override;
  virtual void DoClose(CloseAction& action);

 private:
  FormBorderStyle m_borderStyle = bsSizeable;
  BorderIcons m_borderIcons = biSystemMenu | biMinimize | biMaximize;
  FormPosition m_position = poDesigned;
  FormStyle m_formStyle = fsNormal;
  bool m_positioned = false;
  ModalResult m_modalResult = mrNone;
  bool m_modal = false;
  WindowState m_windowState = wsNormal;
  Region m_region;
  bool m_hasRegion = false;

  std::function<void(CloseAction&)> m_onClose;
  std::function<void(bool&)> m_onCloseQuery;
  NotifyEvent m_onShow;
  NotifyEvent m_onHide;
  NotifyEvent m_onActivate;
  NotifyEvent m_onDeactivate;
  NotifyEvent m_onMinimize;
  NotifyEvent m_onPaint;
};

// The published form.
class Form : public CustomForm {
 public:
  explicit Form(Component* owner = nullptr) : CustomForm(owner) {}
};

}  // namespace gui
