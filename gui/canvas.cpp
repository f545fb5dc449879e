/*
 * Draws shapes, copied pixels and text into a bitmap that it points to but does not own. Callers
 * give logical coordinates; the origin is added to make device coordinates, and the inner helpers
 * work in those. Writes go through a clip region kept inside the bitmap, so rows can be indexed
 * without further checks. DevicePixel and PatternAt fit colours to a monochrome target. The copies
 * share one scaling loop and differ in the function that combines source and destination pixels.
 * Font, brush, pen, origin and clip form one state that Save and Restore stack.
 */
#include "gui/canvas.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>

namespace gui {
namespace {

// The threshold is about half of the largest sum, 765: grey 128 sums to 384 and turns white, grey
// 127 sums to 381 and turns black.
Pixel ToMono(Pixel p) { return PixelRed(p) + PixelGreen(p) + PixelBlue(p) >= 384 ? kPixelWhite : kPixelBlack; }

int PositiveModulo(int v, int m) {
  // The remainder takes the sign of v in C++, so -1 % 8 is -1 and must become 7 to index a row.
  int r = v % m;
  return r < 0 ? r + m : r;
}

// Scaled position: the source index under the centre of destination index i.
int ScaledIndex(int i, int destLength, int sourceLength) {
  // Stretching 2 pixels to 4 reads 0, 0, 1, 1; shrinking 4 to 2 reads 1 and 3. For i inside the
  // destination the result stays below sourceLength. destLength must not be 0.
  return static_cast<int>((static_cast<std::int64_t>(2 * i + 1) * sourceLength) / (2 * static_cast<std::int64_t>(destLength)));
}

}  // namespace

// The canvas keeps a pointer, so the bitmap must outlive it. The clip starts as the whole bitmap,
// and the text colour as the font's, just as SetFont would leave it.
Canvas::Canvas(Bitmap& target) : m_target(&target) {
  m_state.clip = Region(target.Bounds());
  m_state.clipFor = target.GetSize();
  m_state.textColor = m_state.font.color;
}

// Gives the clip in device coordinates, first resetting it to the whole bitmap if the bitmap's
// size has changed since the clip was made. Without this a clip from a larger bitmap would let the
// fills write past the pixels. Code here should read the clip through this method rather than from
// m_state.
const Region& Canvas::DeviceClip() const {
  if (m_state.clipFor != m_target->GetSize()) {
    m_state.clip = Region(m_target->Bounds());
    m_state.clipFor = m_target->GetSize();
  }
  return m_state.clip;
}

// --- Origin and clip -------------------------------------------------------------------------

Rect Canvas::ClipBox() const {
  Rect box = DeviceClip().Bounds();
  if (box.IsEmpty()) return Rect();
  return box.Translated(-m_state.origin.x, -m_state.origin.y);
}

// Narrowing starts from DeviceClip, so a stale clip is renewed first and the result cannot reach
// outside the bitmap.
void Canvas::IntersectClipRect(const Rect& rect) { m_state.clip = DeviceClip().Intersected(Region(ToDevice(rect))); }

void Canvas::ExcludeClipRect(const Rect& rect) { m_state.clip = DeviceClip().Subtracted(Region(ToDevice(rect))); }

void Canvas::IntersectClipRegion(const Region& region) {
  m_state.clip = DeviceClip().Intersected(region.Translated(m_state.origin.x, m_state.origin.y));
}

// Replaces the clip instead of narrowing it, so it can also grow. The intersection keeps it inside
// the bitmap, and clipFor must be set with it, or DeviceClip could take the new clip for a stale
// one and discard it.
void Canvas::SetClipRegion(const Region& region) {
  m_state.clip = region.Translated(m_state.origin.x, m_state.origin.y).Intersected(Region(m_target->Bounds()));
  m_state.clipFor = m_target->GetSize();
}

void Canvas::ResetClip() {
  m_state.clip = Region(m_target->Bounds());
  m_state.clipFor = m_target->GetSize();
}

bool Canvas::PtVisible(Point p) const {
  return DeviceClip().Contains(Point{p.x + m_state.origin.x, p.y + m_state.origin.y});
}

bool Canvas::RectVisible(const Rect& rect) const { return DeviceClip().Intersects(ToDevice(rect)); }

// --- Drawing state ---------------------------------------------------------------------------

void Canvas::SetFont(const Font& font) {
  m_state.font = font;
  m_state.textColor = font.color;
}

void Canvas::SetBrush(const Brush& brush) {
  m_state.brush = brush;
  // The background colour and mode follow the brush, so a caller wanting others must set them
  // after the brush. A solid brush makes text paint its background; a clear or pattern brush does
  // not.
  m_state.bkColor = brush.color;
  m_state.bkMode = brush.style == BrushStyle::Solid ? OPAQUE : TRANSPARENT;
}

// Returns the depth of the stack after the push, 1 for the first save. The saved state includes
// the size its clip was made for, so a clip restored after the bitmap was resized is still
// recognised as stale.
int Canvas::Save() {
  m_saved.push_back(m_state);
  return static_cast<int>(m_saved.size());
}

bool Canvas::Restore() {
  // A call without a matching Save changes nothing and reports false.
  if (m_saved.empty()) return false;
  m_state = std::move(m_saved.back());
  m_saved.pop_back();
  return true;
}

// --- Pixels ----------------------------------------------------------------------------------

Pixel Canvas::DevicePixel(Color c) const {
  Pixel p = ToPixel(c);
  return m_target->Monochrome() ? ToMono(p) : p;
}

// Tells whether the brush would paint anything. It must be asked before PatternAt, which
// dereferences the pattern without a check.
bool Canvas::BrushPaints() const {
  const Brush& b = m_state.brush;
  if (b.style == BrushStyle::Clear) return false;
  if (b.style == BrushStyle::Pattern) return b.pattern && !b.pattern->IsEmpty();
  return true;
}

// Gives the brush's pixel for a device position. The pattern repeats from the bitmap's corner, not
// from the shape's: with a pattern 8 wide, x = 19 reads column 3 whatever rectangle is being
// filled.
Pixel Canvas::PatternAt(int x, int y) const {
  const Brush& b = m_state.brush;
  if (b.style != BrushStyle::Pattern) return DevicePixel(b.color);
  const Bitmap& pattern = *b.pattern;
  Pixel p = pattern.Row(PositiveModulo(y, pattern.Height()))[PositiveModulo(x, pattern.Width())];
  if (pattern.Monochrome()) return DevicePixel(p == kPixelBlack ? m_state.textColor : m_state.bkColor);
  // Pattern pixels are made opaque, whatever alpha they were stored with.
  return m_target->Monochrome() ? ToMono(p) : (p | 0xFF000000u);
}

void Canvas::FillDevice(const Rect& device, Pixel p) {
  DeviceClip().ForEachRun(device, [&](int y, int left, int right) {
    std::fill(m_target->Row(y) + left, m_target->Row(y) + right, p);
  });
}

void Canvas::FillDeviceWithBrush(const Rect& device) {
  if (!BrushPaints()) return;
  // A solid colour is worked out once and whole runs are filled, instead of asking PatternAt for
  // each pixel.
  if (m_state.brush.style == BrushStyle::Solid) {
    FillDevice(device, DevicePixel(m_state.brush.color));
    return;
  }
  DeviceClip().ForEachRun(device, [&](int y, int left, int right) {
    Pixel* row = m_target->Row(y);
    for (int x = left; x < right; ++x) row[x] = PatternAt(x, y);
  });
}

void Canvas::PlotDevice(int x, int y, Pixel p) {
  if (DeviceClip().Contains(Point{x, y})) m_target->Row(y)[x] = p;
}

// --- Shapes ----------------------------------------------------------------------------------

void Canvas::FillRect(const Rect& rect) { FillDeviceWithBrush(ToDevice(rect)); }

// Uses the given colour alone: the current brush is neither consulted nor changed, so this fills
// even with a clear brush.
void Canvas::FillRect(const Rect& rect, Color color) { FillDevice(ToDevice(rect), DevicePixel(color)); }

void Canvas::FrameRect(const Rect& rect) {
  // Needed because the strips below are one pixel thick by construction and would paint even for
  // an empty rectangle.
  if (rect.IsEmpty()) return;
  Rect d = ToDevice(rect);
  FillDeviceWithBrush({d.left, d.top, d.right, d.top + 1});
  if (d.Height() > 1) FillDeviceWithBrush({d.left, d.bottom - 1, d.right, d.bottom});
  // The sides leave out the corners that the top and bottom rows have painted: a 5 by 4 frame is
  // two rows of 5 and two sides of 2, 14 pixels in all.
  FillDeviceWithBrush({d.left, d.top + 1, d.left + 1, d.bottom - 1});
  if (d.Width() > 1) FillDeviceWithBrush({d.right - 1, d.top + 1, d.right, d.bottom - 1});
}

void Canvas::Rectangle(const Rect& rect) {
  if (rect.IsEmpty()) return;
  Rect d = ToDevice(rect);
  if (m_state.pen.style == PenStyle::Clear) {
    // Without a pen the last column and row are left out, so a 10 by 10 rectangle fills 9 by 9
    // pixels.
    FillDeviceWithBrush({d.left, d.top, d.right - 1, d.bottom - 1});
    return;
  }
  // The brush fills the inside only; the pen's four edges overlap at the corners, which is
  // harmless since they write the same pixel.
  FillDeviceWithBrush(d.Inflated(-1, -1));
  Pixel p = DevicePixel(m_state.pen.color);
  FillDevice({d.left, d.top, d.right, d.top + 1}, p);
  FillDevice({d.left, d.bottom - 1, d.right, d.bottom}, p);
  FillDevice({d.left, d.top, d.left + 1, d.bottom}, p);
  FillDevice({d.right - 1, d.top, d.right, d.bottom}, p);
}

void Canvas::Ellipse(const Rect& rect) {
  if (rect.IsEmpty()) return;
  const Rect d = ToDevice(rect);
  const std::int64_t w = static_cast<std::int64_t>(d.right) - d.left, h = static_cast<std::int64_t>(d.bottom) - d.top;
  // Row y of the ellipse is the run of columns whose pixel centres satisfy
  // (2x + 1 - (l + r))^2 h^2 + (2y + 1 - (t + b))^2 w^2 <= w^2 h^2, that is
  // |2x + 1 - (l + r)| <= m with m^2 <= w^2 (h^2 - dy^2) / h^2; the run is symmetric. The
  // product needs 128 bits for shapes far larger than any bitmap.
  using Wide = unsigned __int128;
  // Returns the half-open run of columns for row y. For a 4 by 4 circle at 0, row 0 has dy = -3
  // and rest = 7, so m = 2 and the run is columns 1 and 2; row 1 has rest = 15, so m = 3 and the
  // run is columns 0 to 3.
  auto run = [&](int y) -> std::pair<int, int> {
    // A row outside the shape has an empty run, which makes each pixel of the first and last rows
    // count as outline below.
    if (y < d.top || y >= d.bottom) return {0, 0};
    const std::int64_t dy = 2 * static_cast<std::int64_t>(y) + 1 - d.top - static_cast<std::int64_t>(d.bottom);
    const std::uint64_t rest = static_cast<std::uint64_t>(
        static_cast<Wide>(static_cast<std::uint64_t>(w * w)) * static_cast<std::uint64_t>(h * h - dy * dy) /
        static_cast<std::uint64_t>(h * h));
    // The floating-point root is an estimate; the two loops move it to the exact integer root, so
    // rounding cannot shift an edge by a pixel.
    std::uint64_t m = static_cast<std::uint64_t>(std::sqrt(static_cast<long double>(rest)));
    while (m > 0 && m * m > rest) --m;
    while ((m + 1) * (m + 1) <= rest) ++m;
    const std::int64_t sum = static_cast<std::int64_t>(d.left) + d.right;
    const std::int64_t first = sum - 1 - static_cast<std::int64_t>(m);  // 2x >= first
    const std::int64_t last = sum - 1 + static_cast<std::int64_t>(m);   // 2x <= last
    // start is first / 2 rounded up and end is last / 2 rounded down, plus one. Integer division
    // rounds towards zero, so negative values need their own branch: first = -3 gives -1, last =
    // -3 gives -2 before the one is added.
    const std::int64_t start = first >= 0 ? (first + 1) / 2 : -((-first) / 2);
    const std::int64_t end = (last >= 0 ? last / 2 : -((-last + 1) / 2)) + 1;
    return {static_cast<int>(std::max<std::int64_t>(start, d.left)), static_cast<int>(std::min<std::int64_t>(end, d.right))};
  };
  // Looping over the visible part keeps the cost bounded by the bitmap when the shape is far
  // larger.
  const Rect visible = d.Intersected(DeviceClip().Bounds());
  const bool outline = m_state.pen.style == PenStyle::Solid;
  const Pixel pen = DevicePixel(m_state.pen.color);
  for (int y = visible.top; y < visible.bottom; ++y) {
    const auto [start, end] = run(y);
    const auto above = run(y - 1), below = run(y + 1);
    for (int x = std::max(start, visible.left); x < std::min(end, visible.right); ++x) {
      // A pixel is outline if it ends its run or has no ellipse pixel directly above or below. In
      // the 4 by 4 circle this leaves columns 1 and 2 of rows 1 and 2 for the brush.
      const bool edge = x == start || x == end - 1 || x < above.first || x >= above.second || x < below.first ||
                        x >= below.second;
      // With a clear pen the outline pixels fall through to the brush, so the ellipse keeps its
      // full size, unlike Rectangle.
      if (edge && outline) {
        PlotDevice(x, y, pen);
      } else if (BrushPaints() && DeviceClip().Contains(Point{x, y})) {
        m_target->Row(y)[x] = PatternAt(x, y);
      }
    }
  }
}

void Canvas::LineTo(int x, int y) {
  Point from = m_state.penPos;
  // The pen moves even when nothing is drawn, so a clear pen or a clipped line still sets the
  // start of the next one.
  m_state.penPos = {x, y};
  if (m_state.pen.style == PenStyle::Clear) return;
  const Pixel p = DevicePixel(m_state.pen.color);
  int x0 = from.x + m_state.origin.x, y0 = from.y + m_state.origin.y;
  const int x1 = x + m_state.origin.x, y1 = y + m_state.origin.y;
  const Rect box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1};
  // A line wholly outside the clip is dropped here rather than stepped through pixel by pixel.
  if (!DeviceClip().Intersects(box)) return;
  // 64 bits: the distance between two coordinates may not fit an int.
  const std::int64_t dx = std::abs(static_cast<std::int64_t>(x1) - x0), dy = -std::abs(static_cast<std::int64_t>(y1) - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  std::int64_t err = dx + dy;
  // The end point is not drawn, so joined lines do not plot their joint twice. From (0, 0) to (3,
  // 1), dx = 3, dy = -1 and err starts at 2; the loop plots (0, 0), (1, 0) and (2, 1), then stops
  // on reaching (3, 1).
  while (x0 != x1 || y0 != y1) {
    PlotDevice(x0, y0, p);
    // Strict tests: where the ideal line runs exactly between two pixels, the one nearer the
    // start is taken.
    const std::int64_t e2 = 2 * err;
    if (e2 > dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 < dx) {
      err += dx;
      y0 += sy;
    }
  }
}

// Moves the pen to the first point and leaves it at the last, which LineTo does not plot. A single
// point draws nothing.
void Canvas::Polyline(std::span<const Point> points) {
  if (points.empty()) return;
  MoveTo(points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) LineTo(points[i].x, points[i].y);
}

void Canvas::SetPixel(int x, int y, Color color) {
  PlotDevice(x + m_state.origin.x, y + m_state.origin.y, DevicePixel(color));
}

Color Canvas::GetPixel(int x, int y) const {
  Point d{x + m_state.origin.x, y + m_state.origin.y};
  // A position outside the clip gives CLR_INVALID even where the bitmap has a pixel.
  if (!DeviceClip().Contains(d)) return CLR_INVALID;
  return ToColor(m_target->Row(d.y)[d.x]);
}

void Canvas::DrawFocusRect(const Rect& rect) {
  if (rect.IsEmpty()) return;
  Rect d = ToDevice(rect);
  auto invertDots = [&](const Rect& part) {
    DeviceClip().ForEachRun(part, [&](int y, int left, int right) {
      Pixel* row = m_target->Row(y);
      // Dots fall where x + y is even in device coordinates, so the same rectangle inverts the
      // same pixels again and a second call removes the frame. The mask leaves alpha alone.
      for (int x = left; x < right; ++x)
        if (((x + y) & 1) == 0) row[x] ^= kPixelRgbMask;
    });
  };
  invertDots({d.left, d.top, d.right, d.top + 1});
  if (d.Height() > 1) invertDots({d.left, d.bottom - 1, d.right, d.bottom});
  // The sides must skip the corners, and the checks for a height or width of 1 matter too: a pixel
  // inverted twice would come back to its old value and leave a gap.
  invertDots({d.left, d.top + 1, d.left + 1, d.bottom - 1});
  if (d.Width() > 1) invertDots({d.right - 1, d.top + 1, d.right, d.bottom - 1});
}

void Canvas::InvertRect(const Rect& rect) { PatBlt(rect, DSTINVERT); }

// --- Copies ----------------------------------------------------------------------------------

void Canvas::PatBlt(const Rect& rect, RasterOp rop) {
  // There is no source bitmap here, so an operation that needs one does nothing.
  if (RopUsesSource(rop)) return;
  const bool usesPattern = RopUsesPattern(rop);
  if (usesPattern && !BrushPaints()) return;
  DeviceClip().ForEachRun(ToDevice(rect), [&](int y, int left, int right) {
    Pixel* row = m_target->Row(y);
    for (int x = left; x < right; ++x) {
      Pixel p = usesPattern ? PatternAt(x, y) : 0;
      // The operation runs on all 32 bits, so its alpha is thrown away and replaced by opaque.
      row[x] = (ApplyRop(rop, p, 0, row[x]) & kPixelRgbMask) | 0xFF000000u;
    }
  });
}

// Maps each visible destination pixel to a source pixel and calls write with a reference to the
// destination, the source value and the device position. Positions whose source lies outside the
// bitmap are skipped, so those destination pixels keep their values.
template <class Write>
void Canvas::ForEachScaled(const Rect& dest, const Bitmap& source, const Rect& sourceRect, Write write) {
  // An empty destination would also make ScaledIndex divide by zero.
  if (dest.IsEmpty() || sourceRect.IsEmpty()) return;
  const Rect d = ToDevice(dest);
  const int dw = d.Width(), dh = d.Height(), sw = sourceRect.Width(), sh = sourceRect.Height();
  // The column mapping is the same for each row, so it is worked out once. It covers the unclipped
  // width, which is why it is indexed from d.left.
  std::vector<int> columns(static_cast<size_t>(dw));
  for (int i = 0; i < dw; ++i) columns[i] = sourceRect.left + ScaledIndex(i, dw, sw);
  const Rect sourceBounds = source.Bounds();
  DeviceClip().ForEachRun(d, [&](int y, int left, int right) {
    int sy = sourceRect.top + ScaledIndex(y - d.top, dh, sh);
    if (sy < 0 || sy >= sourceBounds.bottom) return;
    const Pixel* sourceRow = source.Row(sy);
    Pixel* row = m_target->Row(y);
    for (int x = left; x < right; ++x) {
      int sx = columns[x - d.left];
      if (sx < 0 || sx >= sourceBounds.right) continue;
      write(row[x], sourceRow[sx], x, y);
    }
  });
}

void Canvas::Blit(const Rect& dest, const Bitmap& source, const Rect& sourceRect, RasterOp rop, Color sourceBk) {
  // A source that is our own bitmap is read from a copy, so overlapping moves come out right.
  if (&source == m_target) {
    Bitmap copy = source;
    Blit(dest, copy, sourceRect, rop, sourceBk);
    return;
  }
  const bool usesPattern = RopUsesPattern(rop);
  if (usesPattern && !BrushPaints()) return;
  // A plain copy carries the source's alpha over; other operations leave the pixel opaque.
  const bool keepAlpha = RopIndex(rop) == RopIndex(SRCCOPY);
  const bool monoToColor = source.Monochrome() && !m_target->Monochrome();
  const bool colorToMono = !source.Monochrome() && m_target->Monochrome();
  // Black source pixels take the text colour and white ones the background colour of this canvas.
  // In the other direction, the source's background colour decides which pixels become white.
  const Pixel fore = DevicePixel(m_state.textColor), back = DevicePixel(m_state.bkColor);
  const Pixel sourceKey = ToPixel(sourceBk);
  ForEachScaled(dest, source, sourceRect, [&](Pixel& d, Pixel s, int x, int y) {
    if (monoToColor) s = s == kPixelBlack ? fore : back;
    else if (colorToMono) s = SameRgb(s, sourceKey) ? kPixelWhite : kPixelBlack;
    // The pattern is read at the destination position, so it stays aligned with brush fills next
    // to it.
    Pixel p = usesPattern ? PatternAt(x, y) : 0;
    Pixel alpha = keepAlpha ? (s & 0xFF000000u) : 0xFF000000u;
    d = (ApplyRop(rop, p, s, d) & kPixelRgbMask) | alpha;
  });
}

void Canvas::BitBlt(int x, int y, int w, int h, const Canvas& source, int sx, int sy, RasterOp rop) {
  if (w <= 0 || h <= 0) return;
  // The source position is logical in the source canvas, so its origin is added. The source's clip
  // plays no part.
  Point o = source.Origin();
  Blit(Rect::FromSize(x, y, w, h), source.Target(), Rect::FromSize(sx + o.x, sy + o.y, w, h), rop, source.BkColor());
}

void Canvas::BitBlt(int x, int y, int w, int h, const Bitmap& source, int sx, int sy, RasterOp rop) {
  if (w <= 0 || h <= 0) return;
  // A bare bitmap has no background colour of its own, so white is the colour that stays white on
  // a monochrome target.
  Blit(Rect::FromSize(x, y, w, h), source, Rect::FromSize(sx, sy, w, h), rop, clWhite);
}

void Canvas::StretchBlt(const Rect& dest, const Canvas& source, const Rect& sourceRect, RasterOp rop) {
  Point o = source.Origin();
  Blit(dest, source.Target(), sourceRect.Translated(o.x, o.y), rop, source.BkColor());
}

void Canvas::StretchBlt(const Rect& dest, const Bitmap& source, const Rect& sourceRect, RasterOp rop) {
  Blit(dest, source, sourceRect, rop, clWhite);
}

void Canvas::TransparentBlt(const Rect& dest, const Bitmap& source, const Rect& sourceRect, Color transparent) {
  if (&source == m_target) {
    Bitmap copy = source;
    TransparentBlt(dest, copy, sourceRect, transparent);
    return;
  }
  // Compared on the colour channels alone, so alpha does not keep a pixel from being transparent.
  // The test is on sampled pixels, with no blending at the edges when scaled.
  const Pixel key = ToPixel(transparent);
  const bool mono = m_target->Monochrome();
  ForEachScaled(dest, source, sourceRect, [&](Pixel& d, Pixel s, int, int) {
    if (SameRgb(s, key)) return;
    d = mono ? ToMono(s) : (s | 0xFF000000u);
  });
}

void Canvas::AlphaBlend(const Rect& dest, const Bitmap& source, const Rect& sourceRect, int opacity) {
  if (&source == m_target) {
    Bitmap copy = source;
    AlphaBlend(dest, copy, sourceRect, opacity);
    return;
  }
  // A negative opacity selects each source pixel's own alpha; otherwise one weight from 0 to 256
  // serves the whole copy, and larger values count as 256.
  const bool perPixel = opacity < 0;
  const unsigned constant = static_cast<unsigned>(std::clamp(opacity, 0, 256));
  const bool mono = m_target->Monochrome();
  ForEachScaled(dest, source, sourceRect, [&](Pixel& d, Pixel s, int, int) {
    unsigned a = constant;
    if (perPixel) {
      a = PixelAlpha(s);
      // The weights are out of 256, so full alpha must become 256: 200 over black would otherwise
      // give 199.
      if (a == 255) a = 256;
    }
    // At weight 128, 200 over 100 gives (25600 + 12800) >> 8 = 150. The source channels are
    // multiplied here, so they must not already be scaled by alpha.
    auto mix = [a](unsigned sc, unsigned dc) { return (sc * a + dc * (256 - a)) >> 8; };
    Pixel out = MakePixel(mix(PixelRed(s), PixelRed(d)), mix(PixelGreen(s), PixelGreen(d)), mix(PixelBlue(s), PixelBlue(d)));
    d = mono ? ToMono(out) : out;
  });
}

void Canvas::Draw(int x, int y, const Bitmap& bitmap) {
  BitBlt(x, y, bitmap.Width(), bitmap.Height(), bitmap, 0, 0, SRCCOPY);
}

void Canvas::StretchDraw(const Rect& dest, const Bitmap& bitmap) { StretchBlt(dest, bitmap, bitmap.Bounds(), SRCCOPY); }

// --- Text ------------------------------------------------------------------------------------

void Canvas::TextOut(int x, int y, std::u16string_view text) { ExtTextOut(x, y, 0, nullptr, text); }

void Canvas::ExtTextOut(int x, int y, unsigned options, const Rect* rect, std::u16string_view text) {
  TextEngine& engine = Engine();
  const TextMetrics m = engine.Metrics(m_state.font);
  const int width = engine.Width(text, m_state.font);
  int left = x;
  // TA_CENTER contains the bit of TA_RIGHT, so the masked value is compared whole. A plain bit
  // test would take centred text for right-aligned; TA_BASELINE and TA_BOTTOM are related in the
  // same way.
  if ((m_state.textAlign & TA_CENTER) == TA_CENTER) left = x - width / 2;
  else if ((m_state.textAlign & TA_CENTER) == TA_RIGHT) left = x - width;
  int top = y;
  if ((m_state.textAlign & TA_BASELINE) == TA_BASELINE) top = y - m.ascent;
  else if ((m_state.textAlign & TA_BASELINE) == TA_BOTTOM) top = y - m.height;

  const Pixel back = DevicePixel(m_state.bkColor);
  // The rectangle is filled whatever the background mode is, and before the early return for empty
  // text, so a call with no text can serve as a plain fill.
  if (rect && (options & ETO_OPAQUE)) FillDevice(ToDevice(*rect), back);
  Region clip = DeviceClip();
  // The narrower clip is a local copy, so the canvas's own clip is unchanged afterwards.
  if (rect && (options & ETO_CLIPPED)) clip = clip.Intersected(Region(ToDevice(*rect)));
  const Rect box = ToDevice({left, top, left + width, top + m.height});
  if (m_state.bkMode == OPAQUE) {
    clip.ForEachRun(box, [&](int row, int l, int r) { std::fill(m_target->Row(row) + l, m_target->Row(row) + r, back); });
  }
  if (text.empty()) return;
  engine.Draw(*m_target, clip, box.TopLeft(), text, m_state.font, DevicePixel(m_state.textColor));
  // The range is wider than the text box by one character on each side, because glyphs may
  // overhang their advance width.
  if (m_target->Monochrome()) {
    // An antialiasing engine leaves greys; a monochrome bitmap holds only black and white.
    clip.ForEachRun(box.Inflated(m.maxCharWidth, 0), [&](int row, int l, int r) {
      Pixel* p = m_target->Row(row);
      for (int i = l; i < r; ++i) p[i] = ToMono(p[i]);
    });
  }
}

}  // namespace gui
