#pragma once
// TZvWideStrings and TZvWideStringList: lists of UTF-16 strings, each with an object reference,
// the Unicode counterparts of the toolkit's string lists (the editor's lines, HTML attributes).
//
// Every comparison (IndexOf, IndexOfName, Find, Sort) is zv::WideCompare: exact, by code unit.
// Text read gives every string followed by CR LF; Text written splits at CR LF, a lone CR or a
// lone LF and keeps a last line without an end. Files and streams are "Unicode" (FF FE or FE FF
// followed by UTF-16) or ANSI (the system code page of gui/code_page.h); a list saves in the form
// it last loaded. The lists do not own their objects.

#include "ZeVido/zv_fstring.h"
#include "ZeVido/zv_object.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// One entry of an 8-bit string list, for Assign and AssignTo.
struct TZvAnsiString {
  std::string text;
  TZvObject* object = nullptr;
};

// The abstract list. Descendants answer Get, GetCount, Insert, Delete and Clear; everything else
// is built on those and may be overridden.
class TZvWideStrings : public TZvObject {
 public:
  TZvWideStrings() = default;
  TZvWideStrings(const TZvWideStrings&) = delete;
  TZvWideStrings& operator=(const TZvWideStrings&) = delete;

  virtual TZvFString Get(int index) const = 0;
  virtual int GetCount() const = 0;
  // The object of string index; null unless the list keeps objects.
  virtual TZvObject* GetObject(int index) const;
  // Replaces string index, keeping its object.
  virtual void Put(int index, const TZvFString& s);
  virtual void PutObject(int index, TZvObject* object);
  virtual TZvFString GetTextStr() const;
  virtual void SetTextStr(std::u16string_view text);

  // Add and AddObject return the new string's index.
  virtual int Add(const TZvFString& s);
  virtual int AddObject(const TZvFString& s, TZvObject* object);
  virtual void AddStrings(const TZvWideStrings& strings);
  virtual void Clear() = 0;
  virtual void Delete(int index) = 0;
  virtual void Exchange(int index1, int index2);
  virtual void Insert(int index, const TZvFString& s) = 0;
  void InsertObject(int index, const TZvFString& s, TZvObject* object);
  void Move(int curIndex, int newIndex);
  // -1 when absent.
  virtual int IndexOf(std::u16string_view s) const;
  // The first string whose part before its first "=" is name; -1 when none.
  int IndexOfName(std::u16string_view name) const;
  // The part after "name=" of that string; empty when there is none.
  TZvFString Values(std::u16string_view name) const;

  // Strings and objects of another wide list, or the texts of an 8-bit list converted through the
  // system code page with its objects.
  void Assign(const TZvWideStrings& source);
  void Assign(const std::vector<TZvAnsiString>& source);
  std::vector<TZvAnsiString> AssignTo() const;

  // Changes between BeginUpdate and the matching EndUpdate are announced once, at the end.
  void BeginUpdate();
  void EndUpdate();

  TZvFString Text() const { return GetTextStr(); }
  void SetText(std::u16string_view text) { SetTextStr(text); }

  // Replaces the text with the rest of the stream; sets IsUnicode from its first two bytes.
  void LoadFromStream(std::istream& in);
  void SaveToStream(std::ostream& out) const;
  // Raise EZvFileError when the file cannot be opened, read or written; SaveToFile creates or
  // truncates the file.
  void LoadFromFile(const std::filesystem::path& path);
  void SaveToFile(const std::filesystem::path& path) const;
  // Whether the text last loaded was Unicode, which is also the form the next save takes.
  bool IsUnicode() const { return m_unicode; }
  void SetUnicode(bool unicode) { m_unicode = unicode; }

  // The stored form of the "Strings" property: a list (1) of wide-string values (18: 32-bit count
  // of code units, then the units) ended by 0. Reading also takes long (12: 32-bit length) and
  // short (6: 8-bit length) ANSI strings; other value types raise EZvReadError "Error while
  // reading wide strings list", data that ends early "Stream read error". A failed read leaves
  // the list as it was.
  std::string WriteStringsProperty() const;
  void ReadStringsProperty(std::string_view data);
  // Whether the property is stored: the list has strings, or, given the ancestor's list, differs.
  bool ShouldWriteStrings(const TZvWideStrings* ancestor) const;

 protected:
  // Called when the update count leaves 0 (true) and comes back to it (false).
  virtual void SetUpdateState(bool updating);
  int UpdateCount() const { return m_updateCount; }
  [[noreturn]] static void IndexError(int index);

 private:
  int m_updateCount = 0;
  bool m_unicode = false;
};

// The concrete list: pairs {string, object} in one growable array, optionally kept sorted.
// Capacity grows by 4 while it is at most 8, by 16 while at most 64, else by a quarter.
// Errors raise EZvListError: "List index out of bounds (%d)", "String list does not allow
// duplicates", and "Operation not allowed on sorted list" for Insert and Put on a sorted list.
class TZvWideStringList : public TZvWideStrings {
 public:
  enum class TDuplicates { Ignore, Accept, Error };
  using TNotifyEvent = std::function<void(TZvWideStringList& sender)>;

  TZvFString Get(int index) const override;
  int GetCount() const override;
  TZvObject* GetObject(int index) const override;
  void Put(int index, const TZvFString& s) override;
  void PutObject(int index, TZvObject* object) override;

  // Sorted: at Find's place, with Duplicates deciding about an equal string (Ignore returns the
  // existing one's index).
  int Add(const TZvFString& s) override;
  int AddObject(const TZvFString& s, TZvObject* object) override;
  void Clear() override;
  void Delete(int index) override;
  void Exchange(int index1, int index2) override;
  void Insert(int index, const TZvFString& s) override;
  int IndexOf(std::u16string_view s) const override;

  // Bisection: true when found. index is the first equal string, or where s would be inserted.
  virtual bool Find(std::u16string_view s, int& index) const;
  // Quicksort with the middle element as pivot; nothing for a sorted list or one of fewer than
  // two strings.
  virtual void Sort();

  bool Sorted() const { return m_sorted; }
  // true sorts the list first.
  void SetSorted(bool sorted);
  TDuplicates Duplicates = TDuplicates::Ignore;

  int Capacity() const { return m_capacity; }
  void SetCapacity(int capacity);

  // Raised around every change unless an update is in progress.
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  virtual void Changed();
  virtual void Changing();
  void SetUpdateState(bool updating) override;
  void InsertItem(int index, const TZvFString& s, TZvObject* object);

 private:
  struct Item {
    TZvFString text;
    TZvObject* object = nullptr;
  };
  void CheckIndex(int index) const;
  void QuickSort(int left, int right);

  std::vector<Item> m_items;
  int m_capacity = 0;
  bool m_sorted = false;
};
