#pragma once
// A canvas draws into one Bitmap with the platform's drawing model, so that the widget library's
// painting code keeps its meaning pixel for pixel.
//
// Coordinates: every call takes logical coordinates; the pixel (x, y) is the bitmap's pixel
// (x + Origin().x, y + Origin().y). Rectangles are half-open (see rect.h); a line's end point is
// not drawn.
//
// Clip: drawing touches only pixels of the clip region, which always lies inside the bitmap.
// Clip calls take logical coordinates and are fixed in the bitmap when made, as on the platform:
// moving the origin afterwards does not move the clip. When the bitmap changes size, the clip
// becomes the whole bitmap again, as on a fresh canvas (a control's off-screen bitmap is resized
// under a canvas that lives on).
//
// State: origin, clip, font, brush, pen, text colour, background colour and mode, text alignment
// and pen position. Save() pushes all of it and Restore() pops it, so a painter can change
// anything and leave the canvas as it found it.
//
// The toolkit's conveniences hold: SetFont also sets the text colour to the font's colour, and
// SetBrush sets the background colour to the brush's colour and the background mode to opaque
// for a solid brush and transparent for any other. Setting those directly afterwards wins.
//
// Colours: system colours resolve through the system colour table when used. clNone has no
// pixel: callers test for it before drawing. Drawing writes opaque pixels; copies keep the
// source's alpha only with SRCCOPY.
//
// Monochrome targets: a colour drawn on one becomes white when r + g + b >= 384, else black;
// copies convert as described at BitBlt.
//
// A canvas refers to its bitmap and its text engine; both must outlive it. GUI thread only.

#include <span>
#include <string_view>
#include <vector>

#include "gui/bitmap.h"
#include "gui/brush.h"
#include "gui/color.h"
#include "gui/font.h"
#include "gui/pen.h"
#include "gui/raster_op.h"
#include "gui/rect.h"
#include "gui/region.h"
#include "gui/text_engine.h"

namespace gui {

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Text alignment: one horizontal value or'ed with one vertical value.
constexpr unsigned TA_LEFT = 0;
constexpr unsigned TA_RIGHT = 2;
constexpr unsigned TA_CENTER = 6;
constexpr unsigned TA_TOP = 0;
constexpr unsigned TA_BOTTOM = 8;
constexpr unsigned TA_BASELINE = 24;

// ExtTextOut options.
constexpr unsigned ETO_OPAQUE = 2;
constexpr unsigned ETO_CLIPPED = 4;

// What GetPixel answers for a pixel outside the clip.
constexpr Color CLR_INVALID{0xFFFFFFFF};

// AlphaBlend's opacity for "each source pixel's own alpha byte".
constexpr int kPerPixelAlpha = -1;

class Canvas {
 public:
  explicit Canvas(Bitmap& target);
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  Bitmap& Target() { return *m_target; }
  const Bitmap& Target() const { return *m_target; }

  // --- Origin and clip -------------------------------------------------------------------------

  Point Origin() const { return m_state.origin; }
  void SetOrigin(Point origin) { m_state.origin = origin; }
  void MoveOrigin(int dx, int dy) { m_state.origin = {m_state.origin.x + dx, m_state.origin.y + dy}; }

  // The clip in bitmap coordinates.
  const Region& DeviceClip() const;
  // The bounds of the clip in logical coordinates; empty when nothing can be drawn.
  Rect ClipBox() const;
  void IntersectClipRect(const Rect& rect);
  void ExcludeClipRect(const Rect& rect);
  void IntersectClipRegion(const Region& region);
  // The clip becomes `region` (logical) within the bitmap.
  void SetClipRegion(const Region& region);
  // The clip becomes the whole bitmap.
  void ResetClip();
  bool PtVisible(Point p) const;
  bool RectVisible(const Rect& rect) const;

  // --- Drawing state ---------------------------------------------------------------------------

  const Font& GetFont() const { return m_state.font; }
  void SetFont(const Font& font);
  const Brush& GetBrush() const { return m_state.brush; }
  void SetBrush(const Brush& brush);
  const Pen& GetPen() const { return m_state.pen; }
  void SetPen(const Pen& pen) { m_state.pen = pen; }
  Color TextColor() const { return m_state.textColor; }
  void SetTextColor(Color c) { m_state.textColor = c; }
  Color BkColor() const { return m_state.bkColor; }
  void SetBkColor(Color c) { m_state.bkColor = c; }
  int BkMode() const { return m_state.bkMode; }
  void SetBkMode(int mode) { m_state.bkMode = mode; }
  unsigned TextAlign() const { return m_state.textAlign; }
  void SetTextAlign(unsigned align) { m_state.textAlign = align; }
  Point PenPos() const { return m_state.penPos; }

  // The engine that measures and draws this canvas's text: CurrentTextEngine() unless set;
  // nullptr goes back to it. Not owned, not part of the saved state.
  TextEngine& Engine() const { return m_engine ? *m_engine : CurrentTextEngine(); }
  void SetTextEngine(TextEngine* engine) { m_engine = engine; }

  // Pushes the whole drawing state; returns the number of states saved.
  int Save();
  // Pops the last saved state; false (and nothing changes) when none is saved.
  bool Restore();

  // Saves on construction, restores on destruction.
  class StateSaver {
   public:
    explicit StateSaver(Canvas& canvas) : m_canvas(canvas) { m_canvas.Save(); }
    ~StateSaver() { m_canvas.Restore(); }
    StateSaver(const StateSaver&) = delete;
    StateSaver& operator=(const StateSaver&) = delete;

   private:
    Canvas& m_canvas;
  };

  // --- Shapes ----------------------------------------------------------------------------------

  // The rectangle with the brush (a clear brush fills nothing).
  void FillRect(const Rect& rect);
  // The rectangle in one colour, brush untouched.
  void FillRect(const Rect& rect, Color color);
  // A one-pixel frame just inside the rectangle, with the brush.
  void FrameRect(const Rect& rect);
  // A one-pixel frame just inside the rectangle with the pen, filled inside with the brush; with
  // a clear pen the fill covers left .. right - 2 and top .. bottom - 2, as on the platform.
  void Rectangle(const Rect& rect);
  // The ellipse inscribed in the rectangle: the pixels whose centres lie inside it, outlined
  // with the pen (those with a neighbour outside) and filled with the brush.
  void Ellipse(const Rect& rect);
  void MoveTo(int x, int y) { m_state.penPos = {x, y}; }
  // A line from the pen position with the pen, end point excluded; the pen moves to (x, y). Where
  // the ideal line runs exactly between two pixels, the one nearer the start is drawn. A line
  // that misses the clip costs nothing; one that crosses it costs its whole length.
  void LineTo(int x, int y);
  // MoveTo the first point, LineTo each further one.
  void Polyline(std::span<const Point> points);
  void SetPixel(int x, int y, Color color);
  // CLR_INVALID for a pixel outside the clip.
  Color GetPixel(int x, int y) const;
  // The dotted focus frame: every second pixel of the rectangle's one-pixel border inverted
  // (those where x + y is even in bitmap coordinates). Drawing it twice restores the pixels.
  void DrawFocusRect(const Rect& rect);
  // Inverts the colour channels of every pixel of the rectangle.
  void InvertRect(const Rect& rect);

  // --- Copies ----------------------------------------------------------------------------------

  // Combines the brush with the rectangle's pixels; a code that needs a source does nothing.
  void PatBlt(const Rect& rect, RasterOp rop);
  // Combines the w x h block at (sx, sy) of the source with the block at (x, y) here. Source
  // coordinates are the source canvas's logical ones (its clip is not applied); a source bitmap
  // has origin (0, 0). Pixels whose source lies outside the source bitmap are left unchanged; a
  // source that is this canvas's own bitmap is read before anything is written.
  // Monochrome meets colour as on the platform: a monochrome source's black pixels become this
  // canvas's text colour and its white ones its background colour; a colour source copied onto a
  // monochrome target gives white where it equals the source canvas's background colour (white
  // for a bitmap source) and black elsewhere. A code that uses the brush draws nothing while the
  // brush is clear.
  void BitBlt(int x, int y, int w, int h, const Canvas& source, int sx, int sy, RasterOp rop);
  void BitBlt(int x, int y, int w, int h, const Bitmap& source, int sx, int sy, RasterOp rop);
  // The same from a source rectangle scaled to the destination rectangle; each destination
  // pixel takes the source pixel under its centre (column srcRect.left + (2i + 1) * sw / (2 dw)).
  // Rectangles with no positive width or height (mirroring included) draw nothing.
  void StretchBlt(const Rect& dest, const Canvas& source, const Rect& sourceRect, RasterOp rop);
  void StretchBlt(const Rect& dest, const Bitmap& source, const Rect& sourceRect, RasterOp rop);
  // Copies (scaled as StretchBlt) every source pixel whose colour is not `transparent`.
  void TransparentBlt(const Rect& dest, const Bitmap& source, const Rect& sourceRect, Color transparent);
  // Mixes the source (scaled as StretchBlt) into the destination: each colour channel becomes
  // (s * a + d * (256 - a)) / 256, with a = opacity (0 .. 256) or, for kPerPixelAlpha, the
  // source pixel's alpha byte (255 counting as 256, so opaque pixels are copied exactly).
  void AlphaBlend(const Rect& dest, const Bitmap& source, const Rect& sourceRect, int opacity);
  // BitBlt of the whole bitmap at (x, y) with SRCCOPY; StretchBlt of it into `dest`.
  void Draw(int x, int y, const Bitmap& bitmap);
  void StretchDraw(const Rect& dest, const Bitmap& bitmap);

  // --- Text ------------------------------------------------------------------------------------

  // ExtTextOut with no options.
  void TextOut(int x, int y, std::u16string_view text);
  // Draws the text in the font and text colour, placed by the text alignment: (x, y) is the
  // left, centre or right end of the run, and its top, baseline or bottom. In the opaque
  // background mode the run's box (width x line height) is first filled with the background
  // colour. With ETO_OPAQUE the rectangle is filled with the background colour first; with
  // ETO_CLIPPED the text is clipped to it as well.
  void ExtTextOut(int x, int y, unsigned options, const Rect* rect, std::u16string_view text);
  int TextWidth(std::u16string_view text) const { return Engine().Width(text, m_state.font); }
  int TextHeight() const { return Engine().Metrics(m_state.font).height; }
  Size TextExtent(std::u16string_view text) const { return {TextWidth(text), TextHeight()}; }
  TextMetrics GetTextMetrics() const { return Engine().Metrics(m_state.font); }

 private:
  struct State {
    Point origin;
    Region clip;
    Size clipFor;  // the bitmap size the clip was made for
    Font font;
    Brush brush;
    Pen pen;
    Color textColor = clBlack;
    Color bkColor = clWhite;
    int bkMode = OPAQUE;
    unsigned textAlign = TA_LEFT | TA_TOP;
    Point penPos;
  };

  Rect ToDevice(const Rect& r) const { return r.Translated(m_state.origin.x, m_state.origin.y); }
  // The pixel a colour draws as on this target.
  Pixel DevicePixel(Color c) const;
  // Whether the brush paints at all, and the pattern pixel at a bitmap position.
  bool BrushPaints() const;
  Pixel PatternAt(int x, int y) const;
  void FillDevice(const Rect& device, Pixel p);
  void FillDeviceWithBrush(const Rect& device);
  void PlotDevice(int x, int y, Pixel p);
  // The shared copy of BitBlt and StretchBlt: `source` is read at bitmap coordinates.
  void Blit(const Rect& dest, const Bitmap& source, const Rect& sourceRect, RasterOp rop, Color sourceBk);
  // Calls write(destPixel, sourcePixel) for every clipped destination pixel of `dest` (logical)
  // whose scaled source pixel (bitmap coordinates of `source`) exists.
  template <class Write>
  void ForEachScaled(const Rect& dest, const Bitmap& source, const Rect& sourceRect, Write write);

  Bitmap* m_target;
  // Mutable for one reason: a clip made for another bitmap size is replaced when next looked at.
  mutable State m_state;
  std::vector<State> m_saved;
  TextEngine* m_engine = nullptr;
};

}  // namespace gui
