#pragma once
// TZvIniEntry: one node of the settings tree of TZvIniFile. A key holds values and sub-keys; a
// value holds one datum of its kind. Names are ANSI text (the system code page); lookups compare
// them trimmed of blanks and upper-cased, so "Colour", " COLOUR " and "colour" are one name.
//
// Changing a value tells the settings store that owns the tree, which marks itself modified and,
// without lazy writing, saves at once.
//
// Every walk here is a loop, not a recursion, and a name is found through an index of the key's
// entries once it has more than a few, so that deep and wide trees cost time in proportion to
// their size. An entry keeps little beside its name and datum (a hash of the name as lookups
// compare it, no copy), so that a file's tree takes a small multiple of the file's size.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

class TZvIniFile;

enum TZvIniEntryKind : std::uint8_t {
  iekKey = 0,
  iekBoolean = 1,
  iekInteger = 2,
  iekString = 3,
  iekStrings = 4,
  iekBinary = 5,
  iekPair = 6,
};

class TZvIniEntry {
 public:
  using TPair = std::pair<std::int32_t, std::int32_t>;
  using TData = std::variant<std::monostate, bool, std::int32_t, std::string, std::vector<std::string>,
                             std::vector<std::uint8_t>, TPair>;

  TZvIniEntry(const TZvIniEntry&) = delete;
  TZvIniEntry& operator=(const TZvIniEntry&) = delete;
  ~TZvIniEntry();

  const std::string& Name() const { return m_name; }
  TZvIniEntry* Parent() const { return m_parent; }
  TZvIniEntryKind Kind() const { return static_cast<TZvIniEntryKind>(m_data.index()); }
  bool IsKey() const { return Kind() == iekKey; }
  const TData& Data() const { return m_data; }
  // Keys and values alike, in the order they were made.
  const std::vector<std::unique_ptr<TZvIniEntry>>& Children() const { return m_children; }

  // The sub-key or the value (never a key) of this name; nullptr when there is none.
  TZvIniEntry* FindKey(std::string_view name) const;
  TZvIniEntry* FindValue(std::string_view name) const;

  // The key's path from the root, each name after `delimiter` ("" for the root).
  std::string Path(char delimiter) const;
  // How many keys lie above it (0 for the root).
  int Depth() const { return m_depth; }
  // A key that a file made only because a deeper key's path goes through it; any key made
  // otherwise, or named by a section of its own, is not.
  bool Implied() const { return m_implied; }

  // The datum of the entry's kind; a value of another kind reads as false, 0 or empty.
  bool AsBoolean() const;
  std::int32_t AsInteger() const;
  const std::string& AsString() const;
  const std::vector<std::string>& AsStrings() const;
  const std::vector<std::uint8_t>& AsBinary() const;
  TPair AsPair() const;
  // The value as text, as ReadString gives it: booleans "true"/"false", numbers in decimal, pairs
  // "a.b", lists' lines joined by CR LF, binary blocks as hex data text; a key has none.
  std::string Text() const { return TextOf(m_data); }
  static std::string TextOf(const TData& data);

  // Each makes the value of that kind with that datum. A key stays a key: these do nothing on one.
  void SetBoolean(bool value);
  void SetInteger(std::int32_t value);
  void SetString(std::string value);
  void SetStrings(std::vector<std::string> value);
  void SetBinary(std::vector<std::uint8_t> value);
  void SetPair(std::int32_t first, std::int32_t second);
  // The value of that kind, emptied (false, 0, no text, no lines, no bytes, 0.0). iekKey is refused
  // (false) on a value.
  bool SetKind(TZvIniEntryKind kind);

 private:
  friend class TZvIniFile;

  TZvIniEntry(std::string name, TZvIniEntry* parent, bool key, TZvIniFile* owner = nullptr);
  TZvIniEntry* AddChild(std::string name, bool key);
  void RemoveChild(TZvIniEntry* child);
  void ClearChildren();
  void SetData(TData data);
  // Appends a line to a list value (which it makes of any other value).
  void AppendLine(std::string line);
  void Changed();

  void SetName(std::string name);
  TZvIniEntry* Find(std::string_view name, bool key) const;
  bool SameName(const TZvIniEntry& other) const;
  // The index of the children by name: an open-addressing table of entries, the first of a name
  // when two came to share one.
  struct TIndex {
    std::vector<TZvIniEntry*> slots;  // a power of two; nullptr empty, kRemoved a removed entry
    size_t used = 0;                  // slots that are not empty
  };
  void IndexAdd(TZvIniEntry* child);
  void IndexRemove(TZvIniEntry* child);
  void BuildIndex(size_t slots);

  std::string m_name;
  TZvIniEntry* m_parent;
  TZvIniFile* m_owner;  // the store the tree belongs to
  std::uint32_t m_hash;  // of zv::IniNameKey(m_name)
  int m_depth = 0;
  bool m_implied = false;
  TData m_data;
  std::vector<std::unique_ptr<TZvIniEntry>> m_children;
  std::unique_ptr<TIndex> m_index;  // only for a key of more than a few entries
};

namespace zv {
// A name as lookups compare it: blanks around it removed, upper-cased.
std::u16string IniNameKey(std::string_view name);
std::uint32_t IniNameHash(std::u16string_view nameKey);
// The lines joined by CR LF.
std::string JoinIniLines(const std::vector<std::string>& lines);
}  // namespace zv
