#pragma once
// The toolkit's horizontal alignment and vertical layout of a control's text.

namespace zv {

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

}  // namespace zv
