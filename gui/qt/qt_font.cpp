#include "gui/qt/qt_font.h"

#include <QFontMetrics>

namespace gui {
namespace {

QFont Configured(const Font& font, int pixelSize, bool antialias) {
  QFont q(QString::fromStdString(FontFamilyFor(font.name)));
  q.setPixelSize(pixelSize);
  q.setWeight(font.Has(fsBold) ? QFont::Bold : QFont::Normal);
  q.setItalic(font.Has(fsItalic));
  q.setUnderline(font.Has(fsUnderline));
  q.setStrikeOut(font.Has(fsStrikeOut));
  q.setKerning(false);
  q.setHintingPreference(QFont::PreferFullHinting);
  q.setStyleStrategy(QFont::StyleStrategy(QFont::PreferNoShaping | (antialias ? QFont::PreferAntialias : QFont::NoAntialias)));
  return q;
}

}  // namespace

QFont ToQFont(const Font& font, bool antialias) {
  if (font.height <= 0) return Configured(font, EmHeightOf(font.height), antialias);
  for (int size = font.height; size > 1; --size) {
    QFont q = Configured(font, size, antialias);
    QFontMetrics m(q);
    if (m.ascent() + m.descent() <= font.height) return q;
  }
  return Configured(font, 1, antialias);
}

}  // namespace gui
