#pragma once
// Helpers of the front-end's tests: temporary program directories, the provider stand-in as a
// real HTTP peer, and runs inside private namespaces for everything that ends processes by name.

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <string>
#include <vector>

namespace tessaly::test {

// A fresh temporary directory that other users may enter (squid runs as its own user), removed
// with everything in it.
class TempDir {
 public:
  TempDir();
  // The path with a trailing '/'.
  const std::string& Path() const { return m_path; }

 private:
  ::TempDir m_dir;
  std::string m_path;
};

inline std::string ReadFile(const std::string& path) { return ReadFileText(path); }
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// tools/provider_standin.py on loopback, recording every request into its own folder.
class ProviderStandIn {
 public:
  // listen: "127.0.0.1:0" for a free port. extra: further arguments of the script.
  explicit ProviderStandIn(const std::string& listen = "127.0.0.1:0", const std::vector<std::string>& extra = {});
  ~ProviderStandIn();
  ProviderStandIn(const ProviderStandIn&) = delete;
  ProviderStandIn& operator=(const ProviderStandIn&) = delete;

  // "127.0.0.1:<port>".
  const std::string& Host() const { return m_host; }
  // The raw bytes of every request so far (request line and headers), oldest first.
  std::vector<std::string> Requests() const;

 private:
  pid_t m_pid = -1;
  std::string m_host;
  TempDir m_records;
};

// The source tree, for the scripts the tests run.
std::string SourceDir();

// A system tool run to its end: its standard output without the last line end; the test fails
// when it fails.
std::string RunTool(const std::vector<std::string>& argv);
// ip with these arguments, split at blanks.
std::string Ip(const std::string& arguments);

// Switches capabilities (CAP_* numbers) off in this thread's effective set, and on again when it
// ends (they stay permitted). false when the system refused. A test run as root drops the rights
// that let root past file modes (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) or change interfaces
// (CAP_NET_ADMIN), and so meets the machine as an ordinary user does.
class WithoutCapabilities {
 public:
  explicit WithoutCapabilities(std::vector<int> capabilities);
  ~WithoutCapabilities();
  WithoutCapabilities(const WithoutCapabilities&) = delete;
  WithoutCapabilities& operator=(const WithoutCapabilities&) = delete;
  bool Dropped() const { return m_dropped; }

 private:
  std::vector<int> m_capabilities;
  bool m_dropped = false;
};

// As an ordinary user meets files: root's rights over other users' files switched off.
std::vector<int> FileRights();

// nobody, which every Debian system has: an ordinary user that no test must create.
constexpr uid_t kOrdinaryUid = 65534;

// Makes the whole process (every thread) uid and gid `uid`, without supplementary groups, and
// root again when it ends: the saved uid stays 0, so the programs it runs meanwhile (nmcli) are
// that user through and through, without capabilities. false when the system refused.
class AsOrdinaryUser {
 public:
  explicit AsOrdinaryUser(uid_t uid = kOrdinaryUid);
  ~AsOrdinaryUser();
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
  bool Became() const { return m_became; }

 private:
  std::vector<gid_t> m_groups;
  bool m_wasRoot = false;
  bool m_became = false;
};

// Where the current test runs, for RUN_IN_PRIVATE_NAMESPACES.
enum class NamespaceRun { Inside, Done, Unavailable };
NamespaceRun EnterPrivateNamespaces(std::string& why);

// Runs the rest of the test in a process of its own inside new PID, mount and network
// namespaces: its /proc shows only the test's processes (so ending processes by name reaches
// nothing of other runs on the machine), loopback is its own (port 3128 is free), and whatever
// the test leaves running ends with the namespace. The outer test passes when the inner run
// passes. Skipped, saying why, where the system does not permit namespaces.
#define RUN_IN_PRIVATE_NAMESPACES()                                    \
  do {                                                                 \
    std::string why_;                                                  \
    switch (::tessaly::test::EnterPrivateNamespaces(why_)) {           \
      case ::tessaly::test::NamespaceRun::Inside: break;               \
      case ::tessaly::test::NamespaceRun::Done: return;                \
      case ::tessaly::test::NamespaceRun::Unavailable: GTEST_SKIP() << why_; \
    }                                                                  \
  } while (0)

// The same for a test whose peer needs the namespaces (NetworkManager): where the system does not
// permit them, the test fails.
#define RUN_IN_PRIVATE_NAMESPACES_OR_FAIL()                            \
  do {                                                                 \
    std::string why_;                                                  \
    switch (::tessaly::test::EnterPrivateNamespaces(why_)) {           \
      case ::tessaly::test::NamespaceRun::Inside: break;               \
      case ::tessaly::test::NamespaceRun::Done: return;                \
      case ::tessaly::test::NamespaceRun::Unavailable: FAIL() << why_; \
    }                                                                  \
  } while (0)

}  // namespace tessaly::test
