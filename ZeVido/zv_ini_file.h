#pragma once
// TZvIniFile: a hierarchical settings store kept in a text file, a file of records, or the
// layer's registry (gui/registry_store.h).
//
// Keys: a key path is relative to the current key unless it begins with Delimiter; its names are
// looked up trimmed and upper-cased; a trailing Delimiter is ignored and an empty name between two
// delimiters names no key. Every operation that takes a key path leaves the current key as it
// found it. The empty value name is the key's default value.
//
// Text files (lines in the system code page, ending in CR LF): the comment mark and the warning
// on the first line; then for each key, depth first with its values before its sub-keys, an empty
// line and "[path]" (the root has none; nor has a key that a file made only on the way to a
// deeper one and that holds only sub-keys, which their paths make again), and "name=text" for each
// value: booleans "true"/"false" ("1"/"0" when Simple),
// integers in decimal, pairs "a.b", binary blocks as hex data text (zv::DataToHex), string lists
// as "name[i]=line". A value named "#..." is written as its bare text. Reading recognises boolean,
// pair, integer, hex data and string in that order (pairs and integers only when they print back
// exactly as read). Whatever the store writes reads back as it was: a name, a string, a list line
// or a path that would not is written in the store's own quoted form "\:..." (see
// zv_ini_text_format.h), a string whose line breaks are all CR LF as a string list (read back
// joined with CR LF), the default value as "=text". Any other quoted text keeps its quotes and
// backslashes, so files written by hand or before read as they always did.
//
// Files of records (BinaryMode): a key record (byte 1, the key's path as a string record) before
// each key's values, and per value: byte 0, the name as a string record, the kind byte, the data's
// size (32 bits) and the data. A damaged file is refused with EZvReadError before anything is
// allocated beyond what the file holds, and the store keeps what it held.
//
// Keys nest at most kMaxKeyDepth levels: a file that nests deeper is refused with EZvReadError,
// and OpenKey makes no deeper key. Reading, writing and every walk of the tree take time in
// proportion to the file's or the tree's size.
//
// Saving writes a temporary file beside the file and renames it over it, so a failure leaves the
// old file. GUI thread only.

#include "ZeVido/zv_ini_entry.h"
#include "gui/component.h"
#include "gui/registry_store.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// An operation the store's mode does not offer.
class EZvIniError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TRegRootType {
  rrtUnknown,
  rrtHKEY_CLASSES_ROOT,
  rrtHKEY_CURRENT_USER,
  rrtHKEY_LOCAL_MACHINE,
  rrtHKEY_USERS,
  rrtHKEY_CURRENT_CONFIG,
};

class TZvIniFile : public gui::Component {
 public:
  using TNotifyEvent = std::function<void(TZvIniFile& sender)>;
  // As deep as the registry lets keys nest.
  static constexpr int kMaxKeyDepth = 512;

  explicit TZvIniFile(gui::Component* owner = nullptr);
  // Saves unsaved changes when LazyWrite is on; errors are swallowed.
  ~TZvIniFile() override;

  // --- Properties ----------------------------------------------------------------------------

  const std::string& Path() const { return m_path; }
  // In registry mode the path under the root; an empty path there becomes "\SOFTWARE".
  void SetPath(const std::string& path);
  bool UseRegistry() const { return m_useRegistry; }
  // Switching on opens Path and the current key's path in the registry (making them); the tree
  // stays as it was for when it goes off again.
  void SetUseRegistry(bool on);
  TRegRootType RegRoot() const { return m_regRoot; }
  void SetRegRoot(TRegRootType root);
  bool BinaryMode() const { return m_binaryMode; }
  void SetBinaryMode(bool on) { m_binaryMode = on; }
  bool Simple() const { return m_simple; }
  // Only one level of keys. In file mode the store is saved to a temporary file and read back in
  // the new mode; when that fails the mode and the tree stay as they were, the temporary file is
  // kept, and the error is raised naming it. Leaving Simple mode raises EZvIniError, and changes
  // nothing, when a key's name cannot be a path of the tree (an empty name between two
  // delimiters, or too deep) or two keys would become one.
  void SetSimple(bool on);
  char Delimiter() const { return m_delimiter; }
  // Raises EZvIniError in registry mode for anything but "\".
  void SetDelimiter(char delimiter);
  char DivChar = '=';
  std::string Comment = ";";
  std::string WarningMessage = "Automatically generated file. DO NOT MODIFY!!!";
  bool LazyWrite = true;

  TNotifyEvent OnBeforeLoad, OnAfterLoad, OnBeforeSave, OnAfterSave;

  bool Modified() const { return m_modified; }
  // File modes: the tree and its current key.
  TZvIniEntry& Root() { return *m_root; }
  TZvIniEntry& CurrentKey() { return *m_current; }
  // "\" for the root, else the key's path after a leading Delimiter.
  std::string CurrentPath() const;

  // --- Keys and values -----------------------------------------------------------------------

  // Makes the key current; with create, missing keys are made. False when a name is missing and
  // not made, or empty, or the key would nest deeper than kMaxKeyDepth.
  bool OpenKey(std::string_view key, bool create);
  bool KeyExists(std::string_view key);
  // The value's entry, or the key's own entry when the name is empty (never the root); nullptr
  // when there is none. Raises EZvIniError in registry mode.
  TZvIniEntry* GetValueEntry(std::string_view key, std::string_view name);
  // The value, made (with its key) when missing, emptied when present. Raises in registry mode.
  TZvIniEntry* CreateValue(std::string_view key, std::string_view name);
  // The value made of that kind, emptied; a list gets no lines. Raises in registry mode.
  TZvIniEntry* SetValueType(std::string_view key, std::string_view name, TZvIniEntryKind kind);
  // Deletes the value, or with an empty name the key and everything under it. False when it is
  // not there.
  bool Delete(std::string_view key, std::string_view name);
  // Deletes every value and sub-key of the key.
  bool ClearKey(std::string_view key);
  std::vector<std::string> EnumSubKeys(std::string_view key);
  std::vector<std::string> EnumValues(std::string_view key);
  // False when the key or value is missing, the new name is taken, empty or holds Delimiter.
  // Renaming a key raises EZvIniError in registry mode.
  bool RenameKey(std::string_view key, std::string_view newName);
  bool RenameValue(std::string_view key, std::string_view name, std::string_view newName);

  // `value` holds the default on entry and what was found on exit; each answers whether the value
  // was found. ReadBool reads a boolean or an integer (non-zero is true; in the registry a 32-bit
  // number). ReadString reads the text of any value: booleans "true"/"false", numbers in decimal,
  // pairs "a.b", lists joined by CR LF, binary blocks as hex data text.
  bool ReadBool(std::string_view key, std::string_view name, bool& value);
  bool ReadString(std::string_view key, std::string_view name, std::string& value);
  // Stores a string value, making its key. Raises EZvFileError when the registry refuses it.
  void WriteString(std::string_view key, std::string_view name, std::string_view text);

  // --- Files ---------------------------------------------------------------------------------

  // File modes: reads Path into a new tree with the root current; raises EZvFileError or
  // EZvReadError and keeps the old tree when the file cannot be read. Nothing in registry mode.
  // The events fire around it, OnAfterLoad also after a failure.
  void Load();
  // Writes the tree to Path in the chosen format; in registry mode, or with an empty Path, only
  // the events fire. Raises EZvFileError when the file cannot be written.
  void Save();

  // The file's bytes for the tree as it is, and the tree read from such bytes (replacing it when
  // they can be read).
  std::string SaveToText() const;
  std::string SaveToBinary() const;
  void LoadFromText(std::string_view bytes);
  void LoadFromBinary(std::string_view bytes);

 protected:
  // The end of loading (EndLoad): loads Path (file modes only), swallowing errors.
  void Loaded() override;

 private:
  friend class TZvIniEntry;

  // Raises EZvIniError when the keys of Simple mode cannot be laid out as a tree without losing one.
  void CheckTreeLayout() const;
  // Everything that names a key goes through this: the key entry, nullptr when it cannot be
  // opened.
  TZvIniEntry* Resolve(std::string_view key, bool create);
  // The section of a file: the path below the root without a leading Delimiter.
  TZvIniEntry* OpenSection(std::string_view path, bool splitNames);
  TZvIniEntry* FindValueIn(std::string_view key, std::string_view name);
  template <typename Visit>
  void ForEachKey(Visit visit) const;
  void EntryChanged();
  void DeleteEntry(TZvIniEntry* entry);
  // Runs `read` on a new, empty tree, which replaces the old one only when it succeeds.
  void ReadNewTree(const std::function<void()>& read);

  // Registry mode.
  gui::RegistryRoot StoreRoot() const;
  // The store path of a key path; nothing when it names no key.
  std::optional<std::u16string> RegistryPath(std::string_view key) const;
  void RegistryChanged(bool ok, std::string_view name);

  std::unique_ptr<TZvIniEntry> m_root;
  TZvIniEntry* m_current;
  std::string m_path;
  bool m_useRegistry = false;
  TRegRootType m_regRoot = rrtHKEY_CURRENT_USER;
  bool m_binaryMode = false;
  bool m_simple = false;
  char m_delimiter = '\\';
  bool m_modified = false;
  bool m_loading = false;
  // Registry mode: the current key's path below Path, each name after a "\".
  std::u16string m_regCurrent;
};
