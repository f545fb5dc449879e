/*
 * Holds a registry in memory as a tree of keys under a fixed set of roots. Operations split the
 * path into names and walk down from the root, matching names without regard to case but keeping
 * the spelling they were created with. Changes to keys and values end in Changed, whose answer
 * becomes the result of the call.
 */
#include "gui/memory_registry_store.h"

#include <algorithm>

#include "gui/ascii_case.h"

namespace gui {
namespace {

using Key = MemoryRegistryStore::Key;

// A template so that the same search serves const and non-const keys; the constness of K carries
// over to the result.
template <class K>
K* SubKey(K& key, std::u16string_view name) {
  for (auto& sub : key.subKeys)
    if (EqualNoCase(std::u16string_view(sub->name), name)) return sub.get();
  return nullptr;
}

template <class K>
auto FindValue(K& key, std::u16string_view name) {
  return std::find_if(key.values.begin(), key.values.end(),
                      [&](const auto& v) { return EqualNoCase(std::u16string_view(v.first), name); });
}

}  // namespace

const Key* MemoryRegistryStore::Find(RegistryRoot root, std::u16string_view path) const {
  auto names = SplitRegistryPath(path);
  if (!names) return nullptr;
  const Key* key = &m_roots[static_cast<size_t>(root)];
  // A path that splits into no names skips the loop and gives the root itself.
  for (const auto& name : *names)
    if (!(key = SubKey(*key, name))) return nullptr;
  return key;
}

Key* MemoryRegistryStore::Find(RegistryRoot root, std::u16string_view path) {
  // Casting const away is sound because this overload runs only on a non-const store, whose keys
  // are not const either.
  return const_cast<Key*>(static_cast<const MemoryRegistryStore*>(this)->Find(root, path));
}

bool MemoryRegistryStore::KeyExists(RegistryRoot root, std::u16string_view path) const {
  return Find(root, path) != nullptr;
}

bool MemoryRegistryStore::CreateKey(RegistryRoot root, std::u16string_view path) {
  auto names = SplitRegistryPath(path);
  if (!names) return false;
  Key* key = &m_roots[static_cast<size_t>(root)];
  bool made = false;
  // Walks as far as keys exist and creates the rest: with A present, the names A, B, C add B under
  // A and C under B.
  for (auto& name : *names) {
    Key* sub = SubKey(*key, name);
    if (!sub) {
      key->subKeys.push_back(std::make_unique<Key>());
      sub = key->subKeys.back().get();
      // The name is moved out of the split list, which is not read again for this step.
      sub->name = std::move(name);
      made = true;
    }
    key = sub;
  }
  // When the whole path already existed, this succeeds without calling Changed.
  return !made || Changed();
}

bool MemoryRegistryStore::DeleteKey(RegistryRoot root, std::u16string_view path) {
  auto names = SplitRegistryPath(path);
  // A path without names means the root, which cannot be deleted.
  if (!names || names->empty()) return false;
  std::u16string last = names->back();
  names->pop_back();
  Key* parent = &m_roots[static_cast<size_t>(root)];
  for (const auto& name : *names)
    if (!(parent = SubKey(*parent, name))) return false;
  auto it = std::find_if(parent->subKeys.begin(), parent->subKeys.end(),
                         [&](const auto& k) { return EqualNoCase(std::u16string_view(k->name), last); });
  if (it == parent->subKeys.end()) return false;
  // The parent owns its subkeys, so erasing one also destroys everything below it.
  parent->subKeys.erase(it);
  return Changed();
}

std::vector<std::u16string> MemoryRegistryStore::SubKeys(RegistryRoot root, std::u16string_view path) const {
  std::vector<std::u16string> out;
  if (const Key* key = Find(root, path))
    for (const auto& sub : key->subKeys) out.push_back(sub->name);
  return out;
}

std::vector<std::u16string> MemoryRegistryStore::ValueNames(RegistryRoot root, std::u16string_view path) const {
  std::vector<std::u16string> out;
  if (const Key* key = Find(root, path))
    for (const auto& value : key->values) out.push_back(value.first);
  return out;
}

std::optional<RegistryValue> MemoryRegistryStore::ReadValue(RegistryRoot root, std::u16string_view path,
                                                            std::u16string_view name) const {
  const Key* key = Find(root, path);
  if (!key) return std::nullopt;
  auto it = FindValue(*key, name);
  if (it == key->values.end()) return std::nullopt;
  return it->second;
}

bool MemoryRegistryStore::WriteValue(RegistryRoot root, std::u16string_view path, std::u16string_view name,
                                     const RegistryValue& value) {
  Key* key = Find(root, path);
  // Writing does not create the key; CreateKey must have made it first.
  if (!key) return false;
  auto it = FindValue(*key, name);
  // Overwriting keeps the value's place in the list and the spelling of its first name.
  if (it == key->values.end())
    key->values.emplace_back(std::u16string(name), value);
  else
    it->second = value;
  return Changed();
}

bool MemoryRegistryStore::DeleteValue(RegistryRoot root, std::u16string_view path, std::u16string_view name) {
  Key* key = Find(root, path);
  if (!key) return false;
  auto it = FindValue(*key, name);
  if (it == key->values.end()) return false;
  key->values.erase(it);
  return Changed();
}

void MemoryRegistryStore::Clear() {
  // The roots stay as empty keys, so pointers to the roots remain valid but those to subkeys do
  // not. Changed is not called here.
  for (Key& root : m_roots) root = Key{};
}

}  // namespace gui
