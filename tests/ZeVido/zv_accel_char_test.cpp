/*
 * Checks which character of a caption its ampersand marks, through a table of caption and key
 * pairs and two direct lookups.
 */
#include "ZeVido/zv_accel_char.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ZvAccelCharTest, MatchesTheMarkedCharacterInAnyCase) {
  struct Case {
    const char16_t* caption;
    char16_t key;
    bool expected;
  };
  // A doubled ampersand is literal and the last mark wins: "&a&b" answers to b only, and in "&&&x"
  // the first two pair up, leaving the third to mark x. A trailing ampersand marks nothing.
  const std::vector<Case> cases = {
      {u"&Сгенерировать", u'С', true},  {u"&Сгенерировать", u'с', true},
      {u"&Сгенерировать", u'C', false},  // Latin C, same glyph
      {u"&Сгенерировать", u'Г', false},  {u"Прописать &IP", u'i', true},
      {u"Прописать &IP", u'I', true},    {u"&ёлка", u'Ё', true},
      {u"Fi&&le", u'l', false},           {u"Fi&&le", u'&', false},
      {u"&a&b", u'a', false},             {u"&a&b", u'b', true},
      {u"&&&x", u'x', true},              {u"end&", u'd', false},
      {u"no mark", u'n', false},          {u"&x", 0, false},
      {u"", u'a', false},
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(zv::IsAccel(cases[i].key, cases[i].caption), cases[i].expected) << "case " << i;
  EXPECT_EQ(zv::AccelChar(u"Да&лее >>"), u'л');
  EXPECT_EQ(zv::AccelChar(u"a&&b"), 0);
}

}  // namespace
