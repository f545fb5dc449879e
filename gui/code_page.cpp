/*
 * Converts between 8-bit text and UTF-16 in UTF-8 or Windows-1251. AnsiToWide and WideToAnsi
 * choose among four converters by the page they are given, and AnsiCodePage supplies that page
 * when the caller names none. The page is worked out from the locale once and kept in g_page,
 * which SetAnsiCodePage overwrites. The converters share no changing state.
 */
#include "gui/code_page.h"

#include <langinfo.h>

#include <atomic>
#include <cctype>
#include <clocale>
#include <cstdint>
#include <string>

namespace gui {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The upper half of Windows-1251; 0 marks the one byte (0x98) that has no character.
constexpr char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

CodePage FromLocale() {
  // The program may not have called setlocale: ask for the environment's locale without
  // changing the process's own.
  const char* codeset = nullptr;
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc != static_cast<locale_t>(0)) codeset = nl_langinfo_l(CODESET, loc);
  // Copied before freelocale, because the string from nl_langinfo_l may not outlive its locale. A
  // failed newlocale leaves the name empty, which ends in UTF-8.
  std::string name = codeset ? codeset : "";
  if (loc != static_cast<locale_t>(0)) freelocale(loc);
  // Only letters and digits are kept, in lower case, so "CP1251", "cp-1251" and "Windows-1251" all
  // match the names below.
  std::string folded;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c))) folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (folded == "cp1251" || folded == "windows1251") return CodePage::Cp1251;
  return CodePage::Utf8;
}

// -1 means that no page has been chosen yet; any other value is a CodePage.
std::atomic<int> g_page{-1};

// Expects a code point of at most 0x10FFFF. For example, U+1F600 less 0x10000 is 0xF600; its upper
// bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

std::u16string Utf8ToWide(std::string_view in) {
  std::u16string out;
  // Enough for any input: no sequence yields more UTF-16 units than it has bytes, the closest
  // being one unit for one byte.
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    int extra;
    char32_t cp;
    char32_t min;
    // C0, C1 and F5 to FF are refused as lead bytes, since they could only start an overlong form
    // or a value above 0x10FFFF. `min` is the smallest value that needs this length.
    if (b >= 0xC2 && b <= 0xDF) { extra = 1; cp = b & 0x1F; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { extra = 2; cp = b & 0x0F; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { extra = 3; cp = b & 0x07; min = 0x10000; }
    else { out += kReplacement; ++i; continue; }
    // A truncated or broken sequence is replaced as a whole up to the first byte that does not
    // continue it; that byte starts over.
    size_t j = i + 1;
    int got = 0;
    while (got < extra && j < in.size() && (static_cast<unsigned char>(in[j]) & 0xC0) == 0x80) {
      cp = (cp << 6) | (static_cast<unsigned char>(in[j]) & 0x3F);
      ++j;
      ++got;
    }
    // Example: E0 80 80 decodes to 0, below the minimum 0x800, and becomes one U+FFFD. In E2 82 41
    // the sequence stops after two bytes, giving one U+FFFD, and 41 is then read as "A".
    if (got < extra || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += kReplacement;
    } else {
      AppendUtf16(out, cp);
    }
    i = j;
  }
  return out;
}

std::string WideToUtf8(std::u16string_view in) {
  std::string out;
  // Only a first guess: a unit from 0x800 up takes three bytes, so the string may still grow.
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t cp = in[i];
    // Joins a valid pair into one code point and skips its second half: 0xD83D 0xDE00 gives
    // 0x10000 + 0xF400 + 0x200 = 0x1F600. A surrogate without its partner falls to the next
    // branch, so none is ever encoded.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      out += '?';
      continue;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      // U+1F600 comes out as F0 9F 98 80.
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::u16string Cp1251ToWide(std::string_view in) {
  std::u16string out;
  out.reserve(in.size());
  for (char c : in) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
    } else {
      // ASCII bytes map to themselves, so the table starts at 0x80 and a byte indexes it less that
      // amount.
      char16_t w = kCp1251High[b - 0x80];
      out += w ? w : kReplacement;
    }
  }
  return out;
}

std::string WideToCp1251(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char16_t w = in[i];
    if (w < 0x80) {
      out += static_cast<char>(w);
      continue;
    }
    char byte = '?';
    // Searches the decoding table backwards: U+0416 is found at index 0x46 and gives byte 0xC6.
    // The table's 0 entry can't match here, because U+0000 has already been written by the ASCII
    // branch.
    for (int k = 0; k < 128; ++k) {
      if (kCp1251High[k] == w) {
        byte = static_cast<char>(0x80 + k);
        break;
      }
    }
    // A surrogate pair is one character: one '?'.
    if (w >= 0xD800 && w <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) ++i;
    out += byte;
  }
  return out;
}

}  // namespace

CodePage AnsiCodePage() {
  // Relaxed order is enough, as the number stands alone and guards no other data. Once a page is
  // stored, later locale changes have no effect.
  int page = g_page.load(std::memory_order_relaxed);
  if (page < 0) {
    page = static_cast<int>(FromLocale());
    g_page.store(page, std::memory_order_relaxed);
  }
  return static_cast<CodePage>(page);
}

void SetAnsiCodePage(CodePage page) { g_page.store(static_cast<int>(page), std::memory_order_relaxed); }

std::u16string AnsiToWide(std::string_view bytes, CodePage page) {
  return page == CodePage::Cp1251 ? Cp1251ToWide(bytes) : Utf8ToWide(bytes);
}

std::string WideToAnsi(std::u16string_view text, CodePage page) {
  return page == CodePage::Cp1251 ? WideToCp1251(text) : WideToUtf8(text);
}

std::string_view StripUtf8Bom(std::string_view bytes, CodePage page) {
  // Removes one mark at most and copies nothing: the result points into the caller's bytes and is
  // valid only as long as they are. Under Cp1251 the same three bytes are ordinary characters and
  // stay.
  if (page == CodePage::Utf8 && bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return bytes;
}

}  // namespace gui
