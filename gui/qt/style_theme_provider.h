#pragma once
// The theme provider of a Linux desktop: draws the classes "BUTTON", "COMBOBOX", "EDIT" and
// "SCROLLBAR" with the application's Qt widget style and palette, so that the themed branches of
// the widget library run for real and look like the desktop's other programs. Other classes do
// not open.
//
// What each part becomes:
// - BUTTON: push button (1, states normal, hot, pressed, disabled, defaulted), radio button (2)
//   and check box (3, unchecked, checked and mixed blocks of four), group box frame (4).
// - COMBOBOX: the drop-down button (1, states normal, hot, pressed, disabled); part 0 the box.
// - EDIT: the edit box with its frame (0, and 1 with states normal, hot, selected, disabled,
//   focused, read-only).
// - SCROLLBAR: arrow buttons (1, up/down/left/right blocks of four), thumbs (2, 3), tracks
//   (4 to 7), size box (10); grippers (8, 9) are part of the style's thumb and draw nothing more.
// - Part 0 of BUTTON fills with the palette's button colour.
// Edges are the layer's DrawEdge in the palette's colours; text is laid out by the style with the
// DT_* flags (alignment, single line, word break, tabs, the "&" prefix, ellipses).
//
// Needs a QApplication for its whole life: the constructor throws std::logic_error without one.
// GUI thread only.

#include <map>
#include <memory>

#include "gui/theme_provider.h"

namespace gui {

class StyleThemeProvider : public ThemeProvider {
 public:
  struct Options {
    bool antialiasText = true;
  };

  StyleThemeProvider();
  explicit StyleThemeProvider(Options options);
  ~StyleThemeProvider() override;

  bool Available() const override { return true; }
  ThemeHandle Open(std::u16string_view className) override;
  HResult Close(ThemeHandle theme) override;
  HResult DrawBackground(ThemeHandle theme, Canvas& canvas, int part, int state, const Rect& rect,
                         const Rect* clip) override;
  HResult DrawEdge(ThemeHandle theme, Canvas& canvas, int part, int state, const Rect& rect, unsigned edge,
                   unsigned flags, Rect* contentRect) override;
  HResult DrawText(ThemeHandle theme, Canvas& canvas, int part, int state, std::u16string_view text, unsigned textFlags,
                   const Rect& rect) override;
  HResult GetTextExtent(ThemeHandle theme, Canvas& canvas, int part, int state, std::u16string_view text,
                        unsigned textFlags, const Rect* bounding, Rect* extent) override;
  HResult GetPartSize(ThemeHandle theme, int part, int state, const Rect* rect, ThemeSize kind, Size* size) override;
  HResult GetBackgroundContentRect(ThemeHandle theme, int part, int state, const Rect& bounds, Rect* content) override;
  int GetSysSize(ThemeHandle theme, int metric) override;
  Color GetSysColor(ThemeHandle theme, int colorIndex) override;

 private:
  enum class Kind { Button, ComboBox, Edit, ScrollBar };
  bool Find(ThemeHandle theme, Kind& kind) const;

  Options m_options;
  ThemeHandle m_next = 1;
  std::map<ThemeHandle, Kind> m_open;
};

}  // namespace gui
