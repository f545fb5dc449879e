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
    : m_name(std::move(name)), m_nameKey(zv::IniNameKey(m_name)), m_parent(parent), m_owner(owner) {
  if (!key) m_data = std::string();
}

void TZvIniEntry::SetName(std::string name) {
  m_name = std::move(name);
  m_nameKey = zv::IniNameKey(m_name);
  Changed();
}

TZvIniEntry* TZvIniEntry::FindKey(std::string_view name) const {
  const std::u16string wanted = zv::IniNameKey(name);
  for (const auto& child : m_children)
    if (child->IsKey() && child->m_nameKey == wanted) return child.get();
  return nullptr;
}

TZvIniEntry* TZvIniEntry::FindValue(std::string_view name) const {
  const std::u16string wanted = zv::IniNameKey(name);
  for (const auto& child : m_children)
    if (!child->IsKey() && child->m_nameKey == wanted) return child.get();
  return nullptr;
}

std::string TZvIniEntry::Path(char delimiter) const {
  if (!m_parent) return {};
  return m_parent->Path(delimiter) + delimiter + m_name;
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
  Changed();
  return m_children.back().get();
}

void TZvIniEntry::RemoveChild(TZvIniEntry* child) {
  auto it = std::find_if(m_children.begin(), m_children.end(), [&](const auto& c) { return c.get() == child; });
  if (it == m_children.end()) return;
  m_children.erase(it);
  Changed();
}

void TZvIniEntry::Changed() {
  const TZvIniEntry* root = this;
  while (root->m_parent) root = root->m_parent;
  if (root->m_owner) root->m_owner->EntryChanged();
}
