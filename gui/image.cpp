/*
 * Shows a picture whose place is worked out afresh from the options and the control's size at each
 * paint. The setters go through Changed, which adjusts the bounds for auto-size and asks for a
 * repaint; setting an option to its present value does nothing.
 */
#include "gui/image.h"

namespace gui {

Image::Image(Component* owner) : GraphicControl(owner) {
  SetControlStyle(ControlStyle() | csReplicatable);
  SetBounds(0, 0, 105, 105);
}

Image::~Image() = default;

void Image::SetPicture(const Bitmap& picture) {
  m_picture = picture;
  Changed();
}

void Image::SetStretch(bool value) {
  if (value == m_stretch) return;
  m_stretch = value;
  Changed();
}

void Image::SetProportional(bool value) {
  if (value == m_proportional) return;
  m_proportional = value;
  Changed();
}

void Image::SetCenter(bool value) {
  if (value == m_center) return;
  m_center = value;
  Changed();
}

void Image::SetTransparent(bool value) {
  if (value == m_transparent) return;
  m_transparent = value;
  Changed();
}

void Image::SetAutoSize(bool value) {
  if (value == m_autoSize) return;
  m_autoSize = value;
  Changed();
}

void Image::Changed() {
  // An empty picture leaves the bounds alone, so the control does not collapse to nothing.
  if (m_autoSize && !m_picture.IsEmpty()) SetBounds(Left(), Top(), m_picture.Width(), m_picture.Height());
  Invalidate();
}

Rect Image::DestRect() const {
  int w = m_picture.Width();
  int h = m_picture.Height();
  int cw = Width();
  int ch = Height();
  if (w == 0 || h == 0) return Rect();
  // Proportional alone only shrinks a picture that is too big; together with Stretch it also
  // enlarges.
  if (m_stretch || (m_proportional && (w > cw || h > ch))) {
    if (m_proportional) {
      // The largest size of the picture's shape that fits (64-bit: no overflow for big pictures).
      long long byWidth = static_cast<long long>(cw) * h;
      long long byHeight = static_cast<long long>(ch) * w;
      // Compares cw/w with ch/h without dividing. A 200 x 100 picture in a 50 x 50 control gives
      // 5000 against 10000, so the width limits and the result is 50 x 25.
      if (byWidth <= byHeight) {
        h = static_cast<int>(byWidth / w);
        w = cw;
      } else {
        w = static_cast<int>(byHeight / h);
        h = ch;
      }
    } else {
      w = cw;
      h = ch;
    }
  }
  if (m_center) return Rect::FromSize((cw - w) / 2, (ch - h) / 2, w, h);
  return Rect::FromSize(0, 0, w, h);
}

void Image::Paint() {
  if (m_picture.IsEmpty()) return;
  Canvas& canvas = GetCanvas();
  Rect dest = DestRect();
  if (m_transparent)
    canvas.TransparentBlt(dest, m_picture, m_picture.Bounds(), ToColor(m_picture.At(0, m_picture.Height() - 1)));
  else
    canvas.AlphaBlend(dest, m_picture, m_picture.Bounds(), kPerPixelAlpha);
}

}  // namespace gui
