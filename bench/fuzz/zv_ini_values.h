#pragma once
// What a settings store holds, as the fuzz targets compare it: every value's text, key by key in
// the store's order. A bare line's value is named after its line number, which moves when lines
// before it come and go, so only its text counts; names count as lookups compare them (trimmed).

#include "ZeVido/zv_errors.h"
#include "ZeVido/zv_ini_file.h"
#include "bench/fuzz/fuzz_input.h"

#include <string>
#include <string_view>
#include <vector>

inline void CollectIniValues(TZvIniFile& ini, const std::string& path, std::vector<std::string>& out) {
  for (const std::string& name : ini.EnumValues(path)) {
    std::string text = "<missing>";
    FUZZ_CHECK(ini.ReadString(path, name, text));
    std::string_view shown = name;
    while (!shown.empty() && static_cast<unsigned char>(shown.front()) <= ' ') shown.remove_prefix(1);
    while (!shown.empty() && static_cast<unsigned char>(shown.back()) <= ' ') shown.remove_suffix(1);
    if (!shown.empty() && shown[0] == '#') shown = "#";
    out.push_back(path + "|" + std::string(shown) + "=" + text);
  }
  for (const std::string& key : ini.EnumSubKeys(path)) {
    out.push_back(path + "\\" + key);
    CollectIniValues(ini, path + "\\" + key, out);
  }
}

inline std::vector<std::string> IniValues(TZvIniFile& ini) {
  std::vector<std::string> out;
  CollectIniValues(ini, "", out);
  return out;
}

// Reads a file into a store that holds a value already: either the store reads it, or it refuses
// it with its read error and still holds exactly what it held. Answers whether it read.
template <typename Load, typename Save>
bool ReadOrKeep(TZvIniFile& ini, Load load, Save save) {
  ini.WriteString("\\before", "v", "kept");
  const std::string before = save();
  try {
    load();
  } catch (const EZvReadError&) {
    FUZZ_CHECK(save() == before);
    return false;
  }
  return true;
}
