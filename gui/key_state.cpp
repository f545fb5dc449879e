/*
 * Keeps one process-wide bit per virtual key, from which key queries and the shift state are
 * answered. Codes outside 1 to 255 read as up and are ignored when set.
 */
#include "gui/key_state.h"

#include <bitset>

#include "gui/virtual_keys.h"

namespace gui {
namespace {

std::bitset<256>& Down() {
  static std::bitset<256> down;
  return down;
}

}  // namespace

// The cast makes 0x8000 negative, so callers can test for a result below 0.
short GetKeyState(int key) { return IsKeyDown(key) ? static_cast<short>(0x8000) : 0; }

bool IsKeyDown(int key) { return key > 0 && key < 256 && Down().test(key); }

ShiftState CurrentShiftState() {
  ShiftState s = 0;
  if (IsKeyDown(VK_SHIFT)) s |= ssShift;
  if (IsKeyDown(VK_CONTROL)) s |= ssCtrl;
  if (IsKeyDown(VK_MENU)) s |= ssAlt;
  if (IsKeyDown(VK_LBUTTON)) s |= ssLeft;
  if (IsKeyDown(VK_RBUTTON)) s |= ssRight;
  if (IsKeyDown(VK_MBUTTON)) s |= ssMiddle;
  return s;
}

void SetKeyDown(int key, bool down) {
  if (key > 0 && key < 256) Down().set(key, down);
}

void SetShiftState(ShiftState shift) {
  // All six bits are written, so a flag missing from shift releases its key; other keys keep their
  // state.
  SetKeyDown(VK_SHIFT, shift & ssShift);
  SetKeyDown(VK_CONTROL, shift & ssCtrl);
  SetKeyDown(VK_MENU, shift & ssAlt);
  SetKeyDown(VK_LBUTTON, shift & ssLeft);
  SetKeyDown(VK_RBUTTON, shift & ssRight);
  SetKeyDown(VK_MBUTTON, shift & ssMiddle);
}

void ClearKeyState() { Down().reset(); }

}  // namespace gui
