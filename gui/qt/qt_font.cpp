/*
 * Turns a layer Font into a QFont: the family comes from a loaded design face or else from the
 * pinned table, the pixel size from the face or the font's height, and Configured applies the
 * settings shared by every result.
 */
#include "gui/qt/qt_font.h"

#include <QFontMetrics>

#include "gui/qt/design_faces.h"

namespace gui {
namespace {

QFont Configured(const Font& font, const QString& family, int pixelSize, bool antialias) {
  QFont q(family);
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
  QString family = QString::fromStdString(FontFamilyFor(font.name));
  if (const std::optional<DesignFaceChoice> face = DesignFaceFor(font)) {
    family = QString::fromStdString(face->family);
    // With a pixelSize of 0 only the family changes, and the height rules below still choose the
    // size.
    if (face->pixelSize) {
      QFont q = Configured(font, family, face->pixelSize, antialias);
      if (face->simulatedBold) {
        // The regular strike, each advance one pixel wider; the engine strikes it twice.
        q.setWeight(QFont::Normal);
        q.setLetterSpacing(QFont::AbsoluteSpacing, 1);
      }
      return q;
    }
  }
  if (font.height <= 0) return Configured(font, family, EmHeightOf(font.height), antialias);
  // Tries sizes downwards from the cell height, so the first that fits is the largest. If height
  // 16 measures 17 at size 14 and 16 at size 13, size 13 is returned. Size 1 is the fallback and
  // is not measured.
  for (int size = font.height; size > 1; --size) {
    QFont q = Configured(font, family, size, antialias);
    QFontMetrics m(q);
    if (m.ascent() + m.descent() <= font.height) return q;
  }
  return Configured(font, family, 1, antialias);
}

bool DrawsSimulatedBold(const Font& font) {
  const std::optional<DesignFaceChoice> face = DesignFaceFor(font);
  return face && face->simulatedBold;
}

}  // namespace gui
