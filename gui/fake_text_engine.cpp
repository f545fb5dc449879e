/*
 * Turns text into widths and solid boxes by summing per-unit advances. Width and Draw both step by
 * AdvanceOf, so a drawn run ends exactly where Width says it does. Pixels reach the bitmap through
 * FillClipped.
 */
#include "gui/fake_text_engine.h"

#include <algorithm>

namespace gui {
namespace {

// Cutting the rectangle to the bitmap's bounds first keeps the row pointers inside the pixels;
// `right` is exclusive.
void FillClipped(Bitmap& target, const Region& clip, const Rect& rect, Pixel color) {
  clip.ForEachRun(rect.Intersected(target.Bounds()), [&](int y, int left, int right) {
    std::fill(target.Row(y) + left, target.Row(y) + right, color);
  });
}

}  // namespace

int FakeTextEngine::AdvanceOf(char16_t unit) const {
  auto it = m_advances.find(unit);
  return it == m_advances.end() ? m_config.advance : it->second;
}

TextMetrics FakeTextEngine::Metrics(const Font&) {
  TextMetrics m;
  m.ascent = m_config.ascent;
  m.descent = m_config.descent;
  m.height = m.ascent + m.descent;
  m.internalLeading = m_config.internalLeading;
  m.externalLeading = m_config.externalLeading;
  m.aveCharWidth = m_config.advance;
  m.maxCharWidth = m_config.advance;
  for (const auto& [unit, width] : m_advances) m.maxCharWidth = std::max(m.maxCharWidth, width);
  return m;
}

int FakeTextEngine::Width(std::u16string_view text, const Font&) {
  int width = 0;
  for (char16_t unit : text) width += AdvanceOf(unit);
  return width;
}

void FakeTextEngine::Draw(Bitmap& target, const Region& clip, Point topLeft, std::u16string_view text,
                          const Font& font, Pixel color) {
  // Logged before clipping, so text that falls wholly outside the clip is recorded too.
  if (m_recording) m_drawn.push_back({std::u16string(text), topLeft, color, font});
  int x = topLeft.x;
  for (char16_t unit : text) {
    int w = AdvanceOf(unit);
    if (unit > 0x20 && unit != 0xA0)
      FillClipped(target, clip, {x, topLeft.y + m_config.internalLeading, x + w - 1, topLeft.y + m_config.ascent}, color);
    x += w;
  }
  // By now x is the end of the run, so the line also passes under blanks. With the default config,
  // two units drawn at (0, 0) give columns 0 to 13 of row 11.
  if (font.Has(fsUnderline)) {
    int y = topLeft.y + m_config.ascent + 1;
    FillClipped(target, clip, {topLeft.x, y, x, y + 1}, color);
  }
  if (font.Has(fsStrikeOut)) {
    int y = topLeft.y + (m_config.internalLeading + m_config.ascent) / 2;
    FillClipped(target, clip, {topLeft.x, y, x, y + 1}, color);
  }
}

}  // namespace gui
