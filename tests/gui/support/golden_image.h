#pragma once
// Golden images for Tessaly's tests: a rendered bitmap is compared with a checked-in PNG, pixel
// for pixel (tolerance 0, alpha included).
//
// On a mismatch, or when the golden is missing, the actual image and a difference image (equal
// pixels dimmed to a quarter, differing ones pure red, size differences marked) are written to
// the build's golden-failures folder, and the failure message names both files. To accept new
// pictures, run the test with TV_UPDATE_GOLDENS=1: every compared golden is then (re)written from
// the actual image and the comparison passes; look at the files before committing them.

#include <gtest/gtest.h>

#include <string>

#include "gui/bitmap.h"

namespace gui::testing {

// `name` without ".png"; the golden is goldenDir/name.png, failures go to outDir.
::testing::AssertionResult MatchesGolden(const Bitmap& actual, const std::string& name, const std::string& goldenDir,
                                         const std::string& outDir);

}  // namespace gui::testing

// For test programs made by tv_gui_test_program, which define both folders.
#define EXPECT_MATCHES_GOLDEN(bitmap, name) \
  EXPECT_TRUE(::gui::testing::MatchesGolden((bitmap), (name), TV_GOLDEN_DIR, TV_GOLDEN_OUT_DIR))
