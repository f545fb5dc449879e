#include "gui/qt/qt_text_engine.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>

#include <array>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

#include "gui/qt/bitmap_painter.h"
#include "gui/qt/design_faces.h"
#include "gui/qt/qt_font.h"

namespace gui {
namespace {

QString ToQString(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

// The code point of a text that is one character (one code unit, or a surrogate pair), else
// kNoCharacter.
constexpr char32_t kNoCharacter = 0xFFFFFFFF;
char32_t SingleCharacter(std::u16string_view text) {
  if (text.size() == 1) return text[0];
  if (text.size() == 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF)
    return 0x10000 + ((char32_t(text[0]) - 0xD800) << 10) + (char32_t(text[1]) - 0xDC00);
  return kNoCharacter;
}

// Each character's width in one font, measured once: the library measures long texts character
// by character, and Qt looks a character up in the font's fallbacks on every measuring. The
// basic plane is kept in pages of 256 characters, made as they are first used.
class AdvanceTable {
 public:
  static constexpr int kUnknown = -1;
  int Find(char32_t c) const {
    if (c >= 0x10000) {
      auto it = m_astral.find(c);
      return it == m_astral.end() ? kUnknown : it->second;
    }
    const Page* page = m_pages[c >> 8].get();
    return page ? (*page)[c & 0xFF] : kUnknown;
  }
  void Store(char32_t c, int width) {
    if (c >= 0x10000) {
      m_astral[c] = width;
      return;
    }
    std::unique_ptr<Page>& page = m_pages[c >> 8];
    if (!page) {
      page = std::make_unique<Page>();
      page->fill(kUnknown);
    }
    (*page)[c & 0xFF] = width;
  }

 private:
  using Page = std::array<int, 256>;
  std::array<std::unique_ptr<Page>, 256> m_pages;
  std::unordered_map<char32_t, int> m_astral;
};

}  // namespace

struct QtTextEngine::Impl {
  struct Entry {
    QFont font;
    QFontMetrics metrics;
    TextMetrics textMetrics;
    bool simulatedBold;
    std::unique_ptr<AdvanceTable> advances = std::make_unique<AdvanceTable>();
  };
  using Key = std::tuple<std::u16string, int, FontStyles>;

  Options options;
  std::map<Key, Entry> fonts;
  // The font asked for last, which the next call nearly always asks for again.
  const Key* lastKey = nullptr;
  Entry* lastEntry = nullptr;

  Entry& Lookup(const Font& font) {
    if (lastKey && std::get<1>(*lastKey) == font.height && std::get<2>(*lastKey) == font.style &&
        std::get<0>(*lastKey) == font.name)
      return *lastEntry;
    Key key{font.name, font.height, font.style};
    auto it = fonts.find(key);
    if (it == fonts.end()) it = Add(std::move(key), font);
    lastKey = &it->first;
    lastEntry = &it->second;
    return it->second;
  }

  std::map<Key, Entry>::iterator Add(Key key, const Font& font) {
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
    return fonts.emplace(std::move(key), Entry{q, m, t, DrawsSimulatedBold(font)}).first;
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
  Impl::Entry& entry = m_impl->Lookup(font);
  const char32_t c = SingleCharacter(text);
  if (c == kNoCharacter) return entry.metrics.horizontalAdvance(ToQString(text));
  int width = entry.advances->Find(c);
  if (width == AdvanceTable::kUnknown) {
    width = entry.metrics.horizontalAdvance(ToQString(text));
    entry.advances->Store(c, width);
  }
  return width;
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
