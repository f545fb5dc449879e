#include "gui/qt/design_faces.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>

#include "gui/ascii_case.h"

namespace gui {
namespace {

constexpr char16_t kMsSansSerif[] = u"MS Sans Serif";
constexpr char16_t kTahoma[] = u"Tahoma";
// The 8-point strike: an 11-pixel em in a 13-pixel cell (ascent 11, descent 2).
constexpr int kStrikeEm = 11;
constexpr int kStrikeCell = 13;

bool g_msSansSerif = false;
bool g_tahoma = false;

QString FamilyOf(const char16_t* name) { return QString::fromUtf16(name); }

// Adds the file to Qt's database; true when it brought the family.
bool Add(const std::string& path, const QString& family) {
  const int id = QFontDatabase::addApplicationFont(QString::fromStdString(path));
  return id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(family);
}

// The bitmap strike is what draws the name, at its own cell: not a scalable face of the same
// name, not another size.
bool StrikeDraws() {
  const QString family = FamilyOf(kMsSansSerif);
  QFont q(family);
  q.setPixelSize(kStrikeCell);
  q.setStyleStrategy(QFont::NoFontMerging);
  const QFontMetrics m(q);
  return QFontInfo(q).family() == family && !QFontDatabase::isScalable(family) &&
         m.ascent() + m.descent() == kStrikeCell;
}

}  // namespace

std::vector<std::u16string> LoadDesignFaces(const std::string& directory) {
  if (!g_msSansSerif && Add(directory + "/ms_sans_serif.ttf", FamilyOf(kMsSansSerif))) g_msSansSerif = StrikeDraws();
  if (!g_tahoma && Add(directory + "/tahoma.ttf", FamilyOf(kTahoma))) {
    g_tahoma = true;
    // Without its bold face Qt thickens the regular one, which still measures as designed.
    Add(directory + "/tahomabd.ttf", FamilyOf(kTahoma));
  }
  std::vector<std::u16string> loaded;
  if (g_msSansSerif) loaded.emplace_back(kMsSansSerif);
  if (g_tahoma) loaded.emplace_back(kTahoma);
  return loaded;
}

std::optional<DesignFaceChoice> DesignFaceFor(const Font& font) {
  if (g_msSansSerif && EqualNoCase(font.name, kMsSansSerif) &&
      (font.height == 0 || font.height == -kStrikeEm || font.height == kStrikeCell)) {
    return DesignFaceChoice{"MS Sans Serif", kStrikeCell, font.Has(fsBold)};
  }
  if (g_tahoma && EqualNoCase(font.name, kTahoma)) return DesignFaceChoice{"Tahoma", 0, false};
  return std::nullopt;
}

}  // namespace gui
