#pragma once
// The widget library's binding to the desktop's visual styles: the layer's theme provider.
// Controls draw their themed look while ThemesAvailable() and their classic look otherwise.

#include "gui/canvas.h"
#include "gui/rect.h"
#include "gui/theme_provider.h"

#include <string_view>

namespace zv {

// Whether the process draws visual styles: a provider that draws is bound (set once at start-up
// with gui::SetThemeProvider; the null provider is the classic look).
bool ThemesAvailable();

// Draw-by-class: open the class's theme with no window, call, close. E_NOTIMPL, and nothing
// drawn, when the class cannot be opened.
gui::HResult DrawThemeBackgroundOfClass(std::u16string_view className, gui::Canvas& canvas, int part, int state,
                                        const gui::Rect& rect, const gui::Rect* clip = nullptr);
gui::HResult GetThemePartSizeOfClass(std::u16string_view className, int part, int state, const gui::Rect* rect,
                                     gui::ThemeSize kind, gui::Size* size);

}  // namespace zv
