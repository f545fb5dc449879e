#pragma once
// Integer geometry of the toolkit layer: points, sizes and rectangles in pixels.
//
// A Rect is half-open, as the platform's rectangles are: it covers the columns left .. right - 1
// and the rows top .. bottom - 1, so Width() = right - left. A rectangle with right <= left or
// bottom <= top is empty and covers no pixel; operations on empty rectangles give empty results.
// Nothing is normalised behind the caller's back: a rectangle keeps the corners it was given.

#include <algorithm>

namespace gui {

struct Point {
  int x = 0;
  int y = 0;
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

struct Size {
  int width = 0;
  int height = 0;
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  static constexpr Rect FromSize(int x, int y, int width, int height) { return {x, y, x + width, y + height}; }

  constexpr int Width() const { return right - left; }
  constexpr int Height() const { return bottom - top; }
  constexpr Size GetSize() const { return {Width(), Height()}; }
  constexpr Point TopLeft() const { return {left, top}; }
  constexpr Point BottomRight() const { return {right, bottom}; }
  constexpr bool IsEmpty() const { return right <= left || bottom <= top; }

  constexpr bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  // Whether every pixel of `r` is inside; an empty `r` is inside any rectangle.
  constexpr bool Contains(const Rect& r) const {
    return r.IsEmpty() || (r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom);
  }

  constexpr Rect Translated(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  // Grows by dx on the left and right and by dy at the top and bottom (negative values shrink).
  constexpr Rect Inflated(int dx, int dy) const { return {left - dx, top - dy, right + dx, bottom + dy}; }
  // The common part; an empty Rect() when they do not overlap.
  constexpr Rect Intersected(const Rect& r) const {
    Rect out{std::max(left, r.left), std::max(top, r.top), std::min(right, r.right), std::min(bottom, r.bottom)};
    return out.IsEmpty() ? Rect() : out;
  }
  constexpr bool Intersects(const Rect& r) const { return !Intersected(r).IsEmpty(); }
  // The smallest rectangle holding both; an empty operand is ignored.
  constexpr Rect United(const Rect& r) const {
    if (r.IsEmpty()) return IsEmpty() ? Rect() : *this;
    if (IsEmpty()) return r;
    return {std::min(left, r.left), std::min(top, r.top), std::max(right, r.right), std::max(bottom, r.bottom)};
  }

  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace gui
