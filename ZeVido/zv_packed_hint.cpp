/*
 * Packs an 8-bit and a UTF-16 hint into one byte string and takes them apart again. PackHint
 * writes the layout that IsPackedHint recognises and UnpackHint reads, so the three must change
 * together.
 */
#include "ZeVido/zv_packed_hint.h"

#include "ZeVido/zv_str_utils.h"
#include "gui/code_page.h"

namespace zv {
namespace {

// The explicit length is needed: read as a C string, the literal would end at its first zero byte.
constexpr std::string_view kTail("\0\0\xFE\xFF", 4);

}  // namespace

std::string PackHint(std::string_view ansi, std::u16string_view wide) {
  std::string out;
  // The 5 counts the separator and the four bytes of the tail.
  out.reserve(ansi.size() + 2 * wide.size() + 5);
  out.append(ansi);
  out.push_back('\0');
  for (char16_t unit : wide) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  out.append(kTail);
  return out;
}

std::string PackHint(std::u16string_view wide) { return PackHint(gui::WideToAnsi(wide), wide); }

// Without a zero byte find gives npos, and substr returns the whole string.
std::string_view HintAnsiPart(std::string_view hint) { return hint.substr(0, hint.find('\0')); }

bool IsPackedHint(std::string_view hint) {
  size_t zero = hint.find('\0');
  if (zero == std::string_view::npos) return false;
  std::string_view rest = hint.substr(zero + 1);
  return rest.size() >= kTail.size() && rest.size() % 2 == 0 && rest.substr(rest.size() - kTail.size()) == kTail;
}

TZvUnpackedHint UnpackHint(std::string_view hint) {
  if (!IsPackedHint(hint)) return {std::string(hint), gui::AnsiToWide(hint)};
  std::string_view ansi = HintAnsiPart(hint);
  std::string_view units = hint.substr(ansi.size() + 1);
  units.remove_suffix(kTail.size());
  TZvUnpackedHint out{std::string(ansi), {}};
  out.wide.reserve(units.size() / 2);
  // The unsigned casts keep bytes from 0x80 up from being sign-extended into the other half of the
  // unit.
  for (size_t i = 0; i < units.size(); i += 2)
    out.wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(units[i]) |
                                             static_cast<unsigned char>(units[i + 1]) << 8));
  return out;
}

std::string HintShowString(std::u16string_view wideHint, std::string_view ansiHint, std::string_view hintStr) {
  if (wideHint.empty()) return {};
  // The short form is taken of the ANSI part alone: the UTF-16 tail may hold a 0x7C byte (the low
  // byte of U+017C, U+047C, ...) that would read as a bar.
  std::string shortAnsi = ShortHint(HintAnsiPart(ansiHint));
  if (hintStr == shortAnsi) return PackHint(shortAnsi, ShortHint(wideHint));
  return PackHint(gui::WideToAnsi(wideHint), wideHint);
}

}  // namespace zv
