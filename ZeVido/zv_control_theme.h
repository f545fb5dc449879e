#pragma once
// The visual-style state of one windowed control of the library (buttons, scroll bars, the
// editor): its theme handle for the class the control draws as ("BUTTON", "SCROLLBAR", ...),
// its UseXPThemes switch, and the themed non-client bevel. The control calls it from its window
// life cycle and its messages and does what the answers say (re-create the window, recompute and
// redraw the frame); the default non-client painting always runs after PaintNonClient.
//
// A handle lives while the control's window lives and UseXPThemes is true; it is reopened on
// every change of the desktop's theme. Without a theme provider that draws, every call is
// harmless and the control keeps its classic look.

#include "gui/canvas.h"
#include "gui/draw_edge.h"
#include "gui/rect.h"
#include "gui/theme_provider.h"

#include <string>

namespace zv {

enum class TZvBevelKind { None, Tile, Soft, Flat };
enum class TZvBevelCut { None, Lowered, Raised, Space };

// The bevel properties a control's non-client border follows, with the toolkit's defaults, and
// whether the window shows system scroll bars. edges holds gui::BF_LEFT, BF_TOP, BF_RIGHT and
// BF_BOTTOM bits.
struct TZvNonClientBevel {
  TZvBevelKind kind = TZvBevelKind::None;
  TZvBevelCut inner = TZvBevelCut::Raised;
  TZvBevelCut outer = TZvBevelCut::Lowered;
  int width = 1;
  unsigned edges = gui::BF_RECT;
  int borderWidth = 0;
  bool ctl3D = true;
  bool hasVScroll = false;
  bool hasHScroll = false;
};

// The themed edge of the non-client border: its rectangle (window coordinates) and the edge kind
// and flags for the theme's DrawEdge.
struct TZvNonClientEdge {
  gui::Rect rect;
  unsigned edge = 0;
  unsigned flags = 0;
};

// The edge is built from the inside out: the client rectangle (window coordinates) grown by the
// border width, then by the bevel size (the bevel width once for a raised or lowered inner cut,
// once more for such an outer cut) on the bevel's edges, plus the scroll bars' width on the right
// and height at the bottom, which reaches the window's outer edge. Flags: the edges, BF_SOFT for a
// soft and BF_FLAT for a flat bevel, BF_MONO without 3D, and BF_ADJUST.
TZvNonClientEdge NonClientBevelEdge(const gui::Rect& clientInWindow, const TZvNonClientBevel& bevel);

class TZvControlTheme {
 public:
  explicit TZvControlTheme(std::u16string className) : m_className(std::move(className)) {}
  ~TZvControlTheme();
  TZvControlTheme(const TZvControlTheme&) = delete;
  TZvControlTheme& operator=(const TZvControlTheme&) = delete;

  const std::u16string& ClassName() const { return m_className; }
  bool UseXPThemes() const { return m_useXPThemes; }
  // 0 when none is open.
  gui::ThemeHandle Handle() const { return m_handle; }
  bool IsThemeApplied() const { return m_useXPThemes && m_handle != 0; }

  // After the control's window was created: opens the handle when UseXPThemes and none is open.
  void WindowCreated();
  // After the control's window was destroyed: closes an applied handle.
  void WindowDestroyed();
  // Stores the switch; with themes available, a window and no destruction under way, opens or
  // closes the handle and answers true: the window must be re-created. An unchanged value does
  // nothing.
  bool SetUseXPThemes(bool useXPThemes, bool windowExists, bool destroying);
  // The desktop's theme changed: with themes available and UseXPThemes, closes and reopens the
  // handle and answers true: the frame must be recomputed and frame and client redrawn. (The
  // message's answer is 1 either way.)
  bool ThemeChanged();
  // The themed non-client border, on the window's canvas: with an applied theme and a bevel or a
  // border width, the theme's edge (part 0, state 0) around the client and its background inside
  // the edge, the client excluded. Answers whether it drew.
  bool PaintNonClient(gui::Canvas& windowCanvas, const gui::Rect& clientInWindow, const TZvNonClientBevel& bevel);

 private:
  void CreateThemeHandle();
  void FreeThemeHandle();

  std::u16string m_className;
  bool m_useXPThemes = true;
  gui::ThemeHandle m_handle = 0;
  // The provider that opened the handle: a handle is closed where it was opened.
  gui::ThemeProvider* m_provider = nullptr;
};

}  // namespace zv
