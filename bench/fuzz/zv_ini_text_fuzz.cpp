// The settings store's text-file reader on any bytes. The first byte picks the layout (one
// level of keys or a tree) and the marks (division and comment characters); the rest is the file.
// Reading fails only for keys nested deeper than the store allows, with its read error and the
// store as it was; a text the store wrote reads back into a store that writes the very same text,
// and every value reads back as it was.

#include "ZeVido/zv_ini_file.h"
#include "bench/fuzz/zv_ini_values.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto configure = [mode](TZvIniFile& ini) {
    ini.SetSimple(mode & 1);
    if (mode & 2) ini.DivChar = ':';
    if (mode & 4) ini.Comment = "#";
    if (mode & 8) ini.WarningMessage.clear();
  };
  TZvIniFile first;
  configure(first);
  if (!ReadOrKeep(first, [&] { first.LoadFromText(text); }, [&] { return first.SaveToText(); })) return 0;
  const std::string saved = first.SaveToText();
  std::vector<std::string> values;
  if (!(mode & 1)) values = IniValues(first);

  TZvIniFile second;
  configure(second);
  second.LoadFromText(saved);
  FUZZ_CHECK(second.SaveToText() == saved);
  if (!(mode & 1)) FUZZ_CHECK(IniValues(second) == values);
  return 0;
}
