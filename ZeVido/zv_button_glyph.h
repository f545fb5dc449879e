#pragma once
// TZvButtonGlyph: the picture and caption layout of one push button. The glyph comes from a bitmap
// strip (one frame per button state), from an image of an image list, or from an icon; the state
// images of a strip are derived lazily (the disabled one embossed when the strip has no disabled
// frame) and kept in a glyph list shared through the process's glyph cache. The glyph also lays
// out glyph and caption inside the button (layout, margin, spacing, an oversized glyph shrunk)
// and draws both; an HTML caption is measured and drawn by the button's HTML render.
//
// Every change of a source (strip, frame count, image list, index, icon) releases the state
// images and calls OnChange, which the button answers with a repaint.

#include "ZeVido/zv_fstring.h"
#include "ZeVido/zv_html_render.h"
#include "ZeVido/zv_object.h"
#include "ZeVido/zv_text_alignment.h"
#include "ZeVido/zv_text_effect.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/icon.h"
#include "gui/image_list.h"
#include "gui/rect.h"
#include "gui/theme_provider.h"

#include <array>
#include <functional>

namespace zv {

class TZvGlyphList;

// Button states; the frame of a strip that shows each state has the same number.
enum TZvButtonState { bsUp = 0, bsDisabled = 1, bsDown = 2, bsExclusive = 3, bsArrowPressed = 4 };
constexpr int kZvButtonStateCount = 5;

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

// What a button hands to Draw.
struct TZvButtonDrawParams {
  gui::Rect client;             // the content rectangle C
  gui::Point offset;            // moves glyph and text (a pressed button's (1, 1))
  TZvFString caption;
  TButtonLayout layout = blGlyphLeft;
  int margin = -1;              // edge to glyph; -1 centres
  int spacing = 4;              // glyph to text; -1 spreads
  int arrowWidth = 0;           // reserved at the right for a drop-down arrow
  TZvButtonState state = bsUp;
  bool showGlyph = true;
  bool showText = true;
  bool multiLine = false;       // the caption holds line breaks to keep
  bool transparent = false;     // draw the glyph without its background
  bool alphaBlended = false;    // image-list images carry alpha to blend
  gui::Color background = gui::clBtnFace;
  TAlignment alignment = taCenter;  // of themed multi-line text
  TZvTextDrawType textDrawType = tdtNormal;
  // Themed text: the theme handle (0: classic text) with its part and state.
  gui::ThemeHandle theme = 0;
  int themePart = 0;
  int themeState = 0;
  // An HTML caption: the render that measures and draws it, its data's defaults set by the
  // button (not owned); nullptr for a plain caption.
  TZvHTMLRender* html = nullptr;
};

struct TZvButtonLayout {
  gui::Point glyphPos;
  gui::Rect textBounds;
};

class TZvButtonGlyph : public TZvObject {
 public:
  // The transparent colour a new glyph starts with: olive (128, 128, 0).
  static constexpr gui::Color kDefaultTransparentColor = gui::RgbColor(128, 128, 0);

  TZvButtonGlyph();
  ~TZvButtonGlyph() override;
  TZvButtonGlyph(const TZvButtonGlyph&) = delete;
  TZvButtonGlyph& operator=(const TZvButtonGlyph&) = delete;

  // --- Sources ---------------------------------------------------------------------------------

  // The bitmap strip. Its transparent colour is `transparentColor`, or with clDefault its
  // bottom-left pixel. Setting it detects the frame count: a strip whose width is a multiple of
  // its height has width / height frames when that is 1 to 4, else 1; another width keeps the
  // count; an empty strip (or one of no width) has 1.
  const gui::Bitmap& Glyph() const { return m_source; }
  void SetGlyph(const gui::Bitmap& bitmap, gui::Color transparentColor = gui::clDefault);
  gui::Color TransparentColor() const { return m_transparentColor; }

  // Frames in the strip, 1 to 4 (larger values count as 4, 0 and below are ignored). The count
  // is detected from the strip again, then the given one is kept.
  int NumGlyphs() const { return m_glyphCount; }
  void SetNumGlyphs(int count);

  // An image of an image list (not owned; it must outlive its use here), used while
  // UseImageList.
  gui::ImageList* Images() const { return m_images; }
  void SetImages(gui::ImageList* images);
  int ImageIndex() const { return m_imageIndex; }
  void SetImageIndex(int index);
  bool UseImageList() const { return m_useImageList; }
  void SetUseImageList(bool use);

  // An icon, used while UseIcon; an empty icon switches UseIcon off.
  const gui::Icon& Icon() const { return m_icon; }
  void SetIcon(const gui::Icon& icon);
  bool UseIcon() const { return m_useIcon; }
  void SetUseIcon(bool use);

  std::function<void()> OnChange;

  // --- State images ----------------------------------------------------------------------------

  // The slot in GlyphList() of the strip's image for a state, built when first asked for; -1
  // without a strip. A pressed button with fewer than 3 frames shows the up image; a state
  // without a frame of its own shows frame 0; a disabled button with no disabled frame shows the
  // up frame embossed (its pixels that are neither white nor transparent, in button highlight one
  // pixel right and down and in button shadow in place, on the 3D dark shadow colour, which is
  // transparent), and a disabled frame is recoloured: white to button highlight, grey (128, 128,
  // 128) to button shadow, the transparent colour to button face.
  int CreateButtonGlyph(TZvButtonState state);
  // The state images' list, nullptr while no image is built.
  TZvGlyphList* GlyphList() const { return m_glyphList; }
  // Frees the state images and hands the list back to the cache.
  void Invalidate();

  // --- Layout and drawing ----------------------------------------------------------------------

  // Where glyph and text go. The glyph's size is that of the image list's images, the icon or a
  // strip frame (0 x 0 without one or without showGlyph); a glyph higher than the client is
  // shrunk to its height - 2 keeping its proportions, then one wider than the client to its width
  // - 2 (Scaled() then holds, with ScaledSize()). The text is measured single-line (unless
  // multiLine) within the client width, through the theme when params.theme is set, or prepared
  // by params.html (no wrap) for an HTML caption. Across the layout's axis both are centred;
  // along it, margin and spacing place them, -1 meaning an even share of the room left; spacing
  // is 0 when either has no width.
  TZvButtonLayout CalcButtonLayout(gui::Canvas& canvas, const TZvButtonDrawParams& params);
  bool Scaled() const { return m_scaled; }
  gui::Size ScaledSize() const { return m_scaledSize; }

  // The glyph for params.state at pos (nothing when it was shrunk to no size).
  void DrawButtonGlyph(gui::Canvas& canvas, gui::Point pos, const TZvButtonDrawParams& params);
  // The caption in `bounds`: HTML drawn by the render with its text's top-left there, no tint;
  // themed through the theme's text call (multi-line: the alignment and
  // DT_VCENTER; else DT_CENTER | DT_VCENTER | DT_SINGLELINE), classic with DT_END_ELLIPSIS,
  // DT_VCENTER, DT_CENTER and DT_SINGLELINE unless multi-line: a disabled button's text at (1, 1)
  // in button highlight, then in button shadow; any other in the text draw type's effect.
  void DrawButtonText(gui::Canvas& canvas, const gui::Rect& bounds, const TZvButtonDrawParams& params);
  // Layout, glyph, text; answers the text's rectangle.
  gui::Rect Draw(gui::Canvas& canvas, const TZvButtonDrawParams& params);

 private:
  void SourceChanged();
  void DetectGlyphCount();
  void Notify();
  // Stores a changed source setting, releases the state images and, when asked, notifies.
  template <class T>
  void ChangeSource(T& field, T value, bool notify);
  gui::Color SourceTransparentColor() const;
  gui::Size GlyphSize(const TZvButtonDrawParams& params) const;
  gui::Size TextSize(gui::Canvas& canvas, const TZvButtonDrawParams& params, int clientWidth) const;
  // One image of a list at pos, unscaled or stretched to the scaled size.
  void DrawListImage(gui::Canvas& canvas, const gui::ImageList& list, int index, gui::Point pos,
                     const TZvButtonDrawParams& params, bool embossDisabled);

  gui::ImageList* m_images = nullptr;
  int m_imageIndex = -1;
  bool m_useImageList = false;
  gui::Icon m_icon;
  bool m_useIcon = false;
  gui::Bitmap m_source;
  gui::Color m_sourceTransparentColor = gui::clDefault;  // clDefault: the bottom-left pixel
  TZvGlyphList* m_glyphList = nullptr;
  std::array<int, kZvButtonStateCount> m_indexes;
  gui::Color m_transparentColor = kDefaultTransparentColor;
  int m_glyphCount = 1;
  bool m_scaled = false;
  gui::Size m_scaledSize;
};

}  // namespace zv
