/*
 * Hands out the process's theme provider, falling back to one shared null provider while no other
 * is installed.
 */
#include "gui/theme_provider.h"

#include "gui/null_theme_provider.h"

namespace gui {
namespace {

ThemeProvider* g_provider = nullptr;

}  // namespace

ThemeProvider& CurrentThemeProvider() {
  static NullThemeProvider none;
  return g_provider ? *g_provider : none;
}

void SetThemeProvider(ThemeProvider* provider) { g_provider = provider; }

}  // namespace gui
