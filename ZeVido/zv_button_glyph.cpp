/*
 * Turns one of three picture sources into the image for a button state, places it beside the
 * caption and paints both. Draw runs the whole path: CalcButtonLayout measures glyph and text and
 * records in m_scaled and m_scaledSize whether the glyph was shrunk, then DrawButtonGlyph and
 * DrawButtonText paint at the places found. The glyph step reads those two fields, so a layout
 * with the same parameters must come before it. Strip images are built by CreateButtonGlyph on
 * first use and remembered by slot in m_indexes; Invalidate drops them whenever a source changes.
 */
#include "ZeVido/zv_button_glyph.h"

#include "ZeVido/zv_blit.h"
#include "ZeVido/zv_draw_text.h"
#include "ZeVido/zv_glyph_cache.h"
#include "ZeVido/zv_glyph_list.h"
#include "gui/draw_text_flags.h"
#include "gui/mul_div.h"
#include "gui/raster_op.h"

#include <algorithm>

namespace zv {
namespace {

gui::Color BottomLeft(const gui::Bitmap& b) { return gui::ToColor(b.At(0, b.Height() - 1)); }

// Paints `color` through a monochrome shape (white where it paints) with DSPDxax at (x, y).
void PaintThroughShape(gui::Canvas& canvas, const gui::Bitmap& shape, int x, int y, gui::Color color) {
  // DSPDxax takes the brush where the source is white and keeps the canvas where it is black. The
  // text and background colours matter because they are what a monochrome source's two values
  // become on a colour canvas. All three settings stay changed on the canvas afterwards.
  canvas.SetBrush(gui::Brush::SolidColor(color));
  canvas.SetTextColor(gui::clBlack);
  canvas.SetBkColor(gui::clWhite);
  canvas.BitBlt(x, y, shape.Width(), shape.Height(), shape, 0, 0, gui::DSPDxax);
}

// A monochrome shape of the pixels of `image` that `inShape` picks.
template <class Pick>
gui::Bitmap ShapeOf(const gui::Bitmap& image, Pick inShape) {
  gui::Bitmap shape(image.Width(), image.Height());
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x) shape.Row(y)[x] = inShape(image.Row(y)[x]) ? gui::kPixelWhite : gui::kPixelBlack;
  shape.SetMonochrome(true);
  return shape;
}

}  // namespace

TZvButtonGlyph::TZvButtonGlyph() {
  // -1 marks a state whose image is not built yet.
  m_indexes.fill(-1);
  TZvGlyphCache::Create();
}

TZvButtonGlyph::~TZvButtonGlyph() {
  // The list goes back to the cache first, so that FreeIfEmpty can find the cache empty.
  Invalidate();
  TZvGlyphCache::FreeIfEmpty();
}

void TZvButtonGlyph::Notify() {
  if (OnChange) OnChange();
}

gui::Color TZvButtonGlyph::SourceTransparentColor() const {
  if (m_sourceTransparentColor != gui::clDefault) return m_sourceTransparentColor;
  // An empty strip has no pixel to read, so the current colour stays.
  return m_source.IsEmpty() ? m_transparentColor : BottomLeft(m_source);
}

void TZvButtonGlyph::Invalidate() {
  for (int& index : m_indexes) {
    // The list is shared, so this glyph's own slots are deleted before the list is handed back. A
    // second call in a row does nothing, as the indexes are then -1 and the list pointer is null.
    if (index != -1 && m_glyphList) m_glyphList->Delete(index);
    index = -1;
  }
  if (m_glyphList) {
    if (TZvGlyphCache* cache = TZvGlyphCache::Instance()) cache->ReturnList(m_glyphList);
    m_glyphList = nullptr;
  }
}

void TZvButtonGlyph::SetGlyph(const gui::Bitmap& bitmap, gui::Color transparentColor) {
  Invalidate();
  m_source = bitmap;
  m_sourceTransparentColor = transparentColor;
  SourceChanged();
}

void TZvButtonGlyph::SourceChanged() {
  m_transparentColor = SourceTransparentColor();
  DetectGlyphCount();
  Invalidate();
  Notify();
}

void TZvButtonGlyph::DetectGlyphCount() {
  // A strip of no width holds no frame: 0 / height would make a count of 0.
  if (m_source.Width() <= 0 || m_source.Height() <= 0) {
    m_glyphCount = 1;
    return;
  }
  m_transparentColor = SourceTransparentColor();
  // A 64 x 16 strip gives 4 frames; 80 x 16 would give 5 and so counts as 1. At 20 x 16 the
  // division leaves a remainder and the earlier count stays.
  if (m_source.Width() % m_source.Height() == 0) {
    int count = m_source.Width() / m_source.Height();
    m_glyphCount = count < 5 ? count : 1;
  }
}

void TZvButtonGlyph::SetNumGlyphs(int count) {
  if (count <= 0) return;
  count = std::min(count, 4);
  if (count == m_glyphCount) return;
  Invalidate();
  m_transparentColor = SourceTransparentColor();
  DetectGlyphCount();
  // Must follow DetectGlyphCount, which may write the same field.
  m_glyphCount = count;
  Notify();
}

template <class T>
void TZvButtonGlyph::ChangeSource(T& field, T value, bool notify) {
  // An equal value keeps the state images already built and sends no notice.
  if (field == value) return;
  field = value;
  Invalidate();
  if (notify) Notify();
}

void TZvButtonGlyph::SetImages(gui::ImageList* images) { ChangeSource(m_images, images, true); }
void TZvButtonGlyph::SetImageIndex(int index) { ChangeSource(m_imageIndex, index, true); }
// The two use flags release the state images but do not call OnChange, so switching one brings no
// repaint by itself.
void TZvButtonGlyph::SetUseImageList(bool use) { ChangeSource(m_useImageList, use, false); }
void TZvButtonGlyph::SetUseIcon(bool use) { ChangeSource(m_useIcon, use, false); }

void TZvButtonGlyph::SetIcon(const gui::Icon& icon) {
  m_icon = icon;
  // A filled icon does not switch UseIcon on; that takes a call to SetUseIcon.
  if (m_icon.IsEmpty()) m_useIcon = false;
  Invalidate();
  Notify();
}

int TZvButtonGlyph::CreateButtonGlyph(TZvButtonState state) {
  // Done before the lookup, so that the pressed and the up state share one slot instead of storing
  // the same image twice.
  if (state == bsDown && m_glyphCount < 3) state = bsUp;
  if (m_indexes[state] != -1) return m_indexes[state];
  if (m_source.IsEmpty()) return -1;
  const int width = m_source.Width() / m_glyphCount, height = m_source.Height();
  // A strip narrower than its frame count, such as 3 pixels for 4 frames, has no whole frame to
  // cut out.
  if (width <= 0) return -1;
  if (!m_glyphList) m_glyphList = TZvGlyphCache::Create().GetList(width, height);

  // With four frames in a 64 x 16 strip, bsExclusive (3) is cut from x = 48; with three frames it
  // falls back to frame 0. bsArrowPressed (4) is beyond the largest count and uses frame 0.
  const int frame = state >= m_glyphCount ? 0 : state;
  gui::Bitmap image = m_source.Copy(gui::Rect::FromSize(frame * width, 0, width, height));
  image.SetMonochrome(false);
  const gui::Pixel transparent = gui::ToPixel(m_transparentColor);
  gui::Color mask = BottomLeft(image);
  if (state != bsDisabled) {
    // Without an explicit colour the mask stays this frame's own bottom-left pixel, which may
    // differ from that of the strip's first frame.
    if (m_sourceTransparentColor != gui::clDefault) mask = m_transparentColor;
  } else if (m_glyphCount < 2) {
    // No disabled frame: the up frame's shape (neither white nor transparent) embossed.
    gui::Bitmap shape = ShapeOf(image, [&](gui::Pixel p) {
      return !gui::SameRgb(p, gui::kPixelWhite) && !gui::SameRgb(p, transparent);
    });
    // The shape has been taken by now, so the image can be reused as the ground for the embossing.
    image.Fill(gui::ToPixel(gui::cl3DDkShadow));
    gui::Canvas canvas(image);
    // The highlight goes first, so that the shadow covers it where they overlap and only a light
    // edge remains.
    PaintThroughShape(canvas, shape, 1, 1, gui::clBtnHighlight);
    PaintThroughShape(canvas, shape, 0, 0, gui::clBtnShadow);
    // The shifted highlight cannot reach column 0. If the corner pixel is not part of the shape
    // either, the mask is the dark shadow ground.
    mask = BottomLeft(image);
  } else {
    gui::Canvas canvas(image);
    const std::pair<gui::Pixel, gui::Color> recolours[] = {
        {gui::kPixelWhite, gui::clBtnHighlight}, {gui::ToPixel(gui::clGray), gui::clBtnShadow}, {transparent, gui::clBtnFace}};
    // Each pass takes its shape from the image as the pass before left it, so the order of the
    // table counts.
    for (const auto& recolour : recolours) {
      const gui::Pixel from = recolour.first;
      PaintThroughShape(canvas, ShapeOf(image, [from](gui::Pixel p) { return gui::SameRgb(p, from); }), 0, 0,
                        recolour.second);
    }
    mask = BottomLeft(image);
  }
  m_indexes[state] = m_glyphList->AddMasked(image, mask);
  return m_indexes[state];
}

gui::Size TZvButtonGlyph::GlyphSize(const TZvButtonDrawParams& params) const {
  if (!params.showGlyph) return {};
  if (m_useImageList && m_images) return {m_images->Width(), m_images->Height()};
  if (m_useIcon) return {m_icon.Width(), m_icon.Height()};
  if (m_source.IsEmpty()) return {};
  return {m_source.Width() / m_glyphCount, m_source.Height()};
}

gui::Size TZvButtonGlyph::TextSize(gui::Canvas& canvas, const TZvButtonDrawParams& params, int clientWidth) const {
  if (params.caption.empty() || !params.showText) return {};
  if (params.html) {
    // Prepare must run before the size is read, and DrawButtonText later renders from the same
    // object.
    params.html->Prepare(params.caption, 0, false);
    return params.html->Data().TextSize;
  }
  gui::Rect r{0, 0, clientWidth, 0};
  const unsigned flags = gui::DT_CALCRECT | (params.multiLine ? 0u : gui::DT_SINGLELINE);
  // If the theme call fails, control falls through to the classic measurement below.
  if (params.theme != 0) {
    gui::Rect extent;
    if (gui::Succeeded(gui::CurrentThemeProvider().GetTextExtent(params.theme, canvas, params.themePart, params.themeState,
                                                                 params.caption, flags, &params.client, &extent)))
      return extent.GetSize();
  }
  // DT_CALCRECT makes this a measurement: nothing is drawn, and r becomes the text's extent.
  WideDrawText(canvas, params.caption, r, flags);
  return r.GetSize();
}

TZvButtonLayout TZvButtonGlyph::CalcButtonLayout(gui::Canvas& canvas, const TZvButtonDrawParams& params) {
  const gui::Rect& c = params.client;
  const int cw = c.Width() - params.arrowWidth, ch = c.Height();
  // Cleared for every layout, as the drawing methods read it afterwards.
  m_scaled = false;
  gui::Size glyph = GlyphSize(params);
  if (glyph.width > 0 && glyph.height > ch) {
    // Shrunk to the client's height - 2, the width in the same proportion.
    int height = glyph.height;
    // A 32 x 32 glyph in a client 22 high becomes 20 x 20.
    glyph.height = ch - 2;
    glyph.width = gui::MulDiv(glyph.width, ch - 2, height);
    m_scaled = true;
  }
  if (glyph.width > 0 && glyph.width > cw) {
    glyph.height = gui::MulDiv(glyph.height, cw - 4, glyph.width);
    glyph.width = cw - 2;
    m_scaled = true;
  }
  // Written only when something shrank; otherwise it still holds the size of an earlier layout and
  // must not be read without checking m_scaled.
  if (m_scaled) m_scaledSize = glyph;
  // A glyph shrunk to nothing takes no room (and is not drawn).
  if (glyph.width <= 0 || glyph.height <= 0) glyph = {};
  const gui::Size text = TextSize(canvas, params, cw);

  const bool across = params.layout == blGlyphLeft || params.layout == blGlyphRight;
  gui::Point g, t;
  if (across) {
    g.y = (ch - glyph.height) / 2;
    t.y = (ch - text.height) / 2;
  } else {
    g.x = (cw - glyph.width) / 2;
    t.x = (cw - text.width) / 2;
  }
  int margin = params.margin, spacing = params.spacing;
  // This also replaces a spacing of -1, so a lone caption or glyph is centred by the margin alone:
  // a 40 wide text in a room of 100 starts at 30.
  if (text.width == 0 || glyph.width == 0) spacing = 0;
  const int room = across ? cw : ch, glyphExtent = across ? glyph.width : glyph.height,
            textExtent = across ? text.width : text.height;
  // With a room of 100, a glyph of 16 and a text of 40, margin and spacing are 44 / 3 = 14: the
  // glyph is at 14, the text from 44 to 84, and the rounding rest falls at the far end. With
  // spacing 4 the margin is 20 and the text starts at 40. With margin 10 and spacing -1, the
  // spacing is 17.
  if (margin == -1 && spacing == -1) {
    margin = (room - glyphExtent - textExtent) / 3;
    spacing = margin;
  } else if (margin == -1) {
    margin = (room - (glyphExtent + spacing + textExtent)) / 2;
  } else if (spacing == -1) {
    spacing = (room - margin - glyphExtent - textExtent) / 2;
  }
  // Along the axis: from the start (left, top) or back from the end (right, bottom).
  int& glyphAt = across ? g.x : g.y;
  int& textAt = across ? t.x : t.y;
  if (params.layout == blGlyphLeft || params.layout == blGlyphTop) {
    glyphAt = margin;
    textAt = glyphAt + glyphExtent + spacing;
  } else {
    // The mirror case: with room 100, margin 20, glyph 16, spacing 4 and text 40, the glyph is at
    // 64 and the text at 20.
    glyphAt = room - margin - glyphExtent;
    textAt = glyphAt - spacing - textExtent;
  }
  // Positions so far count from the client's corner. The arrow's width was only taken off the
  // room, so its space stays free at the right.
  const int dx = c.left + params.offset.x, dy = c.top + params.offset.y;
  return {{g.x + dx, g.y + dy}, gui::Rect::FromSize(t.x + dx, t.y + dy, text.width, text.height)};
}

void TZvButtonGlyph::DrawListImage(gui::Canvas& canvas, const gui::ImageList& list, int index, gui::Point pos,
                                   const TZvButtonDrawParams& params, bool embossDisabled) {
  gui::Canvas::StateSaver saver(canvas);
  // Strip images already carry their disabled look from CreateButtonGlyph, so only pictures from
  // the button's own image list get it here.
  const bool disabled = embossDisabled && params.state == bsDisabled;
  const gui::Rect cell{0, 0, list.Width(), list.Height()};
  if (!m_scaled && !disabled) {
    if (params.alphaBlended) {
      // The bitmap starts with zero alpha, so pixels the image does not paint leave the canvas as
      // it was.
      gui::Bitmap image(cell.right, cell.bottom, 0);
      gui::Canvas imageCanvas(image);
      list.Draw(imageCanvas, 0, 0, index);
      Blend(canvas, cell.Translated(pos.x, pos.y), imageCanvas, cell, gui::kPerPixelAlpha);
      return;
    }
    // With clNone the list draws no ground colour behind the image.
    const bool clear = params.transparent || params.state == bsExclusive || params.background == gui::clNone;
    list.DrawEx(canvas, pos.x, pos.y, index, clear ? gui::clNone : params.background);
    return;
  }
  const gui::Rect scaled = gui::Rect::FromSize(pos.x, pos.y, m_scaledSize.width, m_scaledSize.height);
  if (m_scaled && params.alphaBlended && !disabled) {
    gui::Bitmap image(cell.right, cell.bottom, 0);
    gui::Canvas imageCanvas(image);
    list.Draw(imageCanvas, 0, 0, index);
    Blend(canvas, scaled, imageCanvas, cell, gui::kPerPixelAlpha);
    return;
  }
  // Drawn into an opaque bitmap, whose bottom-left colour is then left out.
  gui::Color ground = disabled ? gui::cl3DDkShadow : params.background == gui::clNone ? gui::clBtnFace : params.background;
  gui::Bitmap image(cell.right, cell.bottom, gui::ToPixel(ground));
  gui::Canvas imageCanvas(image);
  list.Draw(imageCanvas, 0, 0, index, !disabled);
  if (m_scaled)
    canvas.TransparentBlt(scaled, image, cell, BottomLeft(image));
  else
    TransparentBlit(canvas, pos.x, pos.y, image, cell, BottomLeft(image));
}

void TZvButtonGlyph::DrawButtonGlyph(gui::Canvas& canvas, gui::Point pos, const TZvButtonDrawParams& params) {
  if (m_scaled && (m_scaledSize.width <= 0 || m_scaledSize.height <= 0)) return;
  if (m_useImageList) {
    // UseImageList comes before the icon and the strip. A missing list or an index out of range
    // draws nothing rather than trying the next source.
    if (m_images && m_imageIndex >= 0 && m_imageIndex < m_images->Count())
      DrawListImage(canvas, *m_images, m_imageIndex, pos, params, true);
    return;
  }
  if (m_useIcon) {
    if (m_scaled)
      m_icon.Draw(canvas, gui::Rect::FromSize(pos.x, pos.y, m_scaledSize.width, m_scaledSize.height));
    else
      m_icon.Draw(canvas, pos.x, pos.y);
    return;
  }
  int slot = CreateButtonGlyph(params.state);
  // A slot of 0 or more means that m_glyphList is set, since both are set and cleared together.
  if (slot >= 0) DrawListImage(canvas, *m_glyphList, slot, pos, params, false);
}

void TZvButtonGlyph::DrawButtonText(gui::Canvas& canvas, const gui::Rect& bounds, const TZvButtonDrawParams& params) {
  if (params.caption.empty()) return;
  gui::Canvas::StateSaver saver(canvas);
  if (params.html) {
    params.html->Render(canvas, {0, 0}, bounds, gui::clNone);
    return;
  }
  if (params.theme != 0) {
    // Indexed by params.alignment, so the entries must keep the order of TAlignment's values.
    static constexpr unsigned kAlignment[] = {gui::DT_LEFT, gui::DT_RIGHT, gui::DT_CENTER};
    unsigned flags = params.multiLine ? kAlignment[params.alignment] | gui::DT_VCENTER
                                      : gui::DT_CENTER | gui::DT_VCENTER | gui::DT_SINGLELINE;
    // When the theme cannot draw the text, the classic drawing below takes over.
    if (gui::Succeeded(gui::CurrentThemeProvider().DrawText(params.theme, canvas, params.themePart, params.themeState,
                                                            params.caption, flags, bounds)))
      return;
  }
  canvas.SetBrush(gui::Brush::ClearBrush());
  const unsigned flags =
      gui::DT_END_ELLIPSIS | gui::DT_VCENTER | gui::DT_CENTER | (params.multiLine ? 0u : gui::DT_SINGLELINE);
  if (params.state == bsDisabled) {
    // The shifted highlight is drawn first so that the shadow text lies on top of it. The text
    // draw type has no effect on a disabled caption.
    gui::Rect r = bounds.Translated(1, 1);
    canvas.SetTextColor(gui::clBtnHighlight);
    WideDrawText(canvas, params.caption, r, flags);
    r = bounds;
    canvas.SetTextColor(gui::clBtnShadow);
    WideDrawText(canvas, params.caption, r, flags);
    return;
  }
  DrawTextEffect(canvas, params.caption, bounds, flags, params.textDrawType);
}

gui::Rect TZvButtonGlyph::Draw(gui::Canvas& canvas, const TZvButtonDrawParams& params) {
  // Runs even when only one part is shown, since the place of each depends on the size of the
  // other.
  TZvButtonLayout layout = CalcButtonLayout(canvas, params);
  if (params.showGlyph) DrawButtonGlyph(canvas, layout.glyphPos, params);
  if (params.showText) DrawButtonText(canvas, layout.textBounds, params);
  return layout.textBounds;
}

}  // namespace zv
