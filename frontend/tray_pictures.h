#pragma once
// The four pictures of the tray icon's list: the application's own, and the green, yellow and
// red speed zones. 16 x 16, transparent around a disc.

#include "frontend/tray_icon.h"
#include "gui/icon.h"

namespace tessaly {

gui::Icon TrayPictureIcon(TrayPicture picture);

}  // namespace tessaly
