#pragma once
// The real text engine: Qt's font rasteriser on the installed fonts (face names through
// FontFamilyFor), drawing straight into the layer's bitmaps. Fonts are configured for integer,
// additive advances (full hinting, no shaping, no kerning), so the width of a run is the sum of
// its characters' widths; antialiasing is an option (tests switch it off so that goldens hold
// exactly two colours).
//
// Needs a QGuiApplication (or QApplication) for its whole life: the constructor throws
// std::logic_error without one. GUI thread only.

#include <memory>
#include <string>

#include "gui/text_engine.h"

namespace gui {

class QtTextEngine : public TextEngine {
 public:
  struct Options {
    bool antialias = true;
  };

  QtTextEngine();
  explicit QtTextEngine(Options options);
  ~QtTextEngine() override;

  TextMetrics Metrics(const Font& font) override;
  int Width(std::u16string_view text, const Font& font) override;
  void Draw(Bitmap& target, const Region& clip, Point topLeft, std::u16string_view text, const Font& font,
            Pixel color) override;

  // The family the font system really draws `font` with (to check that a pinned face exists).
  std::string ResolvedFamily(const Font& font);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace gui
