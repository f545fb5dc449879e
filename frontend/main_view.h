#pragma once
// What the controller needs of Tessaly's window: the published properties of its controls, the
// form's size and the two modal dialogs. The controller reads and writes the window only through
// this interface, so its handlers run the same against the real form and against a test's record.
//
// The view starts in the form's design state (captions, items, texts, visibility and positions of
// the component table; ComboBox2 with item 0 selected; ComboBox4 holding the local-area item).
// Every call happens on the window's loop. A setter never calls back into the controller; whether
// the real control also raises its own change or click event is the view's affair, since every
// event of it reaches the controller through FrontEnd::Handle, and the start-up handler does not
// depend on it. Texts are UTF-16; line breaks inside a caption are the pair LF CR.

#include <string>
#include <vector>

namespace tessaly {

// The controls the handlers touch, named as on the form.
enum class Control {
  Label14,          // balance, in the banner
  Label9,           // completion message of the first run
  Label6,           // status of the account request
  Label7,           // "Используемая DVB-карта:"
  Button1,          // "Прописать IP"
  Button2,          // "Сгенерировать" / "Далее >>"
  Button3,          // "Прописать прокси"
  Button4,          // connect / disconnect; its caption is the connection state
  Button5,          // "Посмотреть LOG"
  Button6,          // "Далее >>" of the first run's second step
  Button7,          // "Настройки >>"
  GroupBox1,
  GroupBox2,
  GroupBox3,
  Edit1,            // login
  Edit2,            // password
  ComboBox1,        // network adapters
  ComboBox2,        // kind of terrestrial link
  ComboBox3,        // connection type (with or without VPN)
  ComboBox4,        // terrestrial connection: the local-area item, then the dial-up entries
  Accept_Button,
  Edit_LimitMoney,
  Edit_Timer,
  Check_autorun,
  start_minimize,
  zembra_balance,
};

class MainView {
 public:
  virtual ~MainView() = default;

  // Caption of a label, button or group box; Text of an edit or combo box. Both name the one
  // text a control shows, so they are one pair here.
  virtual std::u16string Text(Control c) const = 0;
  virtual void SetText(Control c, const std::u16string& text) = 0;

  // Combo boxes: the list, appending to it, the selected item (-1: none).
  virtual std::vector<std::u16string> Items(Control c) const = 0;
  virtual void AddItem(Control c, const std::u16string& item) = 0;
  virtual int ItemIndex(Control c) const = 0;
  // Selecting an item also makes its text the combo's text; -1 leaves the text as it is.
  virtual void SetItemIndex(Control c, int index) = 0;

  virtual bool Visible(Control c) const = 0;
  virtual void SetVisible(Control c, bool visible) = 0;
  virtual bool Enabled(Control c) const = 0;
  virtual void SetEnabled(Control c, bool enabled) = 0;
  virtual bool Checked(Control c) const = 0;
  virtual void SetChecked(Control c, bool checked) = 0;

  // Position within the parent, in pixels.
  virtual int Top(Control c) const = 0;
  virtual void SetTop(Control c, int top) = 0;
  virtual int Height(Control c) const = 0;
  virtual void SetHeight(Control c, int height) = 0;
  virtual void SetFocus(Control c) = 0;

  // The window's outer size, as a Windows frame would measure it (the client area is 8 pixels
  // narrower and 34 pixels lower).
  virtual int FormWidth() const = 0;
  virtual void SetFormWidth(int width) = 0;
  virtual int FormHeight() const = 0;
  virtual void SetFormHeight(int height) = 0;

  // Shown (true) or hidden to the tray (false).
  virtual void SetFormVisible(bool visible) = 0;
  // Shows the window in its normal state (also when it was minimised) and brings it to the front.
  virtual void RestoreForm() = 0;

  // The application's error report: a modal box titled kAppTitle with `text`; returns when the
  // user closed it. The loop goes on meanwhile.
  virtual void ShowError(const std::u16string& text) = 0;
  // The tips dialog (header "Новая версия", title "Обновление Velotra", check box
  // "&Показывать при запуске", buttons "&Далее" and "&Закрыть") with these tips, modal.
  virtual void ShowTips(const std::vector<std::u16string>& tips) = 0;
};

}  // namespace tessaly
