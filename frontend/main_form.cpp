/*
 * Builds the main window in its design state: the constructor creates every control, gives it a
 * parent, a place, a font and starting texts, then names them all and ties the banner to the
 * window's width. Small templates do the repeated work, one for controls with a fixed size and one
 * for labels that fit their caption. Parents are created before their children, because each child
 * is attached as it is made. After construction only the banner code here acts by itself, on each
 * resize; everything else is changed from outside through the public control pointers.
 */
#include "frontend/main_form.h"

#include "frontend/form_texts.h"

namespace tessaly {

namespace {

// The provider's contacts shown in the banner.
constexpr const char16_t* kPhoneCaption = u"Телефон: 555-01-42";
constexpr const char16_t* kMailCaption = u"E-mail: sat@arv.test";

gui::Font NormalFont() { return gui::Font{}; }

// Differs from NormalFont in style alone, so bold and normal texts share the same face and size.
gui::Font BoldFont() {
  gui::Font font;
  font.style = gui::fsBold;
  return font;
}

// Creates a control of a fixed size. The owner decides its lifetime, while the parent decides
// where it is shown: left and top count from the parent's corner, so a control in a group moves
// with the group. The form is the owner of every control, also of those inside a panel or group.
template <class T>
T* Place(gui::Component* owner, gui::WinControl* parent, int left, int top, int width, int height) {
  T* control = new T(owner);
  control->SetParent(parent);
  control->SetBounds(left, top, width, height);
  return control;
}

// A label that fits its caption, at its place.
template <class T>
T* LabelAt(gui::Component* owner, gui::WinControl* parent, int left, int top, const std::u16string& text) {
  T* label = new T(owner);
  label->SetParent(parent);
  label->SetLeft(left);
  label->SetTop(top);
  label->SetCaption(text);
  return label;
}

// The bold font is meant for the caption; controls put inside are passed through Normal to undo it
// for themselves.
gui::GroupBox* Group(gui::Component* owner, gui::WinControl* parent, int left, int top, int width, int height,
                     const std::u16string& caption) {
  auto* box = Place<gui::GroupBox>(owner, parent, left, top, width, height);
  box->SetFont(BoldFont());
  box->SetCaption(caption);
  return box;
}

// Controls inside a bold group box keep the window's normal font.
template <class T>
T* Normal(T* control) {
  control->SetFont(NormalFont());
  return control;
}

}  // namespace

TfrmEnumNetInterfaces::TfrmEnumNetInterfaces(gui::Component* owner) : gui::Form(owner) {
  SetName("frmEnumNetInterfaces");
  SetBorderStyle(gui::bsSingle);
  SetBorderIcons(gui::biSystemMenu | gui::biMinimize);
  SetCaption(u"Velotra 0.5.0.26");
  SetFont(NormalFont());
  // The outer size is the client area of 769 x 638 plus the frame's 8 and 34 pixels, 777 x 672 in
  // all.
  SetBounds(301, 131, 769 + 8, 638 + 34);

  Panel1 = Place<gui::Panel>(this, this, 0, 0, 769, 73);
  // The picture leaves one pixel of the panel free on every side: 1 + 767 + 1 = 769 across and 1 +
  // 71 + 1 = 73 down. FitBanner keeps the same margins at other widths.
  Image1 = Place<gui::Image>(this, Panel1, 1, 1, 767, 71);
  // The banner's texts stand 24 pixels left of where they were designed: the balance label has to
  // hold "Ваш баланс: -1234567.89" (149 pixels in bold) inside the 410-pixel-wide window.
  Label14 = LabelAt<zv::TZvLabel>(this, Panel1, 248, 8, u"Ваш баланс:");
  Label14->SetFont(BoldFont());
  ZvLabel7 = LabelAt<zv::TZvLabel>(this, Panel1, 248, 25, kPhoneCaption);
  ZvLabel6 = LabelAt<zv::TZvLabel>(this, Panel1, 249, 43, kMailCaption);

  // Starts without text because it stands almost where Button4 does (top 84 against 88). Whoever
  // gives it a caption has to see to it that the two do not show at once.
  Label9 = LabelAt<gui::Label>(this, this, 8, 84, u"");
  Button4 = Place<PopupButton>(this, this, 8, 88, 393, 33);
  Button4->SetCaption(kConnectCaption);
  Button7 = Place<gui::Button>(this, this, 8, 129, 193, 25);
  Button7->SetCaption(u"Настройки >>");
  Button5 = Place<gui::Button>(this, this, 214, 129, 186, 25);
  Button5->SetCaption(u"Посмотреть LOG");

  // The three groups are stacked with small gaps: this one ends at 166 + 170 = 336, the second
  // runs from 340 to 480, the third from 488 to 609, inside the client height of 638. A change to
  // one height has to move the groups below it.
  GroupBox1 = Group(this, this, 8, 166, 393, 170, u"1. Генерация конфигурационного файла Velotra");
  ZvLabel1 = Normal(LabelAt<zv::TZvLabel>(this, GroupBox1, 16, 24, u"Логин:"));
  Edit1 = Normal(Place<TextEdit>(this, GroupBox1, 16, 40, 121, 21));
  // Both line colours are black, so the frame looks the same whether the edit is active or not.
  Edit1->SetBorderSides(kZvAllBorderSides);
  Edit1->SetLineBorderActiveColor(gui::clBlack);
  Edit1->SetLineBorderInactiveColor(gui::clBlack);
  ZvLabel2 = Normal(LabelAt<zv::TZvLabel>(this, GroupBox1, 16, 73, u"Пароль:"));
  Edit2 = Normal(Place<zv::TZvEdit>(this, GroupBox1, 16, 89, 121, 21));
  Edit2->SetMultiline(false);
  Edit2->SetPasswordChar(u"*");
  // A password box remembers no earlier texts.
  Edit2->SetNoUndo(true);
  ZvLabel3 = Normal(LabelAt<zv::TZvLabel>(this, GroupBox1, 169, 25, u"Тип наземного канала:"));
  // One pixel wider than designed: the edit part then holds "Выделенная линия 1 Мбит\с и выше"
  // (185 pixels) with its margins, also while the caret at its end scrolls it.
  ComboBox2 = Normal(Place<ComboBox>(this, GroupBox1, 168, 41, 210, 21));
  for (const char16_t* item : kLinkTypes) ComboBox2->Items().Add(item);
  // Selecting the first link type means the box never starts out blank; the order of kLinkTypes
  // decides which one that is.
  ComboBox2->SetItemIndex(0);
  ZvLabel4 = Normal(LabelAt<zv::TZvLabel>(this, GroupBox1, 169, 72, u"Тип подключения:"));
  ComboBox3 = Normal(Place<ComboBox>(this, GroupBox1, 168, 89, 210, 21));
  ComboBox3->Items().Add(kWithoutVpn);
  ComboBox3->Items().Add(kWithVpn);
  // The starting choice is set by text, with the same constant as the first item, so what the box
  // shows is also found in its list.
  ComboBox3->SetText(kWithoutVpn);
  Button2 = Normal(Place<PopupButton>(this, GroupBox1, 213, 128, 164, 25));
  Button2->SetCaption(u"Сгенерировать");
  Label6 = LabelAt<gui::Label>(this, GroupBox1, 16, 142, u"");
  // The status label gets a font of its own, in red, instead of going through Normal; this too
  // keeps the group's bold style off it.
  gui::Font status;
  status.name = u"Tahoma";
  status.color = gui::clRed;
  Label6->SetFont(status);

  GroupBox2 = Group(this, this, 8, 340, 393, 140, u"2. Настройка DVB-карты и Internet Explorer");
  ZvLabel5 = Normal(LabelAt<zv::TZvLabel>(this, GroupBox2, 16, 29, u"Используемое наземное соединение:"));
  ComboBox4 = Normal(Place<ComboBox>(this, GroupBox2, 16, 48, 193, 21));
  // The local-area item comes first and is the starting choice; the dial-up entries are added
  // after it at run time, so its index stays 0.
  ComboBox4->Items().Add(kLanConnection);
  ComboBox4->SetText(kLanConnection);
  Button3 = Normal(Place<PopupButton>(this, GroupBox2, 255, 44, 121, 25));
  Button3->SetCaption(u"Прописать прокси");
  Button6 = Normal(Place<PopupButton>(this, GroupBox2, 256, 72, 121, 25));
  Button6->SetCaption(u"Далее >>");
  // Hidden in the design state. Its place is kept free between its neighbours: Button3 ends at 44
  // + 25 = 69, this one runs from 72 to 97, and Button1 starts at 101.
  Button6->SetVisible(false);
  Label7 = Normal(LabelAt<zv::TZvLabel>(this, GroupBox2, 16, 88, u"Используемая DVB-карта:"));
  Button1 = Normal(Place<PopupButton>(this, GroupBox2, 256, 101, 121, 25));
  Button1->SetCaption(u"Прописать IP");
  // Created without items; the list of network adapters is filled in from outside.
  ComboBox1 = Normal(Place<ComboBox>(this, GroupBox2, 16, 104, 193, 21));

  GroupBox3 = Group(this, this, 8, 488, 393, 121, u"3. Параметры программы");
  Accept_Button = Normal(Place<gui::Button>(this, GroupBox3, 304, 16, 75, 25));
  Accept_Button->SetCaption(u"Применить");
  Edit_LimitMoney = Normal(Place<gui::Edit>(this, GroupBox3, 216, 17, 56, 21));
  // The edits hold bare numbers, here 15 roubles and below 1 minute. The units stand in separate
  // labels beside them, so the texts can be read as integers without cutting anything off.
  Edit_LimitMoney->SetText(u"15");
  Label2 = Normal(LabelAt<gui::Label>(this, GroupBox3, 277, 23, u"руб."));
  Label12 = Normal(LabelAt<gui::Label>(this, GroupBox3, 16, 25, u"Уведомлять при остатке менее"));
  Edit_Timer = Normal(Place<gui::Edit>(this, GroupBox3, 216, 45, 57, 21));
  Edit_Timer->SetText(u"1");
  Label13 = Normal(LabelAt<gui::Label>(this, GroupBox3, 16, 50, u"Запрашивать информацию каждые"));
  Label1 = Normal(LabelAt<gui::Label>(this, GroupBox3, 276, 53, u"мин."));
  Check_autorun = Normal(Place<gui::CheckBox>(this, GroupBox3, 16, 77, 225, 17));
  Check_autorun->SetCaption(u"Запускать с Windows автоматически");
  start_minimize = Normal(Place<gui::CheckBox>(this, GroupBox3, 16, 99, 161, 17));
  start_minimize->SetCaption(u"Запустить и свернуть");
  zembra_balance = Normal(Place<gui::CheckBox>(this, GroupBox3, 169, 99, 192, 17));
  zembra_balance->SetCaption(u"Получать баланс через  Velotra");

  // Names as the form has always had them: tests and the widget dump find controls by them.
  const std::pair<gui::Component*, const char*> names[] = {
      {Panel1, "Panel1"},
      {Image1, "Image1"},
      {Label14, "Label14"},
      {ZvLabel7, "ZvLabel7"},
      {ZvLabel6, "ZvLabel6"},
      {Label9, "Label9"},
      {Button4, "Button4"},
      {Button7, "Button7"},
      {Button5, "Button5"},
      {GroupBox1, "GroupBox1"},
      {ZvLabel1, "ZvLabel1"},
      {Edit1, "Edit1"},
      {ZvLabel2, "ZvLabel2"},
      {Edit2, "Edit2"},
      {ZvLabel3, "ZvLabel3"},
      {ComboBox2, "ComboBox2"},
      {ZvLabel4, "ZvLabel4"},
      {ComboBox3, "ComboBox3"},
      {Button2, "Button2"},
      {Label6, "Label6"},
      {GroupBox2, "GroupBox2"},
      {ZvLabel5, "ZvLabel5"},
      {ComboBox4, "ComboBox4"},
      {Button3, "Button3"},
      {Button6, "Button6"},
      {Label7, "Label7"},
      {Button1, "Button1"},
      {ComboBox1, "ComboBox1"},
      {GroupBox3, "GroupBox3"},
      {Accept_Button, "Accept_Button"},
      {Edit_LimitMoney, "Edit_LimitMoney"},
      {Label2, "Label2"},
      {Label12, "Label12"},
      {Edit_Timer, "Edit_Timer"},
      {Label13, "Label13"},
      {Label1, "Label1"},
      {Check_autorun, "Check_autorun"},
      {start_minimize, "start_minimize"},
      {zembra_balance, "zembra_balance"},
  };
  // A control added to the form needs its row in this table as well, or it stays without a name
  // and cannot be found by one.
  for (const auto& [component, name] : names) component->SetName(name);

  // Installed only now because FitBanner uses Panel1 and Image1, which have no value until they
  // are created above. The size set earlier did not pass through this handler, hence the direct
  // call that follows.
  SetOnResize([this] { FitBanner(); });
  FitBanner();
}

void TfrmEnumNetInterfaces::SetBannerPicture(const gui::Bitmap& picture) { Image1->SetPicture(picture); }

void TfrmEnumNetInterfaces::FitBanner() {
  // The banner panel is aligned to the top: as wide as the client area, the picture filling it.
  const int width = ClientWidth();
  Panel1->SetBounds(0, 0, width, Panel1->Height());
  // The width is the panel's less one pixel on each side: a client width of 402 gives a picture
  // 400 wide. At 2 or less it becomes 0, so that it never goes negative. Heights are read back and
  // kept, since only the width follows the window.
  Image1->SetBounds(1, 1, width > 2 ? width - 2 : 0, Image1->Height());
}

}  // namespace tessaly
