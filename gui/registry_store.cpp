/*
 * Builds typed registry values, splits key paths into names, translates roots to and from their
 * spelled names, and hands out the process's store. Registry() returns the installed store, or one
 * shared in-memory store while the pointer is null, so callers need no null check.
 */
#include "gui/registry_store.h"

#include "gui/ascii_case.h"
#include "gui/memory_registry_store.h"

namespace gui {
namespace {

RegistryStore* g_store = nullptr;

// Indexed by the numeric value of RegistryRoot, so the order must follow the enumerators:
// CurrentUser is 1 and picks HKEY_CURRENT_USER.
constexpr std::u16string_view kRootNames[] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE",
                                              u"HKEY_USERS", u"HKEY_CURRENT_CONFIG"};

}  // namespace

RegistryValue RegistryValue::String(std::u16string text, RegistryType type) {
  RegistryValue v;
  // Every type but ExpandString becomes String, so text is not labelled with a numeric or binary
  // type.
  v.type = type == RegistryType::ExpandString ? type : RegistryType::String;
  v.text = std::move(text);
  return v;
}

RegistryValue RegistryValue::MultiString(std::vector<std::u16string> strings) {
  RegistryValue v;
  v.type = RegistryType::MultiString;
  v.strings = std::move(strings);
  return v;
}

RegistryValue RegistryValue::DWord(std::uint32_t number) {
  RegistryValue v;
  v.type = RegistryType::DWord;
  v.number = number;
  return v;
}

RegistryValue RegistryValue::Binary(std::vector<std::uint8_t> bytes) {
  RegistryValue v;
  v.type = RegistryType::Binary;
  v.bytes = std::move(bytes);
  return v;
}

std::optional<std::vector<std::u16string>> SplitRegistryPath(std::u16string_view path) {
  if (!path.empty() && path.front() == u'\\') path.remove_prefix(1);
  // Just one backslash goes from each end: "\A\B\" gives A and B, while "\\A" keeps an empty first
  // name and gives nullopt.
  if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  std::vector<std::u16string> names;
  // Without this exit the loop would take the root's empty path for an empty name.
  if (path.empty()) return names;
  size_t start = 0;
  for (;;) {
    size_t end = path.find(u'\\', start);
    std::u16string_view name = path.substr(start, end == std::u16string_view::npos ? path.npos : end - start);
    if (name.empty()) return std::nullopt;
    names.emplace_back(name);
    if (end == std::u16string_view::npos) return names;
    start = end + 1;
  }
}

std::u16string_view RegistryRootName(RegistryRoot root) { return kRootNames[static_cast<size_t>(root)]; }

std::optional<RegistryRoot> RegistryRootFromName(std::u16string_view name) {
  for (size_t i = 0; i < std::size(kRootNames); ++i)
    if (EqualNoCase(name, kRootNames[i])) return static_cast<RegistryRoot>(i);
  return std::nullopt;
}

RegistryStore& Registry() {
  static MemoryRegistryStore empty;
  return g_store ? *g_store : empty;
}

void SetRegistry(RegistryStore* store) { g_store = store; }

}  // namespace gui
