#pragma once
// Packed hints: how the library's controls carry a Unicode hint inside the toolkit's 8-bit hint
// string. A packed hint is the ANSI text (system code page), one 0 byte, the UTF-16 code units
// little-endian, a 16-bit 0 and a 16-bit 0xFFFE: n + 2m + 5 bytes for n ANSI bytes and m code
// units ("ab" packs to 61 62 00 61 00 62 00 00 00 FE FF). A hint window that knows only 8-bit
// text shows the part before the first 0 byte; ours unpack the wide part.

#include "ZeVido/zv_fstring.h"

#include <string>
#include <string_view>

namespace zv {

std::string PackHint(std::string_view ansi, std::u16string_view wide);
// The wide hint packed behind its own ANSI conversion (what a control's Hint setter stores).
std::string PackHint(std::u16string_view wide);

// The bytes before the first 0: what an 8-bit hint window shows.
std::string_view HintAnsiPart(std::string_view hint);

// Whether the string has a packed hint's shape: a 0 byte, an even number of bytes after it, and
// the closing 0x0000 0xFFFE.
bool IsPackedHint(std::string_view hint);

struct TZvUnpackedHint {
  std::string ansi;
  TZvFString wide;
};
// The two parts of a packed hint; any other string is plain 8-bit text, whose wide part is its
// conversion from the code page.
TZvUnpackedHint UnpackHint(std::string_view hint);

// The hint-info string a control puts up when the application is about to show its hint, given
// its wide hint, its 8-bit Hint (normally the packed form of the wide one) and the hint-info
// string as the application prepared it. An empty wide hint shows no hint (empty string). When the
// application left the string at the short form of the 8-bit hint (the text before the first
// "|" of its ANSI part), the short forms of both parts are packed; when the application put up
// a text of its own, the whole wide hint is shown.
std::string HintShowString(std::u16string_view wideHint, std::string_view ansiHint, std::string_view hintStr);

}  // namespace zv
