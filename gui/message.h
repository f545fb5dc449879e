#pragma once
// Messages: every event a control receives, and every notification the toolkit or the widget
// library sends between controls, is one Message delivered through the control's window
// procedure (Control::WindowProc), so that a hook that replaces the procedure sees all of them.
//
// Numbers: the platform's window messages (WM_*) keep their numbers; the toolkit's notifications
// (CM_*) live in the block 0xB000 .. 0xBFFF; 0x0400 .. 0x7FFF is free for the private messages of
// the widget library (the image form's numbers are named below); RegisterWindowMessage hands out
// numbers from 0xC000 on. All of them stay inside the process.
//
// Besides the platform's wParam, lParam and result, a message carries typed fields; each message
// below says which it fills. Coordinates of mouse messages are the receiver's client
// coordinates.

#include <cstdint>
#include <string_view>

#include "gui/rect.h"
#include "gui/shift_state.h"

namespace gui {

class Canvas;
class Control;
struct HintInfo;

enum Msg : unsigned {
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,           // the window exists (after CreateWnd)
  WM_DESTROY = 0x0002,          // the window goes (before DestroyWnd)
  WM_MOVE = 0x0003,             // the control moved within its parent (or on the screen, top level)
  WM_SIZE = 0x0005,             // the control's size changed; wParam SIZE_*
  WM_ACTIVATE = 0x0006,         // a top-level window was activated (wParam 1) or deactivated (0)
  WM_SETFOCUS = 0x0007,         // the control got the keyboard focus; sender: the control that lost it
  WM_KILLFOCUS = 0x0008,        // the control lost it; sender: the control that gets it (or nullptr)
  WM_ENABLE = 0x000A,           // wParam: 1 enabled, 0 disabled
  WM_PAINT = 0x000F,            // canvas: origin at the client's top-left, clipped to what must be painted
  WM_CLOSE = 0x0010,            // the user asked to close a top-level window
  WM_QUERYENDSESSION = 0x0011,
  WM_ERASEBKGND = 0x0014,       // canvas as WM_PAINT; result 1: erased
  WM_SYSCOLORCHANGE = 0x0015,
  WM_SHOWWINDOW = 0x0018,       // wParam: 1 shown, 0 hidden
  WM_CANCELMODE = 0x001F,       // end any mouse mode (a menu or modal box starts)
  WM_SETCURSOR = 0x0020,        // pos: client point; result 1: the handler set the cursor (TopLevelWindow::SetCursor)
  WM_WINDOWPOSCHANGED = 0x0047, // bounds changed (after WM_MOVE / WM_SIZE)
  WM_CONTEXTMENU = 0x007B,      // pos: screen point (-1, -1 from the keyboard)
  WM_NCHITTEST = 0x0084,        // pos: screen point; result HT*
  WM_NCPAINT = 0x0085,          // canvas: origin at the window's top-left, clipped to the frame
  WM_GETDLGCODE = 0x0087,       // key: the key being asked about (0: none); result DLGC_*
  WM_KEYDOWN = 0x0100,          // key: virtual key; shift; wParam 1 for an auto-repeat. key := 0 consumes
  WM_KEYUP = 0x0101,            // key, shift
  WM_CHAR = 0x0102,             // key: one UTF-16 code unit; shift; fromIme. key := 0 swallows
  WM_IME_STARTCOMPOSITION = 0x010D,
  WM_IME_ENDCOMPOSITION = 0x010E,
  WM_COMMAND = 0x0111,          // wParam: command id (menus) or notification code; sender: the control
  WM_TIMER = 0x0113,            // wParam: timer id (Control timers)
  WM_HSCROLL = 0x0114,          // wParam: SB_* code; lParam: position; sender: the scroll bar
  WM_VSCROLL = 0x0115,
  WM_CHANGEUISTATE = 0x0127,
  WM_UPDATEUISTATE = 0x0128,
  WM_MOUSEMOVE = 0x0200,        // pos, shift (buttons held), wParam MK_*
  WM_LBUTTONDOWN = 0x0201,      // pos, shift, wParam MK_*
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_RBUTTONDBLCLK = 0x0206,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_MBUTTONDBLCLK = 0x0209,
  WM_MOUSEWHEEL = 0x020A,       // wheelDelta (120 a notch, positive away from the user), pos, shift; result 1: used
  WM_ENTERMENULOOP = 0x0211,    // a popup menu owned by the control opens
  WM_EXITMENULOOP = 0x0212,     // ... and closed again (before its chosen item, if any, runs)
  WM_CAPTURECHANGED = 0x0215,   // the control lost the mouse capture; sender: the new capture or nullptr
  WM_CUT = 0x0300,
  WM_COPY = 0x0301,
  WM_PASTE = 0x0302,
  WM_CLEAR = 0x0303,
  WM_UNDO = 0x0304,
  WM_PALETTECHANGED = 0x0311,
  WM_PRINTCLIENT = 0x0318,
  WM_THEMECHANGED = 0x031A,     // the theme provider changed; answer 1
  WM_USER = 0x0400,

  // The toolkit's notifications.
  CM_BASE = 0xB000,
  CM_ACTIVATE = 0xB000,
  CM_DEACTIVATE = 0xB001,       // the application lost the activation
  CM_CANCELMODE = 0xB004,       // sender: the control that ends the mouse mode of the others
  CM_DIALOGKEY = 0xB005,        // key, shift; result 1: handled (the control acted on Enter, Escape, Tab, ...)
  CM_DIALOGCHAR = 0xB006,       // key: the code unit, shift; result 1: handled (an accelerator)
  CM_FOCUSCHANGED = 0xB007,     // sender: the control that has the focus now (broadcast through the form)
  CM_PARENTFONTCHANGED = 0xB008,
  CM_PARENTCOLORCHANGED = 0xB009,
  CM_HITTEST = 0xB00A,          // pos: client point of a graphic control; result 0: not hit
  CM_VISIBLECHANGED = 0xB00B,   // wParam: the new value
  CM_ENABLEDCHANGED = 0xB00C,
  CM_COLORCHANGED = 0xB00D,
  CM_FONTCHANGED = 0xB00E,
  CM_CURSORCHANGED = 0xB00F,
  CM_CTL3DCHANGED = 0xB010,
  CM_PARENTCTL3DCHANGED = 0xB011,
  CM_TEXTCHANGED = 0xB012,
  CM_MOUSEENTER = 0xB013,       // the pointer came over the control
  CM_MOUSELEAVE = 0xB014,       // ... and left it
  CM_BUTTONPRESSED = 0xB018,    // wParam: group index; sender: the button (broadcast to its siblings)
  CM_SHOWINGCHANGED = 0xB019,
  CM_ENTER = 0xB01A,            // the focus entered the control (after the form moved it)
  CM_EXIT = 0xB01B,             // ... and left it
  CM_WANTSPECIALKEY = 0xB01E,   // key, shift; result 1: deliver the key as WM_KEYDOWN, not as a dialog key
  CM_RELEASE = 0xB021,          // posted by Form::Release: the form deletes itself
  CM_SHOWHINTCHANGED = 0xB022,
  CM_PARENTSHOWHINTCHANGED = 0xB023,
  CM_SYSCOLORCHANGE = 0xB024,   // the system colour table changed (broadcast from the form down)
  CM_TABSTOPCHANGED = 0xB028,
  CM_CONTROLLISTCHANGE = 0xB02C,// wParam 1 inserted / 0 removed; sender: the child
  CM_HINTSHOW = 0xB030,         // hintInfo: the record to fill; result non-zero: show no hint
  CM_CONTROLCHANGE = 0xB036,    // wParam 1 inserted / 0 removed; sender: the child (to the parent)
  CM_BORDERCHANGED = 0xB03B,
  CM_MOUSEWHEEL = 0xB043,       // the wheel as the toolkit passes it up the parents

  // The widget library's image form (private numbers the library fixes).
  ZVM_IMAGEFORMPAINTRECT = 2350,      // lParam: Rect* about to be painted; the control may adjust it
  ZVM_IMAGEFORMREPAINT = 7413,        // repaint your part of the background (broadcast to children)
  ZVM_IMAGEFORMOWNBACKGROUND = 7415,  // result non-zero: the control paints its own background

  kFirstRegisteredMessage = 0xC000,
};

// WM_SIZE's wParam.
constexpr unsigned SIZE_RESTORED = 0;
constexpr unsigned SIZE_MINIMIZED = 1;
constexpr unsigned SIZE_MAXIMIZED = 2;

// WM_NCHITTEST's answers.
constexpr int HTERROR = -2;
constexpr int HTTRANSPARENT = -1;
constexpr int HTNOWHERE = 0;
constexpr int HTCLIENT = 1;
constexpr int HTCAPTION = 2;

// WM_GETDLGCODE's answer: which keys a control takes itself instead of leaving them to the form.
constexpr unsigned DLGC_WANTARROWS = 0x0001;
constexpr unsigned DLGC_WANTTAB = 0x0002;
constexpr unsigned DLGC_WANTALLKEYS = 0x0004;  // Enter and Escape (Tab needs DLGC_WANTTAB)
constexpr unsigned DLGC_WANTMESSAGE = 0x0004;
constexpr unsigned DLGC_HASSETSEL = 0x0008;
constexpr unsigned DLGC_DEFPUSHBUTTON = 0x0010;
constexpr unsigned DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr unsigned DLGC_RADIOBUTTON = 0x0040;
constexpr unsigned DLGC_WANTCHARS = 0x0080;
constexpr unsigned DLGC_STATIC = 0x0100;
constexpr unsigned DLGC_BUTTON = 0x2000;

// WM_HSCROLL and WM_VSCROLL codes.
constexpr unsigned SB_LINEUP = 0;
constexpr unsigned SB_LINELEFT = 0;
constexpr unsigned SB_LINEDOWN = 1;
constexpr unsigned SB_LINERIGHT = 1;
constexpr unsigned SB_PAGEUP = 2;
constexpr unsigned SB_PAGELEFT = 2;
constexpr unsigned SB_PAGEDOWN = 3;
constexpr unsigned SB_PAGERIGHT = 3;
constexpr unsigned SB_THUMBPOSITION = 4;
constexpr unsigned SB_THUMBTRACK = 5;
constexpr unsigned SB_TOP = 6;
constexpr unsigned SB_LEFT = 6;
constexpr unsigned SB_BOTTOM = 7;
constexpr unsigned SB_RIGHT = 7;
constexpr unsigned SB_ENDSCROLL = 8;

// The wheel's delta of one notch.
constexpr int WHEEL_DELTA = 120;

struct Message {
  unsigned msg = WM_NULL;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
  std::intptr_t result = 0;

  Point pos;
  ShiftState shift = 0;
  int key = 0;
  int wheelDelta = 0;
  bool fromIme = false;
  Canvas* canvas = nullptr;
  Control* sender = nullptr;
  HintInfo* hintInfo = nullptr;

  Message() = default;
  explicit Message(unsigned id, std::uintptr_t w = 0, std::intptr_t l = 0) : msg(id), wParam(w), lParam(l) {}
};

// The number of a message known by name: the same name (compared exactly) always gives the same
// number, from kFirstRegisteredMessage on. An empty name gives 0.
unsigned RegisterWindowMessage(std::u16string_view name);

// Whether a message is one of the mouse button, move and wheel messages.
constexpr bool IsMouseMessage(unsigned msg) { return msg >= WM_MOUSEMOVE && msg <= WM_MOUSEWHEEL; }

}  // namespace gui
