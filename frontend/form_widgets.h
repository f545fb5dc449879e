#pragma once
// The widget classes the window's controls are made of, in one place: the popup buttons, the
// login's advanced edit and the combo boxes.

#include "gui/button.h"
#include "gui/custom_edit.h"

namespace tessaly {

using PopupButton = gui::Button;
using TextEdit = gui::Edit;
using ComboBox = gui::Edit;

}  // namespace tessaly
