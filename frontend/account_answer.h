#pragma once
// Reading the provider's answer: the body cut into lines, the refusal, and the values between
// "<name>" and "</name>" tags. Everything works on the body's bytes as received (the code page's
// text); only ASCII letters are folded, so a value's offsets stay those of the received text.

#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// A line runs to the next CR or LF; CR LF ends it as one pair, any other CR or LF by itself.
// A body ending in a line end gives no empty last line; an empty body gives no lines.
std::vector<std::string> CutLines(std::string_view body);

// Each line followed by CR LF.
std::string JoinLines(const std::vector<std::string>& lines);

// Whether the joined text holds "wrong login or password" (exact case, anywhere).
bool HoldsRefusal(std::string_view joined);

// The text between the first "<name>" and the first "</name>" of the joined text, tags matched
// in any case (`name` in lower case), the value in its received case; empty when a tag is missing
// or the closing one comes first. The value may hold CR LF pairs.
std::string GetTagValue(std::string_view joined, std::string_view name);

// `value` without blanks, tabs, CR and LF at both ends.
std::string TrimValue(std::string_view value);

}  // namespace tessaly
