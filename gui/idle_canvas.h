#pragma once
// The canvas a control hands out while it is not painting (the toolkit lets code measure and
// draw on a control's canvas at any time): it keeps its font, brush and pen between uses, and each
// Acquire puts it on the control's current pixels with a fresh origin and clip (or on a scratch
// bitmap while the control has no window) and has the window show that area.

#include <memory>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/region.h"

namespace gui {

class TopLevelWindow;

class IdleCanvas {
 public:
  // `window` may be nullptr; `clip` is in surface coordinates and `origin` the point of the
  // surface that becomes the canvas's (0, 0).
  Canvas& Acquire(TopLevelWindow* window, const Region& clip, Point origin, const Font& font);

 private:
  Bitmap m_scratch{1, 1};
  std::unique_ptr<Canvas> m_canvas;
  bool m_fontSet = false;
};

}  // namespace gui
