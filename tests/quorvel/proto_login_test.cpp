#include "quorvel/proto_login.h"

#include <gtest/gtest.h>

#include <string>

// Computed apart from the code with Python's hashlib.
TEST(MakeLoginHash, MatchesIndependentVectors) {
  EXPECT_EQ(MakeLoginHash(0xA1B2C3D4, "user", "735"), 0x15E64959u);  // a proof
  EXPECT_EQ(MakeLoginHash(0x11223344, "user", "735"), 0x3D8C65D8u);  // a session key
  EXPECT_EQ(MakeLoginHash(0, "", ""), 0xC90832F0u);
}

// The texts are what the user reads in the log after "Error: ".
TEST(ServerError, TextsAndWhichCodesAreRetried) {
  struct Case {
    uint32_t code;
    const char* text;
    bool retried;
  };
  const Case cases[] = {
      {0, "Quorvel software update required", false},
      {1, "Server busy, please retry later", true},
      {2, "Invalid login sequence", false},
      {3, "Session timeout", true},
      {4, "Invalid token", true},
      {5, "Invalid stream", true},
      {6, "Maximum numbers of clients reached", true},
      {7, "Maximum numbers of streams reached", true},
      {8, "Invalid login or password", false},
      {9, "User is disabled", false},
      {10, "Unknown error", false},
      {0x7FFFFFFE, "Unknown error", false},
      {0x7FFFFFFF, "No error", true},
      {0xFFFFFFFF, "Unknown error", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(GetServerErrorText(c.code)), c.text) << c.code;
    EXPECT_EQ(IsServerErrorRetried(c.code), c.retried) << c.code;
  }
}
