/*
 * Pins the values of the system metric, keyboard and colour tables and checks that names convert
 * to colours and back. The tables are shared by the whole process, so the tests that change them
 * reset them before they end; without that, later tests would read the changed values.
 */
#include <gtest/gtest.h>

#include "gui/color.h"
#include "gui/system_colors.h"
#include "gui/system_metrics.h"

namespace gui {
namespace {

// The shifted values are not masked, so each channel comes from the low eight bits of its
// argument: 0xD4D0C8 >> 8 is 0xD4D0, whose low byte 0xD0 is the green.
constexpr Color Hex(std::uint32_t rrggbb) { return RgbColor(rrggbb >> 16, rrggbb >> 8, rrggbb); }

// The widget library's geometry is written against these numbers.
TEST(SystemTablesTest, MetricsAreThoseOfAClassicDesktop) {
  const struct {
    int index, value;
  } cases[] = {{SM_CXEDGE, 2},    {SM_CYEDGE, 2},    {SM_CXBORDER, 1},  {SM_CYBORDER, 1},   {SM_CXVSCROLL, 17},
               {SM_CYHSCROLL, 17}, {SM_CXHSCROLL, 17}, {SM_CYVSCROLL, 17}, {SM_CXHTHUMB, 17}, {SM_CYVTHUMB, 17},
               {SM_CYMENU, 19},   {SM_CXICON, 32},   {SM_CXSMICON, 16}, {-1, 0},           {500, 0}};
  // The last two rows use indexes the table does not know, -1 and 500, which must answer 0.
  for (const auto& c : cases) EXPECT_EQ(GetSystemMetrics(c.index), c.value) << c.index;
  // A fixed single frame adds (8, 34) to a client size.
  EXPECT_EQ(2 * (GetSystemMetrics(SM_CXFIXEDFRAME) + GetSystemMetrics(SM_CXBORDER)), 8);
  EXPECT_EQ(2 * (GetSystemMetrics(SM_CYFIXEDFRAME) + GetSystemMetrics(SM_CYBORDER)) + GetSystemMetrics(SM_CYCAPTION), 34);
  // Keyboard: delay 1 -> 1 * 250 + 250 = 500 ms before repeating, speed 31 -> 1000 / 32 = 31 ms.
  EXPECT_EQ(GetKeyboardDelaySetting() * 250 + 250, 500);
  EXPECT_EQ(1000 / (GetKeyboardSpeedSetting() + 1), 31);

  // Changed values must show at once, and the reset must bring back both the metrics and the
  // keyboard settings.
  SetSystemMetric(SM_CXSCREEN, 1920);
  SetKeyboardSettings({.delay = 3, .speed = 0});
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetKeyboardDelaySetting(), 3);
  ResetSystemMetrics();
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetKeyboardSpeedSetting(), 31);
}

TEST(SystemTablesTest, SystemColoursResolveThroughTheTable) {
  const struct {
    int index;
    Color rgb;
  } cases[] = {{COLOR_BTNFACE, Hex(0xD4D0C8)},    {COLOR_BTNSHADOW, Hex(0x808080)},   {COLOR_BTNHIGHLIGHT, Hex(0xFFFFFF)},
               {COLOR_3DDKSHADOW, Hex(0x404040)}, {COLOR_3DLIGHT, Hex(0xD4D0C8)},     {COLOR_BTNTEXT, Hex(0x000000)},
               {COLOR_WINDOW, Hex(0xFFFFFF)},     {COLOR_WINDOWTEXT, Hex(0x000000)},  {COLOR_WINDOWFRAME, Hex(0x000000)},
               {COLOR_HIGHLIGHT, Hex(0x0A246A)},  {COLOR_GRAYTEXT, Hex(0x808080)},    {COLOR_INFOBK, Hex(0xFFFFE1)},
               {-1, Hex(0)},                      {kSystemColorCount, Hex(0)}};
  for (const auto& c : cases) EXPECT_EQ(GetSysColor(c.index), c.rgb) << c.index;
  // A pixel carries full alpha in its top byte, followed by red, green and blue.
  EXPECT_EQ(ToPixel(clHighlight), 0xFF0A246Au);
  // Colours that are not system colours, clNone among them, pass through unchanged.
  EXPECT_EQ(ColorToRGB(clRed), clRed);
  EXPECT_EQ(ColorToRGB(clNone), clNone);

  SetSysColor(COLOR_BTNFACE, Hex(0x123456));
  // The write to index 99 must not disturb the button face colour set just before.
  SetSysColor(99, Hex(0xFFFFFF));
  EXPECT_EQ(ColorToRGB(clBtnFace), Hex(0x123456));
  EXPECT_EQ(ToPixel(clBtnFace), 0xFF123456u);
  ResetSysColors();
  EXPECT_EQ(ColorToRGB(clBtnFace), Hex(0xD4D0C8));
}

TEST(SystemTablesTest, ColourNamesAreFoundWithoutRegardToCase) {
  EXPECT_EQ(IdentToColor("clRed"), clRed);
  EXPECT_EQ(IdentToColor("CLBTNFACE"), clBtnFace);
  // Two names may stand for one colour; the way back gives a single name, here clSilver.
  EXPECT_EQ(IdentToColor("clltgray"), clSilver);
  EXPECT_EQ(IdentToColor("clNone"), clNone);
  EXPECT_EQ(IdentToColor("red"), std::nullopt);
  EXPECT_EQ(IdentToColor(""), std::nullopt);
  EXPECT_EQ(ColorToIdent(clSilver), "clSilver");
  EXPECT_EQ(ColorToIdent(clInfoBk), "clInfoBk");
  EXPECT_EQ(ColorToIdent(RgbColor(1, 2, 3)), std::nullopt);
}

}  // namespace
}  // namespace gui
