#pragma once
// Input as the widget library receives it. Keys: a virtual-key code with the platform's numbering
// (letters are their upper-case ASCII code whatever the keyboard layout, so that Ctrl+C works
// with a Cyrillic layout too) and the shift state of the moment.

enum TZvVirtualKey : int {
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_INSERT = 0x2D,
  VK_DELETE = 0x2E,
  VK_NUMPAD0 = 0x60,
  VK_NUMPAD9 = 0x69,
};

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
