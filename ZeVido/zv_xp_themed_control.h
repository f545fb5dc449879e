#pragma once
// TZvXPThemedControl: the base of the library's windowed controls (buttons, scroll bars, the
// editor). It holds one theme handle for its theme class while its window lives and UseXPThemes
// is on (TZvControlTheme), reopens it when the desktop's theme changes, and paints its bevel
// frame in the theme's look; without a theme that draws it keeps the toolkit's classic frame.

#include "ZeVido/zv_control_theme.h"
#include "gui/custom_control.h"
#include "gui/theme_provider.h"

#include <string>

namespace zv {

class TZvXPThemedControl : public gui::CustomControl {
 public:
  // `themedClassName`: the theme class the control draws as ("BUTTON", "SCROLLBAR", ...).
  TZvXPThemedControl(gui::Component* owner, std::u16string themedClassName);

  const std::u16string& GetThemedClassName() const { return m_theme.ClassName(); }
  bool UseXPThemes() const { return m_theme.UseXPThemes(); }
  // With themes available and a window, opens or closes the handle and re-creates the window.
  virtual void SetUseXPThemes(bool useXPThemes);
  // The open theme handle, 0 when none.
  gui::ThemeHandle Theme() const { return m_theme.Handle(); }
  bool IsThemeApplied() const { return m_theme.IsThemeApplied(); }

 protected:
  void CreateWnd() override;
  void DestroyWnd() override;
  // WM_NCPAINT: the themed bevel when a theme is applied and the control has a bevel or a border
  // width, with the default frame (border, client edge) around it; else the default frame.
  // WM_THEMECHANGED: reopens the handle, redraws frame and client, answers 1.
  void Dispatch(gui::Message& message) override;

 private:
  TZvControlTheme m_theme;
};

}  // namespace zv
