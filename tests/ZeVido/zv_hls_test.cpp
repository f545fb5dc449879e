/*
 * Checks conversion between RGB and a triple of hue, lightness and saturation, with 252 as full
 * lightness and saturation, and the packed form of that triple. A table converts colours there and
 * back; the second test sweeps the greys and feeds in values outside the range.
 */
#include "ZeVido/zv_hls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using gui::Color;
using gui::RgbColor;
using zv::TZvHLS;

TEST(ZvHlsTest, ConversionTable) {
  struct Case {
    Color rgb;
    TZvHLS hls;
    Color back;
  };
  // Hue steps by 84 from red to green to blue. Greys carry hue 168, the same as blue, so
  // saturation 0 is what marks them. Rounding can move a channel by one: D4 comes back as D5.
  const std::vector<Case> cases = {
      {RgbColor(255, 0, 0), {0, 126, 252}, RgbColor(255, 0, 0)},
      {RgbColor(0, 255, 0), {84, 126, 252}, RgbColor(0, 255, 0)},
      {RgbColor(0, 0, 255), {168, 126, 252}, RgbColor(0, 0, 255)},
      {RgbColor(255, 255, 255), {168, 252, 0}, RgbColor(255, 255, 255)},
      {RgbColor(0, 0, 0), {168, 0, 0}, RgbColor(0, 0, 0)},
      {RgbColor(128, 128, 128), {168, 126, 0}, RgbColor(128, 128, 128)},
      {gui::clMoneyGreen, {84, 204, 72}, RgbColor(192, 221, 192)},
      // A system colour is resolved first (button face is D4D0C8).
      {gui::clBtnFace, {28, 204, 31}, RgbColor(0xD5, 0xD0, 0xC8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rgb.value);
    TZvHLS hls = zv::RGBToHLS(c.rgb);
    EXPECT_EQ(hls, c.hls);
    EXPECT_EQ(zv::HLSToRGB(hls), c.back);
  }
  // Hue is the low byte, lightness the middle and saturation the high one: 28, 204, 31 are 1C, CC,
  // 1F.
  EXPECT_EQ((TZvHLS{28, 204, 31}.Packed()), 0x1FCC1Cu);
  EXPECT_EQ(TZvHLS::FromPacked(0x1FCC1Cu), (TZvHLS{28, 204, 31}));
  EXPECT_EQ(zv::RedOf(gui::clBtnFace), 0xD4u);
  EXPECT_EQ(zv::BlueOf(gui::clBtnFace), 0xC8u);
}

TEST(ZvHlsTest, GreysComeBackWithinOneStepAndOutOfRangeValuesAreClamped) {
  // 253 lightness steps for 256 grey values: a few greys come back one off.
  for (int v = 0; v < 256; ++v) {
    TZvHLS hls = zv::RGBToHLS(RgbColor(v, v, v));
    EXPECT_EQ(hls.saturation, 0);
    EXPECT_EQ(hls.hue, zv::kHlsUndefinedHue);
    int back = static_cast<int>(zv::RedOf(zv::HLSToRGB(hls)));
    EXPECT_LE(std::abs(back - v), 1) << v;
  }
  // Lightness 126 of 252 is 127.5 of 255: rounded to nearest.
  EXPECT_EQ(zv::HLSToRGB({0, 126, 0}), RgbColor(128, 128, 128));
  // Lightness 300 is taken as 252; in the next check hue -5 counts as 0 and saturation 400 as 252.
  EXPECT_EQ(zv::HLSToRGB({0, 300, 0}), RgbColor(255, 255, 255));
  EXPECT_EQ(zv::HLSToRGB({-5, 126, 400}), zv::HLSToRGB({0, 126, 252}));
}

}  // namespace
