#pragma once
// A set of pixels kept as row runs: horizontal bands (rows top .. bottom - 1) that each hold
// sorted, disjoint runs of columns (left .. right - 1). It is the clip of a canvas and the shape
// of a window.
//
// Every operation returns a region in one canonical form (no empty band, no empty or touching
// runs, touching bands with equal runs joined), so two regions that hold the same pixels compare
// equal. A region is a value: copy it freely.

#include <vector>

#include "gui/pixel.h"
#include "gui/rect.h"

namespace gui {

class Bitmap;

class Region {
 public:
  struct Run {
    int left = 0;
    int right = 0;
    friend bool operator==(const Run&, const Run&) = default;
  };
  struct Band {
    int top = 0;
    int bottom = 0;
    std::vector<Run> runs;
    friend bool operator==(const Band&, const Band&) = default;
  };

  Region() = default;
  // The pixels of the rectangle; an empty rectangle gives the empty region.
  explicit Region(const Rect& rect);

  // The window shape of a picture: row by row, the runs of pixels whose colour channels differ
  // from `transparent` (alpha bytes are not compared).
  static Region FromBitmap(const Bitmap& bitmap, Pixel transparent);

  bool IsEmpty() const { return m_bands.empty(); }
  // The smallest rectangle that holds every pixel; Rect() when empty.
  Rect Bounds() const;
  bool Contains(Point p) const;
  bool Intersects(const Rect& rect) const;

  Region Translated(int dx, int dy) const;
  Region United(const Region& other) const;
  Region Intersected(const Region& other) const;
  // The pixels of this region that are not in `other`.
  Region Subtracted(const Region& other) const;
  // The pixels in exactly one of the two.
  Region Xored(const Region& other) const;

  const std::vector<Band>& Bands() const { return m_bands; }
  // The region as disjoint rectangles, one per run of each band, top to bottom, left to right.
  std::vector<Rect> Rects() const;

  // Calls fn(y, left, right) for every row piece of the region inside `area`, rows from the top
  // and pieces from the left; right is exclusive.
  template <class F>
  void ForEachRun(const Rect& area, F&& fn) const {
    for (const Band& band : m_bands) {
      if (band.bottom <= area.top) continue;
      if (band.top >= area.bottom) break;
      int y0 = band.top > area.top ? band.top : area.top;
      int y1 = band.bottom < area.bottom ? band.bottom : area.bottom;
      for (int y = y0; y < y1; ++y) {
        for (const Run& run : band.runs) {
          if (run.right <= area.left) continue;
          if (run.left >= area.right) break;
          fn(y, run.left > area.left ? run.left : area.left, run.right < area.right ? run.right : area.right);
        }
      }
    }
  }

  friend bool operator==(const Region&, const Region&) = default;

 private:
  enum class Op { Union, Intersect, Subtract, Xor };
  static Region Combine(const Region& a, const Region& b, Op op);
  void AppendBand(int top, int bottom, std::vector<Run>&& runs);

  std::vector<Band> m_bands;
};

}  // namespace gui
