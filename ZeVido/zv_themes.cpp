/*
 * Draws and measures theme parts by class name through the current theme provider. Both by-class
 * functions hand their one provider call to WithClass, which opens the theme, runs the call and
 * closes the theme, so no handle outlives a call.
 */
#include "ZeVido/zv_themes.h"

namespace zv {
namespace {

// Opens the class, runs call(provider, handle) and closes it again.
template <class Call>
gui::HResult WithClass(std::u16string_view className, Call call) {
  gui::ThemeProvider& provider = gui::CurrentThemeProvider();
  if (!provider.Available()) return gui::E_NOTIMPL;
  gui::ThemeHandle theme = provider.Open(className);
  // Handle 0 means that nothing was opened, so there is nothing to close either.
  if (theme == 0) return gui::E_NOTIMPL;
  gui::HResult result = call(provider, theme);
  provider.Close(theme);
  return result;
}

}  // namespace

bool ThemesAvailable() { return gui::CurrentThemeProvider().Available(); }

gui::HResult DrawThemeBackgroundOfClass(std::u16string_view className, gui::Canvas& canvas, int part, int state,
                                        const gui::Rect& rect, const gui::Rect* clip) {
  // Capturing by reference works because WithClass runs the lambda before it returns.
  return WithClass(className, [&](gui::ThemeProvider& p, gui::ThemeHandle h) {
    return p.DrawBackground(h, canvas, part, state, rect, clip);
  });
}

gui::HResult GetThemePartSizeOfClass(std::u16string_view className, int part, int state, const gui::Rect* rect,
                                     gui::ThemeSize kind, gui::Size* size) {
  return WithClass(className, [&](gui::ThemeProvider& p, gui::ThemeHandle h) {
    return p.GetPartSize(h, part, state, rect, kind, size);
  });
}

}  // namespace zv
