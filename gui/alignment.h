#pragma once
// Horizontal alignment of a caption or text, and the vertical layout of a label's text.

namespace gui {

enum Alignment { taLeftJustify, taRightJustify, taCenter };
enum TextLayout { tlTop, tlCenter, tlBottom };

}  // namespace gui
