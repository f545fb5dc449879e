// Settings files as an earlier version of the store wrote them (tests/ZeVido/ini_earlier: each
// "x.ini" saved through that version's store by make_fixtures.cpp there, and "x.reading" what that
// version read back from it): quoted Windows and UNC paths, quoted lists with ";", quoted TRUE,
// hex-looking text, list lines, value names and key paths holding the same. Each must read back
// exactly as that version read it, and be written back byte for byte.

#include "ZeVido/zv_ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const char* KindName(TZvIniEntryKind kind) {
  switch (kind) {
    case iekKey:
      return "key";
    case iekBoolean:
      return "boolean";
    case iekInteger:
      return "integer";
    case iekString:
      return "string";
    case iekStrings:
      return "list";
    case iekBinary:
      return "binary";
    case iekPair:
      return "pair";
  }
  return "?";
}

std::string Shown(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r')
      out += "<CR>";
    else if (c == '\n')
      out += "<LF>";
    else
      out += c;
  }
  return out;
}

// The reading in the format make_fixtures.cpp prints.
void Print(TZvIniFile& ini, const TZvIniEntry& key, std::string& out) {
  const std::string path = key.Parent() ? key.Path('\\') : "\\";
  out += "[" + path + "]\n";
  for (const auto& child : key.Children()) {
    if (child->IsKey()) continue;
    std::string text;
    ini.ReadString(path, child->Name(), text);
    out += "  " + child->Name() + " (" + KindName(child->Kind()) + ") " + Shown(text) + "\n";
  }
  for (const auto& child : key.Children())
    if (child->IsKey()) Print(ini, *child, out);
}

TEST(IniEarlierFiles, ReadAsTheEarlierStoreReadThemAndAreWrittenBackByteForByte) {
  const fs::path folder = fs::path(TV_SOURCE_DIR) / "tests/ZeVido/ini_earlier";
  int files = 0;
  for (const char* name : {"windows_paths", "quoted_lists", "quoted_kinds", "hex_looking", "list_lines", "key_paths"}) {
    SCOPED_TRACE(name);
    const std::string bytes = ReadAll(folder / (std::string(name) + ".ini"));
    const std::string reading = ReadAll(folder / (std::string(name) + ".reading"));
    ASSERT_FALSE(bytes.empty());
    ASSERT_FALSE(reading.empty());
    TZvIniFile ini;
    ini.LoadFromText(bytes);
    std::string ours;
    Print(ini, ini.Root(), ours);
    EXPECT_EQ(ours, reading);
    EXPECT_EQ(ini.SaveToText(), bytes);
    ++files;
  }
  EXPECT_EQ(files, 6);
}

}  // namespace
