// The independent wire checker (tools/wire_check.py) on what the relay saw of a real end-to-end run
// under loss, duplication, reordering and corruption: every datagram the two ends exchanged must be
// sound by the layout alone, every corrupted copy must fail the checksum, and each stream direction
// the checker inflates on its own must be the bytes the TCP peers sent.

#include "common/compression_dictionaries.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/e2e_test_base.h"
#include "tests/support/loopback_harness.h"
#include "tests/support/tcp_traffic.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

void WriteFile(const std::string& path, const char* data, size_t length) {
  std::ofstream out(path, std::ios::binary);
  out.write(data, std::streamsize(length));
}

using E2eWireCheck = E2eTestT<>;

TEST_F(E2eWireCheck, ACaptureOfARealRunPassesTheIndependentChecker) {
  TempDir dir;
  std::vector<std::string> dictionaryArgs;
  for (int i = 0; i < kPresetDictionaryCount; ++i) {
    const PresetDictionary& d = g_presetDictionaries[i];
    ASSERT_TRUE(d.text && d.length);
    const std::string path = dir.File("dict" + std::to_string(i) + ".bin");
    WriteFile(path, d.text, d.length);
    dictionaryArgs.insert(dictionaryArgs.end(), {"--dict", path});
  }

  E2eHarnessOptions options;
  options.client = options.server = PipelineSettings::TunedForFastLink();
  // Each end primes its direction with another table entry, so both are seen on the wire, and
  // joins service messages for a while, so combined datagrams are too.
  options.client.compressionDictionary = 0;
  options.server.compressionDictionary = 1;
  options.client.maxJoinDurationMs = options.server.maxJoinDurationMs = 100;
  for (ImpairmentProfile* p : {&options.aToB, &options.bToA}) {
    p->loss = 0.03;
    p->duplicate = 0.03;
    p->reorder = 0.05;
    p->corrupt = 0.03;
  }
  options.seed = 77;
  options.capturePath = dir.File("relay.cap");
  const std::vector<Transfer> transfers = {
      {0}, {1, Content::Random, 2}, {5000, Content::Html, 3}, {200000, Content::Html, 4}, {150000, Content::Random, 5}};
  TcpTraffic traffic(TcpTraffic::Echo);
  const E2eOutcome outcome = RunE2e(options, traffic, transfers);
  ASSERT_EQ(outcome.Problems(), "");
  ASSERT_GT(outcome.aToB.corrupted + outcome.bToA.corrupted, 0u);

  std::vector<std::string> argv = {"/usr/bin/python3", SourceDir() + "/tools/wire_check.py", options.capturePath,
                                   "--dump-dir", dir.File("dump")};
  argv.insert(argv.end(), dictionaryArgs.begin(), dictionaryArgs.end());
  std::string output;
  EXPECT_EQ(RunProgram(argv, &output), 0) << output;
  EXPECT_EQ(output.rfind("wire check passed: ", 0), 0u) << output;
  // The summary counts the corrupted copies the checksum refused (all of them) and the items of
  // combined datagrams.
  EXPECT_EQ(output.find(" 0 corrupted copies refused"), std::string::npos) << output;
  EXPECT_EQ(output.find(" 0 combined items"), std::string::npos) << output;

  // The checker's own inflation of each direction is byte for byte what the peers sent.
  std::map<std::string, int> expected;  // direction + bytes -> how many streams carried them
  for (const Transfer& t : transfers) {
    std::string up = ContentPattern(t.content, t.seed).Bytes(0, size_t(t.bytes));
    std::string down = up;
    for (char& c : down) c = char(uint8_t(c) ^ TcpTraffic::kEchoMask);
    ++expected["ab:" + up];
    ++expected["ba:" + down];
  }
  std::map<std::string, int> dumped;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File("dump"))) {
    const std::string name = entry.path().filename().string();
    ++dumped[(name.find("-ab-") != std::string::npos ? "ab:" : "ba:") + ReadFileText(entry.path().string())];
  }
  EXPECT_EQ(dumped.size(), expected.size());
  EXPECT_TRUE(dumped == expected) << "the checker's inflated streams differ from what the peers sent";
}

}  // namespace
