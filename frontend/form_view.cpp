/*
 * Joins the main window to the controller in both directions. Clicks, changes, closing and
 * minimising become FrontEnd::Event values that go through Raise to a single sink, and the
 * controller's calls, which name a control by an enum value, become calls on the form's widgets.
 * Widget, CheckBox and ComboOf do that lookup and throw std::invalid_argument for a control of the
 * wrong kind, so the getters and setters stay short. The constructor hooks the handlers into the
 * form and the destructor takes them out again, since the form lives longer than the view.
 */
#include "frontend/form_view.h"

#include "frontend/form_texts.h"
#include "frontend/tips_dialog.h"
#include "gui/application.h"
#include "gui/window_system.h"

#include <stdexcept>

namespace tessaly {

FormView::FormView(TfrmEnumNetInterfaces& form) : m_form(form) {
  auto& f = m_form;
  using E = FrontEnd::Event;
  // Controls that need the same reaction share an event: the three check boxes raise
  // Check_autorunClick, and both edits below raise Edit_TimerChange. The controller answers either
  // one by enabling Accept_Button, so it need not know which control changed.
  const std::pair<gui::Control*, E> clicks[] = {
      {f.Button1, E::Button1Click},       {f.Button2, E::Button2Click},       {f.Button3, E::Button3Click},
      {f.Button4, E::Button4Click},       {f.Button5, E::Button5Click},       {f.Button6, E::Button6Click},
      {f.Button7, E::Button7Click},       {f.Accept_Button, E::Accept_ButtonClick},
      {f.Check_autorun, E::Check_autorunClick}, {f.start_minimize, E::Check_autorunClick},
      {f.zembra_balance, E::Check_autorunClick},
  };
  // The event is copied into the lambda because the table is a local that is gone when the first
  // click comes.
  for (const auto& [control, event] : clicks) control->SetOnClick([this, e = event] { Raise(e); });
  f.Edit_LimitMoney->SetOnChange([this] { Raise(E::Edit_TimerChange); });
  f.Edit_Timer->SetOnChange([this] { Raise(E::Edit_TimerChange); });
  // Closing the window ends the program: the controller stops what it started, then the loop
  // ends with the main form.
  f.SetOnClose([this](gui::CloseAction&) { Raise(E::FormClose); });
  f.SetOnMinimize([this] { Raise(E::FormMinimize); });
}

// Each handler holds this view's address; one left on the form would call into a destroyed object.
// A control hooked in the constructor must therefore be unhooked here too.
FormView::~FormView() {
  auto& f = m_form;
  // The casts give the braced list one element type, which the loop needs because the widgets are
  // of different classes.
  for (gui::Control* control : {static_cast<gui::Control*>(f.Button1), static_cast<gui::Control*>(f.Button2),
                                static_cast<gui::Control*>(f.Button3), static_cast<gui::Control*>(f.Button4),
                                static_cast<gui::Control*>(f.Button5), static_cast<gui::Control*>(f.Button6),
                                static_cast<gui::Control*>(f.Button7), static_cast<gui::Control*>(f.Accept_Button),
                                static_cast<gui::Control*>(f.Check_autorun),
                                static_cast<gui::Control*>(f.start_minimize),
                                static_cast<gui::Control*>(f.zembra_balance)}) {
    control->SetOnClick(nullptr);
  }
  f.Edit_LimitMoney->SetOnChange(nullptr);
  f.Edit_Timer->SetOnChange(nullptr);
  f.SetOnClose(nullptr);
  f.SetOnMinimize(nullptr);
}

void FormView::Raise(FrontEnd::Event event) {
  // An event raised before SetEventSink has been called is dropped.
  if (m_sink) m_sink(event);
}

// The switch has no default, so a compiler can warn when a new enum value lacks a case; the throw
// after it catches a value outside the enum.
gui::Control& FormView::Widget(Control c) const {
  auto& f = m_form;
  switch (c) {
    case Control::Label14: return *f.Label14;
    case Control::Label9: return *f.Label9;
    case Control::Label6: return *f.Label6;
    case Control::Label7: return *f.Label7;
    case Control::Button1: return *f.Button1;
    case Control::Button2: return *f.Button2;
    case Control::Button3: return *f.Button3;
    case Control::Button4: return *f.Button4;
    case Control::Button5: return *f.Button5;
    case Control::Button6: return *f.Button6;
    case Control::Button7: return *f.Button7;
    case Control::GroupBox1: return *f.GroupBox1;
    case Control::GroupBox2: return *f.GroupBox2;
    case Control::GroupBox3: return *f.GroupBox3;
    case Control::Edit1: return *f.Edit1;
    case Control::Edit2: return *f.Edit2;
    case Control::ComboBox1: return *f.ComboBox1;
    case Control::ComboBox2: return *f.ComboBox2;
    case Control::ComboBox3: return *f.ComboBox3;
    case Control::ComboBox4: return *f.ComboBox4;
    case Control::Accept_Button: return *f.Accept_Button;
    case Control::Edit_LimitMoney: return *f.Edit_LimitMoney;
    case Control::Edit_Timer: return *f.Edit_Timer;
    case Control::Check_autorun: return *f.Check_autorun;
    case Control::start_minimize: return *f.start_minimize;
    case Control::zembra_balance: return *f.zembra_balance;
  }
  throw std::invalid_argument("unknown control");
}

gui::CheckBox& FormView::CheckBox(Control c) const {
  switch (c) {
    case Control::Check_autorun: return *m_form.Check_autorun;
    case Control::start_minimize: return *m_form.start_minimize;
    case Control::zembra_balance: return *m_form.zembra_balance;
    default: throw std::invalid_argument("not a check box");
  }
}

// Null means "not a combo box". Text uses that as a test and falls through to the caption, while
// ComboOf turns it into an exception.
ComboBox* FormView::Combo(Control c) const {
  switch (c) {
    case Control::ComboBox1: return m_form.ComboBox1;
    case Control::ComboBox2: return m_form.ComboBox2;
    case Control::ComboBox3: return m_form.ComboBox3;
    case Control::ComboBox4: return m_form.ComboBox4;
    default: return nullptr;
  }
}

std::u16string FormView::Text(Control c) const {
  // The editors and the combo boxes keep their text in their own parts, not in the caption.
  if (c == Control::Edit2) return m_form.Edit2->Text();
  if (c == Control::Edit1) return m_form.Edit1->Text();
  if (ComboBox* combo = Combo(c)) return combo->Text();
  // For Button4 this is the caption, by which the controller tells whether it is connected.
  return Widget(c).Text();
}

void FormView::SetText(Control c, const std::u16string& text) { Widget(c).SetText(text); }

ComboBox& FormView::ComboOf(Control c) const {
  ComboBox* combo = Combo(c);
  if (!combo) throw std::invalid_argument("not a combo box");
  return *combo;
}

// The list is returned by value, so items added later do not show in a result already taken.
std::vector<std::u16string> FormView::Items(Control c) const { return ComboOf(c).Items().Strings(); }

void FormView::AddItem(Control c, const std::u16string& item) { ComboOf(c).Items().Add(item); }

int FormView::ItemIndex(Control c) const { return ComboOf(c).ItemIndex(); }

// Accepts -1 up to the item count less one: with three items -1 to 2, with an empty list only -1.
// FormCreate passes -1 when the saved connection is no longer listed.
void FormView::SetItemIndex(Control c, int index) {
  ComboBox& combo = ComboOf(c);
  if (index < -1 || index >= combo.Items().Count()) throw std::out_of_range("List index out of bounds");
  if (index >= 0) {
    combo.SetItemIndex(index);
    return;
  }
  // No item selected, the text staying as it shows: the edit part keeps it as if typed.
  const std::u16string text = combo.Text();
  // The text was copied before this call and is written back after it, so it survives whatever
  // dropping the selection does to the edit part.
  combo.SetItemIndex(-1);
  combo.EditPart().SetText(text);
}

bool FormView::Visible(Control c) const { return Widget(c).Visible(); }
void FormView::SetVisible(Control c, bool visible) { Widget(c).SetVisible(visible); }
bool FormView::Enabled(Control c) const { return Widget(c).Enabled(); }
void FormView::SetEnabled(Control c, bool enabled) { Widget(c).SetEnabled(enabled); }
bool FormView::Checked(Control c) const { return CheckBox(c).Checked(); }
// As the box clicks when checked in code, loading the settings also enables Accept_Button;
// FormCreate disables it again once everything is read.
void FormView::SetChecked(Control c, bool checked) { CheckBox(c).SetChecked(checked); }
int FormView::Top(Control c) const { return Widget(c).Top(); }
void FormView::SetTop(Control c, int top) { Widget(c).SetTop(top); }
int FormView::Height(Control c) const { return Widget(c).Height(); }
void FormView::SetHeight(Control c, int height) { Widget(c).SetHeight(height); }

void FormView::SetFocus(Control c) {
  // The cast gives null for a control that is not a WinControl, and the request is then ignored.
  auto* control = dynamic_cast<gui::WinControl*>(&Widget(c));
  // Focus goes only to a control that can take it now (shown, enabled, on a shown form); the
  // toolkit would raise an error for any other, which the handlers never meant.
  if (control && m_form.Visible() && control->CanFocus()) control->SetFocus();
}

int FormView::FormWidth() const { return m_form.Width(); }
void FormView::SetFormWidth(int width) { m_form.SetWidth(width); }
int FormView::FormHeight() const { return m_form.Height(); }
void FormView::SetFormHeight(int height) { m_form.SetHeight(height); }

void FormView::SetFormVisible(bool visible) { m_form.SetVisible(visible); }

// Both steps are needed: the controller hides the form when it is minimised to the tray, so coming
// back means showing it as well as undoing the minimised state.
void FormView::RestoreForm() {
  m_form.Show();
  m_form.Restore();
}

void FormView::ShowError(const std::u16string& text) {
  gui::Application::Current().MessageBox(text, kAppTitle, gui::MB_OK | gui::MB_ICONERROR);
}

// The dialog is new on each call, so its "show at start" choice is carried over in
// m_tipsShowAtStart. It can be read back only after ShowModal returns, when the user has closed
// the dialog. The choice lives as long as this view and is not written to a file here.
void FormView::ShowTips(const std::vector<std::u16string>& tips) {
  TipsDialog dialog;
  dialog.SetTips(tips);
  dialog.SetShowAtStart(m_tipsShowAtStart);
  dialog.ShowModal();
  m_tipsShowAtStart = dialog.ShowAtStart();
}

}  // namespace tessaly
