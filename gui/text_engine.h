#pragma once
// The text engine: measures and draws runs of UTF-16 text in a font. Everything above the layer
// measures and draws text through this one interface (a Canvas calls it for its text output), so
// tests can put the monospace fake in place of the real engine.
//
// The contract every engine keeps:
// - Advances are integers and additive: the width of a run is the sum of the widths of its
//   characters (a surrogate pair is one character). The widget library measures character by
//   character (ellipses, word breaks, caret positions) and relies on this.
// - A line of text is Metrics().height pixels high; its baseline lies `ascent` rows below its
//   top.
// - Draw touches only pixels inside the clip and paints only the glyphs (and the underline and
//   strike-out lines the font asks for), never a background.
// - Measuring and drawing the same font and text give the same result every time.
// Engines are used on the GUI thread only.

#include <string_view>
#include <vector>

#include "gui/bitmap.h"
#include "gui/font.h"
#include "gui/region.h"

namespace gui {

// The platform's text metrics, in pixels.
struct TextMetrics {
  int height = 0;            // ascent + descent
  int ascent = 0;            // rows above the baseline
  int descent = 0;           // rows from the baseline down
  int internalLeading = 0;   // height minus the em height: room for accents inside the ascent
  int externalLeading = 0;   // extra room the font suggests between lines
  int aveCharWidth = 0;
  int maxCharWidth = 0;
  friend bool operator==(const TextMetrics&, const TextMetrics&) = default;
};

class TextEngine {
 public:
  virtual ~TextEngine() = default;

  virtual TextMetrics Metrics(const Font& font) = 0;
  // The advance of the run in pixels.
  virtual int Width(std::u16string_view text, const Font& font) = 0;
  // Draws the run with the top of its line at `topLeft` (coordinates of `target`) in `color`.
  // On a monochrome target `color` is black or white.
  virtual void Draw(Bitmap& target, const Region& clip, Point topLeft, std::u16string_view text, const Font& font,
                    Pixel color) = 0;

  // The width after each code unit: entry i is the width of text[0 .. i]. Both units of a
  // surrogate pair get the width after the whole pair.
  std::vector<int> PartialExtents(std::u16string_view text, const Font& font);
  // How many leading code units fit in maxWidth pixels; a surrogate pair is never split.
  int FitCount(std::u16string_view text, const Font& font, int maxWidth);
};

// The engine of the process. Until a program sets one, a built-in monospace fake (see
// FakeTextEngine) measures and draws, so tests that need no real fonts need no setup.
TextEngine& CurrentTextEngine();
// Not owned; it must outlive every later use. nullptr puts the built-in fake back.
void SetTextEngine(TextEngine* engine);

}  // namespace gui
