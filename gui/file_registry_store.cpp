/*
 * Loads a registry tree from text and writes it back as text. The constructor hands the file's
 * bytes to Parse, which splits them into lines, lets a Parser decode each item and stores the
 * result through the base class. Changed goes the other way: Text walks the tree and the result
 * replaces the file. Escape and Unescape must stay mirror images, or a saved file would not load
 * as it was. While m_reading is set, Changed reports success without writing.
 */
#include "gui/file_registry_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "gui/code_page.h"
#include "gui/file_replace.h"

namespace gui {
namespace {

constexpr char16_t kHex[] = u"0123456789abcdef";

bool IsHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// `special` lists the printable characters escaped besides "%" and the double quote.
std::u16string Escape(std::u16string_view text, std::u16string_view special = {}) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    // A complete surrogate pair is copied as it is. A lone half has no valid UTF-8 form, so it is
    // spelled out: 0xD83D alone becomes "%ud83d".
    if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
      out += c;
      out += text[++i];
    } else if (IsHigh(c) || IsLow(c)) {
      out += u"%u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 15];
    } else if (c < 0x20 || c == u'%' || c == u'"' || special.find(c) != special.npos) {
      out += u'%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text[pos]; -1 when they are not there.
long ReadHex(std::u16string_view text, size_t pos, int digits) {
  if (pos + digits > text.size()) return -1;
  long v = 0;
  for (int i = 0; i < digits; ++i) {
    int d = HexDigit(text[pos + i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

class Parser {
 public:
  Parser(const std::string& path, int line) : m_path(path), m_line(line) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error(m_path + ":" + std::to_string(m_line) + ": " + what);
  }

  std::u16string Unescape(std::u16string_view text) const {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != u'%') {
        out += text[i];
        continue;
      }
      // "u" is not a hex digit, so the four-digit and two-digit forms cannot be confused.
      long v = i + 1 < text.size() && text[i + 1] == u'u' ? ReadHex(text, i + 2, 4) : ReadHex(text, i + 1, 2);
      if (v < 0) Fail("bad escape");
      // Stops on the escape's last character and leaves the final step to the loop. For "%0a" at
      // index 0, i becomes 2 and then 3.
      i += text[i + 1] == u'u' ? 5 : 2;
      out += static_cast<char16_t>(v);
    }
    return out;
  }

  // A quoted string at text[pos]; pos moves past its closing quote.
  std::u16string Quoted(std::u16string_view text, size_t& pos) const {
    if (pos >= text.size() || text[pos] != u'"') Fail("a quoted string is missing");
    // A quote inside a string is stored as "%22", so the next quote found is the closing one.
    // Unescaping therefore has to come after this search.
    size_t end = text.find(u'"', pos + 1);
    if (end == text.npos) Fail("a string has no closing quote");
    std::u16string out = Unescape(text.substr(pos + 1, end - pos - 1));
    pos = end + 1;
    return out;
  }

  RegistryValue Value(std::u16string_view text) const {
    // A matching prefix is cut off `text`, so the sizes and positions used below count from the
    // start of the payload.
    auto starts = [&](std::u16string_view prefix) {
      if (text.substr(0, prefix.size()) != prefix) return false;
      text.remove_prefix(prefix.size());
      return true;
    };
    size_t pos = 0;
    RegistryValue value;
    if (starts(u"dword:")) {
      long v = text.size() == 8 ? ReadHex(text, 0, 8) : -1;
      if (v < 0) Fail("a dword needs eight hex digits");
      return RegistryValue::DWord(static_cast<std::uint32_t>(v));
    }
    if (starts(u"hex:")) {
      std::vector<std::uint8_t> bytes;
      // Steps over two digits and a comma at a time. "0a,ff" reads 0a at 0, checks the comma at 2,
      // reads ff at 3 and ends. An empty payload gives an empty binary value.
      for (size_t i = 0; i < text.size(); i += 3) {
        long v = ReadHex(text, i, 2);
        if (v < 0 || (i + 2 < text.size() && text[i + 2] != u',')) Fail("bad binary data");
        bytes.push_back(static_cast<std::uint8_t>(v));
      }
      return RegistryValue::Binary(std::move(bytes));
    }
    if (starts(u"multi:")) {
      std::vector<std::u16string> strings;
      while (pos < text.size()) {
        // The comma is required, and consumed, from the second string on. Nothing after "multi:"
        // means an empty list.
        if (!strings.empty() && text[pos++] != u',') Fail("strings must be separated by \",\"");
        strings.push_back(Quoted(text, pos));
      }
      return RegistryValue::MultiString(std::move(strings));
    }
    // Text with no known prefix must be a quoted string, so a misspelt type fails in Quoted.
    RegistryType type = starts(u"expand:") ? RegistryType::ExpandString : RegistryType::String;
    value = RegistryValue::String(Quoted(text, pos), type);
    if (pos != text.size()) Fail("text after the value");
    return value;
  }

 private:
  const std::string& m_path;
  int m_line;
};

}  // namespace

FileRegistryStore::FileRegistryStore(std::string path) : m_path(std::move(path)) {
  std::string bytes;
  struct stat st;
  // A missing file alone counts as an empty registry. Other stat failures go on to the read and
  // throw there, so an existing file that cannot be reached is not taken for empty and replaced at
  // the next change.
  if (stat(m_path.c_str(), &st) != 0 && errno == ENOENT) return;
  if (!ReadFileContents(m_path, bytes)) throw std::runtime_error(m_path + ":0: the file cannot be read");
  // Without this flag, changes made while loading would write a half-read tree over the file being
  // read. If Parse throws, the object is never constructed, so the flag needs no reset.
  m_reading = true;
  Parse(bytes);
  m_reading = false;
}

std::string FileRegistryStore::DefaultPath(const std::string& program) {
  std::string base;
  // A relative XDG_CONFIG_HOME is ignored. With HOME=/home/demo and no usable variable, program
  // "demo" gets /home/demo/.config/demo/registry.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.config";
  }
  return base + "/" + program + "/registry";
}

void FileRegistryStore::Parse(const std::string& bytes) {
  std::u16string text = AnsiToWide(StripUtf8Bom(bytes, CodePage::Utf8), CodePage::Utf8);
  // The root and key path carry over from line to line: a value belongs to the last section line
  // above it.
  std::optional<RegistryRoot> root;
  std::u16string keyPath;
  int lineNumber = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(u'\n', start);
    if (end == text.npos) end = text.size();
    // The view points into `text`, which must stay unchanged while the loop runs.
    std::u16string_view line(text.data() + start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    if (line.empty() || line.front() == u';') continue;
    Parser parser(m_path, lineNumber);
    if (line.front() == u'[') {
      // A lone "[" fails here too, so at least two characters remain for the substr below.
      if (line.back() != u']') parser.Fail("a key line must end in \"]\"");
      std::u16string_view inner = line.substr(1, line.size() - 2);
      size_t slash = inner.find(u'\\');
      // Without a backslash, slash is npos and the whole of `inner` is the root's name; the key
      // path then stays empty and means the root itself.
      root = RegistryRootFromName(inner.substr(0, slash));
      if (!root) parser.Fail("unknown root");
      keyPath.clear();
      if (slash != inner.npos) {
        auto names = SplitRegistryPath(inner.substr(slash));
        if (!names || names->empty()) parser.Fail("a key name is empty");
        for (const auto& name : *names) keyPath += u"\\" + parser.Unescape(name);
      }
      // Creating the key here, before a value is seen, is what lets a key without values survive
      // saving and loading.
      MemoryRegistryStore::CreateKey(*root, keyPath);
      continue;
    }
    if (!root) parser.Fail("a value before the first key");
    size_t pos = 0;
    std::u16string name;
    // "@" leaves the name empty, which is how the default value is addressed.
    if (line.front() == u'@')
      pos = 1;
    else
      name = parser.Quoted(line, pos);
    if (pos >= line.size() || line[pos] != u'=') parser.Fail("\"=\" is missing");
    MemoryRegistryStore::WriteValue(*root, keyPath, name, parser.Value(line.substr(pos + 1)));
  }
}

std::string FileRegistryStore::Text() const {
  std::u16string out = u"; Settings of the program, kept by its registry\r\n";
  // A lambda cannot call itself by name, so it receives itself as `self`. `path` holds names that
  // are already escaped, so it must not be escaped again.
  auto writeKey = [&](auto& self, RegistryRoot root, const Key& key, const std::u16string& path) -> void {
    bool isRoot = path.empty();
    // A key with sub-keys but no values gets no section, because the sub-keys' lines contain its
    // name. A root without values is left out as well.
    if (!key.values.empty() || (key.subKeys.empty() && !isRoot)) {
      out += u"\r\n[" + std::u16string(RegistryRootName(root)) + path + u"]\r\n";
      for (const auto& [name, value] : key.values) {
        out += name.empty() ? u"@" : u"\"" + Escape(name) + u"\"";
        out += u'=';
        switch (value.type) {
          case RegistryType::DWord:
            out += u"dword:";
            // Takes the highest four bits first and always writes eight digits, the length Value
            // insists on: 1 becomes 00000001.
            for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(value.number >> shift) & 15];
            break;
          case RegistryType::Binary:
            out += u"hex:";
            for (size_t i = 0; i < value.bytes.size(); ++i) {
              if (i) out += u',';
              out += kHex[value.bytes[i] >> 4];
              out += kHex[value.bytes[i] & 15];
            }
            break;
          case RegistryType::MultiString:
            out += u"multi:";
            for (size_t i = 0; i < value.strings.size(); ++i)
              out += (i ? u",\"" : u"\"") + Escape(value.strings[i]) + u"\"";
            break;
          case RegistryType::ExpandString:
            out += u"expand:";
            [[fallthrough]];
          case RegistryType::String:
            out += u"\"" + Escape(value.text) + u"\"";
            break;
        }
        out += u"\r\n";
      }
    }
    // Brackets and backslashes have a meaning in section lines, so a sub-key named a[b] is written
    // as a%5bb%5d.
    for (const auto& sub : key.subKeys) self(self, root, *sub, path + u"\\" + Escape(sub->name, u"[]\\"));
  };
  // Relies on the five roots being numbered 0 to 4.
  for (int r = 0; r < 5; ++r) writeKey(writeKey, static_cast<RegistryRoot>(r), Root(static_cast<RegistryRoot>(r)), u"");
  return WideToAnsi(out, CodePage::Utf8);
}

bool FileRegistryStore::Changed() {
  if (m_reading) return true;
  try {
    // A bare file name has an empty parent path, and then there is no folder to make.
    std::filesystem::path folder = std::filesystem::path(m_path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);
    // Mode 0600 lets the owner alone read and write the settings. A failure here or in making the
    // folder arrives as an exception and becomes the false result.
    ReplaceFileContents(m_path, Text(), 0600);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace gui
