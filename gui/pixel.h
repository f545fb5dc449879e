#pragma once
// The pixel of every bitmap of the layer: 32 bits, 0xAARRGGBB in a std::uint32_t, which in memory
// is the byte order B, G, R, A of the platform's 32-bit device-independent bitmaps.
//
// Drawing writes opaque pixels (alpha 0xFF). Copies keep the source's alpha byte, and only the
// per-pixel alpha blend reads it; everything else works on the three colour channels.

#include <cstdint>

namespace gui {

using Pixel = std::uint32_t;

constexpr Pixel kPixelBlack = 0xFF000000u;
constexpr Pixel kPixelWhite = 0xFFFFFFFFu;
constexpr Pixel kPixelRgbMask = 0x00FFFFFFu;

constexpr Pixel MakePixel(unsigned r, unsigned g, unsigned b, unsigned a = 0xFF) {
  return (Pixel{a & 0xFF} << 24) | (Pixel{r & 0xFF} << 16) | (Pixel{g & 0xFF} << 8) | Pixel{b & 0xFF};
}
constexpr unsigned PixelRed(Pixel p) { return (p >> 16) & 0xFF; }
constexpr unsigned PixelGreen(Pixel p) { return (p >> 8) & 0xFF; }
constexpr unsigned PixelBlue(Pixel p) { return p & 0xFF; }
constexpr unsigned PixelAlpha(Pixel p) { return p >> 24; }
// Equal colour channels, whatever the alpha bytes.
constexpr bool SameRgb(Pixel a, Pixel b) { return ((a ^ b) & kPixelRgbMask) == 0; }

}  // namespace gui
