#pragma once
// The state of the modifier keys and mouse buttons that comes with every input message, and the
// mouse buttons themselves, with the toolkit's values (shift 1, alt 2, ctrl 4, ...).

#include <cstdint>

namespace gui {

using ShiftState = std::uint8_t;
enum ShiftStateFlag : ShiftState {
  ssShift = 0x01,
  ssAlt = 0x02,
  ssCtrl = 0x04,
  ssLeft = 0x08,
  ssRight = 0x10,
  ssMiddle = 0x20,
  ssDouble = 0x40,
};
// The keyboard part of a shift state.
constexpr ShiftState kModifierKeys = ssShift | ssAlt | ssCtrl;

enum MouseButton { mbLeft, mbRight, mbMiddle };

// The platform's key-state flags of a mouse message's wParam.
constexpr unsigned MK_LBUTTON = 0x01;
constexpr unsigned MK_RBUTTON = 0x02;
constexpr unsigned MK_SHIFT = 0x04;
constexpr unsigned MK_CONTROL = 0x08;
constexpr unsigned MK_MBUTTON = 0x10;

constexpr unsigned MouseKeyFlags(ShiftState s) {
  return ((s & ssLeft) ? MK_LBUTTON : 0) | ((s & ssRight) ? MK_RBUTTON : 0) | ((s & ssShift) ? MK_SHIFT : 0) |
         ((s & ssCtrl) ? MK_CONTROL : 0) | ((s & ssMiddle) ? MK_MBUTTON : 0);
}

}  // namespace gui
