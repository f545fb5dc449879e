/*
 * Checks the passes DrawTextEffect makes for each text style: their order, offset and colour. A
 * fake text engine records each drawn text, so no pixels need comparing.
 */
#include "ZeVido/zv_text_effect.h"

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/fake_text_engine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace gui;

TEST(ZvTextEffectTest, ShadowAndRaisedPassesComeFirstInTheirColours) {
  struct Case {
    TZvTextDrawType type;
    std::vector<std::pair<Point, Color>> passes;
  };
  // The shadow lies 2 pixels right and below, the highlight 1 pixel left and above. The main text
  // comes last so that it covers the extra pass.
  const std::vector<Case> cases = {
      {tdtNormal, {{{5, 5}, clNavy}}},
      {tdtShadowed, {{{7, 7}, clBtnShadow}, {{5, 5}, clNavy}}},
      {tdtRaised, {{{4, 4}, clBtnHighlight}, {{5, 5}, clNavy}}},
  };
  for (const Case& c : cases) {
    FakeTextEngine engine;
    engine.SetRecording(true);
    Bitmap b(60, 30);
    Canvas canvas(b);
    canvas.SetTextEngine(&engine);
    Font font;
    font.color = clNavy;
    canvas.SetFont(font);
    // Lime differs from the font's navy, so the test can tell that the main pass uses the font's
    // colour and that the canvas gets its own text colour back.
    canvas.SetTextColor(clLime);
    EXPECT_EQ(zv::DrawTextEffect(canvas, u"Текст", {5, 5, 60, 30}, 0, c.type), 13);
    ASSERT_EQ(engine.Drawn().size(), c.passes.size()) << c.type;
    for (size_t i = 0; i < c.passes.size(); ++i) {
      EXPECT_EQ(engine.Drawn()[i].topLeft, c.passes[i].first) << c.type;
      EXPECT_EQ(engine.Drawn()[i].color, ToPixel(c.passes[i].second)) << c.type;
      EXPECT_EQ(engine.Drawn()[i].text, u"Текст");
    }
    EXPECT_EQ(canvas.TextColor(), clLime);
  }
}

}  // namespace
