#pragma once
// A monospace text engine for tests: every UTF-16 code unit is `advance` pixels wide (or the
// width set for it), and every font has the same fixed metrics, so that layout arithmetic can be
// checked by hand. It draws each visible code unit as a solid box, which makes positions and
// colours visible in pixel tests, and it can keep a log of what it was asked to draw.
//
// Glyph box of a unit drawn at x on a line whose top is `top`: columns x .. x + w - 2 (one free
// column to its right) and rows top + internalLeading .. top + ascent - 1, for every unit above
// U+0020 except the no-break space; blanks and control characters draw nothing. An underlined
// font adds the row top + ascent + 1 under the whole run, a struck-out font the row
// top + (internalLeading + ascent) / 2. Bold and italic change nothing.

#include <string>
#include <unordered_map>
#include <vector>

#include "gui/text_engine.h"

namespace gui {

class FakeTextEngine : public TextEngine {
 public:
  struct Config {
    int advance = 7;
    int ascent = 10;
    int descent = 3;
    int internalLeading = 2;
    int externalLeading = 0;
  };

  struct DrawnText {
    std::u16string text;
    Point topLeft;  // coordinates of the target bitmap
    Pixel color = 0;
    Font font;
    friend bool operator==(const DrawnText&, const DrawnText&) = default;
  };

  FakeTextEngine() = default;
  explicit FakeTextEngine(const Config& config) : m_config(config) {}

  // A width of its own for one code unit.
  void SetAdvance(char16_t unit, int width) { m_advances[unit] = width; }

  // Every font: height = ascent + descent, average width = advance, maximum width = the widest
  // advance set.
  TextMetrics Metrics(const Font& font) override;
  int Width(std::u16string_view text, const Font& font) override;
  void Draw(Bitmap& target, const Region& clip, Point topLeft, std::u16string_view text, const Font& font,
            Pixel color) override;

  // The log of Draw calls, off until switched on (a long-running program must not grow it).
  void SetRecording(bool on) { m_recording = on; }
  const std::vector<DrawnText>& Drawn() const { return m_drawn; }
  void ClearDrawn() { m_drawn.clear(); }

 private:
  int AdvanceOf(char16_t unit) const;

  Config m_config;
  std::unordered_map<char16_t, int> m_advances;
  bool m_recording = false;
  std::vector<DrawnText> m_drawn;
};

}  // namespace gui
