#pragma once
// The provider of a desktop without visual styles: Available() is false, Open answers 0 for
// every class, every other call fails with E_HANDLE and draws nothing, and the system sizes and
// colours are those of the system tables. Controls then draw their classic look.

#include "gui/theme_provider.h"

namespace gui {

class NullThemeProvider : public ThemeProvider {
 public:
  bool Available() const override { return false; }
  ThemeHandle Open(std::u16string_view) override { return 0; }
  HResult Close(ThemeHandle) override { return E_HANDLE; }
  HResult DrawBackground(ThemeHandle, Canvas&, int, int, const Rect&, const Rect*) override { return E_HANDLE; }
  HResult DrawEdge(ThemeHandle, Canvas&, int, int, const Rect&, unsigned, unsigned, Rect*) override { return E_HANDLE; }
  HResult DrawText(ThemeHandle, Canvas&, int, int, std::u16string_view, unsigned, const Rect&) override { return E_HANDLE; }
  HResult GetTextExtent(ThemeHandle, Canvas&, int, int, std::u16string_view, unsigned, const Rect*, Rect*) override {
    return E_HANDLE;
  }
  HResult GetPartSize(ThemeHandle, int, int, const Rect*, ThemeSize, Size*) override { return E_HANDLE; }
  HResult GetBackgroundContentRect(ThemeHandle, int, int, const Rect&, Rect*) override { return E_HANDLE; }
  int GetSysSize(ThemeHandle, int metric) override;
  Color GetSysColor(ThemeHandle, int colorIndex) override;
};

}  // namespace gui
