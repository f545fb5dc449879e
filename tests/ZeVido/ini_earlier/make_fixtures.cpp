// Writes the settings files of this folder through the settings store of commit eca1df2, the last
// store before quoted texts were read as their inside, and beside each file ("x.ini") the way
// that store read it back ("x.reading"). Not built with the project: build it in a worktree of that
// commit, for example
//   git worktree add /tmp/earlier eca1df2 && cd /tmp/earlier
//   echo 'add_executable(make_fixtures make_fixtures.cpp)
//   target_link_libraries(make_fixtures zv_widgets)' >> ZeVido/CMakeLists.txt
//   cp <this file> ZeVido/ && cmake -S . -B build -G Ninja && cmake --build build --target make_fixtures
//   build/ZeVido/make_fixtures <this folder>
// The reading's format is the one zv_ini_earlier_files_test.cpp prints: each key's path, then each
// value as name, kind and ReadString's text with CR and LF shown as <CR> and <LF>.

#include "ZeVido/zv_ini_file.h"

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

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

void Write(const std::string& folder, const std::string& name, TZvIniFile& ini) {
  const std::string text = ini.SaveToText();
  std::ofstream(folder + "/" + name + ".ini", std::ios::binary) << text;
  TZvIniFile back;
  back.LoadFromText(text);
  std::string reading;
  Print(back, back.Root(), reading);
  std::ofstream(folder + "/" + name + ".reading", std::ios::binary) << reading;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_fixtures <folder>\n";
    return 2;
  }
  const std::string folder = argv[1];
  {
    TZvIniFile ini;
    ini.WriteString("\\Paths", "Readme", "\"C:\\new\\readme.txt\"");
    ini.WriteString("\\Paths", "Share", "\"\\\\nas\\reports\"");
    ini.WriteString("\\Paths", "Tab", "\"C:\\temp\\table.txt\"");
    ini.WriteString("\\Paths", "Bare", "C:\\new\\readme.txt");
    ini.WriteString("\\Paths", "Spaced", "\"C:\\Program Files\\App\\\"");
    ini.WriteString("\\Paths", "Escaped", "\"\\\\\"");
    Write(folder, "windows_paths", ini);
  }
  {
    TZvIniFile ini;
    ini.WriteString("\\Lists", "Filter", "\"*.txt;*.doc\"");
    ini.WriteString("\\Lists", "Note", "\"quoted ; not a comment\"");
    ini.WriteString("\\Lists", "Doubled", "\"say \"\"hi\"\" ; ok\"");
    ini.WriteString("\\Lists", "Empty", "\"\"");
    ini.WriteString("\\Lists", "Path", "\"C:\\bin;D:\\new\"");
    Write(folder, "quoted_lists", ini);
  }
  {
    TZvIniFile ini;
    ini.WriteString("\\Kinds", "Upper", "\"TRUE\"");
    ini.WriteString("\\Kinds", "Lower", "\"false\"");
    ini.WriteString("\\Kinds", "Number", "\"12\"");
    ini.WriteString("\\Kinds", "Pair", "\"1.2\"");
    Write(folder, "quoted_kinds", ini);
  }
  {
    TZvIniFile ini;
    ini.WriteString("\\Hex", "Quoted", "\"454C 1 41 \"");
    ini.WriteString("\\Hex", "Marker", "\"454C\"");
    ini.WriteString("\\Hex", "Bare", "454C 1 41 ");
    ini.WriteString("\\Hex", "Street", "454C Main Street");
    Write(folder, "hex_looking", ini);
  }
  {
    TZvIniFile ini;
    TZvIniEntry* list = ini.SetValueType("\\Lines", "Files", iekStrings);
    list->SetStrings({"\"C:\\new\\readme.txt\"", "\"\\\\nas\\reports\"", "\"*.txt;*.doc\"", "\"TRUE\"",
                      "\"454C 1 41 \"", "plain"});
    ini.WriteString("\\Lines", "Text", "first\r\n\"C:\\new\"\r\n\"a;b\"");
    Write(folder, "list_lines", ini);
  }
  {
    TZvIniFile ini;
    ini.WriteString("\\Apps\\\"*.txt;*.doc\"", "v", "1");
    ini.WriteString("\\Apps\\\"TRUE\"", "v", "2");
    ini.WriteString("\\Apps\\\"C:\\new\"", "v", "3");
    ini.WriteString("\\Apps\\\"454C 1 41 \"", "v", "4");
    ini.WriteString("\\Names", "\"C:\\new\"", "5");
    ini.WriteString("\\Names", "\"a=b\"", "6");
    ini.WriteString("\\Names", "\"x;y\"", "7");
    ini.WriteString("\\Names", "\"TRUE\"", "8");
    Write(folder, "key_paths", ini);
  }
  return 0;
}
