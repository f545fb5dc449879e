#pragma once
// The toolkit's horizontal alignment and vertical layout of a control's text, under the names
// the library uses.

#include "gui/alignment.h"

namespace zv {

using TAlignment = gui::Alignment;
using TTextLayout = gui::TextLayout;
using gui::taCenter;
using gui::taLeftJustify;
using gui::taRightJustify;
using gui::tlBottom;
using gui::tlCenter;
using gui::tlTop;

}  // namespace zv
