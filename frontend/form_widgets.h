#pragma once
// The widget classes the window's controls are made of, in one place: the popup buttons, the
// login's advanced edit and the combo boxes.

#include "ZeVido/zv_advanced_combo_box.h"
#include "ZeVido/zv_advanced_edit.h"
#include "ZeVido/zv_popup_button.h"

namespace tessaly {

using PopupButton = zv::TZvPopupButton;
using TextEdit = zv::TZvAdvancedEdit;
using ComboBox = zv::TZvAdvancedComboBox;

}  // namespace tessaly
