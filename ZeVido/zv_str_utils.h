#pragma once
// The string routines of the widget library: ANSI (8-bit, system code page) and wide (UTF-16)
// helpers that the controls, the settings store and the lists share.
//
// Positions are 1-based as the library's callers count them; 0 means "not found". Routines that
// take zero-terminated strings accept null as an absent string, as documented per routine. What
// std::u16string already offers (copy, insert, erase, append, fill) is used directly.

#include "ZeVido/zv_fstring.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

// Replaces the first occurrence of `what` in s by `with`; true when something was replaced. An
// empty `what` occurs nowhere.
bool ReplaceFirst(std::string& s, std::string_view what, std::string_view with);
bool ReplaceFirst(TZvFString& s, std::u16string_view what, std::u16string_view with);

// 1-based position of the last occurrence of sub in s, 0 when there is none (or sub is empty).
int FindLast(std::string_view s, std::string_view sub);
int FindLast(std::u16string_view s, std::u16string_view sub);

// Hexadecimal text to a 32-bit integer: blanks around it are ignored, then an optional sign and
// an optional "$", then up to 32 bits of digits of either case ("$FFFFFFFF" is -1). Anything else,
// also an empty text, raises EZvConvertError "'<text>' is not a valid integer value".
std::int32_t HexToInt(std::string_view text);
// The same, giving `fallback` where HexToInt raises.
std::int32_t HexToIntDef(std::string_view text, std::int32_t fallback);

// A byte block as hex data text: "454C ", the length in upper-case hexadecimal without leading
// zeros, a blank, then each byte as two upper-case digits and a blank ({0x0A, 0xFF} gives
// "454C 2 0A FF ").
std::string DataToHex(const std::vector<std::uint8_t>& data);
// Reads hex data text back. False, with data untouched, unless the text begins with "454C " and
// holds every byte its length announces, each after a blank; a length that the text cannot hold
// is refused before anything is allocated. Text after the last byte, such as the final blank that
// a settings file may have trimmed, does not matter.
bool HexToData(std::string_view text, std::vector<std::uint8_t>& data);

// Copies count characters from the 1-based position index out of s and deletes them there; a
// count past the end stops there, an index outside s cuts nothing.
std::string Cut(std::string& s, int index, int count);
TZvFString WideCut(TZvFString& s, int index, int count);

// Whether s starts with prefix: an absent (null) prefix always matches, an absent s never does.
bool StartsWith(const char* s, const char* prefix);
bool StartsWith(const char16_t* s, const char16_t* prefix);
// Whether s holds sub at the 1-based position pos.
bool MatchesAt(std::string_view s, std::string_view sub, int pos);
bool MatchesAt(std::u16string_view s, std::u16string_view sub, int pos);

// The text before the first "|", or the whole text when there is none.
TZvFString ShortHint(std::u16string_view hint);
std::string ShortHint(std::string_view hint);

// Length of a zero-terminated wide string; 0 for null.
int WideLen(const char16_t* s);
// A wide string from a zero-terminated one; empty for null.
TZvFString WideFromZ(const char16_t* s);
// Code unit by code unit: -1, 0 or 1. An absent (null) string counts as empty.
int WideCompare(std::u16string_view a, std::u16string_view b);
int WideCompare(const char16_t* a, const char16_t* b);

// Unicode case mapping of a whole string. Upper-casing applies the special mappings that turn
// one character into two or three ("ß" -> "SS"); lower-casing maps one character to one and never
// joins characters, so "STRASSE" becomes "strasse". Unpaired surrogates are kept as they are.
TZvFString WideToUpper(std::u16string_view s);
TZvFString WideToLower(std::u16string_view s);

}  // namespace zv
