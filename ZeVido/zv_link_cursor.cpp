/*
 * Registers the link cursor on the first call only, then answers its number.
 */
#include "ZeVido/zv_link_cursor.h"

namespace zv {

gui::Cursor LinkCursor() {
  static const bool registered = (gui::RegisterCursor(crZvLink, gui::CursorShape::PointingHand), true);
  (void)registered;
  return crZvLink;
}

}  // namespace zv
