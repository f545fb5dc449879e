#pragma once
// How a label draws and measures its caption: the text effects behind it (shadow, extrusion), the
// text styles (embossed, recessed, outlined), the disabled look, the vertical layout, the size
// that auto-sizing takes, and the flicker-free paint through a bitmap of the label's size.
//
// TZvLabelPainter holds no state of its own: it asks LabelLook() for the label's properties once
// per call. The label control (zv_label.h) derives from it; a descendant changes an effect or a
// style by overriding DrawEffect, DrawStyledText or DrawDisabled.
//
// Every routine draws through the library's wide text routine (zv_draw_text.h) with the canvas's
// text engine. Measuring (DT_CALCRECT in the flags) sets the rectangle's right and bottom as the
// routine does, and the effects and styles grow it by what they draw beside the text.

#include "ZeVido/zv_fstring.h"
#include "ZeVido/zv_text_alignment.h"
#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/font.h"
#include "gui/rect.h"
#include "gui/text_engine.h"

#include <string_view>

namespace zv {

enum TZvLabelEffectStyle { lesNone, lesShadow, lesExtrude };
enum TZvLabelExtrudePosition { lepLeft, lepLeftTop, lepTop, lepRightTop, lepRight, lepRightBottom, lepBottom, lepLeftBottom };
enum TZvLabelTextStyle { ltsNormal, ltsEmbossed, ltsRecessed, ltsOutlined };

// A label's properties that its drawing reads, with the label's defaults.
struct TZvLabelLook {
  TZvFString caption;
  gui::Font font;
  bool enabled = true;
  TAlignment alignment = taLeftJustify;
  TTextLayout layout = tlTop;
  bool wordWrap = false;
  bool showAccelChar = true;

  TZvLabelEffectStyle effect = lesNone;
  TZvLabelTextStyle style = ltsNormal;
  TZvLabelExtrudePosition extrudePosition = lepRightBottom;
  int depth = 10;
  bool striated = false;
  int xOffset = 2;
  int yOffset = 2;
  gui::Color darkColor = gui::clBtnShadow;
  gui::Color lightColor = gui::clBtnHighlight;
  gui::Color disabledDarkColor = gui::clBtnShadow;
  gui::Color disabledLightColor = gui::clBtnHighlight;
  gui::Color shadowColor = gui::clBtnShadow;
  gui::Color farColor = gui::clBlack;
  gui::Color nearColor = gui::clBlack;
  gui::Color outlineColor = gui::clWhite;
};

// The flags a label paints with: DT_EXPANDTABS, DT_WORDBREAK with word wrap, and DT_LEFT,
// DT_RIGHT or DT_CENTER for the alignment. (DoDrawText adds DT_NOPREFIX without accelerators.)
unsigned LabelPaintFlags(const TZvLabelLook& look);

// The step of an extrusion direction: lepRightBottom is (1, 1), lepLeft (-1, 0).
gui::Point ExtrudeStep(TZvLabelExtrudePosition position);

// The colour of the extrusion copy d steps away (1 .. depth), per RGB channel from N = nearColor
// and F = farColor: round((F - N) * d / depth + N), rounded to nearest with halves to even, so the
// farthest copy is F; striated: ((F - N) div depth + N) * d, divided by 4 for even d, kept to its
// low 8 bits.
gui::Color ExtrudeColor(const TZvLabelLook& look, int d);

class TZvLabelPainter {
 public:
  virtual ~TZvLabelPainter() = default;

  // The label's properties now.
  virtual TZvLabelLook LabelLook() const = 0;

  // The caption drawn (or with DT_CALCRECT measured) in rect on the canvas: the effect first,
  // on a copy of rect, then the styled text on another copy. Measuring sets rect to the union of
  // the two measured rectangles (the text's alone without an effect); the canvas's font becomes
  // the label's. DT_NOPREFIX is added unless the label shows accelerators.
  void DoDrawText(gui::Canvas& canvas, gui::Rect& rect, unsigned flags);

  // The bounds auto-sizing gives a label whose bounds are `bounds`: the caption measured in the
  // client rectangle with DT_EXPANDTABS (and DT_WORDBREAK with word wrap, wrapping at the present
  // width) sets the width and height; a right-aligned label keeps its right edge, others their
  // left; the top stays.
  gui::Rect AutoSizeBounds(gui::TextEngine& engine, const gui::Rect& bounds);

  // Paints a label of `size` onto the canvas, whose origin is the label's top-left: a bitmap of
  // the label's size takes the pixels already under the label (then `color` unless transparent),
  // the caption is drawn into it, moved down for the tlCenter and tlBottom layouts by the
  // measured height, and the bitmap is copied back.
  void PaintLabel(gui::Canvas& canvas, gui::Size size, bool transparent, gui::Color color);

 protected:
  // lesShadow: the text at (xOffset, yOffset) in shadowColor. lesExtrude: depth copies from the
  // farthest in; measuring unites the text's rectangle with it moved depth steps.
  virtual void DrawEffect(gui::Canvas& canvas, const TZvLabelLook& look, gui::Rect& rect, unsigned flags);
  // The text in its style: embossed lightColor at (-1, -1) and darkColor at (1, 1), recessed the
  // other way round, outlined outlineColor at the four diagonal steps, each then the font's colour
  // in place; those three measure 1 pixel larger on every side. A disabled label: DrawDisabled.
  virtual void DrawStyledText(gui::Canvas& canvas, const TZvLabelLook& look, gui::Rect& rect, unsigned flags);
  // The text at (1, 1) in disabledLightColor, then in place in disabledDarkColor; measured once.
  virtual void DrawDisabled(gui::Canvas& canvas, const TZvLabelLook& look, gui::Rect& rect, unsigned flags,
                            std::u16string_view text);

  // The caption to draw; when measuring, an empty caption (or a lone "&" with accelerators) gets a
  // blank so that the label keeps the height of a line.
  static TZvFString TextToDraw(const TZvLabelLook& look, unsigned flags);
  // One pass of the text in a colour at an offset; measuring sets rect to the measured rectangle.
  static void DrawPass(gui::Canvas& canvas, std::u16string_view text, gui::Rect& rect, unsigned flags, gui::Color color,
                       int dx = 0, int dy = 0);
};

}  // namespace zv
