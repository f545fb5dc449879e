#pragma once
// A registry kept in memory: the store of tests, and the tree under the file-backed store.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "gui/registry_store.h"

namespace gui {

class MemoryRegistryStore : public RegistryStore {
 public:
  struct Key {
    std::u16string name;
    std::vector<std::unique_ptr<Key>> subKeys;
    std::vector<std::pair<std::u16string, RegistryValue>> values;
  };

  MemoryRegistryStore() = default;

  bool KeyExists(RegistryRoot root, std::u16string_view path) const override;
  bool CreateKey(RegistryRoot root, std::u16string_view path) override;
  bool DeleteKey(RegistryRoot root, std::u16string_view path) override;
  std::vector<std::u16string> SubKeys(RegistryRoot root, std::u16string_view path) const override;
  std::vector<std::u16string> ValueNames(RegistryRoot root, std::u16string_view path) const override;
  std::optional<RegistryValue> ReadValue(RegistryRoot root, std::u16string_view path,
                                         std::u16string_view name) const override;
  bool WriteValue(RegistryRoot root, std::u16string_view path, std::u16string_view name,
                  const RegistryValue& value) override;
  bool DeleteValue(RegistryRoot root, std::u16string_view path, std::u16string_view name) override;

  // The tree of one root (its name is empty).
  const Key& Root(RegistryRoot root) const { return m_roots[static_cast<size_t>(root)]; }

  // Empties every root.
  void Clear();

 protected:
  // Called after every change that succeeded in memory; false makes the changing call answer
  // false (the change stays in memory).
  virtual bool Changed() { return true; }

 private:
  const Key* Find(RegistryRoot root, std::u16string_view path) const;
  Key* Find(RegistryRoot root, std::u16string_view path);

  std::array<Key, 5> m_roots;
};

}  // namespace gui
