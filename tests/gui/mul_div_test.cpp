/*
 * Runs MulDiv over one table of operands and expected results that covers rounding, signs,
 * products wider than 32 bits and the cases answered with -1.
 */
#include "gui/mul_div.h"

#include <gtest/gtest.h>

#include <climits>

namespace gui {
namespace {

struct MulDivCase {
  int number, numerator, denominator, expected;
};

TEST(MulDivTest, RoundsHalvesAwayFromZeroInSixtyFourBitsAndAnswersMinusOneForNoResult) {
  // Only the final quotient has to fit an int: INT_MAX * 2 / 2 gives INT_MAX, while INT_MAX * 2 /
  // 1 is 4294967294 and gives -1. A true quotient of -1 looks the same as that answer, so a caller
  // can't tell them apart by the value.
  const MulDivCase cases[] = {
      {1, 1, 1, 1},
      {5, 1, 2, 3},                  // 2.5 -> 3
      {-5, 1, 2, -3},                // -2.5 -> -3
      {5, -1, 2, -3},
      {5, 1, -2, -3},
      {-5, -1, -2, -3},              // positive product, negative divisor
      {-5, -1, 2, 3},
      {6, 1, 4, 2},                  // 1.5 -> 2
      {5, 1, 4, 1},                  // 1.25 -> 1
      {7, 1, 4, 2},                  // 1.75 -> 2
      {2, 1, 3, 1},                  // 0.67 -> 1
      {1, 1, 3, 0},
      {32, 18, 20, 29},              // a glyph shrunk to a client height: 28.8 -> 29
      {87, 14, 101, 12},             // a scroll-bar thumb: 12.06 -> 12
      {11, 72, 96, 8},               // 8.25 points
      {65536, 65536, 65536, 65536},  // the product needs 33 bits
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
      {INT_MIN, INT_MIN, INT_MIN, INT_MIN},
      {INT_MIN, 1, 1, INT_MIN},
      {INT_MIN, -1, 1, -1},          // 2^31 does not fit
      {INT_MIN, 1, -1, -1},
      {INT_MAX, 2, 1, -1},
      {INT_MAX, 2, 2, INT_MAX},
      {5, 5, 0, -1},                 // no divisor
      {0, 0, 0, -1},
      {0, 7, 3, 0},
  };
  for (const MulDivCase& c : cases) {
    // The operands are printed because the failing line is the same for every row.
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
        << "MulDiv(" << c.number << ", " << c.numerator << ", " << c.denominator << ")";
  }
}

}  // namespace
}  // namespace gui
