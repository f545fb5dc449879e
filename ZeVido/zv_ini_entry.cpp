/*
 * Holds the nodes of a settings tree, finds them by name and reports each change to the store that
 * owns them. Names are compared by their trimmed, upper-cased key, with its hash as a quick
 * filter. A key with few children is scanned; a larger one has a hash index, which has to follow
 * every addition, removal and renaming of a child. Edits end in Changed(), which passes them on to
 * the owner.
 */
#include "ZeVido/zv_ini_entry.h"

#include "ZeVido/zv_ini_file.h"
#include "ZeVido/zv_str_utils.h"
#include "ZeVido/zv_tools.h"
#include "gui/code_page.h"

#include <algorithm>
#include <cstdint>

namespace zv {

// Everything up to and including the space counts as blank, tabs and control characters too. The
// unsigned cast matters: as a signed char, a byte such as 0xE9 would be negative and be trimmed as
// a blank.
std::u16string IniNameKey(std::string_view name) {
  while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ') name.remove_prefix(1);
  while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.remove_suffix(1);
  return WideToUpper(gui::AnsiToWide(name));
}

// The 32-bit FNV-1a scheme, fed whole UTF-16 units rather than bytes; the multiplication wraps by
// design.
std::uint32_t IniNameHash(std::u16string_view nameKey) {
  std::uint32_t hash = 2166136261u;
  for (char16_t c : nameKey) hash = (hash ^ c) * 16777619u;
  return hash;
}

// The break goes between lines only: "a" and "b" give "a\r\nb". An empty list and a list of one
// empty line both give an empty text.
std::string JoinIniLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

}  // namespace zv

namespace {

// A key scans up to this many entries for a name; with more it keeps an index.
constexpr size_t kScanLimit = 8;
// A marker that is only compared, never followed. It differs from nullptr so that a search goes on
// past a removed entry.
TZvIniEntry* const kRemoved = reinterpret_cast<TZvIniEntry*>(std::uintptr_t{1});

}  // namespace

// The `owner` argument counts only for a root; a child takes its parent's. m_hash reads m_name,
// which works because m_name is declared, and so initialised, first.
TZvIniEntry::TZvIniEntry(std::string name, TZvIniEntry* parent, bool key, TZvIniFile* owner)
    : m_name(std::move(name)),
      m_parent(parent),
      m_owner(parent ? parent->m_owner : owner),
      m_hash(zv::IniNameHash(zv::IniNameKey(m_name))),
      m_depth(parent ? parent->m_depth + 1 : 0) {
  // No datum at all is what marks a key, so a value starts as an empty string.
  if (!key) m_data = std::string();
}

TZvIniEntry::~TZvIniEntry() {
  // A deep tree goes one entry at a time: no destructor runs inside another.
  std::vector<std::unique_ptr<TZvIniEntry>> pending = std::move(m_children);
  while (!pending.empty()) {
    std::unique_ptr<TZvIniEntry> entry = std::move(pending.back());
    pending.pop_back();
    for (auto& child : entry->m_children) pending.push_back(std::move(child));
    // Moving the children out leaves null pointers in the vector. Without the clear, the entry's
    // own destructor would take them over and follow them.
    entry->m_children.clear();
  }
}

// A key and a value may share a name and still differ. The cheap hash test comes first; the names
// are converted only when it matches, as different names can share a hash.
bool TZvIniEntry::SameName(const TZvIniEntry& other) const {
  return IsKey() == other.IsKey() && m_hash == other.m_hash && zv::IniNameKey(m_name) == zv::IniNameKey(other.m_name);
}

// `slots` must be a power of two, as searches wrap with a mask. Children go in by their order, so
// the earliest of a shared name gets the slot, and markers of removed entries vanish.
void TZvIniEntry::BuildIndex(size_t slots) {
  m_index = std::make_unique<TIndex>();
  m_index->slots.assign(slots, nullptr);
  for (const auto& child : m_children) IndexAdd(child.get());
}

// The child must already be in m_children, because a rebuild takes its entries from there.
void TZvIniEntry::IndexAdd(TZvIniEntry* child) {
  TIndex& index = *m_index;
  // Keeps at least a quarter of the slots empty, which is what ends every search loop. With 32
  // slots, 24 may be in use; if 25 children fill it without removals, the last one leads to a
  // table of 64.
  if ((index.used + 1) * 4 > index.slots.size() * 3) {
    size_t slots = 16;
    while (slots < (m_children.size() + 1) * 2) slots *= 2;  // at most half full
    return BuildIndex(slots);
  }
  const size_t mask = index.slots.size() - 1;
  TZvIniEntry** free = nullptr;
  for (size_t i = child->m_hash & mask;; i = (i + 1) & mask) {
    TZvIniEntry*& slot = index.slots[i];
    if (slot == child) return;
    // The first removed slot is remembered for reuse, but the search goes on, since an entry of
    // the same name may lie further along.
    if (slot == kRemoved) {
      if (!free) free = &slot;
      continue;
    }
    if (!slot) {
      if (!free) {
        free = &slot;
        // Only taking an empty slot raises the count; a reused one was counted already.
        ++index.used;
      }
      *free = child;
      return;
    }
    if (slot->SameName(*child)) return;
  }
}

// Starts from the child's m_hash, so it has to run before that changes. A child that was never
// indexed, because another had its name, ends the search at an empty slot.
void TZvIniEntry::IndexRemove(TZvIniEntry* child) {
  TIndex& index = *m_index;
  const size_t mask = index.slots.size() - 1;
  for (size_t i = child->m_hash & mask; index.slots[i]; i = (i + 1) & mask)
    if (index.slots[i] == child) {
      // An emptied slot would cut off entries that were placed further along because this one was
      // taken.
      index.slots[i] = kRemoved;
      return;
    }
}

TZvIniEntry* TZvIniEntry::Find(std::string_view name, bool key) const {
  const std::u16string nameKey = zv::IniNameKey(name);
  const std::uint32_t hash = zv::IniNameHash(nameKey);
  // Most names are looked up as they were written: the same bytes need no second conversion.
  auto named = [&](const TZvIniEntry* e) {
    return e->IsKey() == key && e->m_hash == hash && (e->m_name == name || zv::IniNameKey(e->m_name) == nameKey);
  };
  if (!m_index) {
    for (const auto& child : m_children)
      if (named(child.get())) return child.get();
    return nullptr;
  }
  const size_t mask = m_index->slots.size() - 1;
  for (size_t i = hash & mask; m_index->slots[i]; i = (i + 1) & mask) {
    TZvIniEntry* e = m_index->slots[i];
    if (e != kRemoved && named(e)) return e;
  }
  return nullptr;
}

void TZvIniEntry::SetName(std::string name) {
  // Taken out under the old hash and put back under the new one; after m_hash changes, the old
  // slot could not be found.
  if (m_parent && m_parent->m_index) m_parent->IndexRemove(this);
  m_name = std::move(name);
  m_hash = zv::IniNameHash(zv::IniNameKey(m_name));
  if (m_parent && m_parent->m_index) m_parent->IndexAdd(this);
  Changed();
}

TZvIniEntry* TZvIniEntry::FindKey(std::string_view name) const { return Find(name, true); }

TZvIniEntry* TZvIniEntry::FindValue(std::string_view name) const { return Find(name, false); }

std::string TZvIniEntry::Path(char delimiter) const {
  std::vector<const std::string*> names;
  // Stops at the entry without a parent, so the root's name is left out. For B under A under the
  // root, with '/' as delimiter, the result is "/A/B".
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
  // Static, so that the reference returned for a value of another kind stays valid.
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

std::string TZvIniEntry::TextOf(const TData& data) {
  if (const bool* b = std::get_if<bool>(&data)) return *b ? "true" : "false";
  if (const std::int32_t* n = std::get_if<std::int32_t>(&data)) return std::to_string(*n);
  if (const TPair* pair = std::get_if<TPair>(&data)) return zv::VersionText(pair->first, pair->second);
  if (const auto* block = std::get_if<std::vector<std::uint8_t>>(&data)) return zv::DataToHex(*block);
  if (const auto* lines = std::get_if<std::vector<std::string>>(&data)) return zv::JoinIniLines(*lines);
  if (const auto* s = std::get_if<std::string>(&data)) return *s;
  // Only a key, which has no datum, gets here.
  return {};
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
    // A value cannot become a key; that is settled when the entry is made.
    case iekKey:
      break;
  }
  return false;
}

void TZvIniEntry::SetData(TData data) {
  // Storing a datum would turn the key into a value that still has children.
  if (IsKey()) return;
  m_data = std::move(data);
  Changed();
}

TZvIniEntry* TZvIniEntry::AddChild(std::string name, bool key) {
  // The constructor is private, so std::make_unique could not call it. Each entry has its own
  // allocation, so pointers to it hold when the vector grows.
  m_children.push_back(std::unique_ptr<TZvIniEntry>(new TZvIniEntry(std::move(name), this, key)));
  TZvIniEntry* child = m_children.back().get();
  // The ninth child brings the index into being, and BuildIndex picks it up with the other eight.
  if (m_index)
    IndexAdd(child);
  else if (m_children.size() > kScanLimit)
    BuildIndex(32);
  Changed();
  return child;
}

// Frees the entry with everything below it. A pointer that is not a child is ignored, with no
// change reported.
void TZvIniEntry::RemoveChild(TZvIniEntry* child) {
  auto it = std::find_if(m_children.begin(), m_children.end(), [&](const auto& c) { return c.get() == child; });
  if (it == m_children.end()) return;
  // Before the erase, since IndexRemove still reads the child's hash.
  if (m_index) IndexRemove(child);
  m_children.erase(it);
  Changed();
}

void TZvIniEntry::ClearChildren() {
  // The index holds bare pointers to the children, so it goes first; later additions start again
  // with a plain scan.
  m_index.reset();
  m_children.clear();
  Changed();
}

// A datum of another kind is discarded, not converted: the integer 5 given the line "a" becomes a
// list of just "a".
void TZvIniEntry::AppendLine(std::string line) {
  if (IsKey()) return;
  if (auto* lines = std::get_if<std::vector<std::string>>(&m_data))
    lines->push_back(std::move(line));
  else
    m_data = std::vector<std::string>{std::move(line)};
  Changed();
}

void TZvIniEntry::Changed() {
  // A tree made without an owner changes silently.
  if (m_owner) m_owner->EntryChanged();
}
