#pragma once
// What the front-end reads in Quorvel's day log: why the Quorvel it started ended before it
// served, told to the user in Russian.

#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// The last run's error lines in the log's text (each without its time stamp and "Error: "), one
// a line, when that run never logged "Started"; nothing when it did, or the text holds no run.
std::optional<std::string> LastStartErrors(std::string_view log);

// The user's text for a start that failed with those errors: the caching proxy named where it
// was the cause, with its own reason as Quorvel logged it.
std::u16string StartFailedText(const std::string& errors);

// The end of the log file at `path` (its last `tailBytes`), or nothing when it cannot be read.
std::string ReadLogTail(const std::string& path, size_t tailBytes = 65536);

}  // namespace tessaly
