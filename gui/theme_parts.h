#pragma once
// Part and state numbers of the visual-style classes the widget library draws, with the
// platform's values, for the theme provider's calls.

namespace gui {

// "BUTTON"
constexpr int BP_PUSHBUTTON = 1;
constexpr int BP_RADIOBUTTON = 2;
constexpr int BP_CHECKBOX = 3;
constexpr int BP_GROUPBOX = 4;
constexpr int PBS_NORMAL = 1;
constexpr int PBS_HOT = 2;
constexpr int PBS_PRESSED = 3;
constexpr int PBS_DISABLED = 4;
constexpr int PBS_DEFAULTED = 5;
constexpr int RBS_UNCHECKEDNORMAL = 1;  // + 1 hot, + 2 pressed, + 3 disabled
constexpr int RBS_CHECKEDNORMAL = 5;
constexpr int CBS_UNCHECKEDNORMAL = 1;  // + 1 hot, + 2 pressed, + 3 disabled
constexpr int CBS_CHECKEDNORMAL = 5;
constexpr int CBS_MIXEDNORMAL = 9;
constexpr int GBS_NORMAL = 1;
constexpr int GBS_DISABLED = 2;

// "COMBOBOX"
constexpr int CP_DROPDOWNBUTTON = 1;
constexpr int CBXS_NORMAL = 1;
constexpr int CBXS_HOT = 2;
constexpr int CBXS_PRESSED = 3;
constexpr int CBXS_DISABLED = 4;

// "EDIT"
constexpr int EP_EDITTEXT = 1;
constexpr int ETS_NORMAL = 1;
constexpr int ETS_HOT = 2;
constexpr int ETS_SELECTED = 3;
constexpr int ETS_DISABLED = 4;
constexpr int ETS_FOCUSED = 5;
constexpr int ETS_READONLY = 6;
constexpr int ETS_ASSIST = 7;

// "SCROLLBAR"
constexpr int SBP_ARROWBTN = 1;
constexpr int SBP_THUMBBTNHORZ = 2;
constexpr int SBP_THUMBBTNVERT = 3;
constexpr int SBP_LOWERTRACKHORZ = 4;
constexpr int SBP_UPPERTRACKHORZ = 5;
constexpr int SBP_LOWERTRACKVERT = 6;
constexpr int SBP_UPPERTRACKVERT = 7;
constexpr int SBP_GRIPPERHORZ = 8;
constexpr int SBP_GRIPPERVERT = 9;
constexpr int SBP_SIZEBOX = 10;
// Arrow buttons: up 1-4, down 5-8, left 9-12, right 13-16; each block normal, hot, pressed,
// disabled.
constexpr int ABS_UPNORMAL = 1;
constexpr int ABS_DOWNNORMAL = 5;
constexpr int ABS_LEFTNORMAL = 9;
constexpr int ABS_RIGHTNORMAL = 13;
constexpr int SCRBS_NORMAL = 1;
constexpr int SCRBS_HOT = 2;
constexpr int SCRBS_PRESSED = 3;
constexpr int SCRBS_DISABLED = 4;

}  // namespace gui
