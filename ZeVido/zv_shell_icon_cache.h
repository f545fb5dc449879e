#pragma once
// The shell icon cache of the library: one image list of small icons and one of large icons, at
// the system's icon sizes, for the icons of files. Nothing in the library fills it: the desktop
// here gives no file icons, so both lists stay empty.

#include "gui/image_list.h"

class TZvShellIconCache {
 public:
  TZvShellIconCache();
  gui::ImageList& SmallImages() { return m_small; }
  gui::ImageList& LargeImages() { return m_large; }

 private:
  gui::ImageList m_small;
  gui::ImageList m_large;
};

namespace zv {
// The cache of the process, made at first use.
TZvShellIconCache& ShellIconCache();
}  // namespace zv
