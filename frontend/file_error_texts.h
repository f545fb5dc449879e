#pragma once
// What the user reads when a file or folder of the program directory cannot be read or written:
// Russian text (UTF-8) that names it, says why and what to do about it.

#include <string>

namespace tessaly {

// The system's reason for an errno value, in Russian for the errors a user meets with files (no
// rights, a read-only or full disk, a folder in a file's place); for the others "ошибка N: "
// and the system's own text.
std::string ReasonText(int err);

// The program directory refuses new files, so the configuration cannot be written there.
std::string FolderNotWritableText(const std::string& dir, int err);
// A configuration file exists but cannot be read; it is left as it is.
std::string FileNotReadableText(const std::string& path, int err);
// A configuration file cannot be written; the old one stays.
std::string FileNotWritableText(const std::string& path, int err);

}  // namespace tessaly
