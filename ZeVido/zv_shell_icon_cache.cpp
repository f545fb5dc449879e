/*
 * Builds the process's pair of icon lists inside a function-local static, so the system's icon
 * sizes are read once, at first use.
 */
#include "ZeVido/zv_shell_icon_cache.h"

#include "gui/system_metrics.h"

TZvShellIconCache::TZvShellIconCache()
    : m_small(gui::GetSystemMetrics(gui::SM_CXSMICON), gui::GetSystemMetrics(gui::SM_CYSMICON), true),
      m_large(gui::GetSystemMetrics(gui::SM_CXICON), gui::GetSystemMetrics(gui::SM_CYICON), true) {}

namespace zv {

TZvShellIconCache& ShellIconCache() {
  static TZvShellIconCache cache;
  return cache;
}

}  // namespace zv
