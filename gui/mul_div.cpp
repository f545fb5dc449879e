/*
 * Scales an integer by a ratio on unsigned magnitudes and puts the sign back last, so both signs
 * round alike.
 */
#include "gui/mul_div.h"

#include <cstdint>
#include <limits>

namespace gui {

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  bool negative = (product < 0) != (denominator < 0);
  // |INT_MIN * INT_MIN| = 2^62 and |INT_MIN| = 2^31: both fit in unsigned 64 bits.
  std::uint64_t magnitude = product < 0 ? 0 - static_cast<std::uint64_t>(product) : static_cast<std::uint64_t>(product);
  std::uint64_t divisor = denominator < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(denominator))
                                          : static_cast<std::uint64_t>(denominator);
  // Half the divisor rounds to nearest: -7 * 1 / 2 gives (7 + 1) / 2 = 4, then -4.
  std::uint64_t quotient = (magnitude + divisor / 2) / divisor;
  if (negative) {
    // The negative side reaches one further, to 2^31, so INT_MIN is still a valid result.
    if (quotient > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) + 1) return -1;
    return static_cast<int>(-static_cast<std::int64_t>(quotient));
  }
  if (quotient > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return -1;
  return static_cast<int>(quotient);
}

}  // namespace gui
