/*
 * Resolves stored colours for drawing and translates between colours and their names. ColorToRGB
 * replaces a system colour by its current table value, and ToPixel builds on it to produce the
 * pixel. Both name lookups walk one constant table from the top, so the order of its rows matters
 * when a value occurs twice.
 */
#include "gui/color.h"

#include "gui/ascii_case.h"
#include <cctype>

#include "gui/system_colors.h"

namespace gui {
namespace {

struct NamedColor {
  const char* name;
  Color color;
};

// Where two names share a value (clSilver and clLtGray, clGray and clDkGray) the first one is
// the name a colour gets back.
constexpr NamedColor kNames[] = {
    {"clBlack", clBlack},
    {"clMaroon", clMaroon},
    {"clGreen", clGreen},
    {"clOlive", clOlive},
    {"clNavy", clNavy},
    {"clPurple", clPurple},
    {"clTeal", clTeal},
    {"clGray", clGray},
    {"clSilver", clSilver},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clYellow", clYellow},
    {"clBlue", clBlue},
    {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},
    {"clWhite", clWhite},
    {"clMoneyGreen", clMoneyGreen},
    {"clSkyBlue", clSkyBlue},
    {"clCream", clCream},
    {"clMedGray", clMedGray},
    {"clActiveBorder", clActiveBorder},
    {"clActiveCaption", clActiveCaption},
    {"clAppWorkSpace", clAppWorkSpace},
    {"clBackground", clBackground},
    {"clBtnFace", clBtnFace},
    {"clBtnHighlight", clBtnHighlight},
    {"clBtnShadow", clBtnShadow},
    {"clBtnText", clBtnText},
    {"clCaptionText", clCaptionText},
    {"clDefault", clDefault},
    {"clGradientActiveCaption", clGradientActiveCaption},
    {"clGradientInactiveCaption", clGradientInactiveCaption},
    {"clGrayText", clGrayText},
    {"clHighlight", clHighlight},
    {"clHighlightText", clHighlightText},
    {"clHotLight", clHotLight},
    {"clInactiveBorder", clInactiveBorder},
    {"clInactiveCaption", clInactiveCaption},
    {"clInactiveCaptionText", clInactiveCaptionText},
    {"clInfoBk", clInfoBk},
    {"clInfoText", clInfoText},
    {"clMenu", clMenu},
    {"clMenuBar", clMenuBar},
    {"clMenuHighlight", clMenuHighlight},
    {"clMenuText", clMenuText},
    {"clNone", clNone},
    {"clScrollBar", clScrollBar},
    {"cl3DDkShadow", cl3DDkShadow},
    {"cl3DLight", cl3DLight},
    {"clWindow", clWindow},
    {"clWindowFrame", clWindowFrame},
    {"clWindowText", clWindowText},
    {"clLtGray", clLtGray},
    {"clDkGray", clDkGray},
};

}  // namespace

// The low byte is the table index: clBtnFace is 0xFF00000F, so entry 15 is fetched. clNone has
// 0x1F as its top byte and therefore counts as plain.
Color ColorToRGB(Color c) { return c.IsSystem() ? GetSysColor(static_cast<int>(c.value & 0xFF)) : c; }

Pixel ToPixel(Color c) {
  // Resolved before the split, since the low byte of a system colour is an index: 0xFF00000F taken
  // as it stands would give red 15, green 0, blue 0.
  Color rgb = ColorToRGB(c);
  return MakePixel(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

std::optional<Color> IdentToColor(std::string_view name) {
  for (const NamedColor& n : kNames)
    if (EqualNoCase(name, n.name)) return n.color;
  return std::nullopt;
}

// All 32 bits are compared, so a system colour is found under its own name even while it looks the
// same as a plain one. The string is a copy that the caller owns.
std::optional<std::string> ColorToIdent(Color c) {
  for (const NamedColor& n : kNames)
    if (n.color == c) return std::string(n.name);
  return std::nullopt;
}

}  // namespace gui
