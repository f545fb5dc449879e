// The settings store's reader of record files on any bytes: it either refuses them with its
// read error, keeping what the store held, or reads them into a store whose own file reads back
// into the very same file. No length read from the bytes is trusted beyond what they hold. What
// it read (any names, keys and texts at all) is also written as a text file, which must read back
// with every value as it was.

#include "ZeVido/zv_ini_file.h"
#include "bench/fuzz/zv_ini_values.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TZvIniFile ini;
  if (!ReadOrKeep(ini, [&] { ini.LoadFromBinary(bytes); }, [&] { return ini.SaveToBinary(); })) return 0;
  const std::string saved = ini.SaveToBinary();
  TZvIniFile again;
  again.LoadFromBinary(saved);
  FUZZ_CHECK(again.SaveToBinary() == saved);
  FUZZ_CHECK(again.SaveToText() == ini.SaveToText());
  TZvIniFile text;
  text.LoadFromText(ini.SaveToText());
  FUZZ_CHECK(IniValues(text) == IniValues(ini));
  return 0;
}
