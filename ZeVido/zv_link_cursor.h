#pragma once
// The link cursor: the cursor number that controls show over a link of their HTML text, in the
// layer's cursor table as the pointing hand.

#include "gui/cursor.h"

constexpr gui::Cursor crZvLink = 1458;

namespace zv {
// Puts the link cursor into the cursor table (once) and answers its number; the HTML renderer
// does this when it is made, so a control that shows links finds it there.
gui::Cursor LinkCursor();
}  // namespace zv
