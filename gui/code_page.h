#pragma once
// The "system ANSI code page" of the widget library and the front-end: every interface that
// speaks 8-bit text (files, packed hints, URLs, the password written for Quorvel) converts
// through this one pair, so that both programs read the same bytes the other wrote.
//
// On Linux the code page is the locale's character set: UTF-8 on a Debian desktop. A CP1251
// table is built in for files from the Cyrillic Windows world and for a locale that uses it.
// Decoding never fails: bytes that are not valid in the code page become U+FFFD. Encoding never
// fails either: characters the code page cannot hold become '?', as the platform's converter
// does; an unpaired surrogate is such a character.

#include <string>
#include <string_view>

namespace gui {

enum class CodePage { Utf8, Cp1251 };

// The process's code page: taken from the locale's character set at first use (CP1251 when the
// locale names it, UTF-8 otherwise), or what SetAnsiCodePage chose last.
CodePage AnsiCodePage();
void SetAnsiCodePage(CodePage page);

std::u16string AnsiToWide(std::string_view bytes, CodePage page = AnsiCodePage());
std::string WideToAnsi(std::u16string_view text, CodePage page = AnsiCodePage());

// For text read from a file: drops a leading UTF-8 byte-order mark when the page is UTF-8.
std::string_view StripUtf8Bom(std::string_view bytes, CodePage page = AnsiCodePage());

}  // namespace gui
