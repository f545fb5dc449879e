#pragma once
// Whether the texts of a window fit, measured with the text engine in use: every shown control's
// text box (a label's text, a group's caption strip, a check box with its caption, the whole of
// a button, an edit or a combo box), in window coordinates. A fault is a text wider than the room
// its control gives it (a button's caption inside its focus frame, a check box's caption beside
// its box, an edit's or a combo box's text or any of its items inside the edit part), a box that
// leaves its parent's client area or the window's, or two boxes that overlap. Controls wholly
// below the window's client area (hidden by its height) do not count.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/custom_form.h"

namespace tessaly::test {

// One line per fault, naming the controls and their boxes; empty when everything fits.
std::vector<std::string> TextFitFaults(const gui::CustomForm& form);
// The same as an assertion: the faults one to a line.
::testing::AssertionResult TextsFit(const gui::CustomForm& form);

}  // namespace tessaly::test
