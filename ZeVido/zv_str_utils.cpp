/*
 * String helpers for byte strings and UTF-16 strings, with the shared logic in templates that the
 * public overloads call. Positions are 1-based, and 0 stands for not found. The hex functions
 * parse into a local value first and touch the result only on success. Case mapping decodes code
 * points, looks them up in sorted tables and encodes them again.
 */
#include "ZeVido/zv_str_utils.h"

#include "ZeVido/zv_case_table.h"
#include "ZeVido/zv_errors.h"

#include <algorithm>
#include <cstring>

namespace zv {
namespace {

template <class S>
bool ReplaceFirstIn(S& s, std::basic_string_view<typename S::value_type> what,
                    std::basic_string_view<typename S::value_type> with) {
  // An empty search text would match at the start and turn the replacement into an insertion.
  if (what.empty()) return false;
  auto at = std::basic_string_view<typename S::value_type>(s).find(what);
  if (at == S::npos) return false;
  s.replace(at, what.size(), with);
  return true;
}

template <class V>
int FindLastIn(V s, V sub) {
  // rfind would report an empty text at the end of s, so it is ruled out first. Looking for "bc"
  // in "abcabc" gives 5.
  if (sub.empty()) return 0;
  auto at = s.rfind(sub);
  return at == V::npos ? 0 : static_cast<int>(at) + 1;
}

template <class S>
S CutFrom(S& s, int index, int count) {
  // An index out of range or a count that is not positive cuts nothing and leaves s alone. A count
  // past the end is clipped: cutting 10 from index 5 of "abcdef" returns "ef" and leaves "abcd".
  if (index < 1 || static_cast<size_t>(index) > s.size() || count <= 0) return S();
  size_t first = static_cast<size_t>(index) - 1;
  size_t n = std::min(static_cast<size_t>(count), s.size() - first);
  S out = s.substr(first, n);
  s.erase(first, n);
  return out;
}

template <class C>
bool StartsWithZ(const C* s, const C* prefix) {
  // The order of the null tests matters: a null prefix matches even a null s, while a null s
  // matches no other prefix, not even an empty one.
  if (!prefix) return true;
  if (!s) return false;
  // No length check is needed, because the terminator of a shorter s differs from the prefix
  // character and ends the loop.
  for (; *prefix; ++s, ++prefix)
    if (*s != *prefix) return false;
  return true;
}

template <class V>
bool MatchesAtIn(V s, V sub, int pos) {
  // One position past the end is allowed, where just an empty sub matches; any further, substr
  // would throw.
  if (pos < 1 || static_cast<size_t>(pos - 1) > s.size()) return false;
  return s.substr(pos - 1, sub.size()) == sub;
}

template <class V>
V ShortHintOf(V hint) {
  auto bar = hint.find('|');
  return bar == V::npos ? hint : hint.substr(0, bar);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool ParseHex(std::string_view text, std::int32_t& value) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // "$" may come before or after the sign, once.
  bool negative = false;
  bool dollar = !text.empty() && text.front() == '$';
  if (dollar) text.remove_prefix(1);
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Skipped if a "$" was already taken, so "$-1F" and "-$1F" both give -31, while "$-$1F" fails at
  // the second "$".
  if (!dollar && !text.empty() && text.front() == '$') text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    int d = HexDigit(c);
    if (d < 0) return false;
    v = v * 16 + d;
    // Checked after each digit, so v * 16 cannot overflow 64 bits, however long the text is.
    if (v > 0xFFFFFFFFu) return false;
  }
  std::uint32_t bits = static_cast<std::uint32_t>(v);
  // Negation in unsigned arithmetic wraps without overflow: "FFFFFFFF" and "-1" both give -1, and
  // "-FFFFFFFF" gives 1.
  if (negative) bits = 0u - bits;
  value = static_cast<std::int32_t>(bits);
  return true;
}

// Decodes one code point at s[i], advancing i; an unpaired surrogate comes back as itself.
char32_t NextCodePoint(std::u16string_view s, size_t& i) {
  // The caller makes sure that i is below the size. The pair D83D DE00 becomes 0x10000 + 0xF400 +
  // 0x200 = 0x1F600, and i moves by two.
  char16_t u = s[i++];
  if (u >= 0xD800 && u < 0xDC00 && i < s.size() && s[i] >= 0xDC00 && s[i] < 0xE000)
    return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (s[i++] - 0xDC00);
  return u;
}

void Append(TZvFString& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

char32_t MapSimple(const TZvCaseRange* table, std::size_t count, char32_t cp) {
  const TZvCaseRange* end = table + count;
  // Needs a table sorted by first, with ranges that do not overlap: the range before the first one
  // starting beyond cp is then the only one that can hold it.
  const TZvCaseRange* r = std::upper_bound(table, end, cp, [](char32_t c, const TZvCaseRange& x) { return c < x.first; });
  if (r == table) return cp;
  --r;
  // With a step of 2, just the code points at an even distance from first are mapped; those
  // between stay as they are.
  if (cp > r->last || (cp - r->first) % r->step != 0) return cp;
  return static_cast<char32_t>(static_cast<long>(cp) + r->delta);
}

}  // namespace

bool ReplaceFirst(std::string& s, std::string_view what, std::string_view with) { return ReplaceFirstIn(s, what, with); }
bool ReplaceFirst(TZvFString& s, std::u16string_view what, std::u16string_view with) { return ReplaceFirstIn(s, what, with); }

int FindLast(std::string_view s, std::string_view sub) { return FindLastIn(s, sub); }
int FindLast(std::u16string_view s, std::u16string_view sub) { return FindLastIn(s, sub); }

std::int32_t HexToInt(std::string_view text) {
  std::int32_t value = 0;
  if (!ParseHex(text, value)) throw EZvConvertError("'" + std::string(text) + "' is not a valid integer value");
  return value;
}

std::int32_t HexToIntDef(std::string_view text, std::int32_t fallback) {
  std::int32_t value = 0;
  return ParseHex(text, value) ? value : fallback;
}

// Writes a fixed tag, the byte count in hex without leading zeros, then two digits and a blank for
// each byte: the bytes 0A and FF give "454C 2 0A FF ". Empty data gives the length "0", which the
// loop alone would leave out.
std::string DataToHex(const std::vector<std::uint8_t>& data) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string length;
  for (std::uint64_t n = data.size(); n; n >>= 4) length.insert(length.begin(), kDigits[n & 15]);
  if (length.empty()) length = "0";
  std::string out = "454C " + length + " ";
  out.reserve(out.size() + 3 * data.size());
  for (std::uint8_t b : data) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
    out += ' ';
  }
  return out;
}

bool HexToData(std::string_view text, std::vector<std::uint8_t>& data) {
  if (text.substr(0, 5) != "454C ") return false;
  size_t i = 5;
  auto skipBlanks = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  skipBlanks();
  std::uint64_t length = 0;
  size_t digits = 0;
  for (; i < text.size() && HexDigit(text[i]) >= 0; ++i, ++digits) {
    length = length * 16 + HexDigit(text[i]);
    if (length > 0xFFFFFFFFu) return false;
  }
  if (digits == 0) return false;
  // Each byte takes a blank and two digits: a length that the rest of the text cannot hold is
  // refused before anything is allocated.
  if (length > (text.size() - i) / 3) return false;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(length));
  while (bytes.size() < length) {
    size_t before = i;
    skipBlanks();
    // At least one blank must stand before each byte, the first included, or the digits of the
    // length would run into the data. Text after the last byte is not looked at.
    if (i == before || i + 2 > text.size()) return false;
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    i += 2;
  }
  // Reached only when all bytes were read, so a failure leaves the caller's data as it was.
  data = std::move(bytes);
  return true;
}

std::string Cut(std::string& s, int index, int count) { return CutFrom(s, index, count); }
TZvFString WideCut(TZvFString& s, int index, int count) { return CutFrom(s, index, count); }

bool StartsWith(const char* s, const char* prefix) { return StartsWithZ(s, prefix); }
bool StartsWith(const char16_t* s, const char16_t* prefix) { return StartsWithZ(s, prefix); }

bool MatchesAt(std::string_view s, std::string_view sub, int pos) { return MatchesAtIn(s, sub, pos); }
bool MatchesAt(std::u16string_view s, std::u16string_view sub, int pos) { return MatchesAtIn(s, sub, pos); }

TZvFString ShortHint(std::u16string_view hint) { return TZvFString(ShortHintOf(hint)); }
std::string ShortHint(std::string_view hint) { return std::string(ShortHintOf(hint)); }

int WideLen(const char16_t* s) { return s ? static_cast<int>(std::char_traits<char16_t>::length(s)) : 0; }

TZvFString WideFromZ(const char16_t* s) { return s ? TZvFString(s) : TZvFString(); }

int WideCompare(std::u16string_view a, std::u16string_view b) {
  // Orders by code unit, not by language rules or case.
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int WideCompare(const char16_t* a, const char16_t* b) {
  // A null pointer compares as an empty string.
  return WideCompare(a ? std::u16string_view(a) : std::u16string_view(), b ? std::u16string_view(b) : std::u16string_view());
}

TZvFString WideToUpper(std::u16string_view s) {
  TZvFString out;
  out.reserve(s.size());
  const TZvSpecialUpper* special = kZvSpecialUpper;
  const TZvSpecialUpper* specialEnd = kZvSpecialUpper + kZvSpecialUpperCount;
  for (size_t i = 0; i < s.size();) {
    char32_t cp = NextCodePoint(s, i);
    // The special table must be sorted by from. It is asked before the simple ranges because its
    // entries can append several units for one code point, so the result can be longer than s.
    const TZvSpecialUpper* sp = std::lower_bound(special, specialEnd, cp, [](const TZvSpecialUpper& x, char32_t c) { return x.from < c; });
    if (sp != specialEnd && sp->from == cp)
      out.append(sp->to, sp->count);
    else
      Append(out, MapSimple(kZvUpperRanges, kZvUpperRangesCount, cp));
  }
  return out;
}

TZvFString WideToLower(std::u16string_view s) {
  TZvFString out;
  out.reserve(s.size());
  // Lowercasing has no special table, so one code point gives exactly one.
  for (size_t i = 0; i < s.size();) Append(out, MapSimple(kZvLowerRanges, kZvLowerRangesCount, NextCodePoint(s, i)));
  return out;
}

}  // namespace zv
