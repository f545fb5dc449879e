#pragma once
// One profile file ("quorvel.ini", "zembraTmp.conf", "zembra.conf") read and written a key at a
// time, by the rules the front-end's files have always followed:
// - section and key names match without regard to case; a value is read without the blanks
//   around it; a missing file, section or key gives the caller's default;
// - a write replaces the key's line where it stands, or adds the line at the end of its section,
//   or adds the section at the end of the file, or creates the file; every other line stays as it
//   was, byte for byte, and new lines take the file's own line end (CR LF for a new file);
// - every write replaces the whole file at once (a temporary file renamed over it), with the
//   permission bits given at construction;
// - a file that exists but cannot be read is an error for reads and writes alike: it is never
//   replaced by one that holds only the key written.
// Text is the code page's bytes; the file is read anew at every call. Errors are
// std::runtime_error with the user's text (Russian, UTF-8) naming the file and the reason.

#include <string>
#include <string_view>

namespace tessaly {

class IniFile {
 public:
  explicit IniFile(std::string path, unsigned mode = 0644);

  const std::string& Path() const { return m_path; }
  bool Exists() const;

  // Throws when the file exists and cannot be read.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // Throws when the file cannot be read or written (the file stays as it was), and for a value
  // holding a line break, which would split the line.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

 private:
  std::string m_path;
  unsigned m_mode;
};

}  // namespace tessaly
