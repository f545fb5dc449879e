/*
 * A region is kept as bands of rows sorted from top to bottom, each with runs of columns sorted
 * from left to right, all half-open. The set operations go through Combine, which cuts both
 * operands into slices at every band edge, merges the runs of each slice with CombineRuns and
 * hands the result to AppendBand. AppendBand drops empty slices and joins equal neighbours, so
 * every stored band has at least one run. The queries rely on that and on the sort order.
 */
#include "gui/region.h"

#include <algorithm>

#include "gui/bitmap.h"

namespace gui {
namespace {

using Runs = std::vector<Region::Run>;

// The runs of one row of the result: a sweep over the ends of both operands' runs.
template <class Keep>
Runs CombineRuns(const Runs& a, const Runs& b, Keep keep) {
  // For {0,10} and {5,15} under exclusive-or the sweep stops at 0, 5, 10 and 15 and keeps {0,5}
  // and {10,15}. It also crosses gaps covered by neither operand, so `keep` must answer false for
  // (false, false).
  Runs out;
  if (a.empty() && b.empty()) return out;
  size_t ia = 0, ib = 0;
  int x = a.empty() ? b.front().left : b.empty() ? a.front().left : std::min(a.front().left, b.front().left);
  while (ia < a.size() || ib < b.size()) {
    bool inA = ia < a.size() && a[ia].left <= x;
    bool inB = ib < b.size() && b[ib].left <= x;
    // The next place where membership in either operand changes.
    int next = 0;
    bool haveNext = false;
    auto consider = [&](int v) {
      if (v > x && (!haveNext || v < next)) {
        next = v;
        haveNext = true;
      }
    };
    if (ia < a.size()) consider(inA ? a[ia].right : a[ia].left);
    if (ib < b.size()) consider(inB ? b[ib].right : b[ib].left);
    if (!haveNext) break;
    if (keep(inA, inB)) {
      // Pieces that touch are joined, so the union of {0,5} and {5,9} is one run {0,9}. AppendBand
      // compares runs for equality and would miss equal rows if they were split differently.
      if (!out.empty() && out.back().right == x)
        out.back().right = next;
      else
        out.push_back({x, next});
    }
    x = next;
    // `next` never passes the nearest end of a current run, so at most one run per operand
    // finishes at each step.
    if (ia < a.size() && a[ia].right <= x) ++ia;
    if (ib < b.size() && b[ib].right <= x) ++ib;
  }
  return out;
}

// The index is kept between calls and only moves forward, so y must not decrease from one call to
// the next. The answer is null when y falls in a gap or past the last band.
const Runs* RunsAt(const std::vector<Region::Band>& bands, size_t& index, int y) {
  while (index < bands.size() && bands[index].bottom <= y) ++index;
  if (index < bands.size() && bands[index].top <= y) return &bands[index].runs;
  return nullptr;
}

}  // namespace

Region::Region(const Rect& rect) {
  if (!rect.IsEmpty()) m_bands.push_back({rect.top, rect.bottom, {{rect.left, rect.right}}});
}

void Region::AppendBand(int top, int bottom, Runs&& runs) {
  if (runs.empty() || bottom <= top) return;
  // Bands must arrive from top to bottom, since only the last one is compared. Equal rows that
  // touch it extend it instead of adding a band.
  if (!m_bands.empty() && m_bands.back().bottom == top && m_bands.back().runs == runs) {
    m_bands.back().bottom = bottom;
    return;
  }
  m_bands.push_back({top, bottom, std::move(runs)});
}

Region Region::FromBitmap(const Bitmap& bitmap, Pixel transparent) {
  Region out;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const Pixel* row = bitmap.Row(y);
    Runs runs;
    int x = 0;
    while (x < bitmap.Width()) {
      while (x < bitmap.Width() && SameRgb(row[x], transparent)) ++x;
      int start = x;
      while (x < bitmap.Width() && !SameRgb(row[x], transparent)) ++x;
      // Trailing transparent pixels leave x equal to start at the row's end, and no empty run is
      // stored. In a row of five with only pixels 2 and 3 opaque, the single run is {2,4}.
      if (x > start) runs.push_back({start, x});
    }
    out.AppendBand(y, y + 1, std::move(runs));
  }
  return out;
}

Rect Region::Bounds() const {
  if (m_bands.empty()) return Rect();
  // Sorting gives the top and bottom directly, but any band may reach furthest left or right, so
  // the loop visits them all.
  Rect r{m_bands.front().runs.front().left, m_bands.front().top, m_bands.front().runs.back().right, m_bands.back().bottom};
  for (const Band& band : m_bands) {
    r.left = std::min(r.left, band.runs.front().left);
    r.right = std::max(r.right, band.runs.back().right);
  }
  return r;
}

bool Region::Contains(Point p) const {
  // This finds the first band ending below p.y, which may also start below it. With bands 0 to 5
  // and 8 to 12, row 5 finds the second and is rejected by its top.
  auto band = std::upper_bound(m_bands.begin(), m_bands.end(), p.y, [](int y, const Band& b) { return y < b.bottom; });
  if (band == m_bands.end() || band->top > p.y) return false;
  auto run = std::upper_bound(band->runs.begin(), band->runs.end(), p.x, [](int x, const Run& r) { return x < r.right; });
  return run != band->runs.end() && run->left <= p.x;
}

bool Region::Intersects(const Rect& rect) const {
  if (rect.IsEmpty()) return false;
  for (const Band& band : m_bands) {
    if (band.bottom <= rect.top) continue;
    // Later bands start lower still, so none can meet the rectangle.
    if (band.top >= rect.bottom) break;
    for (const Run& run : band.runs)
      if (run.left < rect.right && run.right > rect.left) return true;
  }
  return false;
}

// A shift keeps order and gaps, so the bands need no rebuilding.
Region Region::Translated(int dx, int dy) const {
  Region out = *this;
  for (Band& band : out.m_bands) {
    band.top += dy;
    band.bottom += dy;
    for (Run& run : band.runs) {
      run.left += dx;
      run.right += dx;
    }
  }
  return out;
}

Region Region::Combine(const Region& a, const Region& b, Op op) {
  std::vector<int> ys;
  ys.reserve(2 * (a.m_bands.size() + b.m_bands.size()));
  for (const Region* r : {&a, &b})
    for (const Band& band : r->m_bands) {
      ys.push_back(band.top);
      ys.push_back(band.bottom);
    }
  std::sort(ys.begin(), ys.end());
  // Between two neighbouring values neither operand changes, so one lookup at the slice's top
  // serves all its rows. Rows 0 to 10 and 5 to 15 give slices 0 to 5, 5 to 10 and 10 to 15.
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

  // Stands in for an operand with no band in the slice.
  static const Runs kNone;
  Region out;
  size_t ia = 0, ib = 0;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    const Runs* ra = RunsAt(a.m_bands, ia, ys[i]);
    const Runs* rb = RunsAt(b.m_bands, ib, ys[i]);
    if (!ra && !rb) continue;
    const Runs& sa = ra ? *ra : kNone;
    const Runs& sb = rb ? *rb : kNone;
    Runs runs;
    switch (op) {
      case Op::Union: runs = CombineRuns(sa, sb, [](bool x, bool y) { return x || y; }); break;
      case Op::Intersect: runs = CombineRuns(sa, sb, [](bool x, bool y) { return x && y; }); break;
      case Op::Subtract: runs = CombineRuns(sa, sb, [](bool x, bool y) { return x && !y; }); break;
      case Op::Xor: runs = CombineRuns(sa, sb, [](bool x, bool y) { return x != y; }); break;
    }
    // Cuts that made no difference vanish here: the union of two equally wide rectangles over
    // those rows ends as one band, 0 to 15.
    out.AppendBand(ys[i], ys[i + 1], std::move(runs));
  }
  return out;
}

Region Region::United(const Region& other) const { return Combine(*this, other, Op::Union); }
Region Region::Intersected(const Region& other) const { return Combine(*this, other, Op::Intersect); }
Region Region::Subtracted(const Region& other) const { return Combine(*this, other, Op::Subtract); }
Region Region::Xored(const Region& other) const { return Combine(*this, other, Op::Xor); }

// The rectangles do not overlap and come in row order, then left to right.
std::vector<Rect> Region::Rects() const {
  std::vector<Rect> out;
  for (const Band& band : m_bands)
    for (const Run& run : band.runs) out.push_back({run.left, band.top, run.right, band.bottom});
  return out;
}

}  // namespace gui
