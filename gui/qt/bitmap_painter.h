#pragma once
// Inside gui/qt only: a QPainter that draws straight into a Bitmap's pixels through a QImage
// wrapping them (no copy), clipped to a region of the bitmap. The bitmap is seen as opaque RGB,
// as the platform's drawing sees a 32-bit bitmap; pixels Qt writes get alpha 0xFF.

#include <QImage>
#include <QPainter>
#include <QRegion>

#include "gui/bitmap.h"
#include "gui/region.h"

namespace gui {

QRegion ToQRegion(const Region& region);

class BitmapPainter {
 public:
  BitmapPainter(Bitmap& target, const Region& clip);
  BitmapPainter(const BitmapPainter&) = delete;
  BitmapPainter& operator=(const BitmapPainter&) = delete;

  // False for an empty bitmap: then nothing may be drawn.
  bool IsActive() const { return m_painter.isActive(); }
  QPainter& Painter() { return m_painter; }

 private:
  QImage m_image;
  QPainter m_painter;
};

}  // namespace gui
