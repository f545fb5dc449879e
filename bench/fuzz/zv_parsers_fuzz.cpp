// The widget library's parsers of stored data: hex integers, hex data, string lists loaded from a
// file, the stored "Strings" property and string records. The first byte picks the parser, the rest is its input.
// Whatever the bytes, each either reads them or refuses with its own error, and what it reads
// comes back unchanged through its writer.

#include "ZeVido/zv_errors.h"
#include "ZeVido/zv_str_utils.h"
#include "ZeVido/zv_tools.h"
#include "ZeVido/zv_wide_strings.h"
#include "bench/fuzz/fuzz_input.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::u16string> Lines(const TZvWideStrings& list) {
  std::vector<std::u16string> out;
  for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.Get(i));
  return out;
}

void HexInteger(const std::string& text) {
  try {
    std::int32_t v = zv::HexToInt(text);
    FUZZ_CHECK(zv::HexToIntDef(text, v ^ 1) == v);
  } catch (const EZvConvertError&) {
    FUZZ_CHECK(zv::HexToIntDef(text, 12345) == 12345);
  }
}

void HexData(const std::string& text) {
  std::vector<std::uint8_t> data;
  if (!zv::HexToData(text, data)) return;
  FUZZ_CHECK(data.size() <= text.size() / 3);
  std::vector<std::uint8_t> back;
  FUZZ_CHECK(zv::HexToData(zv::DataToHex(data), back) && back == data);
}

void ListLoad(const std::string& bytes) {
  TZvWideStringList list;
  std::istringstream in(bytes);
  list.LoadFromStream(in);
  // Saved and loaded again, the lines stay as they are (the first load already replaced what the
  // code page cannot hold).
  std::ostringstream out;
  list.SaveToStream(out);
  TZvWideStringList again;
  std::istringstream in2(out.str());
  again.LoadFromStream(in2);
  FUZZ_CHECK(again.IsUnicode() == list.IsUnicode());
  if (list.IsUnicode()) FUZZ_CHECK(Lines(again) == Lines(list));
}

void StringsProperty(const std::string& data) {
  TZvWideStringList list;
  list.Add(u"before");
  try {
    list.ReadStringsProperty(data);
  } catch (const EZvReadError&) {
    FUZZ_CHECK(list.GetCount() == 1 && list.Get(0) == u"before");
    return;
  }
  TZvWideStringList back;
  back.ReadStringsProperty(list.WriteStringsProperty());
  FUZZ_CHECK(Lines(back) == Lines(list));
}

void StringRecord(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string text = "before";
  if (!zv::ReadStringRecord(in, text)) {
    FUZZ_CHECK(text == "before");
    return;
  }
  FUZZ_CHECK(text.size() + 4 <= bytes.size());
  std::ostringstream out;
  FUZZ_CHECK(zv::WriteStringRecord(out, text));
  FUZZ_CHECK(out.str() == bytes.substr(0, text.size() + 4));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: HexInteger(input); break;
    case 1: HexData(input); break;
    case 2: ListLoad(input); break;
    case 3: StringsProperty(input); break;
    case 4: StringRecord(input); break;
  }
  return 0;
}
