/*
 * Keeps settings as a tree of keys and typed values and moves that tree to and from a text or
 * binary file; in registry mode the operations that support it work on gui::Registry() instead.
 * Paths from callers are resolved against the current key by Resolve or RegistryPath, while
 * section paths found in files go through OpenSection. Both loaders build a fresh tree inside
 * ReadNewTree, so a failed read leaves the old one in place. EntryChanged marks the settings
 * modified and, without LazyWrite, saves at once; with LazyWrite the destructor writes what is
 * pending.
 */
#include "ZeVido/zv_ini_file.h"

#include "ZeVido/zv_errors.h"
#include "ZeVido/zv_ini_text_format.h"
#include "ZeVido/zv_str_utils.h"
#include "ZeVido/zv_tools.h"
#include "gui/ascii_case.h"
#include "gui/code_page.h"
#include "gui/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace {

// Text files are written with this break on every platform, while LoadFromText also takes a lone
// CR or a lone LF.
constexpr std::string_view kCrLf = "\r\n";

// The lines of a text whose every line break is a CR LF (what ReadString joins a list with), or
// nothing when it holds a lone CR or LF.
std::optional<std::vector<std::string>> CrLfLines(std::string_view text) {
  // Starts with one empty line, so the result has one line more than there are breaks: "" gives
  // one empty line and "a" CR LF gives "a" and "". Joining the lines again therefore restores the
  // exact text.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      lines.emplace_back();
    } else if (c == '\r' || c == '\n') {
      return std::nullopt;
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

// The records of a binary file, every length checked against the bytes that are left.
class RecordReader {
 public:
  // Only a view is held, so the bytes must outlive the reader. LoadFromBinary also puts a second
  // reader over the data block of a single value, which keeps a wrong length inside it from
  // reaching into the next record.
  explicit RecordReader(std::string_view bytes) : m_bytes(bytes) {}

  bool AtEnd() const { return m_pos == m_bytes.size(); }
  // Cannot wrap below zero, because Take checks the count before it moves m_pos.
  size_t Left() const { return m_bytes.size() - m_pos; }

  std::string_view Take(size_t n) {
    // Comparing with what is left, rather than adding n to m_pos, cannot overflow however large n
    // is.
    if (n > Left()) Fail();
    std::string_view out = m_bytes.substr(m_pos, n);
    m_pos += n;
    return out;
  }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Take(1)[0]); }
  // Reads the low byte first: 01 02 00 00 gives 0x0201, or 513. The casts through uint8_t matter
  // where char is signed, since a byte such as FF would otherwise spread its sign bit over the
  // whole word.
  std::uint32_t Word() {
    std::string_view b = Take(4);
    return std::uint32_t(std::uint8_t(b[0])) | std::uint32_t(std::uint8_t(b[1])) << 8 |
           std::uint32_t(std::uint8_t(b[2])) << 16 | std::uint32_t(std::uint8_t(b[3])) << 24;
  }
  std::int32_t Int() { return static_cast<std::int32_t>(Word()); }
  // A length, refused when the bytes left cannot hold it.
  size_t Length() {
    std::int32_t n = Int();
    // The count is read as signed, so one with its top bit set is refused as negative before the
    // cast to size_t.
    if (n < 0 || static_cast<size_t>(n) > Left()) Fail();
    return static_cast<size_t>(n);
  }
  std::string String() { return std::string(Take(Length())); }

  // Static, so that LoadFromBinary can also use it for a wrong flag or kind. The exception passes
  // through ReadNewTree, which puts the previous tree back.
  [[noreturn]] static void Fail() { throw EZvReadError("The settings file is damaged"); }

 private:
  std::string_view m_bytes;
  size_t m_pos = 0;
};

// The inverse of RecordReader::Word: 513 is written as 01 02 00 00 whatever the byte order of the
// machine.
void PutWord(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The length goes first and no terminator follows, so the text may hold line breaks and zero
// bytes.
void PutString(std::string& out, std::string_view s) {
  PutWord(out, static_cast<std::uint32_t>(s.size()));
  out += s;
}

// An unknown root falls back to the current user's, the same as rrtHKEY_CURRENT_USER.
gui::RegistryRoot ToStoreRoot(TRegRootType root) {
  switch (root) {
    case rrtHKEY_CLASSES_ROOT:
      return gui::RegistryRoot::ClassesRoot;
    case rrtHKEY_LOCAL_MACHINE:
      return gui::RegistryRoot::LocalMachine;
    case rrtHKEY_USERS:
      return gui::RegistryRoot::Users;
    case rrtHKEY_CURRENT_CONFIG:
      return gui::RegistryRoot::CurrentConfig;
    case rrtUnknown:
    case rrtHKEY_CURRENT_USER:
      break;
  }
  return gui::RegistryRoot::CurrentUser;
}

// Callers pass and get byte strings in the ANSI code page, while the registry store works in
// UTF-16; these two convert at that border.
std::u16string Wide(std::string_view s) { return gui::AnsiToWide(s); }
std::string Ansi(std::u16string_view s) { return gui::WideToAnsi(s); }

std::vector<std::string> AnsiList(const std::vector<std::u16string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names) out.push_back(Ansi(n));
  return out;
}

}  // namespace

// --- Construction and properties ------------------------------------------------------------

TZvIniFile::TZvIniFile(gui::Component* owner)
    : gui::Component(owner), m_root(new TZvIniEntry("", nullptr, true, this)), m_current(m_root.get()) {}

// Only LazyWrite leaves changes waiting for this point. An exception must not leave a destructor,
// as that would end the program, so a failed save is dropped here; call Save beforehand where the
// error matters.
TZvIniFile::~TZvIniFile() {
  if (!LazyWrite || !m_modified) return;
  try {
    Save();
  } catch (...) {
  }
}

// Loads the file named by the path property. A failure, such as a file that does not exist yet, is
// ignored and leaves the tree as it was.
void TZvIniFile::Loaded() {
  gui::Component::Loaded();
  if (m_path.empty() || m_useRegistry) return;
  try {
    Load();
  } catch (...) {
  }
}

// In file mode this only stores the name and loads nothing. In registry mode the path is the base
// key below StoreRoot(), and that key together with the current one is created at once.
void TZvIniFile::SetPath(const std::string& path) {
  m_path = path;
  if (!m_useRegistry) return;
  if (m_path.empty()) m_path = "\\SOFTWARE";
  gui::Registry().CreateKey(StoreRoot(), Wide(m_path) + u"\\" + m_regCurrent);
}

void TZvIniFile::SetUseRegistry(bool on) {
  if (on == m_useRegistry) return;
  m_useRegistry = on;
  if (!on) return;
  // Set before the current path is taken over, because registry paths are split at backslashes
  // only; SetDelimiter refuses any other character while this mode is on.
  m_delimiter = '\\';
  if (m_path.empty()) m_path = "\\SOFTWARE";
  // The current key of the tree is carried over as a path, so relative names go on from the same
  // place in the registry.
  m_regCurrent = Wide(m_current->Path('\\'));
  gui::Registry().CreateKey(StoreRoot(), Wide(m_path) + u"\\" + m_regCurrent);
}

void TZvIniFile::SetRegRoot(TRegRootType root) {
  m_regRoot = root;
  if (m_useRegistry) gui::Registry().CreateKey(StoreRoot(), Wide(m_path) + u"\\" + m_regCurrent);
}

void TZvIniFile::SetDelimiter(char delimiter) {
  if (m_useRegistry && delimiter != '\\') throw EZvIniError("Changing delimiter is not available when using registry.");
  m_delimiter = delimiter;
}

// Changes the layout by a round trip: the tree is saved to a temporary file in the old layout and
// loaded again in the new one. With a backslash as delimiter, the single Simple key "a\b" becomes
// key "a" with sub-key "b", and the other way round.
void TZvIniFile::SetSimple(bool on) {
  if (on == m_simple) return;
  if (m_useRegistry || m_root->Children().empty()) {  // nothing to lay out anew
    m_simple = on;
    return;
  }
  // Done before anything is written, so a tree that cannot be split is refused with nothing
  // changed.
  if (!on) CheckTreeLayout();
  // The temporary file is made here, exclusively, so that no other file of that name is used.
  std::string temp;
  for (int attempt = 0;; ++attempt) {
    temp = zv::TempFileName();
    // Mode 0600 keeps the settings private to the user; Save takes over the mode of an existing
    // file, so it still holds after the content is replaced.
    int fd = open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      break;
    }
    // Only a name already taken is worth another try. Attempts run from 0 to 100, so 101 names are
    // tried before giving up.
    if (errno != EEXIST || attempt == 100)
      throw EZvFileError("Cannot create the temporary file " + temp + ": " + std::strerror(errno));
  }
  const std::string path = m_path;
  const bool simple = m_simple;
  const bool modified = m_modified;
  // Save and Load both work on m_path, so it points to the temporary file for the round trip and
  // has to be put back on each way out.
  m_path = temp;
  try {
    Save();
  } catch (...) {
    m_path = path;
    std::remove(temp.c_str());
    throw;
  }
  // Has to change between Save and Load: Save writes by the old value, and OpenSection splits the
  // section names by the new one.
  m_simple = on;
  try {
    Load();
  } catch (const std::exception& e) {
    // ReadNewTree has already restored the old tree. Putting back the layout flag, the path and
    // the modified flag, which Save cleared, completes the return to the earlier state; the
    // temporary file stays, as the message names it.
    m_simple = simple;
    m_path = path;
    m_modified = modified;
    throw EZvFileError("The settings could not be read back in the new layout and are kept in " + temp + ": " +
                       e.what());
  }
  m_path = path;
  std::remove(temp.c_str());
  // The load cleared the modified flag although the real file still has the old layout. This sets
  // it again and, without LazyWrite, saves, so m_path must already be the real one.
  EntryChanged();
}

// Throws when a key of the Simple layout could not be opened as a path by OpenSection, or when two
// keys would fall together. It changes nothing itself.
void TZvIniFile::CheckTreeLayout() const {
  // Without a delimiter OpenSection does not split names, so each key stays as it is.
  if (m_delimiter == '\0') return;
  // Each key's path as lookups compare it, to find two keys that would become one.
  std::map<std::u16string, const std::string*> paths;
  for (const auto& child : m_root->Children()) {
    if (!child->IsKey()) continue;
    const std::string& name = child->Name();
    std::u16string path;
    // Counts the delimiters passed, one less than the names: "a\b\c" ends with depth 2 for three
    // names. The test for depth >= kMaxKeyDepth below thus allows exactly kMaxKeyDepth names, as
    // OpenSection does.
    int depth = 0;
    for (size_t start = 0;; ++depth) {
      size_t end = name.find(m_delimiter, start);
      std::u16string part = zv::IniNameKey(std::string_view(name).substr(start, end == name.npos ? name.npos : end - start));
      if (part.empty())
        throw EZvIniError("The key \"" + name + "\" cannot be a key of the tree: it has an empty name between its delimiters");
      path += part;
      // Ends each part with a zero character, so that the parts "ab" and "c" do not compare equal
      // to "a" and "bc".
      path += u'\0';
      if (end == name.npos) break;
      start = end + 1;
    }
    if (depth >= kMaxKeyDepth)
      throw EZvIniError("The key \"" + name + "\" cannot be a key of the tree: it nests deeper than " +
                        std::to_string(kMaxKeyDepth) + " levels");
    // When the path is already there, emplace inserts nothing and returns the earlier entry, which
    // gives the other name for the message.
    auto [it, fresh] = paths.emplace(std::move(path), &name);
    if (!fresh)
      throw EZvIniError("The keys \"" + *it->second + "\" and \"" + name + "\" would be one key of the tree");
  }
}

// The root is shown as the delimiter alone, and an empty registry position as a single backslash,
// so the result is not empty for either.
std::string TZvIniFile::CurrentPath() const {
  if (m_useRegistry) return m_regCurrent.empty() ? "\\" : Ansi(m_regCurrent);
  return m_current == m_root.get() ? std::string(1, m_delimiter) : m_current->Path(m_delimiter);
}

void TZvIniFile::EntryChanged() {
  // Entries made while a file is read are not changes by the user; without this test the first of
  // them would save a half-read tree over the file being loaded.
  if (m_loading) return;
  m_modified = true;
  if (!LazyWrite && !m_path.empty() && !m_useRegistry) Save();
}

// --- Keys in the tree -----------------------------------------------------------------------

TZvIniEntry* TZvIniFile::OpenSection(std::string_view path, bool splitNames) {
  TZvIniEntry* key = m_root.get();
  // A header without a name, "[]", leads back to the root.
  if (path.empty()) return key;
  // Here the whole path is one name directly below the root, even when it contains the delimiter.
  if (m_simple || !splitNames || m_delimiter == '\0') {
    if (zv::IniNameKey(path).empty()) return nullptr;
    TZvIniEntry* found = key->FindKey(path);
    return found ? found : key->AddChild(std::string(path), true);
  }
  // The names are split and checked before a key is made, so a path with a blank name leaves no
  // part of itself in the tree.
  std::vector<std::string_view> names;
  for (size_t start = 0;;) {
    size_t end = path.find(m_delimiter, start);
    names.push_back(path.substr(start, end == path.npos ? path.npos : end - start));
    if (zv::IniNameKey(names.back()).empty()) return nullptr;
    if (end == path.npos) break;
    start = end + 1;
  }
  // Unlike a blank name this throws, which fails the whole load and brings back the previous tree.
  if (static_cast<int>(names.size()) > kMaxKeyDepth)
    throw EZvReadError("The settings file nests its keys deeper than " + std::to_string(kMaxKeyDepth) + " levels");
  for (std::string_view name : names) {
    TZvIniEntry* found = key->FindKey(name);
    if (found) {
      key = found;
    } else {
      key = key->AddChild(std::string(name), true);
      // Only a newly made key gets the mark; one that had a section of its own earlier in the file
      // keeps its state.
      key->m_implied = true;
    }
  }
  // The last name is the section itself, even if a deeper path made it first: [a\b] followed by
  // [a] first makes "a" implied and then clears the mark. NeedsOwnSection depends on this when
  // saving.
  key->m_implied = false;
  return key;
}

// Finds the key for a caller's path, or null when it is missing or refused. In the tree layout a
// leading delimiter starts at the root and anything else at the current key: from "a", the path
// "b\c" means a\b\c and "\b" means b. One trailing delimiter is ignored.
TZvIniEntry* TZvIniFile::Resolve(std::string_view key, bool create) {
  TZvIniEntry* start = m_current;
  if (!key.empty() && m_delimiter != '\0' && key.front() == m_delimiter) {
    start = m_root.get();
    key.remove_prefix(1);
  }
  if (m_simple) start = m_root.get();
  if (!key.empty() && m_delimiter != '\0' && key.back() == m_delimiter) key.remove_suffix(1);
  if (key.empty()) return start;
  if (m_simple) {
    if (zv::IniNameKey(key).empty()) return nullptr;
    TZvIniEntry* found = start->FindKey(key);
    if (found || !create) return found;
    return start->AddChild(std::string(key), true);
  }
  std::vector<std::string_view> names;
  for (size_t pos = 0;;) {
    size_t end = key.find(m_delimiter, pos);
    names.push_back(key.substr(pos, end == key.npos ? key.npos : end - pos));
    // Two delimiters in a row leave a blank name between them, which refuses the whole path.
    if (zv::IniNameKey(names.back()).empty()) return nullptr;
    if (end == key.npos) break;
    pos = end + 1;
  }
  // What is refused makes nothing: the keys that exist are walked first, and the missing ones are
  // made only when all of them may be.
  TZvIniEntry* entry = start;
  size_t found = 0;
  for (; found < names.size(); ++found) {
    TZvIniEntry* next = entry->FindKey(names[found]);
    if (!next) break;
    entry = next;
  }
  if (found == names.size()) return entry;
  // The depth that counts is that of the deepest existing key plus the names still missing: a key
  // at depth 3 and two missing names would reach 5.
  if (!create || entry->Depth() + static_cast<int>(names.size() - found) > kMaxKeyDepth) return nullptr;
  // OpenSection's implied mark is not set here, since the caller asked for these keys.
  for (; found < names.size(); ++found) entry = entry->AddChild(std::string(names[found]), true);
  return entry;
}

// Never creates anything; a missing key and a missing value both give null.
TZvIniEntry* TZvIniFile::FindValueIn(std::string_view key, std::string_view name) {
  TZvIniEntry* k = Resolve(key, false);
  return k ? k->FindValue(name) : nullptr;
}

// Removes a key or value that must not be the root, since its parent is used. If the current key
// is the entry or lies below it, the entry's parent becomes current first, or m_current would
// point into the removed branch.
void TZvIniFile::DeleteEntry(TZvIniEntry* entry) {
  for (TZvIniEntry* e = m_current; e; e = e->Parent())
    if (e == entry) {
      m_current = entry->Parent();
      break;
    }
  entry->Parent()->RemoveChild(entry);
}

// --- Registry mode --------------------------------------------------------------------------

gui::RegistryRoot TZvIniFile::StoreRoot() const { return ToStoreRoot(m_regRoot); }

// Gives the path below m_path with a backslash before each name, so it can be appended directly:
// from the current "\a", the key "b" gives "\a\b". A key that starts with a backslash ignores the
// current one. Nothing is returned when the path cannot be split.
std::optional<std::u16string> TZvIniFile::RegistryPath(std::string_view key) const {
  std::u16string rel = !key.empty() && key.front() == '\\' ? Wide(key) : m_regCurrent + u"\\" + Wide(key);
  auto names = gui::SplitRegistryPath(rel);
  if (!names) return std::nullopt;
  std::u16string out;
  for (const auto& n : *names) out += u"\\" + n;
  return out;
}

// Turns a refused write into an exception that names the value, so callers do not take it for
// stored.
void TZvIniFile::RegistryChanged(bool ok, std::string_view name) {
  if (!ok) throw EZvFileError("The registry did not take the value \"" + std::string(name) + "\"");
}

// --- Operations -----------------------------------------------------------------------------

bool TZvIniFile::OpenKey(std::string_view key, bool create) {
  if (m_useRegistry) {
    auto rel = RegistryPath(key);
    if (!rel) return false;
    gui::RegistryStore& store = gui::Registry();
    std::u16string full = Wide(m_path) + *rel;
    if (create ? !store.CreateKey(StoreRoot(), full) : !store.KeyExists(StoreRoot(), full)) return false;
    // Moved only after the key was found or created, so a failed call keeps the old position.
    m_regCurrent = *rel;
    return true;
  }
  TZvIniEntry* entry = Resolve(key, create);
  if (!entry) return false;
  m_current = entry;
  return true;
}

bool TZvIniFile::KeyExists(std::string_view key) {
  if (m_useRegistry) {
    auto rel = RegistryPath(key);
    return rel && gui::Registry().KeyExists(StoreRoot(), Wide(m_path) + *rel);
  }
  return Resolve(key, false) != nullptr;
}

TZvIniEntry* TZvIniFile::GetValueEntry(std::string_view key, std::string_view name) {
  if (m_useRegistry) throw EZvIniError("GetValueEntry method is not available when using registry.");
  TZvIniEntry* k = Resolve(key, false);
  if (!k) return nullptr;
  // An empty name asks for the key itself, which is how Delete reaches keys. The root is not
  // returned, because DeleteEntry needs a parent.
  if (name.empty()) return k == m_root.get() ? nullptr : k;
  return k->FindValue(name);
}

// Returns the existing value of that name or makes a new one, along with any missing keys on the
// way. Null means that Resolve refused the path.
TZvIniEntry* TZvIniFile::CreateValue(std::string_view key, std::string_view name) {
  if (m_useRegistry) throw EZvIniError("CreateValue method is not available when using registry.");
  TZvIniEntry* k = Resolve(key, true);
  if (!k) return nullptr;
  if (TZvIniEntry* v = k->FindValue(name)) {
    v->SetKind(v->Kind());
    return v;
  }
  return k->AddChild(std::string(name), false);
}

TZvIniEntry* TZvIniFile::SetValueType(std::string_view key, std::string_view name, TZvIniEntryKind kind) {
  if (m_useRegistry) throw EZvIniError("SetValueType method is not available when using registry.");
  // Tested before CreateValue, so that a refused kind does not leave a new value behind.
  if (kind == iekKey) return nullptr;
  TZvIniEntry* v = CreateValue(key, name);
  if (v) v->SetKind(kind);
  return v;
}

bool TZvIniFile::Delete(std::string_view key, std::string_view name) {
  if (m_useRegistry) {
    auto rel = RegistryPath(key);
    if (!rel) return false;
    std::u16string full = Wide(m_path) + *rel;
    if (!name.empty()) return gui::Registry().DeleteValue(StoreRoot(), full, Wide(name));
    // An empty path is the base key itself, which is not deleted from here.
    if (rel->empty() || !gui::Registry().DeleteKey(StoreRoot(), full)) return false;
    // When the current key is the deleted one or lies below it, its parent becomes current:
    // deleting "\a\b" while at "\a\b\c" moves to "\a". The test for a backslash after the prefix
    // keeps "\ab" from counting as part of "\a".
    if (m_regCurrent.size() >= rel->size() && m_regCurrent.compare(0, rel->size(), *rel) == 0 &&
        (m_regCurrent.size() == rel->size() || m_regCurrent[rel->size()] == u'\\'))
      m_regCurrent = rel->substr(0, rel->rfind(u'\\'));
    return true;
  }
  TZvIniEntry* entry = name.empty() ? GetValueEntry(key, name) : FindValueIn(key, name);
  if (!entry) return false;
  DeleteEntry(entry);
  return true;
}

bool TZvIniFile::ClearKey(std::string_view key) {
  if (m_useRegistry) {
    auto rel = RegistryPath(key);
    if (!rel) return false;
    gui::RegistryStore& store = gui::Registry();
    std::u16string full = Wide(m_path) + *rel;
    if (!store.KeyExists(StoreRoot(), full)) return false;
    for (const auto& sub : store.SubKeys(StoreRoot(), full)) store.DeleteKey(StoreRoot(), full + u"\\" + sub);
    for (const auto& value : store.ValueNames(StoreRoot(), full)) store.DeleteValue(StoreRoot(), full, value);
    // The cleared key itself survives, so unlike in Delete only a longer path, one below it, has
    // to move up to it.
    if (m_regCurrent.size() > rel->size() && m_regCurrent.compare(0, rel->size(), *rel) == 0 &&
        m_regCurrent[rel->size()] == u'\\')
      m_regCurrent = *rel;
    return true;
  }
  TZvIniEntry* k = Resolve(key, false);
  if (!k) return false;
  // If the current key lies anywhere below k, some step of this walk has k as its parent, and k
  // becomes current. This must come before ClearChildren, which takes those keys away.
  for (TZvIniEntry* e = m_current; e; e = e->Parent())
    if (e->Parent() == k) m_current = k;
  k->ClearChildren();
  return true;
}

// Lists the direct sub-keys only. A key that does not exist gives an empty list, the same as one
// without sub-keys.
std::vector<std::string> TZvIniFile::EnumSubKeys(std::string_view key) {
  std::vector<std::string> out;
  if (m_useRegistry) {
    if (auto rel = RegistryPath(key)) out = AnsiList(gui::Registry().SubKeys(StoreRoot(), Wide(m_path) + *rel));
    return out;
  }
  if (TZvIniEntry* k = Resolve(key, false))
    for (const auto& child : k->Children())
      if (child->IsKey()) out.push_back(child->Name());
  return out;
}

std::vector<std::string> TZvIniFile::EnumValues(std::string_view key) {
  std::vector<std::string> out;
  if (m_useRegistry) {
    if (auto rel = RegistryPath(key)) out = AnsiList(gui::Registry().ValueNames(StoreRoot(), Wide(m_path) + *rel));
    return out;
  }
  if (TZvIniEntry* k = Resolve(key, false))
    for (const auto& child : k->Children())
      if (!child->IsKey()) out.push_back(child->Name());
  return out;
}

bool TZvIniFile::RenameKey(std::string_view key, std::string_view newName) {
  if (m_useRegistry) throw EZvIniError("Key can not be renamed when using registry.");
  TZvIniEntry* k = Resolve(key, false);
  // The root has no parent to look for clashes in, a name holding the delimiter would read as a
  // path, and a blank name could not be found by Resolve.
  if (!k || k == m_root.get() || newName.find(m_delimiter) != newName.npos || zv::IniNameKey(newName).empty())
    return false;
  TZvIniEntry* taken = k->Parent()->FindKey(newName);
  // A new name that finds the key itself is allowed, so the spelling can change between names that
  // compare as equal.
  if (taken && taken != k) return false;
  k->SetName(std::string(newName));
  return true;
}

bool TZvIniFile::RenameValue(std::string_view key, std::string_view name, std::string_view newName) {
  if (newName.find(m_delimiter) != newName.npos) return false;
  if (m_useRegistry) {
    auto rel = RegistryPath(key);
    if (!rel) return false;
    gui::RegistryStore& store = gui::Registry();
    std::u16string full = Wide(m_path) + *rel;
    auto value = store.ReadValue(StoreRoot(), full, Wide(name));
    if (!value) return false;
    // When the names differ only in letter case, looking up the new one could find the value being
    // renamed, so the check is left out.
    if (!gui::EqualNoCase(std::string_view(name), newName) && store.ReadValue(StoreRoot(), full, Wide(newName)))
      return false;
    store.DeleteValue(StoreRoot(), full, Wide(name));
    RegistryChanged(store.WriteValue(StoreRoot(), full, Wide(newName), *value), newName);
    return true;
  }
  TZvIniEntry* k = Resolve(key, false);
  TZvIniEntry* v = k ? k->FindValue(name) : nullptr;
  if (!v) return false;
  TZvIniEntry* taken = k->FindValue(newName);
  if (taken && taken != v) return false;
  v->SetName(std::string(newName));
  return true;
}

// Returns false and leaves the value untouched unless a boolean or an integer is stored. Integers
// count, nonzero being true, because Simple mode writes booleans as 1 and 0; strings are not
// converted.
bool TZvIniFile::ReadBool(std::string_view key, std::string_view name, bool& value) {
  if (m_useRegistry) {
    auto rel = RegistryPath(key);
    if (!rel) return false;
    auto v = gui::Registry().ReadValue(StoreRoot(), Wide(m_path) + *rel, Wide(name));
    if (!v || v->type != gui::RegistryType::DWord) return false;
    value = v->number != 0;
    return true;
  }
  TZvIniEntry* v = FindValueIn(key, name);
  if (!v) return false;
  if (v->Kind() == iekBoolean) {
    value = v->AsBoolean();
    return true;
  }
  if (v->Kind() == iekInteger) {
    value = v->AsInteger() != 0;
    return true;
  }
  return false;
}

bool TZvIniFile::ReadString(std::string_view key, std::string_view name, std::string& value) {
  if (m_useRegistry) {
    auto rel = RegistryPath(key);
    if (!rel) return false;
    auto v = gui::Registry().ReadValue(StoreRoot(), Wide(m_path) + *rel, Wide(name));
    if (!v) return false;
    switch (v->type) {
      case gui::RegistryType::String:
      case gui::RegistryType::ExpandString:
        value = Ansi(v->text);
        break;
      case gui::RegistryType::MultiString:
        value = zv::JoinIniLines(AnsiList(v->strings));
        break;
      case gui::RegistryType::DWord:
        // Shown as signed, like the tree's integers: 0xFFFFFFFF gives "-1".
        value = std::to_string(static_cast<std::int32_t>(v->number));
        break;
      case gui::RegistryType::Binary:
        value = zv::DataToHex(v->bytes);
        break;
    }
    return true;
  }
  TZvIniEntry* v = FindValueIn(key, name);
  if (!v || v->IsKey()) return false;
  value = v->Text();
  return true;
}

void TZvIniFile::WriteString(std::string_view key, std::string_view name, std::string_view text) {
  if (m_useRegistry) {
    auto rel = RegistryPath(key);
    if (!rel) throw EZvIniError("Invalid key name: \"" + std::string(key) + "\"");
    gui::RegistryStore& store = gui::Registry();
    std::u16string full = Wide(m_path) + *rel;
    // The key is created first, and the value is written only if that worked; a failure of either
    // one throws.
    RegistryChanged(store.CreateKey(StoreRoot(), full) &&
                        store.WriteValue(StoreRoot(), full, Wide(name), gui::RegistryValue::String(Wide(text))),
                    name);
    return;
  }
  TZvIniEntry* v = CreateValue(key, name);
  if (!v) throw EZvIniError("Invalid key name: \"" + std::string(key) + "\"");
  v->SetString(std::string(text));
}

// --- Files ----------------------------------------------------------------------------------

void TZvIniFile::Load() {
  if (m_useRegistry) return;
  try {
    // Runs before m_path is read, so a path set by the handler is the one that gets loaded.
    if (OnBeforeLoad) OnBeforeLoad(*this);
    std::string bytes;
    if (!gui::ReadFileContents(m_path, bytes)) throw EZvFileError("Cannot open file \"" + m_path + "\"");
    if (m_binaryMode)
      LoadFromBinary(bytes);
    else
      LoadFromText(bytes);
  } catch (...) {
    // The closing event also follows a failure, so a handler can rely on it to undo what it did in
    // OnBeforeLoad.
    if (OnAfterLoad) OnAfterLoad(*this);
    throw;
  }
  if (OnAfterLoad) OnAfterLoad(*this);
}

void TZvIniFile::Save() {
  if (OnBeforeSave) OnBeforeSave(*this);
  // With no file to write, both events still run, but the modified flag is left as it is.
  if (m_useRegistry || m_path.empty()) {
    if (OnAfterSave) OnAfterSave(*this);
    return;
  }
  try {
    // The whole content is built in memory first, so an error while building it leaves the
    // existing file untouched.
    std::string bytes = m_binaryMode ? SaveToBinary() : SaveToText();
    struct stat st;
    // An existing file keeps its permission bits; a new one gets 0644.
    unsigned mode = stat(m_path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    gui::ReplaceFileContents(m_path, bytes, mode);
    // Reached only when the file has been replaced, so a failed save stays pending.
    m_modified = false;
  } catch (const std::exception& e) {
    if (OnAfterSave) OnAfterSave(*this);
    throw EZvFileError(e.what());
  }
  if (OnAfterSave) OnAfterSave(*this);
}

// Visits the keys depth first, each before its sub-keys, without recursion; `visit` gets the key
// and its path from the root (names after the delimiter, "" for the root).
template <typename Visit>
void TZvIniFile::ForEachKey(Visit visit) const {
  // Each waiting key carries the length of its parent's path, which saves storing a path for each
  // one.
  std::vector<std::pair<const TZvIniEntry*, size_t>> pending{{m_root.get(), 0}};
  std::string path;
  while (!pending.empty()) {
    auto [key, parentLength] = pending.back();
    pending.pop_back();
    // Going depth first leaves the parent's path as the front of the string. After "\a\b", a
    // second root key "c" has parent length 0, so the string is cut to nothing and becomes "\c".
    path.resize(parentLength);
    if (key != m_root.get()) path += m_delimiter + key->Name();
    visit(*key, path);
    const auto& children = key->Children();
    // Pushed in reverse so that they are popped in their own order, which keeps the order of the
    // sections when the file is rewritten.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if ((*it)->IsKey()) pending.emplace_back(it->get(), path.size());
  }
}

namespace {

// A key that a file made only as a step of a deeper key's path, and that holds sub-keys and no
// value, needs no section or record of its own: the paths of its sub-keys make it again. Leaving
// it out keeps a file of one deep path as small as it was. Every other key has its own, as files
// have always had, so Simple mode lists it.
bool NeedsOwnSection(const TZvIniEntry& key) {
  if (!key.Implied()) return true;
  bool keys = false;
  for (const auto& child : key.Children()) {
    if (!child->IsKey()) return true;
    keys = true;
  }
  // An implied key that has lost its sub-keys would vanish from the file without a section, as no
  // deeper path makes it again.
  return !keys;
}

}  // namespace

// Writes each key's header followed by its values and then its sub-keys. The root's values come
// first without a header, which is where LoadFromText starts as well.
std::string TZvIniFile::SaveToText() const {
  const TZvIniTextFormat format(DivChar, Comment);
  std::string out;
  if (!WarningMessage.empty()) out += Comment + WarningMessage + std::string(kCrLf);
  const std::string div(1, DivChar);
  auto line = [&](std::string_view name, std::string_view text) {
    out += format.WriteName(name);
    out += div;
    out += text;
    out += kCrLf;
  };
  // Writes one line per item: with "=" as divider, "a" and "b" under the name x become x[0]=a and
  // x[1]=b. LoadFromText appends in file order and does not use the numbers.
  auto listLines = [&](const std::string& name, const std::vector<std::string>& lines) {
    // A list without lines reads back as the empty text it stands for.
    if (lines.empty()) return line(name, "");
    // "[0]=" would open a section: the default value's lines go under a blank name, which names
    // compared trimmed read back as the default value.
    const std::string prefix = name.empty() ? " " : format.WriteName(name);
    for (size_t i = 0; i < lines.size(); ++i)
      out += prefix + "[" + std::to_string(i) + "]" + div + format.WriteListLine(lines[i]) + std::string(kCrLf);
  };
  ForEachKey([&](const TZvIniEntry& key, const std::string& path) {
    // The path from ForEachKey begins with the delimiter, which the header leaves out: "\a\b" is
    // written as [a\b].
    if (key.Parent() && NeedsOwnSection(key))
      out += std::string(kCrLf) + "[" + format.WritePath(std::string_view(path).substr(1)) + "]" + std::string(kCrLf);
    for (const auto& child : key.Children()) {
      const TZvIniEntry& v = *child;
      if (v.IsKey()) continue;
      std::string text;
      switch (v.Kind()) {
        case iekBoolean:
          text = m_simple ? (v.AsBoolean() ? "1" : "0") : (v.AsBoolean() ? "true" : "false");
          break;
        case iekInteger:
          text = std::to_string(v.AsInteger());
          break;
        case iekBinary:
          text = zv::DataToHex(v.AsBinary());
          break;
        case iekPair:
          text = zv::VersionText(v.AsPair().first, v.AsPair().second);
          break;
        case iekStrings:
          listLines(v.Name(), v.AsStrings());
          continue;
        case iekString:
          // Lines joined by CR LF are written as a list, which reads back joined the same way;
          // other line breaks go into the quoted form.
          if (v.AsString().find_first_of("\r\n") != std::string::npos) {
            if (auto lines = CrLfLines(v.AsString())) {
              listLines(v.Name(), *lines);
              continue;
            }
          }
          // Only the text is written, not the name; on loading, the line is given a name from its
          // new line number.
          if (!v.Name().empty() && v.Name().front() == '#' && format.ReadsBackBare(v.AsString())) {
            out += v.AsString() + std::string(kCrLf);
            continue;
          }
          line(v.Name(), format.WriteString(v.AsString()));
          continue;
        case iekKey:
          break;
      }
      // A value named "#..." goes as its bare text where that reads back as a value of its own.
      if (!v.Name().empty() && v.Name().front() == '#' && format.ReadsBackBare(text))
        out += text + std::string(kCrLf);
      else
        line(v.Name(), text);
    }
  });
  // Text that starts like a byte-order mark would lose it on reading: an empty line goes first.
  if (gui::StripUtf8Bom(out).size() != out.size()) out.insert(0, kCrLf);
  return out;
}

// A key record is the byte 1 and the path; a value record is the byte 0, the name, the kind and a
// data block with its length. Values belong to the key record before them, or to the root. A true
// boolean named "a" takes 1 + 4 + 1 + 1 + 4 + 1 = 12 bytes.
std::string TZvIniFile::SaveToBinary() const {
  std::string out;
  ForEachKey([&](const TZvIniEntry& key, const std::string& path) {
    if (key.Parent() && NeedsOwnSection(key)) {
      out += '\1';
      PutString(out, path);
    }
    for (const auto& child : key.Children()) {
      const TZvIniEntry& v = *child;
      if (v.IsKey()) continue;
      std::string data;
      switch (v.Kind()) {
        case iekBoolean:
          data += v.AsBoolean() ? '\1' : '\0';
          break;
        case iekInteger:
          PutWord(data, static_cast<std::uint32_t>(v.AsInteger()));
          break;
        case iekString:
          PutString(data, v.AsString());
          break;
        case iekStrings:
          // No count is stored, as the reader takes strings until the block ends: an empty list
          // has an empty block, and one empty string takes four zero bytes.
          for (const std::string& line : v.AsStrings()) PutString(data, line);
          break;
        case iekBinary:
          // The block carries its own length inside the data length written below, so 3 bytes give
          // a data length of 7.
          PutWord(data, static_cast<std::uint32_t>(v.AsBinary().size()));
          data.append(v.AsBinary().begin(), v.AsBinary().end());
          break;
        case iekPair:
          PutWord(data, static_cast<std::uint32_t>(v.AsPair().first));
          PutWord(data, static_cast<std::uint32_t>(v.AsPair().second));
          break;
        case iekKey:
          break;
      }
      out += '\0';
      PutString(out, v.Name());
      // The enumerator's number goes into the file, so renumbering TZvIniEntryKind would make
      // existing binary files read wrongly.
      out += static_cast<char>(v.Kind());
      PutWord(out, static_cast<std::uint32_t>(data.size()));
      out += data;
    }
  });
  return out;
}

// Runs a loader on an empty tree and keeps the result only if it does not throw. After success the
// old tree is destroyed, so entry pointers taken before are invalid, and the root is current;
// after a failure the old tree and its current key are back.
void TZvIniFile::ReadNewTree(const std::function<void()>& read) {
  std::unique_ptr<TZvIniEntry> old = std::move(m_root);
  TZvIniEntry* oldCurrent = m_current;
  m_root.reset(new TZvIniEntry("", nullptr, true, this));
  m_current = m_root.get();
  // Set before reading starts, so that EntryChanged ignores the entries being added.
  m_loading = true;
  try {
    read();
  } catch (...) {
    m_root = std::move(old);
    m_current = oldCurrent;
    m_loading = false;
    throw;
  }
  m_loading = false;
  m_modified = false;
}

void TZvIniFile::LoadFromText(std::string_view bytes) {
  bytes = gui::StripUtf8Bom(bytes);
  const TZvIniTextFormat format(DivChar, Comment);
  ReadNewTree([&] {
    TZvIniEntry* key = m_root.get();
    int number = 0;
    bool seenLine = false;
    // The values made of bare lines: their names only number them, so a line that names one of
    // them outright takes the name and the bare one moves to a free name.
    std::set<const TZvIniEntry*> bare;
    auto freeName = [&](int line) {
      std::string name = "#" + std::to_string(line);
      for (int i = 1; key->FindValue(name); ++i) name = "#" + std::to_string(line) + "." + std::to_string(i);
      return name;
    };
    auto named = [&](std::string_view name) {
      TZvIniEntry* v = key->FindValue(name);
      if (v && bare.erase(v)) {
        v->SetName(freeName(number));
        bare.insert(v);
        v = nullptr;
      }
      return v ? v : key->AddChild(std::string(name), false);
    };
    for (size_t start = 0; start < bytes.size();) {
      size_t end = bytes.find_first_of("\r\n", start);
      if (end == bytes.npos) end = bytes.size();
      std::string_view line = bytes.substr(start, end - start);
      // A CR LF pair counts as one break. After a last line without a break, start lies past the
      // end and the loop stops.
      start = end + (end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n' ? 2 : 1);
      // Counted before empty lines and comments are skipped, so the names of bare lines follow
      // their real position in the file.
      ++number;
      if (line.empty() || format.IsComment(line)) continue;
      // Without a comment mark the warning that heads the file is a line like any other: it is
      // known by its place and text, or it would come back as a value and be written once more.
      const bool first = !seenLine;
      seenLine = true;
      if (first && Comment.empty() && !WarningMessage.empty() && line == WarningMessage) continue;
      if (line.front() == '[') {
        // The closing bracket may be missing: "[a" opens the same section as "[a]". A lone "[" is
        // too short to be stripped at both ends and leaves an empty path.
        std::string_view section =
            line.size() >= 2 && line.back() == ']' ? line.substr(1, line.size() - 2) : line.substr(1);
        key = OpenSection(format.ReadPath(section), true);
        continue;
      }
      // The section's path was refused, so its lines are dropped until the next header.
      if (!key) continue;
      const TZvIniTextFormat::TLine parts = format.Split(line);
      if (!parts.divided) {
        // Named after its line, or a free name near it.
        TZvIniEntry* v = key->AddChild(freeName(number), false);
        v->SetString(std::string(parts.name));
        bare.insert(v);
        continue;
      }
      if (auto list = TZvIniTextFormat::ListName(parts.name)) {
        named(format.ReadName(*list))->AppendLine(format.ReadListLine(parts.text));
        continue;
      }
      // A name that comes twice in a key keeps one entry, and the later line sets its data.
      named(format.ReadName(parts.name))->SetData(format.ReadValue(parts.text));
    }
  });
}

void TZvIniFile::LoadFromBinary(std::string_view bytes) {
  ReadNewTree([&] {
    RecordReader in(bytes);
    TZvIniEntry* key = m_root.get();
    while (!in.AtEnd()) {
      std::uint8_t flag = in.Byte();
      if (flag > 1) RecordReader::Fail();
      std::string name = in.String();
      if (flag == 1) {
        std::string_view path = name;
        // SaveToBinary stores the path with its leading delimiter, which OpenSection would take
        // for a blank first name.
        if (!path.empty() && path.front() == m_delimiter) path.remove_prefix(1);
        key = OpenSection(path, true);
        continue;
      }
      std::uint8_t kind = in.Byte();
      if (kind < iekBoolean || kind > iekPair) RecordReader::Fail();
      RecordReader data(in.Take(in.Length()));
      // Skipped only after the data block has been taken, so that the reader stands at the start
      // of the next record.
      if (!key) continue;
      TZvIniEntry::TData value;
      switch (kind) {
        case iekBoolean:
          value = data.Byte() != 0;
          break;
        case iekInteger:
          value = data.Int();
          break;
        case iekString:
          value = data.String();
          break;
        case iekStrings: {
          std::vector<std::string> lines;
          while (!data.AtEnd()) lines.push_back(data.String());
          value = std::move(lines);
          break;
        }
        case iekBinary: {
          std::string_view block = data.Take(data.Length());
          value = std::vector<std::uint8_t>(block.begin(), block.end());
          break;
        }
        case iekPair: {
          std::int32_t a = data.Int();
          value = TZvIniEntry::TPair{a, data.Int()};
          break;
        }
      }
      // Bytes left over mean that the kind and the length disagree, such as an integer with a
      // block of 5 bytes, and the whole file is refused.
      if (!data.AtEnd()) RecordReader::Fail();
      // A second record of the same name in a key replaces the data of the first instead of adding
      // another value.
      TZvIniEntry* v = key->FindValue(name);
      if (!v) v = key->AddChild(std::move(name), false);
      v->SetData(std::move(value));
    }
  });
}
