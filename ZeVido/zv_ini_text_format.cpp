/*
 * Turns names, values, list lines and key paths into text for a settings line, and back. Writing
 * asks the predicate for that kind of text whether the bare text would be misread, and quotes it
 * if so; reading unwraps the quoted form only where the same predicate says the writer would have
 * used it. Each kind must therefore use one predicate in both directions, resting on the scan and
 * recognition that reading itself uses. A change to how lines are read changes what gets quoted
 * too.
 */
#include "ZeVido/zv_ini_text_format.h"

#include "ZeVido/zv_str_utils.h"
#include "ZeVido/zv_tools.h"
#include "gui/ascii_case.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace {

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

// Printing the number back rejects forms that would not survive a round trip: 007 parses as 7 and
// -0 as 0, so both stay strings, as does a number beyond 32 bits.
std::optional<std::int32_t> ExactInteger(std::string_view text) {
  std::int32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || std::to_string(v) != text) return std::nullopt;
  return v;
}

// The value a text of a line holds, recognised as the writer writes each kind.
TZvIniEntry::TData Recognise(std::string_view text) {
  if (gui::EqualNoCase(text, "TRUE")) return true;
  if (gui::EqualNoCase(text, "FALSE")) return false;
  std::int32_t a = 0, b = 0;
  if (zv::ParseVersionText(text, a, b) && zv::VersionText(a, b) == text) return TZvIniEntry::TPair{a, b};
  if (auto v = ExactInteger(text)) return *v;
  std::vector<std::uint8_t> data;
  if (text.substr(0, 4) == "454C" && zv::HexToData(text, data)) return data;
  return std::string(text);
}

}  // namespace

// A doubled quote flips the state twice, so a text in the store's form counts as quoted up to its
// closing quote, which keeps a comment mark inside it from cutting the line.
size_t TZvIniTextFormat::Scan(std::string_view text, size_t* division, bool* open) const {
  if (division) *division = text.npos;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (!m_comment.empty() && text.substr(i, m_comment.size()) == m_comment) {
        if (open) *open = false;
        return i;
      }
      if (division && *division == text.npos && text[i] == m_div) *division = i;
    }
  }
  if (open) *open = quoted;
  return text.size();
}

// With = and ; as marks, a=b;c scans to 3 with the division at 1, giving a and b. Nothing is
// trimmed, and the views point into the caller's line, which must outlive them.
TZvIniTextFormat::TLine TZvIniTextFormat::Split(std::string_view line) const {
  size_t division = 0;
  line = line.substr(0, Scan(line, &division));
  if (division == line.npos) return {line, {}, false};
  return {line.substr(0, division), line.substr(division + 1), true};
}

bool TZvIniTextFormat::IsComment(std::string_view line) const {
  return !m_comment.empty() && line.substr(0, m_comment.size()) == m_comment;
}

std::optional<std::string_view> TZvIniTextFormat::ListName(std::string_view name) {
  if (name.size() < 3 || name.back() != ']') return std::nullopt;
  // The last bracket counts, so a[1][2] is a line of a[1]. [1] gives an empty name, while x[] has
  // no digits and is refused.
  size_t open = name.rfind('[');
  if (open == name.npos || open + 2 > name.size() - 1) return std::nullopt;
  for (size_t i = open + 1; i + 1 < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
  return name.substr(0, open);
}

std::string TZvIniTextFormat::Quote(std::string_view text) {
  std::string out(kOpening);
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\"\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

std::optional<std::string> TZvIniTextFormat::Unquote(std::string_view text) {
  if (text.size() < kOpening.size() + 1 || text.substr(0, kOpening.size()) != kOpening || text.back() != '"')
    return std::nullopt;
  std::string_view inside = text.substr(kOpening.size(), text.size() - kOpening.size() - 1);
  std::string out;
  for (size_t i = 0; i < inside.size(); ++i) {
    const char c = inside[i];
    if (c != '"' && c != '\\') {
      out += c;
      continue;
    }
    // A quote or backslash in last place has no partner, so this is not text that Quote made.
    if (i + 1 == inside.size()) return std::nullopt;
    const char next = inside[++i];
    if (c == '"') {
      if (next != '"') return std::nullopt;
      out += '"';
    } else if (next == '\\') {
      out += '\\';
    } else if (next == 'r') {
      out += '\r';
    } else if (next == 'n') {
      out += '\n';
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// --- Quoting -------------------------------------------------------------------------------------

bool TZvIniTextFormat::NeedsQuotes(std::string_view text, TMisread misread) const {
  if ((this->*misread)(text)) return true;
  // The text inside quotes is shorter than the text: asking of it ends.
  auto inside = Unquote(text);
  // The string "\:TRUE", with its quotes, would be read back as TRUE, so it is quoted once more,
  // as "\:""\\:TRUE""".
  return inside && NeedsQuotes(*inside, misread);
}

std::string TZvIniTextFormat::Write(std::string_view text, TMisread misread) const {
  return NeedsQuotes(text, misread) ? Quote(text) : std::string(text);
}

std::optional<std::string> TZvIniTextFormat::Decode(std::string_view raw, TMisread misread) const {
  auto inside = Unquote(raw);
  // "\:abc" stays as it stands, quotes included, because abc would have been written bare.
  if (inside && NeedsQuotes(*inside, misread)) return inside;
  return std::nullopt;
}

bool TZvIniTextFormat::ValueMisread(std::string_view text) const {
  // The string true may go bare: it reads as a boolean but its text comes back the same. TRUE
  // would come back as true, so it is quoted.
  return HasLineBreak(text) || Scan(text) != text.size() || TZvIniEntry::TextOf(Recognise(text)) != text;
}

bool TZvIniTextFormat::ListLineMisread(std::string_view text) const {
  // List lines are never recognised as other kinds, so TRUE needs no quotes here.
  return HasLineBreak(text) || Scan(text) != text.size();
}

bool TZvIniTextFormat::NameMisread(std::string_view name) const {
  if (name.empty()) return false;
  if (HasLineBreak(name) || name.front() == '[' || IsComment(name) || ListName(name)) return true;
  size_t division = 0;
  bool open = false;
  // A quote left open in the name would hide the division mark that follows it on the line.
  return Scan(name, &division, &open) != name.size() || division != name.npos || open;
}

bool TZvIniTextFormat::PathMisread(std::string_view path) const { return HasLineBreak(path); }

std::string TZvIniTextFormat::WriteString(std::string_view text) const { return Write(text, &TZvIniTextFormat::ValueMisread); }

TZvIniEntry::TData TZvIniTextFormat::ReadValue(std::string_view text) const {
  // Unwrapped text skips Recognise, which keeps a quoted TRUE a string.
  if (auto inside = Decode(text, &TZvIniTextFormat::ValueMisread)) return std::move(*inside);
  return Recognise(text);
}

std::string TZvIniTextFormat::WriteListLine(std::string_view line) const {
  return Write(line, &TZvIniTextFormat::ListLineMisread);
}

std::string TZvIniTextFormat::ReadListLine(std::string_view text) const {
  return Decode(text, &TZvIniTextFormat::ListLineMisread).value_or(std::string(text));
}

std::string TZvIniTextFormat::WriteName(std::string_view name) const { return Write(name, &TZvIniTextFormat::NameMisread); }

std::string TZvIniTextFormat::ReadName(std::string_view raw) const {
  return Decode(raw, &TZvIniTextFormat::NameMisread).value_or(std::string(raw));
}

std::string TZvIniTextFormat::WritePath(std::string_view path) const { return Write(path, &TZvIniTextFormat::PathMisread); }

std::string TZvIniTextFormat::ReadPath(std::string_view raw) const {
  return Decode(raw, &TZvIniTextFormat::PathMisread).value_or(std::string(raw));
}

bool TZvIniTextFormat::ReadsBackBare(std::string_view text) const {
  // An open quote is accepted, unlike in a name, because nothing follows the text on its line.
  if (text.empty() || HasLineBreak(text) || text.front() == '[' || IsComment(text)) return false;
  size_t division = 0;
  return Scan(text, &division) == text.size() && division == text.npos;
}
