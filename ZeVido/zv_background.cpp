/*
 * Paints the part of a scrolled background that falls in a given window rectangle, as a plain
 * colour or a picture. The rectangle is first moved by the scroll origin into content coordinates,
 * where the picture is laid out against the client rectangle; each piece is then moved back to the
 * window and copied, with the clip keeping it inside the rectangle. The optional dither runs over
 * each piece after it is drawn.
 */
#include "ZeVido/zv_background.h"

#include "ZeVido/zv_frames.h"

#include <memory>

namespace zv {
namespace {

constexpr gui::RasterOp kDPna = 0x000A0329;  // D & ~P
constexpr gui::RasterOp kDPo = 0x00FA0089;   // D | P

// The 2 x 2 checkerboard of the dither: white where a pixel takes the dither colour.
const std::shared_ptr<const gui::Bitmap>& DitherPattern() {
  // Built on the first call and shared by all later ones.
  static const std::shared_ptr<const gui::Bitmap> pattern = [] {
    auto b = std::make_shared<gui::Bitmap>(2, 2, gui::kPixelBlack);
    b->SetMonochrome(true);
    b->Set(0, 0, gui::kPixelWhite);
    b->Set(1, 1, gui::kPixelWhite);
    return b;
  }();
  return pattern;
}

// Replaces the checkerboard's pixels in rect (clipped) by the colour: first cleared through the
// pattern, then the colour or'ed in.
void Dither(gui::Canvas& canvas, const gui::Rect& rect, gui::Color color) {
  gui::Canvas::StateSaver saver(canvas);
  canvas.SetBrush(gui::Brush::PatternOf(DitherPattern()));
  // A monochrome pattern takes the text colour where it is black and the background colour where
  // it is white. The first pass thus clears the white squares and keeps the rest; in the second,
  // black adds nothing and the white squares take the colour.
  canvas.SetTextColor(gui::clBlack);
  canvas.SetBkColor(gui::clWhite);
  canvas.PatBlt(rect, kDPna);
  canvas.SetBkColor(color);
  canvas.PatBlt(rect, kDPo);
}

}  // namespace

void PaintBackgroundEx(gui::Canvas& canvas, const gui::Rect& paintRect, TZvBkGndType type, const gui::Bitmap& bitmap,
                       gui::Color color, gui::Point scrollOrigin, const gui::Rect& clientRect, bool dither,
                       gui::Color ditherColor, bool invertCombine) {
  const bool picture =
      type == bgtTileBitmap || type == bgtStretchBitmap || type == bgtCenterBitmap || type == bgtTopLeftBitmap;
  // An empty bitmap ends here too, so the tile divisions below never meet a zero width or height.
  if (!picture || bitmap.IsEmpty()) {
    canvas.FillRect(paintRect, color);
    return;
  }
  gui::Canvas::StateSaver saver(canvas);
  canvas.IntersectClipRect(paintRect);
  const gui::RasterOp rop = invertCombine ? gui::SRCINVERT : gui::SRCCOPY;
  const gui::Rect content = paintRect.Translated(scrollOrigin.x, scrollOrigin.y);
  // Tiles and a stretched picture cover the whole client rectangle, so they need the colour only
  // when the painted part reaches beyond it. The other two kinds can leave gaps anywhere.
  if (!clientRect.Contains(content) || type == bgtCenterBitmap || type == bgtTopLeftBitmap)
    canvas.FillRect(paintRect, color);

  // Each piece of picture at its place on the content, then in the window.
  auto place = [&](const gui::Rect& onContent, const gui::Rect& source) {
    if (!onContent.Intersects(content)) return;
    const gui::Rect dest = onContent.Translated(-scrollOrigin.x, -scrollOrigin.y);
    // Equal sizes are copied directly; only a real change of size goes through the stretching
    // call.
    if (source.GetSize() == dest.GetSize())
      canvas.BitBlt(dest.left, dest.top, dest.Width(), dest.Height(), bitmap, source.left, source.top, rop);
    else
      canvas.StretchBlt(dest, bitmap, source, rop);
    if (dither) Dither(canvas, dest.Intersected(paintRect), ditherColor);
  };
  const int w = bitmap.Width(), h = bitmap.Height();
  switch (type) {
    case bgtTileBitmap: {
      // Tiles wholly before the painted part are skipped. With the client's left at 0, tiles 50
      // wide and content starting at 130, the first column is 130 / 50 = 2 and drawing starts at
      // 100.
      const int firstColumn = content.left > clientRect.left ? (content.left - clientRect.left) / w : 0;
      const int firstRow = content.top > clientRect.top ? (content.top - clientRect.top) / h : 0;
      for (int y = clientRect.top + firstRow * h; y < content.bottom; y += h)
        for (int x = clientRect.left + firstColumn * w; x < content.right; x += w)
          place(gui::Rect::FromSize(x, y, w, h), bitmap.Bounds());
      break;
    }
    case bgtStretchBitmap:
      place(clientRect, bitmap.Bounds());
      break;
    case bgtCenterBitmap: {
      gui::Rect r = CenterRect(w, h, clientRect.Width(), clientRect.Height());
      r = gui::Rect{r.left, r.top, r.right + 1, r.bottom + 1}.Translated(clientRect.left, clientRect.top);
      place(r, gui::Rect::FromSize(0, 0, r.Width(), r.Height()));
      break;
    }
    // Only bgtTopLeftBitmap gets here, since the types without a picture have already returned.
    default:
      place(gui::Rect::FromSize(clientRect.left, clientRect.top, w, h), bitmap.Bounds());
      break;
  }
}

void PaintBackground(gui::Canvas& canvas, const gui::Rect& paintRect, TZvBkGndType type, const gui::Bitmap& bitmap,
                     gui::Color color, gui::Point scrollOrigin, const gui::Rect& clientRect) {
  PaintBackgroundEx(canvas, paintRect, type, bitmap, color, scrollOrigin, clientRect, false, gui::clNone, false);
}

}  // namespace zv
