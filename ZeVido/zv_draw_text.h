#pragma once
// The library's wide text routine: lays out and draws UTF-16 text in a rectangle with the
// platform's text-drawing flags (gui/draw_text_flags.h), measuring every character through the
// canvas's text engine, so that labels, buttons and hints draw the same on every platform.
//
// Rules:
// - A line is the font's height high, plus its external leading with DT_EXTERNALLEADING.
// - A line ends at CR LF, a lone CR or a lone LF, unless DT_SINGLELINE (then they are plain
//   characters); a text of n line ends has n + 1 lines.
// - DT_WORDBREAK (multi-line only) ends a line at the last blank that still fits; the blanks
//   there are dropped. A word wider than the rectangle stays whole on its line.
// - DT_EXPANDTABS moves a tab to the next multiple of the tab width from the line's start: the
//   tab length of the parameters, or with DT_TABSTOP the flags' bits 8..15 (which then mean
//   nothing else), else 8, in average character widths.
// - Unless DT_NOPREFIX, "&" marks the next character as an accelerator, underlined by one pixel
//   ascent + 1 rows below the line's top, and "&&" is one "&"; DT_HIDEPREFIX hides the underline,
//   DT_PREFIXONLY draws only the underline.
// - DT_END_ELLIPSIS, DT_PATH_ELLIPSIS and DT_WORD_ELLIPSIS shorten a line that does not fit,
//   character by character, and put "..." at its end, before the part after its last "\" or
//   "/", or after its last whole word that still fits; "..." always stays, even where it does
//   not fit itself. DT_MODIFYSTRING hands the shortened text back as a new string.
// - Horizontally each line is placed by DT_CENTER or DT_RIGHT; vertically a single line by
//   DT_VCENTER or DT_BOTTOM (several lines always start at the top).
// - DT_CALCRECT draws nothing and sets rect's right and bottom to hold the widest line and all
//   lines; a zero right counts as 32767 for the width that word breaks wrap to.
// - Without DT_NOCLIP drawing is clipped to the rectangle. Text is drawn with the canvas's font,
//   text colour and background mode; DT_RTLREADING changes nothing.

#include "ZeVido/zv_fstring.h"
#include "gui/canvas.h"
#include "gui/rect.h"

#include <string_view>
#include <vector>

namespace zv {

// The tab and margin parameters of the routine.
struct TZvDrawTextParams {
  int tabLength = 0;    // in average character widths; 0 for the default
  int leftMargin = 0;   // pixels kept free inside the rectangle
  int rightMargin = 0;
  int lengthDrawn = 0;  // out: code units of the text that were laid out
};

// One laid-out line: where its text starts (the canvas's logical coordinates), what is drawn,
// and which of its code units are underlined.
struct TZvTextLine {
  gui::Point topLeft;
  TZvFString text;
  int width = 0;
  std::vector<int> underlined;  // indexes into text
  friend bool operator==(const TZvTextLine&, const TZvTextLine&) = default;
};

struct TZvTextLayout {
  std::vector<TZvTextLine> lines;
  int lineHeight = 0;
  int height = 0;       // what the routine answers
  gui::Rect calcRect;   // the rectangle DT_CALCRECT answers
  TZvFString modified;  // the text with ellipses as shown (lines joined by CR LF)
  int lengthDrawn = 0;
};

// The layout the routine draws, without drawing it.
TZvTextLayout LayoutText(gui::Canvas& canvas, std::u16string_view text, const gui::Rect& rect, unsigned flags,
                         const TZvDrawTextParams* params = nullptr);

// Draws (or with DT_CALCRECT measures) and answers the height of the text. `modified`, when given
// with DT_MODIFYSTRING, receives the text as shown.
int WideDrawText(gui::Canvas& canvas, std::u16string_view text, gui::Rect& rect, unsigned flags,
                 TZvDrawTextParams* params = nullptr, TZvFString* modified = nullptr);

}  // namespace zv
