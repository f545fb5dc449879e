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

// The tree is walked through its entries, each key once: a key is named by its depth and name,
// which tell the tree's shape as well as its paths would, at a cost that does not grow with the
// depth. Every value must be found by its name in its key, as lookups find it.
inline std::vector<std::string> IniValues(TZvIniFile& ini) {
  std::vector<std::string> out;
  std::vector<const TZvIniEntry*> pending{&ini.Root()};
  while (!pending.empty()) {
    const TZvIniEntry* key = pending.back();
    pending.pop_back();
    const std::string depth = std::to_string(key->Depth());
    out.push_back(depth + "\\" + key->Name());
    const auto& children = key->Children();
    for (const auto& child : children) {
      if (child->IsKey()) continue;
      FUZZ_CHECK(key->FindValue(child->Name()) != nullptr);
      std::string_view shown = child->Name();
      while (!shown.empty() && static_cast<unsigned char>(shown.front()) <= ' ') shown.remove_prefix(1);
      while (!shown.empty() && static_cast<unsigned char>(shown.back()) <= ' ') shown.remove_suffix(1);
      if (!shown.empty() && shown[0] == '#') shown = "#";
      out.push_back(depth + "|" + std::string(shown) + "=" + child->Text());
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if ((*it)->IsKey()) pending.push_back(it->get());
  }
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
