#pragma once
// Writing a whole file so that readers see the old contents or the new, never a part: the bytes
// go to a temporary file beside it, which then takes the file's name.

#include <string>
#include <string_view>

namespace gui {

// Replaces (or creates) `path` with `bytes` and the permission bits `mode`. Throws
// std::system_error "Unable to write to <path>: <reason>" (the reason's code in code()) and
// leaves the old file as it was.
void ReplaceFileContents(const std::string& path, std::string_view bytes, unsigned mode);

// The whole file; false (and `bytes` as it was) when it cannot be read: missing, a directory, no
// rights, or a read that fails on the way. `error`, when given, then receives the system's reason
// (errno; EISDIR for a directory), or 0 for a path that is neither a regular file nor a directory
// (a pipe, which is never opened).
bool ReadFileContents(const std::string& path, std::string& bytes, int* error = nullptr);

}  // namespace gui
