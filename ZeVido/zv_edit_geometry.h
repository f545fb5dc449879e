#pragma once
// Points and rectangles of the editor, in pixels of its client area. A rectangle holds its
// left and top edges and excludes its right and bottom ones, as the platform's do.

struct TZvEditPoint {
  int X = 0;
  int Y = 0;
  friend bool operator==(const TZvEditPoint&, const TZvEditPoint&) = default;
};

struct TZvEditRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  friend bool operator==(const TZvEditRect&, const TZvEditRect&) = default;
};
