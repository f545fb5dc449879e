#include "frontend/account_answer.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(AccountAnswer, CutsLinesAtEveryKindOfLineEnd) {
  const struct {
    std::string body;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two line ends
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a", {"a"}},
      {"\r\n", {""}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CutLines(c.body), c.lines) << c.body;
  }
  EXPECT_EQ(JoinLines(CutLines("x\ny")), "x\r\ny\r\n");
}

TEST(AccountAnswer, TagValues) {
  const struct {
    std::string joined;
    std::string name;
    std::string value;
  } cases[] = {
      {"<velotra>10.0.0.1</velotra>\r\n", "velotra", "10.0.0.1"},
      {"<VELOTRA>10.0.0.1</Velotra>", "velotra", "10.0.0.1"},
      {"<tariff>Базовый ТАРИФ</tariff>", "tariff", "Базовый ТАРИФ"},  // received case, bytes kept
      {"<ip>1</ip><ip>2</ip>", "ip", "1"},
      {"</ip>x<ip>", "ip", ""},
      {"<ip>x", "ip", ""},
      {"x</ip>", "ip", ""},
      {"<velotra>\r\n10.0.0.1\r\n</velotra>", "velotra", "\r\n10.0.0.1\r\n"},
      // A name that is the start of another is not that other one.
      {"<velotra_version>0.5</velotra_version><velotra>a</velotra>", "velotra", "a"},
      {"<money></money>", "money", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetTagValue(c.joined, c.name), c.value) << c.joined;
  }
  // Non-ASCII letters are not folded: a CP1251 capital before the tag keeps the offsets right.
  const std::string cp1251 = "\xC0\xC1<money>5</money>";
  EXPECT_EQ(GetTagValue(cp1251, "money"), "5");
  EXPECT_EQ(TrimValue(" \t\r\n 250.40 \r\n"), "250.40");
}

TEST(AccountAnswer, RefusalAnywhereInExactCase) {
  EXPECT_TRUE(HoldsRefusal("<html>wrong login or password</html>\r\n"));
  EXPECT_TRUE(HoldsRefusal("<ip>wrong login or password</ip>"));
  EXPECT_FALSE(HoldsRefusal("Wrong login or password"));
  EXPECT_FALSE(HoldsRefusal("wrong login or\r\npassword"));
}

}  // namespace
}  // namespace tessaly
