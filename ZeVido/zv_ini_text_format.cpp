#include "ZeVido/zv_ini_text_format.h"

#include "ZeVido/zv_str_utils.h"
#include "ZeVido/zv_tools.h"
#include "gui/ascii_case.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace {

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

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

// The text the store reads back for a recognised value.
std::string TextOf(const TZvIniEntry::TData& data) {
  if (const bool* b = std::get_if<bool>(&data)) return *b ? "true" : "false";
  if (const std::int32_t* n = std::get_if<std::int32_t>(&data)) return std::to_string(*n);
  if (const auto* pair = std::get_if<TZvIniEntry::TPair>(&data)) return zv::VersionText(pair->first, pair->second);
  if (const auto* block = std::get_if<std::vector<std::uint8_t>>(&data)) return zv::DataToHex(*block);
  if (const auto* s = std::get_if<std::string>(&data)) return *s;
  return {};
}

}  // namespace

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
  size_t open = name.rfind('[');
  if (open == name.npos || open + 2 > name.size() - 1) return std::nullopt;
  for (size_t i = open + 1; i + 1 < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
  return name.substr(0, open);
}

std::string TZvIniTextFormat::Quote(std::string_view text) {
  std::string out = "\"";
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
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  std::string_view inside = text.substr(1, text.size() - 2);
  std::string out;
  for (size_t i = 0; i < inside.size(); ++i) {
    const char c = inside[i];
    if (c != '"' && c != '\\') {
      out += c;
      continue;
    }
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

// --- Values ----------------------------------------------------------------------------------------

bool TZvIniTextFormat::ValueNeedsQuotes(std::string_view text) const {
  return HasLineBreak(text) || Scan(text) != text.size() || TextOf(ReadValue(text)) != text;
}

std::string TZvIniTextFormat::WriteString(std::string_view text) const {
  return ValueNeedsQuotes(text) ? Quote(text) : std::string(text);
}

TZvIniEntry::TData TZvIniTextFormat::ReadValue(std::string_view text) const {
  // The text inside quotes is no longer than the text: reading it for the check ends.
  if (auto inside = Unquote(text); inside && ValueNeedsQuotes(*inside)) return std::move(*inside);
  return Recognise(text);
}

bool TZvIniTextFormat::ListLineNeedsQuotes(std::string_view text) const {
  if (HasLineBreak(text) || Scan(text) != text.size()) return true;
  auto inside = Unquote(text);
  return inside && ListLineNeedsQuotes(*inside);
}

std::string TZvIniTextFormat::WriteListLine(std::string_view line) const {
  return ListLineNeedsQuotes(line) ? Quote(line) : std::string(line);
}

std::string TZvIniTextFormat::ReadListLine(std::string_view text) const {
  if (auto inside = Unquote(text); inside && ListLineNeedsQuotes(*inside)) return std::move(*inside);
  return std::string(text);
}

// --- Names and paths -------------------------------------------------------------------------------

bool TZvIniTextFormat::NameNeedsQuotes(std::string_view name) const {
  if (name.empty()) return false;
  if (HasLineBreak(name) || name.front() == '[' || IsComment(name) || ListName(name)) return true;
  size_t division = 0;
  bool open = false;
  if (Scan(name, &division, &open) != name.size() || division != name.npos || open) return true;
  auto inside = Unquote(name);
  return inside && NameNeedsQuotes(*inside);
}

std::string TZvIniTextFormat::WriteName(std::string_view name) const {
  return NameNeedsQuotes(name) ? Quote(name) : std::string(name);
}

std::string TZvIniTextFormat::ReadName(std::string_view raw) const {
  if (auto inside = Unquote(raw); inside && NameNeedsQuotes(*inside)) return std::move(*inside);
  return std::string(raw);
}

bool TZvIniTextFormat::PathNeedsQuotes(std::string_view path) const {
  if (HasLineBreak(path)) return true;
  auto inside = Unquote(path);
  return inside && PathNeedsQuotes(*inside);
}

std::string TZvIniTextFormat::WritePath(std::string_view path) const {
  return PathNeedsQuotes(path) ? Quote(path) : std::string(path);
}

std::string TZvIniTextFormat::ReadPath(std::string_view raw) const {
  if (auto inside = Unquote(raw); inside && PathNeedsQuotes(*inside)) return std::move(*inside);
  return std::string(raw);
}

bool TZvIniTextFormat::ReadsBackBare(std::string_view text) const {
  if (text.empty() || HasLineBreak(text) || text.front() == '[' || IsComment(text)) return false;
  size_t division = 0;
  return Scan(text, &division) == text.size() && division == text.npos;
}
