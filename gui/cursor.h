#pragma once
// Mouse cursors as the toolkit numbers them (crDefault 0, crArrow -2, crIBeam -4, ...), and the
// table that gives each number the shape the window system shows. The widget library registers
// its own numbers (the link cursor 1458) in the same table. GUI thread only.

namespace gui {

using Cursor = int;

constexpr Cursor crDefault = 0;
constexpr Cursor crNone = -1;
constexpr Cursor crArrow = -2;
constexpr Cursor crCross = -3;
constexpr Cursor crIBeam = -4;
constexpr Cursor crSize = -22;
constexpr Cursor crSizeNESW = -6;
constexpr Cursor crSizeNS = -7;
constexpr Cursor crSizeNWSE = -8;
constexpr Cursor crSizeWE = -9;
constexpr Cursor crUpArrow = -10;
constexpr Cursor crHourGlass = -11;
constexpr Cursor crDrag = -12;
constexpr Cursor crNoDrop = -13;
constexpr Cursor crHSplit = -14;
constexpr Cursor crVSplit = -15;
constexpr Cursor crMultiDrag = -16;
constexpr Cursor crSQLWait = -17;
constexpr Cursor crNo = -18;
constexpr Cursor crAppStart = -19;
constexpr Cursor crHelp = -20;
constexpr Cursor crHandPoint = -21;
constexpr Cursor crSizeAll = -22;

// The shapes a window system can show.
enum class CursorShape {
  Arrow,
  Blank,
  Cross,
  IBeam,
  SizeNESW,
  SizeNS,
  SizeNWSE,
  SizeWE,
  SizeAll,
  UpArrow,
  Wait,
  Busy,
  Forbidden,
  Help,
  PointingHand,
  SplitH,
  SplitV,
};

// The shape of a cursor number; an unknown number shows the arrow.
CursorShape CursorShapeOf(Cursor cursor);
// Gives a number (a new one or a built-in one) a shape.
void RegisterCursor(Cursor cursor, CursorShape shape);

}  // namespace gui
