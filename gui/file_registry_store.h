#pragma once
// A registry kept in a text file: the store a program installs at start-up, so that settings
// outlive the process. Every change that succeeds rewrites the whole file at once (a temporary
// file renamed over it), so a crash leaves the old file or the new one.
//
// The file (UTF-8, one item a line) holds each key that has values or no sub-keys as a section
// line, its values below it:
//
//   [HKEY_CURRENT_USER\AppEvents\Schemes\Apps\Demo\Click\.current]
//   @="/usr/share/sounds/click.wav"
//   "Disabled"=dword:00000001
//   "Path"=expand:"$HOME/x"
//   "Lines"=multi:"one","two"
//   "Data"=hex:0a,ff
//
// "@" is the default value. In names and strings "%", the double quote, characters below the
// blank and unpaired surrogates are written as "%" and two hex digits ("%uXXXX" for a
// surrogate), and so are "[", "]" and "\" in key names. Empty lines and lines beginning with ";"
// are skipped on reading.

#include <string>

#include "gui/memory_registry_store.h"

namespace gui {

class FileRegistryStore : public MemoryRegistryStore {
 public:
  // Reads `path` when it exists (a missing file is an empty registry). Throws
  // std::runtime_error "<path>:<line>: <what>" for a file it cannot read or understand.
  explicit FileRegistryStore(std::string path);

  const std::string& Path() const { return m_path; }

  // $XDG_CONFIG_HOME/<program>/registry ($HOME/.config when the variable is unset or not an
  // absolute path).
  static std::string DefaultPath(const std::string& program);

  // The file's text for the tree as it is now.
  std::string Text() const;

 protected:
  // Writes the file (making its folder when missing); false when that fails.
  bool Changed() override;

 private:
  void Parse(const std::string& bytes);

  std::string m_path;
  bool m_reading = false;
};

}  // namespace gui
