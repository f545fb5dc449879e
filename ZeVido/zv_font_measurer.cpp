#include "ZeVido/zv_font_measurer.h"

#include <cstdlib>

int TZvFontMeasurer::CharsThatFit(std::u16string_view text, int width) const {
  return width < 0 ? 0 : Engine().FitCount(text, m_font, width);
}

int TZvFontMeasurer::FontHeight() const { return m_font.height == 0 ? gui::EmHeightOf(0) : std::abs(m_font.height); }
