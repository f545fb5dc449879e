/*
 * Captures the working directory once and later resolves argv[0] against it, so a chdir in between
 * does not change the answer.
 */
#include "platform/program_path.h"

#include "platform/module_path.h"

#include <system_error>

namespace platform {
namespace {

// Taken during static initialisation, before anything can change the working directory.
const std::filesystem::path g_initialDir = [] {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path() : p;
}();

}  // namespace

const std::filesystem::path& InitialDirectory() { return g_initialDir; }

std::filesystem::path AbsoluteProgramPath(const char* argv0) {
  if (!argv0 || !*argv0) return {};
  std::filesystem::path program(argv0);
  if (program.is_absolute()) return program;
  // Joined without normalising: "./bin/app" started in /srv gives /srv/./bin/app.
  if (program.has_parent_path()) return g_initialDir / program;
  const std::string exe = ModulePath();
  // Only the directory comes from the executable; the name stays as given.
  return (exe.empty() ? g_initialDir : std::filesystem::path(exe).parent_path()) / program;
}

}  // namespace platform
