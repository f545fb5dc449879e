#pragma once
// Ternary raster operations: how a copy combines the pattern P (the canvas's brush), the source
// S and the destination D, bit by bit, with the platform's codes. The result of a code is its
// third byte read as a truth table: bit (P << 2 | S << 1 | D) of it is the result bit for those
// input bits. Every code is accepted; the named ones are those the widget library uses.

#include <cstdint>

namespace gui {

using RasterOp = std::uint32_t;

constexpr RasterOp SRCCOPY = 0x00CC0020;      // S
constexpr RasterOp SRCPAINT = 0x00EE0086;     // S | D
constexpr RasterOp SRCAND = 0x008800C6;       // S & D
constexpr RasterOp SRCINVERT = 0x00660046;    // S ^ D
constexpr RasterOp SRCERASE = 0x00440328;     // S & ~D
constexpr RasterOp NOTSRCCOPY = 0x00330008;   // ~S
constexpr RasterOp NOTSRCERASE = 0x001100A6;  // ~(S | D)
constexpr RasterOp MERGECOPY = 0x00C000CA;    // P & S
constexpr RasterOp MERGEPAINT = 0x00BB0226;   // ~S | D
constexpr RasterOp PATCOPY = 0x00F00021;      // P
constexpr RasterOp PATPAINT = 0x00FB0A09;     // P | ~S | D
constexpr RasterOp PATINVERT = 0x005A0049;    // P ^ D
constexpr RasterOp DSTINVERT = 0x00550009;    // ~D
constexpr RasterOp BLACKNESS = 0x00000042;    // 0
constexpr RasterOp WHITENESS = 0x00FF0062;    // 1
// Where S is set, P; elsewhere D: paints the brush through a monochrome shape.
constexpr RasterOp DSPDxax = 0x00E20746;

constexpr std::uint8_t RopIndex(RasterOp rop) { return static_cast<std::uint8_t>(rop >> 16); }

// Whether the result depends on S (respectively P) at all.
constexpr bool RopUsesSource(RasterOp rop) {
  std::uint8_t i = RopIndex(rop);
  return ((i >> 2) & 0x33) != (i & 0x33);
}
constexpr bool RopUsesPattern(RasterOp rop) {
  std::uint8_t i = RopIndex(rop);
  return ((i >> 4) & 0x0F) != (i & 0x0F);
}

// The operation applied to 32 bits of each input at once.
constexpr std::uint32_t ApplyRop(RasterOp rop, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  switch (RopIndex(rop)) {
    case 0xCC: return s;
    case 0xF0: return p;
    case 0x66: return s ^ d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x5A: return p ^ d;
    case 0x55: return ~d;
    case 0xE2: return ((d ^ p) & s) ^ d;
    default: break;
  }
  std::uint8_t index = RopIndex(rop);
  std::uint32_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (!((index >> i) & 1)) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r;
}

}  // namespace gui
