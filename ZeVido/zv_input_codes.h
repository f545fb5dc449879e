#pragma once
// Input as the widget library receives it. Keys: a virtual-key code with the platform's numbering
// (letters are their upper-case ASCII code whatever the keyboard layout, so that Ctrl+C works
// with a Cyrillic layout too) and the shift state of the moment.

#include "gui/virtual_keys.h"

// The toolkit's key codes, so that the editor's model names them without the toolkit's namespace.
using gui::VK_BACK;
using gui::VK_TAB;
using gui::VK_RETURN;
using gui::VK_SHIFT;
using gui::VK_CONTROL;
using gui::VK_MENU;
using gui::VK_ESCAPE;
using gui::VK_SPACE;
using gui::VK_PRIOR;
using gui::VK_NEXT;
using gui::VK_END;
using gui::VK_HOME;
using gui::VK_LEFT;
using gui::VK_UP;
using gui::VK_RIGHT;
using gui::VK_DOWN;
using gui::VK_INSERT;
using gui::VK_DELETE;
using gui::VK_NUMPAD0;
using gui::VK_NUMPAD9;

// Bits of the shift state.
enum TZvShiftBits : int {
  zssShift = 1,
  zssAlt = 2,
  zssCtrl = 4,
};

enum TZvMouseButton : int {
  mbLeft,
  mbRight,
  mbMiddle,
};
