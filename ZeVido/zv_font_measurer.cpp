/*
 * Resolves the default height 0 through EmHeightOf and drops the sign of others.
 */
#include "ZeVido/zv_font_measurer.h"

#include <cstdlib>

int TZvFontMeasurer::FontHeight() const { return m_font.height == 0 ? gui::EmHeightOf(0) : std::abs(m_font.height); }
