#pragma once
// System metrics and parameters: one fixed table with the values of a classic desktop at 96
// pixels per inch, so that the geometry of every control is the same on any machine and matches
// the widget library's own numbers (edge 2, border 1, scroll bar 17, ...). The window host sets
// the screen size from the real desktop; tests may change any entry.
//
// GUI thread only, as everything of the layer.

namespace gui {

// Indexes of GetSystemMetrics (the platform's SM_* values).
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CYVTHUMB = 9;
constexpr int SM_CXHTHUMB = 10;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_MOUSEPRESENT = 19;
constexpr int SM_CYVSCROLL = 20;
constexpr int SM_CXHSCROLL = 21;
constexpr int SM_SWAPBUTTON = 23;
constexpr int SM_CXMIN = 28;
constexpr int SM_CYMIN = 29;
constexpr int SM_CXSIZE = 30;
constexpr int SM_CYSIZE = 31;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXMINTRACK = 34;
constexpr int SM_CYMINTRACK = 35;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CXICONSPACING = 38;
constexpr int SM_CYICONSPACING = 39;
constexpr int SM_MENUDROPALIGNMENT = 40;
constexpr int SM_CMOUSEBUTTONS = 43;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_CYSMCAPTION = 51;
constexpr int SM_CXDRAG = 68;
constexpr int SM_CYDRAG = 69;
constexpr int SM_CXMENUCHECK = 71;
constexpr int SM_CYMENUCHECK = 72;
constexpr int SM_MOUSEWHEELPRESENT = 75;
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
constexpr int SM_CXFOCUSBORDER = 83;
constexpr int SM_CYFOCUSBORDER = 84;
constexpr int SM_CXFIXEDFRAME = SM_CXDLGFRAME;
constexpr int SM_CYFIXEDFRAME = SM_CYDLGFRAME;
constexpr int SM_CXSIZEFRAME = SM_CXFRAME;
constexpr int SM_CYSIZEFRAME = SM_CYFRAME;

// The value of an SM_* index; 0 for an index the table does not have (as the platform answers).
int GetSystemMetrics(int index);
// Replaces one entry (negative indexes and indexes past the table are ignored).
void SetSystemMetric(int index, int value);

// The settings of the keyboard, the mouse and the caret, in the platform's units: the keyboard
// delay setting 0..3 (times 250 ms, plus 250 ms, before the first repeat), the keyboard speed
// setting 0..31 (about 2.5 to 30 repeats a second), lines per wheel notch, milliseconds.
int GetKeyboardDelaySetting();
int GetKeyboardSpeedSetting();
int GetWheelScrollLines();
int GetDoubleClickTime();
int GetCaretBlinkTime();
struct KeyboardSettings {
  int delay = 1;
  int speed = 31;
};
void SetKeyboardSettings(const KeyboardSettings& settings);

// Logical pixels per inch of the screen and its colour depth: fixed, for fonts given in points
// and for the code paths that ask for a true-colour screen.
constexpr int kPixelsPerInch = 96;
constexpr int kScreenBitsPerPixel = 32;

// Every entry back to its classic value.
void ResetSystemMetrics();

}  // namespace gui
