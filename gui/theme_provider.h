#pragma once
// The theme provider: draws the parts of the desktop's visual style ("themes") that the widget
// library asks for by class name, part and state (theme_parts.h), in place of the platform's
// visual-styles library. Three implementations exist: the null provider (no themes: every
// control draws its classic look), a recording fake for tests, and the Qt style provider
// (gui/qt/style_theme_provider.h), which draws with the desktop's widget style.
//
// Which provider a program uses is one call at start-up (SetThemeProvider); until then, and in
// tests that do not set one, it is the null provider.
//
// Calls answer the platform's result codes: S_OK when done, E_NOTIMPL when the provider has no
// drawing for that part, E_HANDLE for a handle that is not open, E_INVALIDARG for bad arguments.
// A call that fails draws nothing and leaves its out-parameters unchanged. Drawing calls paint on
// the canvas with its origin and clip, and leave the canvas's state as they found it. GUI thread
// only.

#include <cstdint>
#include <string_view>

#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/rect.h"

namespace gui {

using HResult = std::int32_t;
constexpr HResult S_OK = 0;
constexpr HResult S_FALSE = 1;
constexpr HResult E_NOTIMPL = static_cast<HResult>(0x80004001u);
constexpr HResult E_FAIL = static_cast<HResult>(0x80004005u);
constexpr HResult E_HANDLE = static_cast<HResult>(0x80070006u);
constexpr HResult E_INVALIDARG = static_cast<HResult>(0x80070057u);
constexpr bool Succeeded(HResult r) { return r >= 0; }

// An open theme class; 0 is "none".
using ThemeHandle = std::intptr_t;

// Which size GetPartSize answers.
enum ThemeSize { TS_MIN = 0, TS_TRUE = 1, TS_DRAW = 2 };

class ThemeProvider {
 public:
  virtual ~ThemeProvider() = default;

  // Whether the provider draws at all: false means the classic look everywhere.
  virtual bool Available() const = 0;

  // A handle for a class such as "BUTTON" (compared without regard to case), or 0 when the
  // provider does not draw that class. Every non-zero handle must be closed once.
  virtual ThemeHandle Open(std::u16string_view className) = 0;
  virtual HResult Close(ThemeHandle theme) = 0;

  // The part's background over `rect`, restricted to `clip` when given.
  virtual HResult DrawBackground(ThemeHandle theme, Canvas& canvas, int part, int state, const Rect& rect,
                                 const Rect* clip) = 0;
  // An edge as DrawEdge draws it (draw_edge.h) in the style's colours; `contentRect`, when given,
  // receives the rectangle inside the edge.
  virtual HResult DrawEdge(ThemeHandle theme, Canvas& canvas, int part, int state, const Rect& rect, unsigned edge,
                           unsigned flags, Rect* contentRect) = 0;
  // Text in the canvas's font and the style's text colour for the part and state, laid out by
  // the DT_* flags (draw_text_flags.h) in `rect`.
  virtual HResult DrawText(ThemeHandle theme, Canvas& canvas, int part, int state, std::u16string_view text,
                           unsigned textFlags, const Rect& rect) = 0;
  // The rectangle that DrawText would cover, laid out within `bounding` (or without a limit).
  virtual HResult GetTextExtent(ThemeHandle theme, Canvas& canvas, int part, int state, std::u16string_view text,
                                unsigned textFlags, const Rect* bounding, Rect* extent) = 0;
  virtual HResult GetPartSize(ThemeHandle theme, int part, int state, const Rect* rect, ThemeSize kind,
                              Size* size) = 0;
  // The part of `bounds` that holds the content, inside the part's frame.
  virtual HResult GetBackgroundContentRect(ThemeHandle theme, int part, int state, const Rect& bounds,
                                           Rect* content) = 0;
  // A system metric (SM_*) and a system colour (COLOR_*) as the style has them.
  virtual int GetSysSize(ThemeHandle theme, int metric) = 0;
  virtual Color GetSysColor(ThemeHandle theme, int colorIndex) = 0;
};

// The provider of the process: the null provider until SetThemeProvider names another.
ThemeProvider& CurrentThemeProvider();
// Not owned; it must outlive every later use. nullptr puts the null provider back.
void SetThemeProvider(ThemeProvider* provider);

}  // namespace gui
