#pragma once
// Bitmap copies of the library: a copy that leaves out one colour, and a blend of a source into
// the canvas with a constant or a per-pixel opacity.

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/rect.h"

namespace zv {

// Copies sourceRect of bitmap to (x, y) on the canvas, leaving out the pixels of the transparent
// colour, which keep what the canvas had. The bitmap is not changed.
void TransparentBlit(gui::Canvas& target, int x, int y, const gui::Bitmap& bitmap, const gui::Rect& sourceRect,
                     gui::Color transparent);

// Mixes sourceRect of the source canvas (stretched when the sizes differ) into targetRect: each
// channel becomes (source x a + target x (256 - a)) / 256, with a = opacity (0..256), or, for
// gui::kPerPixelAlpha, each source pixel's alpha byte (an opaque pixel is copied exactly).
void Blend(gui::Canvas& target, const gui::Rect& targetRect, const gui::Canvas& source, const gui::Rect& sourceRect,
           int opacity);

}  // namespace zv
