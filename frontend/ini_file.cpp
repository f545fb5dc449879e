#include "frontend/ini_file.h"

#include "frontend/account_answer.h"
#include "frontend/file_error_texts.h"
#include "frontend/file_replace.h"
#include "gui/code_page.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tessaly {

namespace {

// One line of the file: its text and the line end that followed it ("" for a last line without).
struct Line {
  std::string text;
  std::string end;
};

std::vector<Line> SplitLines(std::string_view bytes) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t nl = bytes.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back({std::string(bytes.substr(pos)), ""});
      break;
    }
    const bool crlf = nl > pos && bytes[nl - 1] == '\r';
    const size_t textEnd = crlf ? nl - 1 : nl;
    lines.push_back({std::string(bytes.substr(pos, textEnd - pos)), crlf ? "\r\n" : "\n"});
    pos = nl + 1;
  }
  return lines;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The section a line opens, if it is a section line.
std::optional<std::string> SectionName(const std::string& text) {
  const std::string line = TrimValue(text);
  if (line.empty() || line[0] != '[') return std::nullopt;
  const size_t close = line.find(']');
  if (close == std::string::npos) return std::nullopt;
  return TrimValue(std::string_view(line).substr(1, close - 1));
}

// The key of a key=value line.
std::optional<std::string> KeyName(const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return TrimValue(std::string_view(text).substr(0, eq));
}

struct Found {
  int sectionLine = -1;  // the section's header line
  int lastLine = -1;     // its last line that is not blank
  int keyLine = -1;      // the key's first line in it
};

Found Find(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  Found found;
  bool inSection = false;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    if (auto name = SectionName(lines[i].text)) {
      // The first section of that name is the one read and written.
      if (found.sectionLine >= 0) {
        if (inSection) break;
        continue;
      }
      inSection = SameName(*name, section);
      if (inSection) found.sectionLine = found.lastLine = i;
      continue;
    }
    if (!inSection) continue;
    if (!TrimValue(lines[i].text).empty()) found.lastLine = i;
    if (found.keyLine < 0) {
      auto name = KeyName(lines[i].text);
      if (name && SameName(*name, key)) found.keyLine = i;
    }
  }
  return found;
}

// The file's bytes into `bytes`; false when there is no such file. A file that exists but cannot
// be read throws: its keys are not known, so nothing may be written in its place.
bool ReadExisting(const std::string& path, std::string& bytes) {
  int err = 0;
  if (ReadFileContents(path, bytes, &err)) return true;
  if (err == 0 || err == ENOENT || err == ENOTDIR) return false;
  throw std::runtime_error(FileNotReadableText(path, err));
}

}  // namespace

IniFile::IniFile(std::string path, unsigned mode) : m_path(std::move(path)), m_mode(mode) {}

bool IniFile::Exists() const {
  struct stat st;
  return stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  std::string bytes;
  if (!ReadExisting(m_path, bytes)) return std::string(def);
  const std::vector<Line> lines = SplitLines(gui::StripUtf8Bom(bytes));
  const Found found = Find(lines, section, key);
  if (found.keyLine < 0) return std::string(def);
  const std::string& text = lines[found.keyLine].text;
  return TrimValue(std::string_view(text).substr(text.find('=') + 1));
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (value.find_first_of("\r\n") != std::string_view::npos || key.find_first_of("\r\n=") != std::string_view::npos) {
    throw std::runtime_error("Unable to write to " + m_path + ": a line break in the value of " + std::string(key));
  }
  std::string bytes;
  ReadExisting(m_path, bytes);
  const std::string_view text = gui::StripUtf8Bom(bytes);
  const std::string bom = bytes.substr(0, bytes.size() - text.size());
  std::vector<Line> lines = SplitLines(text);

  std::string eol = "\r\n";
  if (!lines.empty() && !lines.front().end.empty()) eol = lines.front().end;
  const std::string keyLine = std::string(key) + "=" + std::string(value);

  const Found found = Find(lines, section, key);
  if (found.keyLine >= 0) {
    lines[found.keyLine].text = keyLine;
  } else if (found.sectionLine < 0) {
    if (!lines.empty() && lines.back().end.empty()) lines.back().end = eol;
    lines.push_back({"[" + std::string(section) + "]", eol});
    lines.push_back({keyLine, eol});
  } else {
    if (lines[found.lastLine].end.empty()) lines[found.lastLine].end = eol;
    lines.insert(lines.begin() + found.lastLine + 1, Line{keyLine, eol});
  }

  std::string out = bom;
  for (const Line& line : lines) out += line.text + line.end;
  try {
    ReplaceFileContents(m_path, out, m_mode);
  } catch (const std::system_error& e) {
    throw std::runtime_error(FileNotWritableText(m_path, e.code().value()));
  }
}

}  // namespace tessaly
