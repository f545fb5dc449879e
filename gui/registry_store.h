#pragma once
// The registry of the layer: a store of typed values under a tree of keys, below five roots,
// where the widget library keeps settings and looks up the sounds of application events.
//
// Keys: a path is its key names joined by "\"; a leading or trailing "\" is ignored, an empty
// path is the root itself, and a path with an empty name between two "\" names no key. Key and
// value names are compared without regard to the case of ASCII letters, as the platform's
// registry compares them; they keep the spelling they were made with. The empty value name is a
// key's default value.
//
// A new store is empty: on a new machine nothing is set. The process has one store (Registry());
// until a program installs another, it is an empty store in memory, so tests touch no file.
// GUI thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };

// The value types, with the platform's numbers.
enum class RegistryType : std::uint32_t { String = 1, ExpandString = 2, Binary = 3, DWord = 4, MultiString = 7 };

struct RegistryValue {
  RegistryType type = RegistryType::String;
  std::u16string text;                  // String, ExpandString
  std::vector<std::u16string> strings;  // MultiString
  std::uint32_t number = 0;             // DWord
  std::vector<std::uint8_t> bytes;      // Binary

  static RegistryValue String(std::u16string text, RegistryType type = RegistryType::String);
  static RegistryValue MultiString(std::vector<std::u16string> strings);
  static RegistryValue DWord(std::uint32_t number);
  static RegistryValue Binary(std::vector<std::uint8_t> bytes);

  friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

class RegistryStore {
 public:
  virtual ~RegistryStore() = default;

  virtual bool KeyExists(RegistryRoot root, std::u16string_view path) const = 0;
  // Makes the key and the keys above it where missing; false only for a path that names no key.
  virtual bool CreateKey(RegistryRoot root, std::u16string_view path) = 0;
  // Deletes the key with everything under it; false when it does not exist. The root of a tree
  // cannot be deleted (false).
  virtual bool DeleteKey(RegistryRoot root, std::u16string_view path) = 0;
  // Names of the sub-keys and of the values of a key, in the order they were made; empty when the
  // key does not exist.
  virtual std::vector<std::u16string> SubKeys(RegistryRoot root, std::u16string_view path) const = 0;
  virtual std::vector<std::u16string> ValueNames(RegistryRoot root, std::u16string_view path) const = 0;
  // Nothing when the key or the value does not exist.
  virtual std::optional<RegistryValue> ReadValue(RegistryRoot root, std::u16string_view path,
                                                 std::u16string_view name) const = 0;
  // Sets (or replaces) a value of an existing key; false when the key does not exist.
  virtual bool WriteValue(RegistryRoot root, std::u16string_view path, std::u16string_view name,
                          const RegistryValue& value) = 0;
  virtual bool DeleteValue(RegistryRoot root, std::u16string_view path, std::u16string_view name) = 0;
};

// The key names of a path; nothing when the path names no key (an empty name between two "\").
// The root's path gives an empty list.
std::optional<std::vector<std::u16string>> SplitRegistryPath(std::u16string_view path);

// The root's name as the platform spells it ("HKEY_CURRENT_USER", ...), and back (without regard
// to case).
std::u16string_view RegistryRootName(RegistryRoot root);
std::optional<RegistryRoot> RegistryRootFromName(std::u16string_view name);

// The store of the process; not owned. nullptr goes back to the built-in empty store in memory.
RegistryStore& Registry();
void SetRegistry(RegistryStore* store);

}  // namespace gui
