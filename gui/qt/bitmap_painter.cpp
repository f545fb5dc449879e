#include "gui/qt/bitmap_painter.h"

#include <vector>

namespace gui {

QRegion ToQRegion(const Region& region) {
  std::vector<QRect> rects;
  for (const Rect& r : region.Rects()) rects.emplace_back(r.left, r.top, r.Width(), r.Height());
  QRegion out;
  out.setRects(rects.data(), static_cast<int>(rects.size()));
  return out;
}

BitmapPainter::BitmapPainter(Bitmap& target, const Region& clip)
    : m_image(reinterpret_cast<uchar*>(target.Data()), target.Width(), target.Height(),
              static_cast<qsizetype>(target.Width()) * 4, QImage::Format_RGB32) {
  // 96 pixels per inch, whatever the screen says, so that nothing Qt sizes in points drifts.
  m_image.setDotsPerMeterX(3780);
  m_image.setDotsPerMeterY(3780);
  if (m_image.isNull()) return;
  m_painter.begin(&m_image);
  m_painter.setClipRegion(ToQRegion(clip));
}

}  // namespace gui
