/*
 * Looks up and changes cursor shapes in one map shared by the whole program, so a registration
 * affects the lookups made after it.
 */
#include "gui/cursor.h"

#include <map>

namespace gui {
namespace {

// Built on the first call, so a registration made during another file's static initialisation
// still finds the built-in entries.
std::map<Cursor, CursorShape>& Table() {
  static std::map<Cursor, CursorShape> table = {
      {crDefault, CursorShape::Arrow},     {crNone, CursorShape::Blank},          {crArrow, CursorShape::Arrow},
      {crCross, CursorShape::Cross},       {crIBeam, CursorShape::IBeam},         {crSizeNESW, CursorShape::SizeNESW},
      {crSizeNS, CursorShape::SizeNS},     {crSizeNWSE, CursorShape::SizeNWSE},   {crSizeWE, CursorShape::SizeWE},
      {crUpArrow, CursorShape::UpArrow},   {crHourGlass, CursorShape::Wait},      {crDrag, CursorShape::Arrow},
      {crNoDrop, CursorShape::Forbidden},  {crHSplit, CursorShape::SplitH},       {crVSplit, CursorShape::SplitV},
      {crMultiDrag, CursorShape::Arrow},   {crSQLWait, CursorShape::Wait},        {crNo, CursorShape::Forbidden},
      {crAppStart, CursorShape::Busy},     {crHelp, CursorShape::Help},           {crHandPoint, CursorShape::PointingHand},
      {crSizeAll, CursorShape::SizeAll},
  };
  return table;
}

}  // namespace

CursorShape CursorShapeOf(Cursor cursor) {
  // An unknown number is not added to the table, as [] would do.
  auto it = Table().find(cursor);
  return it == Table().end() ? CursorShape::Arrow : it->second;
}

// Overwrites an existing entry: after RegisterCursor(crDrag, CursorShape::Cross), looking up -12
// gives Cross instead of Arrow.
void RegisterCursor(Cursor cursor, CursorShape shape) { Table()[cursor] = shape; }

}  // namespace gui
