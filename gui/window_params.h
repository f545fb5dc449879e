#pragma once
// The style a windowed control's window is made with (WinControl::CreateParams), with the
// platform's bit values so that the widget library's style arithmetic keeps its meaning.
//
// What the layer itself acts on: WS_BORDER, WS_EX_CLIENTEDGE and WS_EX_STATICEDGE give a child
// window a frame of 1, 2 and 1 pixels (drawn by the default WM_NCPAINT); a parentless window is a
// tool tip (shown without activation, top-most) with WS_POPUP and WS_EX_TOOLWINDOW or
// WS_EX_NOACTIVATE, a framed desktop window with WS_CAPTION, and a frameless one otherwise;
// WS_EX_TOPMOST keeps a window above the others; dropDown makes a drop-down list's window. Every other bit is kept for the control's own
// use.

#include <string>

namespace gui {

constexpr unsigned WS_OVERLAPPED = 0x00000000;
constexpr unsigned WS_TABSTOP = 0x00010000;
constexpr unsigned WS_MAXIMIZEBOX = 0x00010000;
constexpr unsigned WS_GROUP = 0x00020000;
constexpr unsigned WS_MINIMIZEBOX = 0x00020000;
constexpr unsigned WS_THICKFRAME = 0x00040000;
constexpr unsigned WS_SYSMENU = 0x00080000;
constexpr unsigned WS_HSCROLL = 0x00100000;
constexpr unsigned WS_VSCROLL = 0x00200000;
constexpr unsigned WS_DLGFRAME = 0x00400000;
constexpr unsigned WS_BORDER = 0x00800000;
constexpr unsigned WS_CAPTION = 0x00C00000;
constexpr unsigned WS_MAXIMIZE = 0x01000000;
constexpr unsigned WS_CLIPCHILDREN = 0x02000000;
constexpr unsigned WS_CLIPSIBLINGS = 0x04000000;
constexpr unsigned WS_DISABLED = 0x08000000;
constexpr unsigned WS_VISIBLE = 0x10000000;
constexpr unsigned WS_MINIMIZE = 0x20000000;
constexpr unsigned WS_CHILD = 0x40000000;
constexpr unsigned WS_POPUP = 0x80000000;

constexpr unsigned WS_EX_DLGMODALFRAME = 0x00000001;
constexpr unsigned WS_EX_TOPMOST = 0x00000008;
constexpr unsigned WS_EX_TRANSPARENT = 0x00000020;
constexpr unsigned WS_EX_TOOLWINDOW = 0x00000080;
constexpr unsigned WS_EX_WINDOWEDGE = 0x00000100;
constexpr unsigned WS_EX_CLIENTEDGE = 0x00000200;
constexpr unsigned WS_EX_RIGHT = 0x00001000;
constexpr unsigned WS_EX_RTLREADING = 0x00002000;
constexpr unsigned WS_EX_LEFTSCROLLBAR = 0x00004000;
constexpr unsigned WS_EX_STATICEDGE = 0x00020000;
constexpr unsigned WS_EX_APPWINDOW = 0x00040000;
constexpr unsigned WS_EX_LAYOUTRTL = 0x00400000;
constexpr unsigned WS_EX_NOACTIVATE = 0x08000000;

constexpr unsigned CS_VREDRAW = 0x0001;
constexpr unsigned CS_HREDRAW = 0x0002;
constexpr unsigned CS_DBLCLKS = 0x0008;
constexpr unsigned CS_SAVEBITS = 0x0800;
constexpr unsigned CS_DROPSHADOW = 0x00020000;

struct WindowParams {
  std::u16string caption;
  unsigned style = 0;
  unsigned exStyle = 0;
  unsigned classStyle = 0;
  // The window class, for code that tells windows apart by it.
  std::u16string className;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  // A parentless window that drops down from a control (a combo box's list): top-most, never
  // activated, and closed (WM_CANCELMODE, then hidden) when the user clicks outside it.
  bool dropDown = false;
};

}  // namespace gui
