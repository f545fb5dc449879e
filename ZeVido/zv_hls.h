#pragma once
// Colour arithmetic of the widget library: the channels of a colour and the integer hue,
// lightness and saturation model on a 0..252 scale (252 standing for the full circle of hue and
// for full lightness or saturation), with rounding to nearest in every division. The bevel
// painter derives its shades with it, the HTML renderer decides whether a tint is light, the
// scroll bar its light and dark colours.

#include "gui/color.h"

#include <cstdint>

namespace zv {

constexpr int kHlsMax = 252;
// The hue of an achromatic colour (saturation 0).
constexpr int kHlsUndefinedHue = kHlsMax * 2 / 3;

struct TZvHLS {
  int hue = kHlsUndefinedHue;
  int lightness = 0;
  int saturation = 0;

  // Packed as hue in the low byte, lightness in the next, saturation in the next.
  std::uint32_t Packed() const {
    return std::uint32_t(hue & 0xFF) | std::uint32_t(lightness & 0xFF) << 8 | std::uint32_t(saturation & 0xFF) << 16;
  }
  static TZvHLS FromPacked(std::uint32_t v) {
    return {static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF)};
  }
  friend bool operator==(const TZvHLS&, const TZvHLS&) = default;
};

// 8-bit channels of a colour, system colours resolved first.
unsigned RedOf(gui::Color c);
unsigned GreenOf(gui::Color c);
unsigned BlueOf(gui::Color c);

// System colours are resolved first.
TZvHLS RGBToHLS(gui::Color c);
// Saturation 0 gives the grey lightness x 255 / 252 in every channel. Values outside 0..252 are
// clamped into it.
gui::Color HLSToRGB(const TZvHLS& hls);

}  // namespace zv
