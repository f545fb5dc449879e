#include "ZeVido/zv_packed_hint.h"

#include "ZeVido/zv_str_utils.h"
#include "gui/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zv;
using namespace std::string_literals;

class ZvPackedHintTest : public ::testing::Test {
 protected:
  void SetUp() override { gui::SetAnsiCodePage(gui::CodePage::Utf8); }
  void TearDown() override { gui::SetAnsiCodePage(gui::CodePage::Utf8); }
};

TEST_F(ZvPackedHintTest, BytesAndRoundTrip) {
  EXPECT_EQ(PackHint("ab", u"ab"), "ab\0a\0b\0\0\0\xFE\xFF"s);
  // An empty ANSI part (a hint the code page cannot hold at all would still carry its text).
  EXPECT_EQ(PackHint("", u"Жы"), "\0\x16\x04\x4B\x04\0\0\xFE\xFF"s);

  for (gui::CodePage page : {gui::CodePage::Utf8, gui::CodePage::Cp1251}) {
    gui::SetAnsiCodePage(page);
    for (const TZvFString& wide : {TZvFString(), TZvFString(u"Логин|Введите логин"), TZvFString(u"ż Ѽ|"),
                                   TZvFString(u"a\U0001F600b")}) {
      std::string packed = PackHint(wide);
      EXPECT_EQ(packed.size(), gui::WideToAnsi(wide).size() + 2 * wide.size() + 5);
      ASSERT_TRUE(IsPackedHint(packed));
      TZvUnpackedHint parts = UnpackHint(packed);
      EXPECT_EQ(parts.wide, wide);
      EXPECT_EQ(parts.ansi, gui::WideToAnsi(wide));
      EXPECT_EQ(HintAnsiPart(packed), parts.ansi);
    }
  }
  // A hint the application set as plain 8-bit text.
  gui::SetAnsiCodePage(gui::CodePage::Cp1251);
  EXPECT_FALSE(IsPackedHint("\xCB\xEE\xE3\xE8\xED"));
  EXPECT_EQ(UnpackHint("\xCB\xEE\xE3\xE8\xED").wide, u"Логин");
  EXPECT_FALSE(IsPackedHint("ab\0a\0b\0\0\0\xFE"s));  // cut short
}

TEST_F(ZvPackedHintTest, HintShowTakesShortFormsOnlyWhileTheApplicationLeftTheString) {
  struct Case {
    const char* name;
    TZvFString wide;
    // The hint-info string as the toolkit prepares it: the short form of the whole 8-bit Hint,
    // unless the case says the application put up its own.
    const char* applicationText;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"empty hint shows nothing", u"", nullptr, ""},
      {"bar: short forms of both parts", u"Сохранить|Записать файл", nullptr, PackHint("Сохранить", u"Сохранить")},
      {"no bar: the whole hint", u"Прописать IP", nullptr, PackHint(u"Прописать IP")},
      {"text of the application: the whole hint", u"a|b", "changed", PackHint("a|b", u"a|b")},
      // The UTF-16 tail of "ż" holds the byte 0x7C: it must not count as a bar.
      {"no bar but a 0x7C byte in the tail", u"ż", nullptr, PackHint(u"ż")},
      {"0x7C byte and a later bar", u"Ѽ|x", nullptr, PackHint("Ѽ", u"Ѽ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string hint = PackHint(c.wide);
    std::string hintStr = c.applicationText ? std::string(c.applicationText) : ShortHint(std::string_view(hint));
    EXPECT_EQ(HintShowString(c.wide, hint, hintStr), c.expected);
  }
}

}  // namespace
