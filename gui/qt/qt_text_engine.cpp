#include "gui/qt/qt_text_engine.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>

#include <map>
#include <stdexcept>
#include <tuple>

#include "gui/qt/bitmap_painter.h"
#include "gui/qt/design_faces.h"
#include "gui/qt/qt_font.h"

namespace gui {
namespace {

QString ToQString(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

struct QtTextEngine::Impl {
  struct Entry {
    QFont font;
    QFontMetrics metrics;
    TextMetrics textMetrics;
    bool simulatedBold;
  };
  using Key = std::tuple<std::u16string, int, FontStyles>;

  Options options;
  std::map<Key, Entry> fonts;

  Entry& Lookup(const Font& font) {
    Key key{font.name, font.height, font.style};
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second;
    QFont q = ToQFont(font, options.antialias);
    QFontMetrics m(q);
    TextMetrics t;
    t.ascent = m.ascent();
    t.descent = m.descent();
    t.height = t.ascent + t.descent;
    t.internalLeading = std::max(0, t.height - q.pixelSize());
    t.externalLeading = std::max(0, m.leading());
    t.aveCharWidth = m.averageCharWidth();
    t.maxCharWidth = m.maxWidth();
    if (DesignFaceFor(font)) {
      // A bitmap face's own table answers neither figure (an average of 611 pixels, a widest
      // glyph of 4): they are measured on the characters the window draws.
      t.aveCharWidth = m.horizontalAdvance(QLatin1Char('x'));
      t.maxCharWidth = 0;
      for (char16_t c = 0x20; c <= 0x45F; c = c == 0x7E ? 0x401 : c + 1)
        t.maxCharWidth = std::max(t.maxCharWidth, m.horizontalAdvance(QString(QChar(c))));
    }
    return fonts.emplace(key, Entry{q, m, t, DrawsSimulatedBold(font)}).first->second;
  }
};

QtTextEngine::QtTextEngine() : QtTextEngine(Options()) {}

QtTextEngine::QtTextEngine(Options options) : m_impl(std::make_unique<Impl>()) {
  if (!QGuiApplication::instance()) throw std::logic_error("QtTextEngine needs a QGuiApplication");
  m_impl->options = options;
}

QtTextEngine::~QtTextEngine() = default;

TextMetrics QtTextEngine::Metrics(const Font& font) { return m_impl->Lookup(font).textMetrics; }

int QtTextEngine::Width(std::u16string_view text, const Font& font) {
  if (text.empty()) return 0;
  return m_impl->Lookup(font).metrics.horizontalAdvance(ToQString(text));
}

void QtTextEngine::Draw(Bitmap& target, const Region& clip, Point topLeft, std::u16string_view text, const Font& font,
                        Pixel color) {
  if (text.empty() || clip.IsEmpty()) return;
  Impl::Entry& entry = m_impl->Lookup(font);
  BitmapPainter painter(target, clip);
  if (!painter.IsActive()) return;
  QPainter& p = painter.Painter();
  p.setRenderHint(QPainter::TextAntialiasing, m_impl->options.antialias);
  p.setFont(entry.font);
  p.setPen(QColor::fromRgb(color & kPixelRgbMask));
  const QString run = ToQString(text);
  const QPoint origin(topLeft.x, topLeft.y + entry.textMetrics.ascent);
  p.drawText(origin, run);
  if (entry.simulatedBold) p.drawText(origin + QPoint(1, 0), run);
}

std::string QtTextEngine::ResolvedFamily(const Font& font) {
  return QFontInfo(m_impl->Lookup(font).font).family().toStdString();
}

}  // namespace gui
