#pragma once
// Inside gui/qt only: the QIcon of a layer Icon, one pixmap per picture.

#include <QIcon>

#include "gui/icon.h"

namespace gui {

QIcon ToQIcon(const Icon& picture);

}  // namespace gui
