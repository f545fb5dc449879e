#include "ZeVido/zv_ini_entry.h"

#include "ZeVido/zv_ini_file.h"
#include "ZeVido/zv_str_utils.h"
#include "gui/code_page.h"

#include <algorithm>

namespace zv {

std::u16string IniNameKey(std::string_view name) {
  while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ') name.remove_prefix(1);
  while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.remove_suffix(1);
  return WideToUpper(gui::AnsiToWide(name));
}

}  // namespace zv

TZvIniEntry::TZvIniEntry(std::string name, TZvIniEntry* parent, bool key, TZvIniFile* owner)
    : m_name(std::move(name)),
      m_nameKey(zv::IniNameKey(m_name)),
      m_parent(parent),
      m_owner(parent ? parent->m_owner : owner),
      m_depth(parent ? parent->m_depth + 1 : 0) {
  if (!key) m_data = std::string();
}

TZvIniEntry::~TZvIniEntry() {
  // A deep tree goes one entry at a time: no destructor runs inside another.
  std::vector<std::unique_ptr<TZvIniEntry>> pending = std::move(m_children);
  while (!pending.empty()) {
    std::unique_ptr<TZvIniEntry> entry = std::move(pending.back());
    pending.pop_back();
    for (auto& child : entry->m_children) pending.push_back(std::move(child));
    entry->m_children.clear();
  }
}

void TZvIniEntry::SetName(std::string name) {
  std::u16string nameKey = zv::IniNameKey(name);
  if (m_parent) {
    auto& index = m_parent->Index(IsKey());
    auto it = index.find(m_nameKey);
    if (it != index.end() && it->second == this) index.erase(it);
    index.try_emplace(nameKey, this);
  }
  m_name = std::move(name);
  m_nameKey = std::move(nameKey);
  Changed();
}

TZvIniEntry* TZvIniEntry::FindKey(std::string_view name) const {
  auto it = m_keyIndex.find(zv::IniNameKey(name));
  return it == m_keyIndex.end() ? nullptr : it->second;
}

TZvIniEntry* TZvIniEntry::FindValue(std::string_view name) const {
  auto it = m_valueIndex.find(zv::IniNameKey(name));
  return it == m_valueIndex.end() ? nullptr : it->second;
}

std::string TZvIniEntry::Path(char delimiter) const {
  std::vector<const std::string*> names;
  for (const TZvIniEntry* e = this; e->m_parent; e = e->m_parent) names.push_back(&e->m_name);
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    path += delimiter;
    path += **it;
  }
  return path;
}

bool TZvIniEntry::AsBoolean() const {
  const bool* v = std::get_if<bool>(&m_data);
  return v && *v;
}

std::int32_t TZvIniEntry::AsInteger() const {
  const std::int32_t* v = std::get_if<std::int32_t>(&m_data);
  return v ? *v : 0;
}

const std::string& TZvIniEntry::AsString() const {
  static const std::string none;
  const std::string* v = std::get_if<std::string>(&m_data);
  return v ? *v : none;
}

const std::vector<std::string>& TZvIniEntry::AsStrings() const {
  static const std::vector<std::string> none;
  const auto* v = std::get_if<std::vector<std::string>>(&m_data);
  return v ? *v : none;
}

const std::vector<std::uint8_t>& TZvIniEntry::AsBinary() const {
  static const std::vector<std::uint8_t> none;
  const auto* v = std::get_if<std::vector<std::uint8_t>>(&m_data);
  return v ? *v : none;
}

TZvIniEntry::TPair TZvIniEntry::AsPair() const {
  const TPair* v = std::get_if<TPair>(&m_data);
  return v ? *v : TPair{};
}

void TZvIniEntry::SetBoolean(bool value) { SetData(value); }
void TZvIniEntry::SetInteger(std::int32_t value) { SetData(value); }
void TZvIniEntry::SetString(std::string value) { SetData(std::move(value)); }
void TZvIniEntry::SetStrings(std::vector<std::string> value) { SetData(std::move(value)); }
void TZvIniEntry::SetBinary(std::vector<std::uint8_t> value) { SetData(std::move(value)); }
void TZvIniEntry::SetPair(std::int32_t first, std::int32_t second) { SetData(TPair{first, second}); }

bool TZvIniEntry::SetKind(TZvIniEntryKind kind) {
  switch (kind) {
    case iekBoolean:
      SetBoolean(false);
      return true;
    case iekInteger:
      SetInteger(0);
      return true;
    case iekString:
      SetString({});
      return true;
    case iekStrings:
      SetStrings({});
      return true;
    case iekBinary:
      SetBinary({});
      return true;
    case iekPair:
      SetPair(0, 0);
      return true;
    case iekKey:
      break;
  }
  return false;
}

void TZvIniEntry::SetData(TData data) {
  if (IsKey()) return;
  m_data = std::move(data);
  Changed();
}

TZvIniEntry* TZvIniEntry::AddChild(std::string name, bool key) {
  m_children.push_back(std::unique_ptr<TZvIniEntry>(new TZvIniEntry(std::move(name), this, key)));
  TZvIniEntry* child = m_children.back().get();
  Index(key).try_emplace(child->m_nameKey, child);
  Changed();
  return child;
}

void TZvIniEntry::RemoveChild(TZvIniEntry* child) {
  auto it = std::find_if(m_children.begin(), m_children.end(), [&](const auto& c) { return c.get() == child; });
  if (it == m_children.end()) return;
  auto& index = Index(child->IsKey());
  auto named = index.find(child->m_nameKey);
  if (named != index.end() && named->second == child) index.erase(named);
  m_children.erase(it);
  Changed();
}

void TZvIniEntry::ClearChildren() {
  m_keyIndex.clear();
  m_valueIndex.clear();
  m_children.clear();
  Changed();
}

void TZvIniEntry::AppendLine(std::string line) {
  if (IsKey()) return;
  if (auto* lines = std::get_if<std::vector<std::string>>(&m_data))
    lines->push_back(std::move(line));
  else
    m_data = std::vector<std::string>{std::move(line)};
  Changed();
}

void TZvIniEntry::Changed() {
  if (m_owner) m_owner->EntryChanged();
}
