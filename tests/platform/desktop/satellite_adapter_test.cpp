/*
 * Checks how a hardware address becomes text, which address prefixes mark a satellite card, and
 * which adapter is picked from a list. The adapters are built by hand and passed in, so the tests
 * need no real network card.
 */
#include "platform/desktop/satellite_adapter.h"

#include <gtest/gtest.h>

namespace {

using desktop::MacToString;
using desktop::NetAdapter;

TEST(SatelliteAdapter, AddressText) {
  // An empty address gives six zero bytes rather than empty text, while a single byte is written
  // alone, without padding to six.
  const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases = {
      {{0x00, 0xd0, 0xd7, 0x01, 0x02, 0x03}, "00-D0-D7-01-02-03"},
      {{0xab, 0xcd, 0xef, 0x0a, 0xf0, 0xff}, "AB-CD-EF-0A-F0-FF"},
      {{}, "00-00-00-00-00-00"},
      {{0x7f}, "7F"},
      // Longer addresses (InfiniBand, FireWire) are written whole.
      {{1, 2, 3, 4, 5, 6, 7, 8}, "01-02-03-04-05-06-07-08"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(MacToString(bytes.data(), bytes.size()), text);
}

TEST(SatelliteAdapter, EveryMakersPrefixAndNothingElse) {
  for (const char* prefix : {"00-18-BD", "00-D0-5C", "00-D0-D7", "00-08-CA", "00-30-6A", "00-09-D6", "00-30-8D",
                             "00-D0-72", "00-30-1D", "00-90-BC", "00-30-05", "00-D0-BD", "00-D0-16", "00-30-5D",
                             "00-04-30"})
    EXPECT_TRUE(desktop::IsSatelliteCardAddress(std::string(prefix) + "-11-22-33")) << prefix;
  // Near misses: 00-08-CB differs from the accepted 00-08-CA in one digit, 00-08-C is cut short,
  // and 01-00-08-CA holds an accepted prefix, but not at the start.
  for (const char* other : {"52-54-00-12-34-56", "00-08-CB-11-22-33", "00-00-00-00-00-00", "00-08-C", "", "01-00-08-CA"})
    EXPECT_FALSE(desktop::IsSatelliteCardAddress(other)) << other;
}

TEST(SatelliteAdapter, LastCardIsChosenElseTheFirstAdapter) {
  const NetAdapter ethernet{"eth0", 2, "eth0", {0x52, 0x54, 0x00, 0x12, 0x34, 0x56}};
  const NetAdapter wifi{"wlan0", 3, "wlan0", {0x52, 0x54, 0x00, 0x77, 0x88, 0x99}};
  const NetAdapter card1{"dvb0_0", 4, "dvb0_0", {0x00, 0x08, 0xca, 0x11, 0x22, 0x33}};
  const NetAdapter card2{"dvb1_0", 5, "dvb1_0", {0x00, 0xd0, 0xd7, 0x01, 0x02, 0x03}};
  const NetAdapter tunnel{"tun0", 6, "tun0", {}};
  // Each number is an index into the list, or -1 when it is empty. In the last case cards sit at 0
  // and 2, so 2 wins.
  const std::vector<std::pair<std::vector<NetAdapter>, int>> cases = {
      {{}, -1},
      {{ethernet, wifi}, 0},
      {{tunnel}, 0},
      {{ethernet, card1}, 1},
      {{ethernet, card1, wifi}, 1},
      {{card1, ethernet, card2, tunnel}, 2},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(desktop::SatelliteAdapterChoice(cases[i].first), cases[i].second) << "case " << i;
}

}  // namespace
