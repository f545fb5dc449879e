#pragma once
// NetworkManager's command-line client, run to its end with an argument vector (never a shell).
// Its terse output ("-t", "-g") is read here: fields are separated by ':', and a ':' or '\' inside
// a value comes escaped with a backslash.

#include <string>
#include <vector>

namespace desktop {

class NmcliCommand {
 public:
  // nmcli's exit codes that callers tell apart.
  static constexpr int kNotStarted = -1;     // the program is missing or could not be run
  static constexpr int kGenericError = 1;    // any failure without a code of its own
  static constexpr int kNotRunning = 8;      // NetworkManager is not running
  static constexpr int kDoesNotExist = 10;   // no such connection or device

  struct Result {
    int exitCode = kNotStarted;
    std::string out;
    std::string err;
    bool Ok() const { return exitCode == 0; }
    // What went wrong, for a message: nmcli's own error text, else the exit code.
    std::string Reason() const;
  };

  // `program` is a path or a name found through PATH.
  explicit NmcliCommand(std::string program = "nmcli") : m_program(std::move(program)) {}

  Result Run(const std::vector<std::string>& arguments) const;

  // The non-empty lines of an answer.
  static std::vector<std::string> Lines(const std::string& out);
  // One terse line cut into its fields, escapes undone.
  static std::vector<std::string> TerseFields(const std::string& line);

 private:
  std::string m_program;
};

}  // namespace desktop
