/*
 * Checks conversion between UTF-8 or CP1251 byte strings and UTF-16 text, byte order mark
 * stripping, and the process-wide default code page. Most tests are tables that share one row type
 * and run their rows through AnsiToWide, WideToAnsi or both, printing the row's label on failure.
 * Loss is tested one way at a time, because undecodable bytes become U+FFFD while unencodable
 * characters become a question mark, and neither leads back to its source.
 */
#include "gui/code_page.h"

#include <gtest/gtest.h>

#include <set>

namespace gui {
namespace {

// The two ends of one conversion; each test decides which end is the input. Both strings are built
// from plain literals, so a row can't hold an embedded NUL: the string would end there.
struct CodecCase {
  const char* what;
  CodePage page;
  std::string bytes;
  std::u16string text;
};

// Pairs that convert both ways exactly.
TEST(CodePageTest, RoundTripsTextInBothCodePages) {
  const CodecCase cases[] = {
      {"ASCII", CodePage::Utf8, "Login: user-1 (ok)", u"Login: user-1 (ok)"},
      {"ASCII", CodePage::Cp1251, "Login: user-1 (ok)", u"Login: user-1 (ok)"},
      {"empty", CodePage::Utf8, "", u""},
      {"Cyrillic", CodePage::Utf8, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", u"Привет"},
      {"Cyrillic", CodePage::Cp1251, "\xCF\xF0\xE8\xE2\xE5\xF2", u"Привет"},
      {"yo and the alphabet's ends", CodePage::Cp1251, "\xA8\xB8\xC0\xDF\xE0\xFF", u"ЁёАЯая"},
      {"euro, dashes, number sign", CodePage::Cp1251, "\x88\x96\x97\xB9", u"€–—№"},
      {"Ukrainian letters", CodePage::Cp1251, "\xA5\xB4\xAA\xBA\xAF\xBF", u"ҐґЄєЇї"},
      {"mixed", CodePage::Utf8, "a\xD0\x96z", u"aЖz"},
      {"outside the basic plane", CodePage::Utf8, "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"three-byte", CodePage::Utf8, "\xE2\x82\xAC", u"€"},
  };
  for (const CodecCase& c : cases) {
    EXPECT_EQ(AnsiToWide(c.bytes, c.page), c.text) << c.what;
    EXPECT_EQ(WideToAnsi(c.text, c.page), c.bytes) << c.what;
  }
}

// Every byte of CP1251 but the one unassigned (0x98) is a distinct character and comes back.
TEST(CodePageTest, EveryAssignedCp1251ByteRoundTrips) {
  std::set<std::u16string> seen;
  for (int b = 0; b < 256; ++b) {
    // The explicit length makes byte 0 a one-character string rather than an empty one.
    const std::string byte(1, static_cast<char>(b));
    const std::u16string text = AnsiToWide(byte, CodePage::Cp1251);
    ASSERT_EQ(text.size(), 1u) << b;
    // 0x98 leaves the loop early because its U+FFFD would encode as a question mark, not as 0x98.
    if (b == 0x98) {
      EXPECT_EQ(text, u"\uFFFD");
      continue;
    }
    EXPECT_NE(text, u"\uFFFD") << b;
    EXPECT_TRUE(seen.insert(text).second) << b;
    EXPECT_EQ(WideToAnsi(text, CodePage::Cp1251), byte) << b;
  }
}

TEST(CodePageTest, InvalidUtf8DecodesToReplacementCharacters) {
  // The count of U+FFFD is part of the contract. E0 80 AF is consumed whole and gives one, but C0
  // AF gives two and the five bytes after an F8 lead, itself included, give five. The literal
  // before "A" is split because a hex escape would take the A as another digit.
  const CodecCase cases[] = {
      {"lone continuation byte", CodePage::Utf8, "a\x80z", u"a\uFFFDz"},
      {"byte never in UTF-8", CodePage::Utf8, "a\xFFz", u"a\uFFFDz"},
      {"truncated at the end", CodePage::Utf8, "ab\xD0", u"ab\uFFFD"},
      {"truncated before ASCII", CodePage::Utf8, "\xE2\x82" "A", u"\uFFFDA"},
      {"overlong two-byte", CodePage::Utf8, "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte", CodePage::Utf8, "\xE0\x80\xAF", u"\uFFFD"},
      {"encoded surrogate", CodePage::Utf8, "\xED\xA0\x80", u"\uFFFD"},
      {"beyond U+10FFFF", CodePage::Utf8, "\xF4\x90\x80\x80", u"\uFFFD"},
      {"five-byte lead", CodePage::Utf8, "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"unassigned CP1251 byte", CodePage::Cp1251, "a\x98z", u"a\uFFFDz"},
  };
  for (const CodecCase& c : cases) EXPECT_EQ(AnsiToWide(c.bytes, c.page), c.text) << c.what;
}

TEST(CodePageTest, UnmappableCharactersEncodeAsQuestionMarks) {
  // Here text is the input and bytes the expected output.
  const CodecCase cases[] = {
      {"CJK in CP1251", CodePage::Cp1251, "a??z", u"a日本z"},
      {"a surrogate pair is one character", CodePage::Cp1251, "?", u"\U0001F600"},
      {"lone high surrogate", CodePage::Cp1251, "?x", u"\xD800x"},
      {"lone high surrogate", CodePage::Utf8, "?x", u"\xD800x"},
      {"lone low surrogate", CodePage::Utf8, "x?", u"x\xDC00"},
      {"replacement character in CP1251", CodePage::Cp1251, "?", u"\uFFFD"},
  };
  for (const CodecCase& c : cases) EXPECT_EQ(WideToAnsi(c.text, c.page), c.bytes) << c.what;
}

TEST(CodePageTest, ByteOrderMarkIsStrippedOnlyFromTheStartOfUtf8) {
  EXPECT_EQ(StripUtf8Bom("\xEF\xBB\xBF" "abc", CodePage::Utf8), "abc");
  EXPECT_EQ(StripUtf8Bom("\xEF\xBB\xBF", CodePage::Utf8), "");
  EXPECT_EQ(StripUtf8Bom("\xEF\xBB" "abc", CodePage::Utf8), "\xEF\xBB" "abc");
  EXPECT_EQ(StripUtf8Bom("a\xEF\xBB\xBF", CodePage::Utf8), "a\xEF\xBB\xBF");
  // In CP1251 those bytes are letters of a text: п»ї.
  EXPECT_EQ(StripUtf8Bom("\xEF\xBB\xBF" "abc", CodePage::Cp1251), "\xEF\xBB\xBF" "abc");
  // Stripping comes before decoding, so D0 AF is left to give the single letter.
  EXPECT_EQ(AnsiToWide(StripUtf8Bom("\xEF\xBB\xBF\xD0\xAF", CodePage::Utf8), CodePage::Utf8), u"Я");
}

TEST(CodePageTest, TheProcessCodePageIsTheDefaultOfEveryConversion) {
  // The page is shared by the whole process, so it is saved here and restored at the end. The
  // checks between are EXPECT, since a failing ASSERT would return before the restore.
  const CodePage before = AnsiCodePage();
  SetAnsiCodePage(CodePage::Cp1251);
  EXPECT_EQ(AnsiToWide("\xC6"), u"Ж");
  EXPECT_EQ(WideToAnsi(u"Ж"), "\xC6");
  SetAnsiCodePage(CodePage::Utf8);
  EXPECT_EQ(AnsiToWide("\xD0\x96"), u"Ж");
  EXPECT_EQ(WideToAnsi(u"Ж"), "\xD0\x96");
  SetAnsiCodePage(before);
}

}  // namespace
}  // namespace gui
