#pragma once
// The 8 x 8 dither of scroll-bar tracks: a monochrome checkerboard that every scroll bar shares.
// Its black pixels (those where x + y is odd) take the canvas's text colour and its white ones the
// background colour, so each bar paints it in its own two colours from the one bitmap.
//
// Shared ownership: every bar holds the pattern for as long as it lives, and the pattern goes
// with the last holder, so a bar never paints with a pattern that another bar has freed.

#include "gui/bitmap.h"

#include <memory>

namespace zv {

// The pattern, made when no holder has it.
std::shared_ptr<const gui::Bitmap> SharedDitherPattern();

}  // namespace zv
