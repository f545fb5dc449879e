#pragma once
// A canvas whose text goes through a recording fake engine (every code unit 7 px, lines 13 px),
// and the check of the text passes it drew, in order.

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/fake_text_engine.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace zv::testing {

struct RecordingCanvas {
  RecordingCanvas(int width, int height) : bitmap(width, height), canvas(bitmap) {
    engine.SetRecording(true);
    canvas.SetTextEngine(&engine);
  }
  gui::FakeTextEngine engine;
  gui::Bitmap bitmap;
  gui::Canvas canvas;
};

// Each drawn run's top-left and colour.
using TextPasses = std::vector<std::pair<gui::Point, gui::Color>>;

inline void ExpectTextPasses(const gui::FakeTextEngine& engine, const TextPasses& expected) {
  ASSERT_EQ(engine.Drawn().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(engine.Drawn()[i].topLeft, expected[i].first) << "pass " << i;
    EXPECT_EQ(engine.Drawn()[i].color, gui::ToPixel(expected[i].second)) << "pass " << i;
  }
}

}  // namespace zv::testing
