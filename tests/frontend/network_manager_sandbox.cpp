/*
 * Runs a Python script that brings up a test's NetworkManager, turning the options into flags for
 * its "up" command and a failure into an exception with the script's output. The commands share
 * one state, the temporary directory that is passed to them and from which the log is read back.
 */
#include "tests/frontend/network_manager_sandbox.h"

#include "platform/command_runner.h"

#include <sstream>
#include <stdexcept>

namespace tessaly::test {

NetworkManagerSandbox::NetworkManagerSandbox(const Options& options) {
  std::vector<std::string> arguments = {"up"};
  if (!options.permit.empty()) arguments.insert(arguments.end(), {"--permit", options.permit});
  for (const std::string& name : options.unmanaged) arguments.insert(arguments.end(), {"--unmanaged", name});
  if (!options.bus) arguments.push_back("--without-bus");
  if (!options.networkManager) arguments.push_back("--without-network-manager");
  Run(arguments);
}

void NetworkManagerSandbox::StopNetworkManager() { Run({"stop"}); }

void NetworkManagerSandbox::StartNetworkManager() { Run({"start"}); }

std::string NetworkManagerSandbox::Log() const { return ReadFile(m_area.Path() + "network-manager.log"); }

std::vector<std::string> NetworkManagerSandbox::AuditLines() const {
  std::vector<std::string> lines;
  std::istringstream log(Log());
  // Whatever the log puts ahead of the marker is cut off, so a result starts with "audit: op=";
  // lines without it are skipped.
  for (std::string line; std::getline(log, line);)
    if (const auto at = line.find("audit: op="); at != std::string::npos) lines.push_back(line.substr(at));
  return lines;
}

void NetworkManagerSandbox::Run(const std::vector<std::string>& arguments) {
  // The list must not be empty: its first word is the command, which goes before the directory,
  // and the flags follow it.
  std::vector<std::string> argv = {"/usr/bin/python3", SourceDir() + "/tools/network_manager_sandbox.py",
                                   arguments[0], m_area.Path()};
  argv.insert(argv.end(), arguments.begin() + 1, arguments.end());
  std::string out, err;
  if (platform::RunCommand(argv, &out, &err) != 0)
    throw std::runtime_error("NetworkManager's sandbox (" + arguments[0] + "): " + out + err);
}

}  // namespace tessaly::test
