#pragma once
// Starting the program with the user's desktop session: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/Tessaly.desktop ($HOME/.config when the variable is unset or not an
// absolute path). Per user, so no administrator's right is needed.

#include <filesystem>
#include <string>

namespace desktop {

class AutostartEntry {
 public:
  // The file's path as it is now (the environment is read at each call).
  static std::filesystem::path Path();

  // Creates or replaces the entry so that the session starts `program` (an absolute path in
  // UTF-8, which may hold blanks, quotes and backslashes but no control character and no '%').
  // The file is written whole or not at all. Throws SetDataError naming "Tessaly.exe" when it
  // cannot be.
  static void Set(const std::string& program);

  // Removes the entry; a missing one is no error. Throws SetDataError naming "Tessaly.exe" when
  // it exists and cannot be removed.
  static void Remove();

  // The value of the Exec key that starts `program`: the path double-quoted, with the escapes
  // that desktop entries require.
  static std::string ExecValue(const std::string& program);
};

}  // namespace desktop
