/*
 * Checks CMD5Checksum against fixed digests of known messages, against odd update lengths and a
 * repeated Final, and against Python's hashlib. Two helpers turn every digest into hex text for
 * comparison: one hashes a message in a single call, the other feeds it to one object in random
 * pieces. For the hashlib test all messages go into one length-prefixed file, the interpreter runs
 * once, and its output lines are matched to the messages by position.
 */
#include "support/md5_checksum.h"

#include "tests/support/loopback_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Hex(const uint8_t digest[16]) {
  std::string out;
  char two[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(two, sizeof(two), "%02x", digest[i]);
    out += two;
  }
  return out;
}

std::string Md5Whole(const std::string& text) {
  uint8_t digest[16];
  CMD5Checksum::GetMD5(text.data(), int32_t(text.size()), digest);
  return Hex(digest);
}

// Feeds `text` in pieces cut at random points, empty pieces included.
std::string Md5Pieces(const std::string& text, std::mt19937& random) {
  CMD5Checksum md5;
  size_t at = 0;
  while (at < text.size()) {
    // A draw of 0 gives an empty update and the loop simply draws again. With at most 150 bytes a
    // piece, the cuts fall at varied places inside MD5's 64-byte blocks.
    const size_t piece = std::uniform_int_distribution<size_t>(0, std::min<size_t>(text.size() - at, 150))(random);
    md5.Update(text.data() + at, int32_t(piece));
    at += piece;
  }
  uint8_t digest[16];
  md5.Final(digest);
  return Hex(digest);
}

TEST(Md5Checksum, ReproducesTheRfcSuite) {
  const std::pair<std::string, const char*> suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, expected] : suite) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Md5Whole(text), expected);
  }
}

TEST(Md5Checksum, LengthsBelowOneAndASecondFinalChangeNothing) {
  const std::string text = "message digest";
  CMD5Checksum md5;
  md5.Update(text.data(), 7);
  md5.Update(text.data(), 0);
  md5.Update(text.data(), -5);
  md5.Update(nullptr, 0);
  md5.Update(text.data() + 7, int32_t(text.size() - 7));
  uint8_t first[16], second[16];
  md5.Final(first);
  md5.Final(second);
  EXPECT_EQ(Hex(first), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(Hex(second), Hex(first));
  // Final may be repeated, but once it has run an Update must throw rather than quietly extend a
  // finished digest.
  EXPECT_THROW(md5.Update("x", 1), std::runtime_error);
}

// Python's hashlib as the independent peer: thousands of random messages, every padding boundary
// among them, digested whole and in random pieces (a 4-byte value then texts, as the login proof
// feeds it, is one such cut).
TEST(Md5Checksum, AgreesWithPythonHashlibWholeAndInPieces) {
  std::mt19937 random(20261213);
  std::vector<std::string> messages;
  // MD5 padding adds one byte and an 8-byte length: 55 + 1 + 8 = 64 still fits one block, while 56
  // needs a second. 119 and 120 are the same edge one block later.
  for (size_t length : {55, 56, 57, 63, 64, 65, 119, 120, 121, 128, 1000000}) {
    std::string m(length, '\0');
    for (char& c : m) c = char(random());
    messages.push_back(m);
  }
  for (int i = 0; i < 3000; ++i) {
    std::string m(std::uniform_int_distribution<size_t>(0, 700)(random), '\0');
    for (char& c : m) c = char(random());
    messages.push_back(m);
  }
  TempDir dir;
  const std::string path = dir.File("messages.bin");
  {
    // The inner scope closes the stream, so everything is flushed before Python opens the file.
    std::ofstream out(path, std::ios::binary);
    for (const std::string& m : messages) {
      const uint32_t n = uint32_t(m.size());
      // Little-endian, as the script's '<I' reads it: 1000000 (0x0F4240) becomes 40 42 0F 00. The
      // prefix is needed because the random messages can contain any byte, newlines included.
      const char length[4] = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
      out.write(length, 4);
      out.write(m.data(), std::streamsize(m.size()));
    }
  }
  const char* script =
      "import hashlib, struct, sys\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "at = 0\n"
      "while at < len(data):\n"
      "    (n,) = struct.unpack_from('<I', data, at)\n"
      "    print(hashlib.md5(data[at + 4:at + 4 + n]).hexdigest())\n"
      "    at += 4 + n\n";
  std::string output;
  ASSERT_EQ(RunProgram({"/usr/bin/python3", "-c", script, path}, &output), 0) << output;
  std::istringstream lines(output);
  size_t index = 0;
  for (std::string expected; std::getline(lines, expected); ++index) {
    // Guards the indexing against surplus output lines; the check after the loop catches missing
    // ones.
    ASSERT_LT(index, messages.size());
    SCOPED_TRACE("message " + std::to_string(index) + " of " + std::to_string(messages[index].size()) + " bytes");
    ASSERT_EQ(Md5Whole(messages[index]), expected);
    ASSERT_EQ(Md5Pieces(messages[index], random), expected);
  }
  EXPECT_EQ(index, messages.size());
}

}  // namespace
