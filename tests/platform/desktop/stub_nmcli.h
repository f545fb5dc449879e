#pragma once
// A stand-in for nmcli where NetworkManager cannot run (it would take over the machine's network):
// a shell script that answers the calls it was told of, exactly as given, and records every call.

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

class StubNmcli {
 public:
  explicit StubNmcli(const TempDir& dir) : m_dir(dir.path()) {}

  // A call whose arguments are exactly `arguments` prints `out` and `err` and ends with `exitCode`.
  // Any other call fails with exit code 2, as nmcli does for a bad argument.
  void Answer(const std::vector<std::string>& arguments, int exitCode, const std::string& out = "",
              const std::string& err = "");

  // The script's path; written anew with the answers given so far.
  std::string Program() const;

  // The arguments of every call so far, in order.
  std::vector<std::vector<std::string>> Calls() const;

 private:
  struct Reply {
    std::string key;
    int exitCode;
  };
  std::filesystem::path m_dir;
  std::vector<Reply> m_replies;
};
