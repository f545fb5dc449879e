/*
 * Checks where DialupEntries gets its names: from nmcli while NetworkManager answers, otherwise
 * from the files in a pppd peers folder, and an empty list when both are missing. A stub program
 * plays nmcli with prepared answers, so no real NetworkManager is involved.
 */
#include "platform/desktop/dialup_entries.h"

#include "tests/platform/desktop/stub_nmcli.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using desktop::DialupEntries;
using desktop::NmcliCommand;
using Names = std::vector<std::string>;

// The query the stub is set up to answer. In terse mode nmcli separates fields with colons and
// puts a backslash before a colon inside a value.
const std::vector<std::string> kList = {"-t", "-f", "NAME,TYPE", "connection", "show"};

TEST(DialupEntries, NetworkManagersDialupConnectionsInItsOrder) {
  TempDir dir;
  StubNmcli nmcli(dir);
  // The gsm, pppoe, bluetooth and cdma types count as dial-up; ethernet, wireless and tun are
  // passed over. The escaped colon belongs to the name, so that line yields "Home: ADSL".
  std::string answer =
      "Wired connection 1:802-3-ethernet\n"
      "MTS GPRS:gsm\n"
      "Home\\: ADSL:pppoe\n"
      "Office WiFi:802-11-wireless\n"
      "Phone DUN:bluetooth\n"
      "Skylink:cdma\n"
      "tun0:tun\n";
  // More entries than a fixed buffer would hold are all listed.
  Names expected = {"MTS GPRS", "Home: ADSL", "Phone DUN", "Skylink"};
  for (int i = 0; i < 150; ++i) {
    answer += "Modem " + std::to_string(i) + ":gsm\n";
    expected.push_back("Modem " + std::to_string(i));
  }
  nmcli.Answer(kList, 0, answer);
  // The peers folder is not read while NetworkManager answers.
  std::filesystem::create_directory(dir.path() / "peers");
  // A decoy: "provider" would show up in the result if both sources were merged.
  std::ofstream(dir.path() / "peers" / "provider") << "/dev/modem\n";
  EXPECT_EQ(DialupEntries(NmcliCommand(nmcli.Program()), dir.File("peers")).List(), expected);
}

TEST(DialupEntries, WithoutNetworkManagerThePeersOfPppd) {
  TempDir dir;
  const auto peers = dir.path() / "peers";
  std::filesystem::create_directories(peers / "a-folder");
  for (const char* name : {"provider", "beeline gprs", "Megafon", ".hidden"}) std::ofstream(peers / name) << "noauth\n";
  // The folder and the hidden file are left out. Sorting is by byte value, so the capital M comes
  // before the small b.
  const Names expected = {"Megafon", "beeline gprs", "provider"};

  StubNmcli nmcli(dir);
  nmcli.Answer(kList, NmcliCommand::kNotRunning, "", "Error: NetworkManager is not running.\n");
  EXPECT_EQ(DialupEntries(NmcliCommand(nmcli.Program()), peers.string()).List(), expected);
  // A missing nmcli program leads to the same fallback as a stopped NetworkManager.
  EXPECT_EQ(DialupEntries(NmcliCommand(dir.File("no-nmcli")), peers.string()).List(), expected);

  // Neither source: nothing listed.
  EXPECT_TRUE(DialupEntries(NmcliCommand(dir.File("no-nmcli")), dir.File("no-peers")).List().empty());
}

}  // namespace
