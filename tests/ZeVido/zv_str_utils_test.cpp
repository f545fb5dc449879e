/*
 * Checks the text helpers of the library: hex numbers and hex data, case mapping, comparison, and
 * searching, cutting and prefix tests. Positions are counted from 1, and 0 stands for not found.
 * Narrow and wide text are both covered where a routine takes either, and several cases pass a
 * null pointer. Routines that report failure by their result are also checked for leaving their
 * argument as it was.
 */
#include "ZeVido/zv_str_utils.h"

#include "ZeVido/zv_errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace zv;

TEST(ZvStrUtilsTest, HexTextToInteger) {
  // Spaces around the number are allowed, as are one sign and one $ in either order. Eight digits
  // fill all 32 bits, so $FFFFFFFF is -1. Leading zeros do not count towards that limit:
  // 0000000001 is accepted, while 123456789 has nine significant digits and is refused.
  const std::vector<std::pair<std::string, std::optional<std::int32_t>>> cases = {
      {"$ff", 255},        {"-1A", -26},        {" 1a ", 26},         {"$FFFFFFFF", -1},
      {"7fffffff", 2147483647}, {"-$10", -16},  {"$-10", -16},        {"+0", 0},
      {"0000000001", 1},   {"", std::nullopt},  {"12G", std::nullopt}, {"$", std::nullopt},
      {"-", std::nullopt}, {"1 2", std::nullopt}, {"123456789", std::nullopt}, {"$$1", std::nullopt},
      {"--1", std::nullopt}, {"0x10", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    if (expected) {
      EXPECT_EQ(HexToInt(text), *expected);
      // The default of 77 matches none of the expected values, so a wrong fall-back to it cannot
      // pass unnoticed.
      EXPECT_EQ(HexToIntDef(text, 77), *expected);
    } else {
      try {
        HexToInt(text);
        ADD_FAILURE() << "no error";
      } catch (const EZvConvertError& e) {
        EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid integer value");
      }
      EXPECT_EQ(HexToIntDef(text, 77), 77);
    }
  }
}

TEST(ZvStrUtilsTest, HexDataRoundTripsAndRefusesWhatItCannotHold) {
  // The text holds a fixed marker, the number of bytes, and then two digits per byte, with a space
  // after each part.
  EXPECT_EQ(DataToHex({0x0A, 0xFF}), "454C 2 0A FF ");
  EXPECT_EQ(DataToHex({}), "454C 0 ");
  // The sizes cover no data, a single byte, and both sides of the point where the count no longer
  // fits in one byte.
  for (size_t n : {0, 1, 255, 256}) {
    std::vector<std::uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    // Starts with unrelated bytes, so the comparison also shows that HexToData replaces the old
    // content instead of appending to it.
    std::vector<std::uint8_t> back{1, 2, 3};
    ASSERT_TRUE(HexToData(DataToHex(data), back)) << n;
    EXPECT_EQ(back, data);
  }
  std::vector<std::uint8_t> trimmed;
  // Reading is more lenient than writing: lower-case digits and a missing last space are accepted.
  EXPECT_TRUE(HexToData("454C 2 0a ff", trimmed));
  EXPECT_EQ(trimmed, (std::vector<std::uint8_t>{0x0A, 0xFF}));

  // Among these are a marker in the wrong case, a count of 2 with one byte following, a digit G,
  // bytes with no space between them, half a byte, and huge counts with hardly any data behind
  // them.
  for (std::string bad : {"", "454C", "454C ", "454c 1 00 ", "4540 1 00 ", "454C 2 0A ", "454C 1 0G ",
                          "454C 2 0AFF ", "454C FFFFFFFF ", "454C FFFFFFFF 00 01 ", "454C 1FFFFFFFF 00 ",
                          "454C 1 0", "454C x 00 "}) {
    std::vector<std::uint8_t> data{9};
    EXPECT_FALSE(HexToData(bad, data)) << bad;
    // A refused text leaves the output as it was, here the single byte 9.
    EXPECT_EQ(data, std::vector<std::uint8_t>{9}) << bad;
  }
}

TEST(ZvStrUtilsTest, CaseMappingOfLatinCyrillicAndSpecialCharacters) {
  struct Case {
    std::u16string text, upper, lower;
  };
  const std::vector<Case> cases = {
      {u"Hello, World 42", u"HELLO, WORLD 42", u"hello, world 42"},
      {u"Привет, Ёжик", u"ПРИВЕТ, ЁЖИК", u"привет, ёжик"},
      {u"ґєіїў", u"ҐЄІЇЎ", u"ґєіїў"},
      // One character to two or three when upper-casing; never joined back when lower-casing.
      {u"straße", u"STRASSE", u"straße"},
      {u"STRASSE", u"STRASSE", u"strasse"},
      {u"ﬁx", u"FIX", u"ﬁx"},
      {u"ŉ", u"ʼN", u"ŉ"},
      {u"ΐ", u"\u0399\u0308\u0301", u"ΐ"},
      // Title-case digraphs, dotted and dotless i, final sigma as the plain one.
      {u"ǅ", u"Ǆ", u"ǆ"},
      {u"İı", u"İI", u"iı"},
      {u"ΟΔΟΣ", u"ΟΔΟΣ", u"οδοσ"},
      {u"µ", u"Μ", u"µ"},
      // Outside the basic plane (a surrogate pair), and an unpaired surrogate kept as it is.
      {u"\U00010428\U00010400", u"\U00010400\U00010400", u"\U00010428\U00010428"},
      {std::u16string(1, char16_t(0xD801)) + u"a", std::u16string(1, char16_t(0xD801)) + u"A",
       std::u16string(1, char16_t(0xD801)) + u"a"},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WideToUpper(c.text), c.upper) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(WideToLower(c.text), c.lower) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(ZvStrUtilsTest, WideCompareIsByCodeUnitWithAbsentAsEmpty) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int expected;
  };
  // Order follows the code units and not the alphabet: ё is U+0451 and so comes after я at U+044F.
  // U+10000 is stored as a pair starting with 0xD800, which is below 0xFFFF. The results are
  // exactly -1, 0 or 1.
  const std::vector<Case> cases = {
      {u"a", u"b", -1},          {u"b", u"a", 1},         {u"abc", u"abc", 0},  {u"a", u"ab", -1},
      {u"Z", u"a", -1},          {u"Я", u"а", -1},        {u"ё", u"я", 1},      {nullptr, u"", 0},
      {nullptr, u"a", -1},       {u"a", nullptr, 1},      {nullptr, nullptr, 0},
      {u"\uFFFF", u"\U00010000", 1},  // code units, not code points
  };
  for (const Case& c : cases) EXPECT_EQ(WideCompare(c.a, c.b), c.expected);
  EXPECT_EQ(WideLen(nullptr), 0);
  EXPECT_EQ(WideLen(u"abc"), 3);
  EXPECT_EQ(WideFromZ(nullptr), u"");
}

TEST(ZvStrUtilsTest, SearchCutAndPrefixRoutines) {
  std::string s = "one two one";
  EXPECT_TRUE(ReplaceFirst(s, "one", "1"));
  EXPECT_EQ(s, "1 two one");
  EXPECT_FALSE(ReplaceFirst(s, "three", "3"));
  // An empty search text is never found, so nothing is inserted.
  EXPECT_FALSE(ReplaceFirst(s, "", "x"));
  EXPECT_EQ(s, "1 two one");

  EXPECT_EQ(FindLast("a.b.c", "."), 4);
  EXPECT_EQ(FindLast("abc", "x"), 0);
  EXPECT_EQ(FindLast("abc", ""), 0);
  // The second slash is the seventh character; the count is in characters of the wide text, not in
  // bytes.
  EXPECT_EQ(FindLast(u"путь/к/файлу", u"/"), 7);

  std::string cut = "abcdef";
  // Cut takes a start and a length, removes that piece from the string and returns it.
  EXPECT_EQ(Cut(cut, 2, 3), "bcd");
  EXPECT_EQ(cut, "aef");
  // Only one character is left from position 3, so a length of 10 is clipped to it. The string is
  // then ae, which puts position 3 past its end two lines further down.
  EXPECT_EQ(Cut(cut, 3, 10), "f");
  EXPECT_EQ(Cut(cut, 0, 1), "");
  EXPECT_EQ(Cut(cut, 3, 1), "");
  EXPECT_EQ(cut, "ae");
  TZvFString wide = u"Привет";
  EXPECT_EQ(WideCut(wide, 1, 2), u"Пр");
  EXPECT_EQ(wide, u"ивет");

  EXPECT_TRUE(StartsWith("abc", "ab"));
  EXPECT_FALSE(StartsWith("abc", "abcd"));
  // A null prefix matches any text, even a null one, but a null text does not match an empty
  // prefix that is present.
  EXPECT_TRUE(StartsWith("abc", nullptr));
  EXPECT_TRUE(StartsWith(static_cast<const char*>(nullptr), nullptr));
  EXPECT_FALSE(StartsWith(nullptr, "a"));
  EXPECT_FALSE(StartsWith(nullptr, ""));
  EXPECT_TRUE(StartsWith(u"Файл", u"Фа"));

  EXPECT_TRUE(MatchesAt("abcd", "bc", 2));
  EXPECT_FALSE(MatchesAt("abcd", "bc", 1));
  // From position 3 only cd is left, so the three-character pattern would run past the end.
  EXPECT_FALSE(MatchesAt("abcd", "cde", 3));
  EXPECT_FALSE(MatchesAt("abcd", "a", 0));
  EXPECT_TRUE(MatchesAt(u"абв", u"в", 3));

  // The short hint ends at the first bar, and a text without one is returned whole.
  EXPECT_EQ(ShortHint(u"Короткая|Длинная подсказка"), u"Короткая");
  EXPECT_EQ(ShortHint(u"без черты"), u"без черты");
  EXPECT_EQ(ShortHint(std::string("a|b|c")), "a");
}

}  // namespace
