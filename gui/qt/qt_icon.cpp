#include "gui/qt/qt_icon.h"

#include <QImage>
#include <QPixmap>

#include <algorithm>

namespace gui {

QIcon ToQIcon(const Icon& picture) {
  QIcon icon;
  for (const Bitmap& image : picture.Images()) {
    // Both are 0xAARRGGBB with straight alpha, row after row.
    QImage copy(image.Width(), image.Height(), QImage::Format_ARGB32);
    for (int y = 0; y < image.Height(); ++y)
      std::copy(image.Row(y), image.Row(y) + image.Width(), reinterpret_cast<Pixel*>(copy.scanLine(y)));
    icon.addPixmap(QPixmap::fromImage(copy));
  }
  return icon;
}

}  // namespace gui
