/*
 * Answers size and colour queries from the system tables, ignoring the theme handle.
 */
#include "gui/null_theme_provider.h"

#include "gui/system_colors.h"
#include "gui/system_metrics.h"

namespace gui {

int NullThemeProvider::GetSysSize(ThemeHandle, int metric) { return GetSystemMetrics(metric); }

// Unqualified, the name would find this member instead of the free function.
Color NullThemeProvider::GetSysColor(ThemeHandle, int colorIndex) { return gui::GetSysColor(colorIndex); }

}  // namespace gui
