// The text as the editor draws and measures it: the mask, tab expansion, and how many source
// characters fit in a width.

#include "ZeVido/zv_display_form.h"
#include "zv_edit_fakes.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplayForm, MasksEveryCharacterButLineBreaksThenExpandsTabs) {
  TZvDisplayForm form;
  form.SetTabSpaces(2);
  EXPECT_EQ(form.Form(u"a\tb"), u"a  b");
  form.SetTabSpaces(0);
  EXPECT_EQ(form.TabSpaces(), 2);
  form.SetMask(u"*#");
  EXPECT_EQ(form.Mask(), u"*");
  EXPECT_EQ(form.Form(u"a\t\U0001F600\r\nя"), u"***\r\n*");
  form.SetMask(u"\U0001F511x");
  EXPECT_EQ(form.Form(u"ab"), u"\U0001F511\U0001F511");
  form.SetMask(u"");
  EXPECT_EQ(form.Form(u"\r\n"), u"\r\n");
}

TEST(DisplayForm, CountsTheSourceCharactersThatFit) {
  TFixedMeasurer measurer;
  TZvDisplayForm form;
  EXPECT_EQ(form.CharsThatFit(70, u"abc"), 0);
  EXPECT_EQ(form.Width(u"abc"), 0);
  form.SetMeasurer(&measurer);
  struct Case {
    std::u16string text;
    int width;
    int start;
    int fit;
  } cases[] = {
      {u"abcdefghijkl", 70, 0, 10},
      // A TAB beyond the part that fits does not shorten it.
      {u"abcdefghij\t", 70, 0, 10},
      // A TAB fits only with all of its spaces.
      {u"ab\tcd", 35, 0, 2},
      {u"ab\tcd", 42, 0, 3},
      {u"abcdef", 14, 3, 2},
      // A surrogate pair (14 px here) is never cut.
      {u"a\U0001F600b", 14, 0, 1},
      {u"a\U0001F600b", 21, 0, 3},
      {u"abc", -1, 0, 0},
      {u"abc", 70, 3, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(form.CharsThatFit(c.width, c.text, c.start), c.fit) << c.width << " " << c.start;
  EXPECT_EQ(form.CharsBeforeThatFit(21, u"abcdef", 5), 3);
  EXPECT_EQ(form.CharsBeforeThatFit(34, u"ab\tcd", 4), 1);
  EXPECT_EQ(form.CharsBeforeThatFit(35, u"ab\tcd", 4), 2);
  EXPECT_EQ(form.CharsBeforeThatFit(42, u"ab\tcd", 4), 3);
  EXPECT_EQ(form.CharsBeforeThatFit(7, u"a\U0001F600", 3), 0);
  EXPECT_EQ(form.CharsBeforeThatFit(70, u"abc", 0), 0);
  form.SetMask(u"*");
  // Masked, the TAB is one asterisk of 6 px.
  EXPECT_EQ(form.CharsThatFit(18, u"ab\tcd"), 3);
  EXPECT_EQ(form.Width(u"ab\tcd"), 30);
}

}  // namespace
