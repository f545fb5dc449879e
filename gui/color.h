#pragma once
// Colours as the widget library stores them: 0x00BBGGRR for a plain colour, 0xFF0000nn for the
// system colour with index nn (resolved through the system colour table when drawn), and the two
// markers clNone (no colour: leave transparent) and clDefault. A distinct type from Pixel, so
// that the two byte orders cannot be mixed up silently.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/pixel.h"

namespace gui {

struct Color {
  std::uint32_t value = 0;

  constexpr Color() = default;
  constexpr explicit Color(std::uint32_t v) : value(v) {}

  constexpr bool IsSystem() const { return (value & 0xFF000000u) == 0xFF000000u; }
  friend constexpr bool operator==(Color, Color) = default;
};

constexpr Color RgbColor(unsigned r, unsigned g, unsigned b) {
  return Color((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr unsigned GetRValue(Color c) { return c.value & 0xFF; }
constexpr unsigned GetGValue(Color c) { return (c.value >> 8) & 0xFF; }
constexpr unsigned GetBValue(Color c) { return (c.value >> 16) & 0xFF; }

// System colour indexes (the platform's COLOR_* values).
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
constexpr int COLOR_HOTLIGHT = 26;
constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;
constexpr int COLOR_MENUHILIGHT = 29;
constexpr int COLOR_MENUBAR = 30;
constexpr int COLOR_3DFACE = COLOR_BTNFACE;
constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
constexpr int COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_3DHILIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_BTNHILIGHT = COLOR_BTNHIGHLIGHT;
constexpr int kSystemColorCount = 31;

constexpr Color SystemColor(int index) { return Color(0xFF000000u | (static_cast<std::uint32_t>(index) & 0xFF)); }

// The toolkit's named colours.
constexpr Color clBlack{0x000000};
constexpr Color clMaroon{0x000080};
constexpr Color clGreen{0x008000};
constexpr Color clOlive{0x008080};
constexpr Color clNavy{0x800000};
constexpr Color clPurple{0x800080};
constexpr Color clTeal{0x808000};
constexpr Color clGray{0x808080};
constexpr Color clSilver{0xC0C0C0};
constexpr Color clRed{0x0000FF};
constexpr Color clLime{0x00FF00};
constexpr Color clYellow{0x00FFFF};
constexpr Color clBlue{0xFF0000};
constexpr Color clFuchsia{0xFF00FF};
constexpr Color clAqua{0xFFFF00};
constexpr Color clLtGray{0xC0C0C0};
constexpr Color clDkGray{0x808080};
constexpr Color clWhite{0xFFFFFF};
constexpr Color clMoneyGreen{0xC0DCC0};
constexpr Color clSkyBlue{0xF0CAA6};
constexpr Color clCream{0xF0FBFF};
constexpr Color clMedGray{0xA4A0A0};
constexpr Color clNone{0x1FFFFFFF};
constexpr Color clDefault{0x20000000};

constexpr Color clScrollBar = SystemColor(COLOR_SCROLLBAR);
constexpr Color clBackground = SystemColor(COLOR_BACKGROUND);
constexpr Color clActiveCaption = SystemColor(COLOR_ACTIVECAPTION);
constexpr Color clInactiveCaption = SystemColor(COLOR_INACTIVECAPTION);
constexpr Color clMenu = SystemColor(COLOR_MENU);
constexpr Color clWindow = SystemColor(COLOR_WINDOW);
constexpr Color clWindowFrame = SystemColor(COLOR_WINDOWFRAME);
constexpr Color clMenuText = SystemColor(COLOR_MENUTEXT);
constexpr Color clWindowText = SystemColor(COLOR_WINDOWTEXT);
constexpr Color clCaptionText = SystemColor(COLOR_CAPTIONTEXT);
constexpr Color clActiveBorder = SystemColor(COLOR_ACTIVEBORDER);
constexpr Color clInactiveBorder = SystemColor(COLOR_INACTIVEBORDER);
constexpr Color clAppWorkSpace = SystemColor(COLOR_APPWORKSPACE);
constexpr Color clHighlight = SystemColor(COLOR_HIGHLIGHT);
constexpr Color clHighlightText = SystemColor(COLOR_HIGHLIGHTTEXT);
constexpr Color clBtnFace = SystemColor(COLOR_BTNFACE);
constexpr Color clBtnShadow = SystemColor(COLOR_BTNSHADOW);
constexpr Color clGrayText = SystemColor(COLOR_GRAYTEXT);
constexpr Color clBtnText = SystemColor(COLOR_BTNTEXT);
constexpr Color clInactiveCaptionText = SystemColor(COLOR_INACTIVECAPTIONTEXT);
constexpr Color clBtnHighlight = SystemColor(COLOR_BTNHIGHLIGHT);
constexpr Color cl3DDkShadow = SystemColor(COLOR_3DDKSHADOW);
constexpr Color cl3DLight = SystemColor(COLOR_3DLIGHT);
constexpr Color clInfoText = SystemColor(COLOR_INFOTEXT);
constexpr Color clInfoBk = SystemColor(COLOR_INFOBK);
constexpr Color clHotLight = SystemColor(COLOR_HOTLIGHT);
constexpr Color clGradientActiveCaption = SystemColor(COLOR_GRADIENTACTIVECAPTION);
constexpr Color clGradientInactiveCaption = SystemColor(COLOR_GRADIENTINACTIVECAPTION);
constexpr Color clMenuHighlight = SystemColor(COLOR_MENUHILIGHT);
constexpr Color clMenuBar = SystemColor(COLOR_MENUBAR);

// A system colour becomes its current value from the system colour table (0x00BBGGRR); every
// other value, clNone and clDefault included, comes back unchanged.
Color ColorToRGB(Color c);

// The opaque pixel of a colour (system colours resolved). clNone and clDefault have no pixel of
// their own: callers test for them first; here they give the pixel of their low 24 bits.
Pixel ToPixel(Color c);
// The plain colour of a pixel; the alpha byte is dropped.
constexpr Color ToColor(Pixel p) { return RgbColor(PixelRed(p), PixelGreen(p), PixelBlue(p)); }

// The toolkit's colour names ("clRed", "clBtnFace", "clNone", ...), compared without regard to
// case. An unknown name gives nothing; a colour without a name gives nothing.
std::optional<Color> IdentToColor(std::string_view name);
std::optional<std::string> ColorToIdent(Color c);

}  // namespace gui
