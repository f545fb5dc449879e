/*
 * Checks that satellite cards are recognised by the first three bytes of their address, in the
 * upper-case, dashed form MacToString writes.
 */
#include "frontend/mac_address.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(MacAddress, EveryMakersPrefixAndNothingElse) {
  for (const char* prefix : {"00-18-BD", "00-D0-5C", "00-D0-D7", "00-08-CA", "00-30-6A", "00-09-D6", "00-30-8D",
                             "00-D0-72", "00-30-1D", "00-90-BC", "00-30-05", "00-D0-BD", "00-D0-16", "00-30-5D",
                             "00-04-30"})
    EXPECT_TRUE(IsSatelliteCardAddress(std::string(prefix) + "-11-22-33")) << prefix;
  // In turn: a prefix one digit short, no text, a listed prefix not at the start, and lower case,
  // as matching is case-sensitive.
  for (const char* other : {"00-08-C", "", "01-00-08-CA", "00-08-ca-11-22-33"})
    EXPECT_FALSE(IsSatelliteCardAddress(other)) << other;
  // Longer addresses (InfiniBand, FireWire) are written whole.
  EXPECT_EQ(MacToString({1, 2, 3, 4, 5, 6, 7, 0xfe}), "01-02-03-04-05-06-07-FE");
}

}  // namespace
}  // namespace tessaly
