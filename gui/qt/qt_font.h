#pragma once
// Inside gui/qt only: the QFont that draws a layer Font, configured so that advances are integer
// and additive (full hinting, no shaping, no kerning), which the layer's text contract needs.

#include <QFont>

#include "gui/font.h"

namespace gui {

// `antialias` false draws every glyph pixel in the text colour or not at all. Positive heights
// (cell heights) take the largest pixel size whose ascent + descent fits them. Face names draw
// with the loaded design faces (LoadDesignFaces) where those draw them, else through
// FontFamilyFor; a simulated bold comes back as the regular face one pixel wider per character.
QFont ToQFont(const Font& font, bool antialias);

// Whether text in `font` is drawn twice, one pixel apart, for a bold its face does not have.
bool DrawsSimulatedBold(const Font& font);

}  // namespace gui
