#include "gui/system_colors.h"

#include <array>

namespace gui {
namespace {

constexpr Color Hex(std::uint32_t rrggbb) { return RgbColor(rrggbb >> 16, rrggbb >> 8, rrggbb); }

constexpr std::array<Color, kSystemColorCount> kClassic = {
    Hex(0xD4D0C8),  // scroll bar
    Hex(0x3A6EA5),  // desktop background
    Hex(0x0A246A),  // active caption
    Hex(0x808080),  // inactive caption
    Hex(0xD4D0C8),  // menu
    Hex(0xFFFFFF),  // window
    Hex(0x000000),  // window frame
    Hex(0x000000),  // menu text
    Hex(0x000000),  // window text
    Hex(0xFFFFFF),  // caption text
    Hex(0xD4D0C8),  // active border
    Hex(0xD4D0C8),  // inactive border
    Hex(0x808080),  // application work space
    Hex(0x0A246A),  // highlight
    Hex(0xFFFFFF),  // highlight text
    Hex(0xD4D0C8),  // button face
    Hex(0x808080),  // button shadow
    Hex(0x808080),  // grey text
    Hex(0x000000),  // button text
    Hex(0xD4D0C8),  // inactive caption text
    Hex(0xFFFFFF),  // button highlight
    Hex(0x404040),  // 3D dark shadow
    Hex(0xD4D0C8),  // 3D light
    Hex(0x000000),  // info text
    Hex(0xFFFFE1),  // info background
    Hex(0x000000),  // (no colour has index 25)
    Hex(0x000080),  // hot-tracked item
    Hex(0xA6CAF0),  // active caption gradient
    Hex(0xC0C0C0),  // inactive caption gradient
    Hex(0x0A246A),  // highlighted menu item
    Hex(0xD4D0C8),  // menu bar
};

std::array<Color, kSystemColorCount>& Table() {
  static std::array<Color, kSystemColorCount> table = kClassic;
  return table;
}

}  // namespace

Color GetSysColor(int index) {
  if (index < 0 || index >= kSystemColorCount) return Color(0);
  return Table()[index];
}

void SetSysColor(int index, Color rgb) {
  if (index < 0 || index >= kSystemColorCount) return;
  Table()[index] = Color(rgb.value & 0xFFFFFF);
}

void ResetSysColors() { Table() = kClassic; }

}  // namespace gui
