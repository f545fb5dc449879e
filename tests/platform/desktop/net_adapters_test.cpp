/*
 * Checks NetAdapters against the ip tool inside a private network namespace, so interfaces can be
 * created and changed without touching the machine's own. Each test enters its namespace first and
 * is skipped where the kernel refuses one. Ip runs the tool and IpLinks parses its listing, giving
 * an independent view to compare with List and AddIPv4. Pairs of veth interfaces stand in for
 * network cards, and the last test repeats an add through the probe program without the needed
 * right.
 */
#include "platform/desktop/net_adapters.h"

#include "platform/command_runner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <sched.h>

namespace {

using desktop::NetAdapter;
using desktop::NetAdapters;

// The test's thread, and every program it starts, moves into a new network namespace with
// nothing in it but a loopback interface; a fresh one for every test.
#define ENTER_OWN_NETWORK_NAMESPACE()                                                                           \
  do {                                                                                                          \
    if (unshare(CLONE_NEWNET) != 0)                                                                             \
      GTEST_SKIP() << "the kernel does not permit a network namespace here (" << std::strerror(errno) \
                   << "); the adapter test cannot run";                                                         \
  } while (0)

std::string Ip(const std::string& arguments) {
  std::vector<std::string> argv{"ip"};
  std::istringstream words(arguments);
  // Splits at blanks with no quoting, so an argument cannot itself contain one.
  for (std::string w; words >> w;) argv.push_back(w);
  std::string out, err;
  const int code = platform::RunCommand(argv, &out, &err);
  EXPECT_EQ(code, 0) << "ip " << arguments << ": " << err;
  return out;
}

struct IpLink {
  int index;
  std::string name;
  std::string mac;  // as ip writes it: aa:bb:...
};

// The interfaces as ip lists them, loopback left out.
std::vector<IpLink> IpLinks() {
  std::vector<IpLink> links;
  // The -o option puts each interface on one line, which the loop depends on.
  std::istringstream lines(Ip("-o link show"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string index, name, word, mac;
    // For "2: tvlan0@tvlan1: ..." this reads "2:" and "tvlan0@tvlan1:". stoi stops at the colon,
    // giving 2, and the name is cut at the @, giving tvlan0.
    words >> index >> name;
    while (words >> word)
      if (word == "link/ether" && words >> mac) break;
    name = name.substr(0, name.find_first_of("@:"));
    if (name != "lo") links.push_back({std::stoi(index), name, mac});
  }
  return links;
}

TEST(NetAdapters, ListsEveryInterfaceButLoopbackInTheKernelsOrder) {
  ENTER_OWN_NETWORK_NAMESPACE();
  // A fresh namespace holds only loopback, so an empty list shows that it is left out.
  EXPECT_TRUE(NetAdapters::List().empty());

  // Each command creates both ends of a pair, so three commands make the six interfaces expected
  // below.
  Ip("link add tvlan0 address 52:54:00:12:34:56 type veth peer name tvlan1 address 52:54:00:12:34:57");
  Ip("link add tvsat0 address 00:08:ca:11:22:33 type veth peer name tvsat1 address 52:54:00:aa:bb:01");
  Ip("link add tvsat2 address 00:d0:d7:01:02:03 type veth peer name tvsat3 address 52:54:00:aa:bb:02");

  const std::vector<NetAdapter> adapters = NetAdapters::List();
  const std::vector<IpLink> links = IpLinks();
  ASSERT_EQ(adapters.size(), 6u);
  ASSERT_EQ(adapters.size(), links.size());
  for (std::size_t i = 0; i < links.size(); ++i) {
    EXPECT_EQ(adapters[i].name, links[i].name);
    EXPECT_EQ(adapters[i].index, links[i].index);
    EXPECT_EQ(adapters[i].description, links[i].name + " (veth)");
    std::string text;
    for (std::uint8_t byte : adapters[i].hardwareAddress) {
      // Room for a colon, two hex digits and the closing zero. The first byte gets no colon, so
      // the text matches the form ip prints.
      char pair[4];
      std::snprintf(pair, sizeof pair, text.empty() ? "%02x" : ":%02x", byte);
      text += pair;
    }
    EXPECT_EQ(text, links[i].mac) << links[i].name;
  }
}

int IndexOf(const std::string& name) {
  for (const NetAdapter& a : NetAdapters::List())
    if (a.name == name) return a.index;
  // ADD_FAILURE does not stop the test, so the caller goes on with 0, an index no interface has.
  ADD_FAILURE() << name << " is not listed";
  return 0;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(NetAdapters, AddedAddressIsOnTheInterfaceAndASecondAddIsSilent) {
  ENTER_OWN_NETWORK_NAMESPACE();
  Ip("link add tvsat0 address 00:08:ca:11:22:33 type veth peer name tvsat1");
  const int index = IndexOf("tvsat0");

  // An error_code is false when there is no error, so EXPECT_FALSE means the add succeeded.
  EXPECT_FALSE(NetAdapters::AddIPv4(index, "192.168.5.7", "255.255.255.0"));
  EXPECT_NE(Ip("-br addr show dev tvsat0").find("192.168.5.7/24"), std::string::npos);
  EXPECT_NE(Ip("-o addr show dev tvsat0").find("brd 192.168.5.255"), std::string::npos);

  EXPECT_FALSE(NetAdapters::AddIPv4(index, "192.168.5.7", "255.255.255.0"));
  // The blank after "inet" keeps "inet6" lines out of the count.
  EXPECT_EQ(Count(Ip("-o addr show dev tvsat0"), "inet "), 1u);

  // Bad input is refused before the kernel is asked, and an unknown interface by the kernel.
  const std::vector<std::tuple<int, std::string, std::string, std::error_code>> refused = {
      {index, "", "255.255.255.0", std::make_error_code(std::errc::invalid_argument)},
      {index, "1.2.3", "255.255.255.0", std::make_error_code(std::errc::invalid_argument)},
      {index, "192.168.5.8", "255.0.255.0", std::make_error_code(std::errc::invalid_argument)},
      {index, "192.168.5.8", "24", std::make_error_code(std::errc::invalid_argument)},
      {index + 100, "192.168.5.8", "255.255.255.0", std::error_code(ENODEV, std::system_category())},
  };
  // Comparing error codes includes their category, so a generic invalid_argument is told apart
  // from the ENODEV that the system reports for an index far above those in use.
  for (const auto& [i, address, mask, error] : refused)
    EXPECT_EQ(NetAdapters::AddIPv4(i, address, mask), error) << address << " " << mask;
  // Counts over every interface: only the first address remains, and loopback has none because it
  // is still down in a new namespace.
  EXPECT_EQ(Count(Ip("-o addr show"), "inet "), 1u);
}

TEST(NetAdapters, WithoutTheRightTheSystemsReasonComesBack) {
  ENTER_OWN_NETWORK_NAMESPACE();
  Ip("link add tvsat0 type veth peer name tvsat1");
  const int index = IndexOf("tvsat0");
  // The probe runs without the capability to change interfaces, as a desktop user does.
  std::string out, err;
  // Taking net_admin out of the bounding set means the probe cannot regain it when it is executed,
  // even under root. It still runs in this test's namespace, so the index stays valid.
  const int code = platform::RunCommand({"setpriv", "--inh-caps=-all", "--bounding-set=-net_admin", TV_DESKTOP_PROBE,
                                         "add-address", std::to_string(index), "192.168.5.7", "255.255.255.0"},
                                        &out, &err);
  EXPECT_EQ(code, 1) << err;
  // The probe prints the error's message with puts, which adds the newline.
  EXPECT_EQ(out, std::string(std::strerror(EPERM)) + "\n");
  EXPECT_EQ(Ip("-br addr show dev tvsat0").find("192.168.5.7"), std::string::npos);
}

}  // namespace
