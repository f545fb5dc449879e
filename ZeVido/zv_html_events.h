#pragma once
// The events of a control that shows mini-HTML text (zv_html_render.h): a click on a link, and the
// request for the picture of an <img>, both with the control as their sender.

#include "ZeVido/zv_fstring.h"
#include "gui/bitmap.h"
#include "gui/component.h"

#include <functional>

namespace zv {

using TZvHTMLLinkClickEvent = std::function<void(gui::Component& sender, const TZvFString& href)>;
// Sets `image` to the picture for `src` (not owned; it must live while the text shows), or
// leaves it null.
using TZvHTMLControlImageNeededEvent =
    std::function<void(gui::Component& sender, const TZvFString& src, const gui::Bitmap*& image)>;

}  // namespace zv
