/*
 * Converts between RGB and the integer HLS scale. RGBToHLS takes lightness from the sum of the
 * largest and smallest channels, saturation from their difference, and hue from which channel is
 * largest. HLSToRGB rebuilds those two extremes and lets HueToRGB place each channel between them.
 */
#include "ZeVido/zv_hls.h"

#include <algorithm>

namespace zv {
namespace {

constexpr int kRgbMax = 255;

int HueToRGB(int n1, int n2, int hue) {
  if (hue < 0) hue += kHlsMax;
  if (hue > kHlsMax) hue -= kHlsMax;
  if (hue < kHlsMax / 6) return n1 + ((n2 - n1) * hue + kHlsMax / 12) / (kHlsMax / 6);
  if (hue < kHlsMax / 2) return n2;
  if (hue < kHlsMax * 2 / 3) return n1 + ((n2 - n1) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6);
  return n1;
}

unsigned ToChannel(int v) { return static_cast<unsigned>(std::clamp((v * kRgbMax + kHlsMax / 2) / kHlsMax, 0, 255)); }

}  // namespace

unsigned RedOf(gui::Color c) { return gui::GetRValue(gui::ColorToRGB(c)); }
unsigned GreenOf(gui::Color c) { return gui::GetGValue(gui::ColorToRGB(c)); }
unsigned BlueOf(gui::Color c) { return gui::GetBValue(gui::ColorToRGB(c)); }

TZvHLS RGBToHLS(gui::Color c) {
  int r = static_cast<int>(RedOf(c)), g = static_cast<int>(GreenOf(c)), b = static_cast<int>(BlueOf(c));
  int cMax = std::max({r, g, b}), cMin = std::min({r, g, b});
  TZvHLS hls;
  hls.lightness = ((cMax + cMin) * kHlsMax + kRgbMax) / (2 * kRgbMax);
  // Greys keep the default hue and saturation 0; returning here also keeps span and the saturation
  // divisors below from being 0.
  if (cMax == cMin) return hls;
  int sum = cMax + cMin, span = cMax - cMin;
  if (hls.lightness <= kHlsMax / 2)
    hls.saturation = (span * kHlsMax + sum / 2) / sum;
  else
    hls.saturation = (span * kHlsMax + (2 * kRgbMax - sum) / 2) / (2 * kRgbMax - sum);
  // How far a channel lies below the largest, with the full span counting as 42. Pure green gives
  // rd = bd = 42, so its hue is 84 + 42 - 42 = 84.
  auto delta = [&](int v) { return ((cMax - v) * (kHlsMax / 6) + span / 2) / span; };
  int rd = delta(r), gd = delta(g), bd = delta(b);
  int hue;
  if (r == cMax)
    hue = bd - gd;
  else if (g == cMax)
    hue = kHlsMax / 3 + rd - bd;
  else
    hue = kHlsMax * 2 / 3 + gd - rd;
  // Magenta (255, 0, 255) arrives as 0 - 42 and becomes 210.
  if (hue < 0) hue += kHlsMax;
  if (hue > kHlsMax) hue -= kHlsMax;
  hls.hue = hue;
  return hls;
}

gui::Color HLSToRGB(const TZvHLS& in) {
  int hue = std::clamp(in.hue, 0, kHlsMax), lum = std::clamp(in.lightness, 0, kHlsMax);
  int sat = std::clamp(in.saturation, 0, kHlsMax);
  if (sat == 0) {
    unsigned grey = ToChannel(lum);
    return gui::RgbColor(grey, grey, grey);
  }
  // magic2 is the highest channel level and magic1 the lowest, with lum as their mean. Lightness
  // 126 and saturation 252 give 252 and 0, so hue 0 comes out as (255, 0, 0).
  int magic2 = lum <= kHlsMax / 2 ? (lum * (kHlsMax + sat) + kHlsMax / 2) / kHlsMax
                                  : lum + sat - (lum * sat + kHlsMax / 2) / kHlsMax;
  int magic1 = 2 * lum - magic2;
  return gui::RgbColor(ToChannel(HueToRGB(magic1, magic2, hue + kHlsMax / 3)), ToChannel(HueToRGB(magic1, magic2, hue)),
                       ToChannel(HueToRGB(magic1, magic2, hue - kHlsMax / 3)));
}

}  // namespace zv
