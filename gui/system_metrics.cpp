/*
 * Keeps the metric table and the keyboard settings in one State, built from the classic values on
 * first use and reached through Current(). The wheel, double-click and caret getters answer
 * constants that no setter changes. Resetting replaces the whole State, so the keyboard settings
 * return to their defaults along with the metrics.
 */
#include "gui/system_metrics.h"

#include <array>

namespace gui {
namespace {

// Must stay above the largest SM_* index, now 84, because MakeClassic writes to the table by
// index.
constexpr int kTableSize = 96;

// A classic desktop of 1024 x 768 whose windows have a 26-pixel caption and a 4-pixel fixed
// frame (3 of frame and 1 of border), so that an outer window size is the client size plus
// (8, 34).
constexpr std::array<int, kTableSize> MakeClassic() {
  // The braces zero the table, so entries not assigned below, such as SM_SWAPBUTTON, read 0.
  std::array<int, kTableSize> t{};
  t[SM_CXSCREEN] = 1024;
  t[SM_CYSCREEN] = 768;
  t[SM_CXVSCROLL] = 17;
  t[SM_CYHSCROLL] = 17;
  t[SM_CYCAPTION] = 26;
  t[SM_CXBORDER] = 1;
  t[SM_CYBORDER] = 1;
  // With the 1-pixel border each side takes 4: 2 * 4 = 8 across, and 26 + 8 = 34 down.
  t[SM_CXDLGFRAME] = 3;
  t[SM_CYDLGFRAME] = 3;
  t[SM_CYVTHUMB] = 17;
  t[SM_CXHTHUMB] = 17;
  t[SM_CXICON] = 32;
  t[SM_CYICON] = 32;
  t[SM_CXCURSOR] = 32;
  t[SM_CYCURSOR] = 32;
  t[SM_CYMENU] = 19;
  t[SM_CXFULLSCREEN] = 1024;
  // The screen height less the caption, 742; it does not follow later changes to either entry.
  t[SM_CYFULLSCREEN] = 768 - 26;
  t[SM_MOUSEPRESENT] = 1;
  t[SM_CYVSCROLL] = 17;
  t[SM_CXHSCROLL] = 17;
  t[SM_CXMIN] = 112;
  t[SM_CYMIN] = 27;
  t[SM_CXSIZE] = 18;
  t[SM_CYSIZE] = 18;
  t[SM_CXFRAME] = 4;
  t[SM_CYFRAME] = 4;
  t[SM_CXMINTRACK] = 112;
  t[SM_CYMINTRACK] = 27;
  t[SM_CXDOUBLECLK] = 4;
  t[SM_CYDOUBLECLK] = 4;
  t[SM_CXICONSPACING] = 75;
  t[SM_CYICONSPACING] = 75;
  t[SM_CMOUSEBUTTONS] = 3;
  t[SM_CXEDGE] = 2;
  t[SM_CYEDGE] = 2;
  t[SM_CXSMICON] = 16;
  t[SM_CYSMICON] = 16;
  t[SM_CYSMCAPTION] = 16;
  t[SM_CXDRAG] = 4;
  t[SM_CYDRAG] = 4;
  t[SM_CXMENUCHECK] = 13;
  t[SM_CYMENUCHECK] = 13;
  t[SM_MOUSEWHEELPRESENT] = 1;
  t[SM_CXVIRTUALSCREEN] = 1024;
  t[SM_CYVIRTUALSCREEN] = 768;
  t[SM_CXFOCUSBORDER] = 1;
  t[SM_CYFOCUSBORDER] = 1;
  return t;
}

constexpr std::array<int, kTableSize> kClassic = MakeClassic();

struct State {
  std::array<int, kTableSize> metrics = kClassic;
  KeyboardSettings keyboard;
};

State& Current() {
  static State state;
  return state;
}

}  // namespace

int GetSystemMetrics(int index) {
  // The array's operator[] checks no bounds, so both ends are tested first.
  if (index < 0 || index >= kTableSize) return 0;
  return Current().metrics[index];
}

void SetSystemMetric(int index, int value) {
  if (index < 0 || index >= kTableSize) return;
  Current().metrics[index] = value;
}

int GetKeyboardDelaySetting() { return Current().keyboard.delay; }
int GetKeyboardSpeedSetting() { return Current().keyboard.speed; }
int GetWheelScrollLines() { return 3; }
int GetDoubleClickTime() { return 500; }
int GetCaretBlinkTime() { return 530; }

void SetKeyboardSettings(const KeyboardSettings& settings) { Current().keyboard = settings; }

void ResetSystemMetrics() { Current() = State(); }

}  // namespace gui
