#pragma once
// The real view: the controller's MainView over the window frmEnumNetInterfaces, and the
// window's events handed on to the controller.
//
// Events: each control's click or change, the window's closing and minimising go to the sink set
// with SetEventSink (the controller's Handle). Setters never raise events of their own into the
// sink except where the control itself does so as the toolkit's controls do (a check box checked
// in code clicks, an edit's new text changes); the controller takes both.

#include "frontend/front_end.h"
#include "frontend/main_form.h"
#include "frontend/main_view.h"

#include <functional>
#include <string>
#include <vector>

namespace tessaly {

class FormView : public MainView {
 public:
  // `form` outlives the view.
  explicit FormView(TfrmEnumNetInterfaces& form);
  ~FormView() override;
  FormView(const FormView&) = delete;
  FormView& operator=(const FormView&) = delete;

  void SetEventSink(std::function<void(FrontEnd::Event)> sink) { m_sink = std::move(sink); }

  std::u16string Text(Control c) const override;
  void SetText(Control c, const std::u16string& text) override;
  std::vector<std::u16string> Items(Control c) const override;
  void AddItem(Control c, const std::u16string& item) override;
  int ItemIndex(Control c) const override;
  void SetItemIndex(Control c, int index) override;
  bool Visible(Control c) const override;
  void SetVisible(Control c, bool visible) override;
  bool Enabled(Control c) const override;
  void SetEnabled(Control c, bool enabled) override;
  bool Checked(Control c) const override;
  void SetChecked(Control c, bool checked) override;
  int Top(Control c) const override;
  void SetTop(Control c, int top) override;
  int Height(Control c) const override;
  void SetHeight(Control c, int height) override;
  void SetFocus(Control c) override;
  int FormWidth() const override;
  void SetFormWidth(int width) override;
  int FormHeight() const override;
  void SetFormHeight(int height) override;
  void SetFormVisible(bool visible) override;
  void RestoreForm() override;
  void ShowError(const std::u16string& text) override;
  void ShowTips(const std::vector<std::u16string>& tips) override;

 private:
  gui::Control& Widget(Control c) const;
  gui::CheckBox& CheckBox(Control c) const;
  ComboBox* Combo(Control c) const;
  ComboBox& ComboOf(Control c) const;
  void Raise(FrontEnd::Event event);

  TfrmEnumNetInterfaces& m_form;
  std::function<void(FrontEnd::Event)> m_sink;
  bool m_tipsShowAtStart = true;
};

}  // namespace tessaly
