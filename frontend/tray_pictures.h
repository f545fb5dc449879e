#pragma once
// The four pictures of the tray icon's list: the application's own, and the green, yellow and
// red speed zones. Each at the program icon's sizes (a panel takes the one that fits its height
// instead of scaling a small one up), transparent around a disc.

#include "frontend/tray_icon.h"
#include "gui/icon.h"

namespace tessaly {

// The sizes, in pixels square, of the program's own icon.
inline constexpr int kTrayPictureSizes[] = {16, 32, 48, 64};

gui::Icon TrayPictureIcon(TrayPicture picture);

}  // namespace tessaly
