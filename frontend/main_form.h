#pragma once
// Tessaly's window frmEnumNetInterfaces: every control at its place with its font, caption and
// items as the window is designed (the design client size 769 x 638, all three groups shown).
// The controller brings it into one of its layouts by sizes, tops and visibility; the window
// itself holds no logic beyond keeping the banner as wide as the client area.
//
// The controls are owned by the form and live as long as it does.

#include "ZeVido/zv_edit.h"
#include "ZeVido/zv_label.h"
#include "frontend/form_widgets.h"
#include "gui/button.h"
#include "gui/check_box.h"
#include "gui/custom_edit.h"
#include "gui/custom_form.h"
#include "gui/custom_label.h"
#include "gui/group_box.h"
#include "gui/image.h"
#include "gui/panel.h"

namespace tessaly {

class TfrmEnumNetInterfaces : public gui::Form {
 public:
  explicit TfrmEnumNetInterfaces(gui::Component* owner = nullptr);

  // The banner's picture.
  void SetBannerPicture(const gui::Bitmap& picture);

  gui::Panel* Panel1;
  gui::Image* Image1;
  zv::TZvLabel* Label14;
  zv::TZvLabel* ZvLabel7;
  zv::TZvLabel* ZvLabel6;
  gui::Label* Label9;
  PopupButton* Button4;
  gui::Button* Button7;
  gui::Button* Button5;

  gui::GroupBox* GroupBox1;
  zv::TZvLabel* ZvLabel1;
  TextEdit* Edit1;
  zv::TZvLabel* ZvLabel2;
  zv::TZvEdit* Edit2;
  zv::TZvLabel* ZvLabel3;
  ComboBox* ComboBox2;
  zv::TZvLabel* ZvLabel4;
  ComboBox* ComboBox3;
  PopupButton* Button2;
  gui::Label* Label6;

  gui::GroupBox* GroupBox2;
  zv::TZvLabel* ZvLabel5;
  ComboBox* ComboBox4;
  PopupButton* Button3;
  PopupButton* Button6;
  zv::TZvLabel* Label7;
  PopupButton* Button1;
  ComboBox* ComboBox1;

  gui::GroupBox* GroupBox3;
  gui::Button* Accept_Button;
  gui::Edit* Edit_LimitMoney;
  gui::Label* Label2;
  gui::Label* Label12;
  gui::Edit* Edit_Timer;
  gui::Label* Label13;
  gui::Label* Label1;
  gui::CheckBox* Check_autorun;
  gui::CheckBox* start_minimize;
  gui::CheckBox* zembra_balance;

 private:
  void FitBanner();
};

}  // namespace tessaly
