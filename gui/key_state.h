#pragma once
// Which keys and mouse buttons are down now, as the platform's GetKeyState reports them: the
// window system's input keeps it up to date (TopLevelWindow's input entries), tests may set it.

#include "gui/shift_state.h"

namespace gui {

// Negative (the high bit set) while the key (a virtual key, VK_LBUTTON and the like included)
// is down, 0 otherwise.
short GetKeyState(int key);
bool IsKeyDown(int key);
// The shift state of the keys and buttons down now.
ShiftState CurrentShiftState();

void SetKeyDown(int key, bool down);
// Sets the modifier keys and mouse buttons from a shift state.
void SetShiftState(ShiftState shift);
// Forgets every key (a window lost the keyboard).
void ClearKeyState();

}  // namespace gui
