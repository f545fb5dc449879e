/*
 * Pins the dial-up proxy record to its exact bytes, then checks that the reader recovers the
 * setting from it and copes with a changed mode and an oversized length.
 */
#include "platform/desktop/dialup_proxy_record.h"

#include <gtest/gtest.h>

namespace {

TEST(DialupProxyRecord, BytesExactly) {
  const desktop::DialupProxyRecord record = desktop::MakeDialupProxyRecord();
  // The explicit 16 keeps the zero bytes, which would otherwise end the literal. Then 16 + 14 + 34
  // gives 64, and 0x0e is the text's length, 14.
  const std::string expected = std::string("\x3c\0\0\0\x02\0\0\0\x03\0\0\0\x0e\0\0\0", 16) + "127.0.0.1:3128" +
                               std::string(34, '\0');
  ASSERT_EQ(expected.size(), 64u);
  EXPECT_EQ(std::string(record.begin(), record.end()), expected);
}

TEST(DialupProxyRecord, ReadsBackWhatItSays) {
  const desktop::DialupProxySetting made = desktop::ReadDialupProxyRecord(desktop::MakeDialupProxyRecord());
  EXPECT_TRUE(made.proxyOn);
  EXPECT_EQ(made.server, "127.0.0.1:3128");

  // Direct only, and a length field that points past the text and the record's end.
  desktop::DialupProxyRecord odd = desktop::MakeDialupProxyRecord();
  odd[8] = 1;
  // Claims 255 bytes of text where only 48 follow offset 16; the server must still end at its
  // first zero byte.
  odd[12] = 0xff;
  const desktop::DialupProxySetting read = desktop::ReadDialupProxyRecord(odd);
  EXPECT_FALSE(read.proxyOn);
  EXPECT_EQ(read.server, "127.0.0.1:3128");
}

}  // namespace
