#pragma once
// TZvHTMLRender: turns a short piece of mini-HTML into measured items (TZvHTMLData) and paints
// them with mixed fonts, colours, links, bullets, images and rules; tells which item or link lies
// under a point. Controls with HTML captions or hints own one.
//
// Markup: b, i, u, strikeout, sub, sup and their "/" forms; a href=".." and /a; font (face or
// name, size "+n"/"-n" relative to the data's height in points or an absolute height, color and
// bgcolor as "#RRGGBB" or a toolkit colour name with or without "cl") and /font; br; p (align
// left/center/right, indent in pixels); ul, /ul, li; img (src, width, height); hr (width);
// comments "<!-- -->". Entities: &#n; (a code unit 1..65535), nbsp, amp, quot, gt, lt, euro,
// sect, reg, copy, para, trade; an entity name ends at the first character that is not a letter,
// a digit or "#" (and its ";" is taken), an unknown name gives nothing, a lone "&" is itself.
// Blanks collapse to one; CR and CR LF are dropped, a lone LF is an ordinary character. Unknown
// tags and attributes change nothing.
//
// Measuring (on the measuring canvas, with the current text engine):
//   text          the width the wide text routine calculates on one line, plus 1 (cached);
//                 the font's height and descent
//   image         its width and height, descent 0
//   rule          its width, height 0
//   soft or line break   width 0, height |FontHeight| of the data
//   paragraph     the same, but 3/2 of it (rounded) unless it is the first item
//   list item     the font's average character width, height as a line break
// Subscript and superscript text is two pixels smaller; in a line a subscript's descent and
// height grow by a quarter of its height, a superscript's descent shrinks by half of it and its
// height grows by two thirds.
//
// Lines: centred and right-aligned lines are placed against the larger of the painted bitmap's
// width (the rectangle's width + 1) and the line's own width, in painting and hit testing alike.

#include "ZeVido/zv_fstring.h"
#include "ZeVido/zv_html_data.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/rect.h"

#include <functional>
#include <stdexcept>
#include <string_view>

// The one error of preparing: "ZeVido HTML engine error - the text is not valid HTML".
class EZvHTMLError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TZvHTMLRender {
 public:
  // The image for a source, or nullptr; the render never owns it.
  using TZvHTMLImageNeededEvent =
      std::function<void(TZvHTMLRender& sender, const TZvFString& src, const gui::Bitmap*& image)>;

  TZvHTMLRender();
  virtual ~TZvHTMLRender() = default;
  TZvHTMLRender(const TZvHTMLRender&) = delete;
  TZvHTMLRender& operator=(const TZvHTMLRender&) = delete;

  TZvHTMLImageNeededEvent OnImageNeeded;

  // The render's own data, and the data that preparing, painting and hit testing use (the own
  // data unless a caller's own is set; nullptr goes back to the own data).
  TZvHTMLData& OwnData() { return m_own; }
  TZvHTMLData& Data() { return *m_data; }
  void SetData(TZvHTMLData* data) { m_data = data ? data : &m_own; }

  // Sets image to none, then asks OnImageNeeded.
  virtual void RequestImage(const TZvFString& src, const gui::Bitmap*& image);

  // Parses and lays out into the current data; with wordWrap and a positive maxWidth lines wrap
  // at maxWidth. Raises EZvHTMLError, with the data emptied, when the text cannot be prepared.
  void Prepare(std::u16string_view text, int maxWidth, bool wordWrap);
  // The same into `data`, which is the current data while the call runs.
  void PrepareInto(std::u16string_view text, int maxWidth, bool wordWrap, TZvHTMLData& data);

  // Paints the current data into rect; the text point (x, y) lands at rect's top-left +
  // (x - origin.x, y - origin.y). Parts the text does not cover keep what the canvas had. A tint
  // other than clNone halves the distance of every text colour to black (light tints) or to white.
  void Render(gui::Canvas& canvas, gui::Point origin, const gui::Rect& rect, gui::Color tint);
  // With useOverrides, items without a colour of their own take backColor and textColor (links
  // keep the link colour) and the hot item takes the hot colours given here instead of the data's.
  void RenderEx(gui::Canvas& canvas, gui::Point origin, const gui::Rect& rect, gui::Color tint, gui::Color hotBackColor,
                gui::Color hotTextColor, gui::Color backColor, gui::Color textColor, bool useOverrides);

  // The non-break item under a point given relative to rect's top-left (only rect's width is
  // used), or nullptr.
  TZvHTMLItem* ItemAt(gui::Point point, gui::Point origin, const gui::Rect& rect);
  // Whether that item is a link, and its reference (empty when it is not).
  bool LinkAt(gui::Point point, gui::Point origin, const gui::Rect& rect, TZvFString& reference);

  // Every measurement runs on this canvas.
  gui::Canvas& MeasureCanvas() { return m_measure; }

 private:
  TZvHTMLData m_own;
  TZvHTMLData* m_data;
  gui::Bitmap m_measureBitmap;
  gui::Canvas m_measure;
  gui::Bitmap m_bitmap;  // painting composes here
};
