/*
 * Implements a list of wide strings with attached objects in two layers. The base class builds
 * text, name lookup, files and the stored property out of primitives such as Get, GetCount,
 * Insert, Delete and Clear; the second class supplies these over a vector and adds sorting,
 * duplicate handling and change events. Bulk changes run between BeginUpdate and EndUpdate, which
 * nest and have to balance even when an exception passes. Find bisects, so it needs the items in
 * order. Objects are carried as plain pointers and are not freed here.
 */
#include "ZeVido/zv_wide_strings.h"

#include "ZeVido/zv_errors.h"
#include "ZeVido/zv_stack.h"
#include "ZeVido/zv_str_utils.h"
#include "gui/code_page.h"

#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>
#include <utility>

namespace {

// These type bytes are part of the saved format: changing one makes data written earlier
// unreadable.
constexpr std::uint8_t kValueNull = 0;
constexpr std::uint8_t kValueList = 1;
constexpr std::uint8_t kValueString = 6;
constexpr std::uint8_t kValueLString = 12;
constexpr std::uint8_t kValueWString = 18;

// Low byte first: 0x01020304 is appended as 04 03 02 01.
void PutInt32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads the stored "Strings" property front to back.
class PropertyReader {
 public:
  explicit PropertyReader(std::string_view data) : m_data(data) {}
  std::uint8_t Byte() {
    Need(1);
    return static_cast<std::uint8_t>(m_data[m_pos++]);
  }
  std::uint32_t Int32() {
    Need(4);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<std::uint8_t>(m_data[m_pos++])) << (8 * i);
    return v;
  }
  // The length was read from the data: it is checked against what is left before anything is
  // allocated for it.
  std::string_view Bytes(std::uint64_t n) {
    Need(n);
    std::string_view out = m_data.substr(m_pos, n);
    m_pos += n;
    return out;
  }

 private:
  void Need(std::uint64_t n) const {
    // Comparing with the remainder cannot wrap, because m_pos never passes the end of the data.
    if (n > m_data.size() - m_pos) throw EZvReadError("Stream read error");
  }
  std::string_view m_data;
  size_t m_pos = 0;
};

// The bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian order.
TZvFString Utf16FromBytes(std::string_view bytes, bool bigEndian) {
  // An odd last byte is no code unit: it is dropped.
  TZvFString out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    auto b0 = static_cast<std::uint8_t>(bytes[2 * i]), b1 = static_cast<std::uint8_t>(bytes[2 * i + 1]);
    out[i] = bigEndian ? char16_t(b0 << 8 | b1) : char16_t(b1 << 8 | b0);
  }
  return out;
}

}  // namespace

// ---- TZvWideStrings ----

void TZvWideStrings::IndexError(int index) {
  throw EZvListError("List index out of bounds (" + std::to_string(index) + ")");
}

// The base keeps no objects; a list that does overrides this together with PutObject.
TZvObject* TZvWideStrings::GetObject(int) const { return nullptr; }

void TZvWideStrings::Put(int index, const TZvFString& s) {
  // Fetched before Delete, which would take the object away with its line.
  TZvObject* object = GetObject(index);
  Delete(index);
  InsertObject(index, s, object);
}

void TZvWideStrings::PutObject(int, TZvObject*) {}

// The last line gets its CR LF too: the lines "a" and "" give "a\r\n\r\n", which SetTextStr splits
// into the same two lines.
TZvFString TZvWideStrings::GetTextStr() const {
  TZvFString text;
  for (int i = 0, n = GetCount(); i < n; ++i) {
    text += Get(i);
    text += u"\r\n";
  }
  return text;
}

void TZvWideStrings::SetTextStr(std::u16string_view text) {
  BeginUpdate();
  try {
    Clear();
    // A line ends at CR LF, at a lone CR or at a lone LF.
    size_t start = 0;
    // Stopping at the end of the text means that a final line break adds no empty line:
    // "a\r\n\r\nb\r\n" gives "a", "" and "b".
    while (start < text.size()) {
      size_t end = text.find_first_of(u"\r\n", start);
      if (end == std::u16string_view::npos) end = text.size();
      Add(TZvFString(text.substr(start, end - start)));
      if (end < text.size()) {
        bool cr = text[end] == u'\r';
        ++end;
        if (cr && end < text.size() && text[end] == u'\n') ++end;
      }
      start = end;
    }
  } catch (...) {
    // Without this call the update count would stay above 0 and later changes would go
    // unannounced.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int TZvWideStrings::Add(const TZvFString& s) {
  int index = GetCount();
  Insert(index, s);
  return index;
}

int TZvWideStrings::AddObject(const TZvFString& s, TZvObject* object) {
  int index = Add(s);
  // Uses the index that Add answered, since a derived Add may place the line elsewhere than at the
  // end.
  PutObject(index, object);
  return index;
}

void TZvWideStrings::AddStrings(const TZvWideStrings& strings) {
  BeginUpdate();
  try {
    // The count is read once, so adding a list to itself comes to an end.
    for (int i = 0, n = strings.GetCount(); i < n; ++i) AddObject(strings.Get(i), strings.GetObject(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TZvWideStrings::Exchange(int index1, int index2) {
  BeginUpdate();
  try {
    // The first Put overwrites this line, so its text and object are saved beforehand. Put keeps
    // the object already at the index, which is why the objects are exchanged in separate steps.
    TZvFString s = Get(index1);
    TZvObject* object = GetObject(index1);
    Put(index1, Get(index2));
    PutObject(index1, GetObject(index2));
    Put(index2, s);
    PutObject(index2, object);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TZvWideStrings::InsertObject(int index, const TZvFString& s, TZvObject* object) {
  Insert(index, s);
  PutObject(index, object);
}

// newIndex is the line's position after the move: in "a", "b", "c", Move(0, 2) removes "a" and
// inserts it at 2, giving "b", "c", "a".
void TZvWideStrings::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  BeginUpdate();
  try {
    TZvFString s = Get(curIndex);
    TZvObject* object = GetObject(curIndex);
    // Checked before Delete, so that a bad target raises while the line is still in place.
    if (newIndex < 0 || newIndex >= GetCount()) IndexError(newIndex);
    Delete(curIndex);
    InsertObject(newIndex, s, object);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int TZvWideStrings::IndexOf(std::u16string_view s) const {
  for (int i = 0, n = GetCount(); i < n; ++i)
    if (zv::WideCompare(Get(i), s) == 0) return i;
  return -1;
}

// Only the first "=" separates: "a=b=c" has the name "a". Lines without "=" have no name and are
// passed over.
int TZvWideStrings::IndexOfName(std::u16string_view name) const {
  for (int i = 0, n = GetCount(); i < n; ++i) {
    TZvFString s = Get(i);
    size_t eq = s.find(u'=');
    if (eq != TZvFString::npos && zv::WideCompare(std::u16string_view(s).substr(0, eq), name) == 0) return i;
  }
  return -1;
}

TZvFString TZvWideStrings::Values(std::u16string_view name) const {
  int index = IndexOfName(name);
  // Skips the name and its "=": in "width=12" the value starts at 5 + 1 = 6. A missing name and an
  // empty value both give an empty string.
  return index < 0 ? TZvFString() : Get(index).substr(name.size() + 1);
}

void TZvWideStrings::Assign(const TZvWideStrings& source) {
  // Clear would otherwise empty the source before it is copied.
  if (&source == this) return;
  BeginUpdate();
  try {
    Clear();
    AddStrings(source);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TZvWideStrings::Assign(const std::vector<TZvAnsiString>& source) {
  BeginUpdate();
  try {
    Clear();
    for (const TZvAnsiString& item : source) AddObject(gui::AnsiToWide(item.text), item.object);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Only the text is converted; the result refers to the same objects as this list.
std::vector<TZvAnsiString> TZvWideStrings::AssignTo() const {
  std::vector<TZvAnsiString> out;
  for (int i = 0, n = GetCount(); i < n; ++i) out.push_back({gui::WideToAnsi(Get(i)), GetObject(i)});
  return out;
}

void TZvWideStrings::BeginUpdate() {
  // Announced before the count rises, while EndUpdate announces after it has fallen to 0. Handlers
  // that test the count, as Changing and Changed do, therefore still fire at both ends of the
  // outermost update.
  if (m_updateCount == 0) SetUpdateState(true);
  ++m_updateCount;
}

void TZvWideStrings::EndUpdate() {
  // An EndUpdate without its BeginUpdate is ignored and does not drive the count below 0.
  if (m_updateCount == 0) return;
  if (--m_updateCount == 0) SetUpdateState(false);
}

void TZvWideStrings::SetUpdateState(bool) {}

// Takes everything left in the stream and lets the first two bytes choose the decoding. A UTF-16
// byte order mark is cut off before conversion; without one the bytes count as 8-bit text.
void TZvWideStrings::LoadFromStream(std::istream& in) {
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string_view view(bytes);
  TZvFString text;
  bool unicode = false;
  if (view.size() >= 2 && static_cast<std::uint8_t>(view[0]) == 0xFF && static_cast<std::uint8_t>(view[1]) == 0xFE) {
    unicode = true;
    text = Utf16FromBytes(view.substr(2), false);
  } else if (view.size() >= 2 && static_cast<std::uint8_t>(view[0]) == 0xFE &&
             static_cast<std::uint8_t>(view[1]) == 0xFF) {
    unicode = true;
    text = Utf16FromBytes(view.substr(2), true);
  } else {
    text = gui::AnsiToWide(gui::StripUtf8Bom(view));
  }
  SetTextStr(text);
  // Set last, so that it keeps its value when SetTextStr throws. SaveToStream follows it and
  // writes little-endian, whichever byte order was read.
  m_unicode = unicode;
}

void TZvWideStrings::SaveToStream(std::ostream& out) const {
  TZvFString text = GetTextStr();
  if (m_unicode) {
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + 2 * text.size());
    for (char16_t u : text) {
      bytes += static_cast<char>(u & 0xFF);
      bytes += static_cast<char>(u >> 8);
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  } else {
    std::string bytes = gui::WideToAnsi(text);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

void TZvWideStrings::LoadFromFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EZvFileError("Cannot open file \"" + path.string() + "\"");
  LoadFromStream(in);
  if (in.bad()) throw EZvFileError("Cannot read file \"" + path.string() + "\"");
}

void TZvWideStrings::SaveToFile(const std::filesystem::path& path) const {
  // Opening already empties an existing file, so its former content is gone even if writing fails
  // later.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw EZvFileError("Cannot create file \"" + path.string() + "\"");
  SaveToStream(out);
  // Pushes the buffered bytes out, so that a write error shows in the test that follows.
  out.flush();
  if (!out) throw EZvFileError("Cannot write file \"" + path.string() + "\"");
}

// Writes the list byte, then per line a type byte, the length in code units and the units low byte
// first, then the null byte. A single line "Hi" gives 1, 18, 2 0 0 0, 48 00 69 00 (hexadecimal
// units) and 0, which is 11 bytes.
std::string TZvWideStrings::WriteStringsProperty() const {
  std::string out(1, static_cast<char>(kValueList));
  for (int i = 0, n = GetCount(); i < n; ++i) {
    TZvFString s = Get(i);
    out += static_cast<char>(kValueWString);
    PutInt32(out, static_cast<std::uint32_t>(s.size()));
    for (char16_t u : s) {
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8);
    }
  }
  out += static_cast<char>(kValueNull);
  return out;
}

void TZvWideStrings::ReadStringsProperty(std::string_view data) {
  PropertyReader reader(data);
  if (reader.Byte() != kValueList) throw EZvReadError("Error while reading wide strings list");
  // Everything is decoded into items before Clear runs, so malformed data raises with the list
  // unchanged.
  std::vector<TZvFString> items;
  // Data that stops before the closing null byte raises in Byte.
  for (std::uint8_t type = reader.Byte(); type != kValueNull; type = reader.Byte()) {
    switch (type) {
      case kValueWString: {
        // Held in 64 bits because the length is doubled: 0xFFFFFFFF units are 8589934590 bytes,
        // which 32 bits cannot hold.
        std::uint64_t units = reader.Int32();
        items.push_back(Utf16FromBytes(reader.Bytes(2 * units), false));
        break;
      }
      case kValueLString:
        items.push_back(gui::AnsiToWide(reader.Bytes(reader.Int32())));
        break;
      case kValueString:
        // This form has a single length byte, so it carries at most 255 bytes.
        items.push_back(gui::AnsiToWide(reader.Bytes(reader.Byte())));
        break;
      default:
        throw EZvReadError("Error while reading wide strings list");
    }
  }
  BeginUpdate();
  try {
    Clear();
    for (const TZvFString& s : items) Add(s);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Without an ancestor a non-empty list is written; with one, only a list whose count or texts
// differ. Objects do not take part, as the stored form has none.
bool TZvWideStrings::ShouldWriteStrings(const TZvWideStrings* ancestor) const {
  if (!ancestor) return GetCount() > 0;
  if (ancestor->GetCount() != GetCount()) return true;
  for (int i = 0, n = GetCount(); i < n; ++i)
    if (zv::WideCompare(Get(i), ancestor->Get(i)) != 0) return true;
  return false;
}

// ---- TZvWideStringList ----

void TZvWideStringList::CheckIndex(int index) const {
  if (index < 0 || index >= GetCount()) IndexError(index);
}

TZvFString TZvWideStringList::Get(int index) const {
  CheckIndex(index);
  return m_items[index].text;
}

int TZvWideStringList::GetCount() const { return static_cast<int>(m_items.size()); }

TZvObject* TZvWideStringList::GetObject(int index) const {
  CheckIndex(index);
  return m_items[index].object;
}

// Replaces the text in place, so the object stays and one pair of events is raised. A sorted list
// refuses, since new text could break the order that Find relies on.
void TZvWideStringList::Put(int index, const TZvFString& s) {
  if (m_sorted) throw EZvListError("Operation not allowed on sorted list");
  CheckIndex(index);
  Changing();
  m_items[index].text = s;
  Changed();
}

// Allowed on a sorted list too, because the order depends on the text alone.
void TZvWideStringList::PutObject(int index, TZvObject* object) {
  CheckIndex(index);
  Changing();
  m_items[index].object = object;
  Changed();
}

int TZvWideStringList::Add(const TZvFString& s) { return AddObject(s, nullptr); }

// An unsorted list appends without looking for duplicates. In a sorted one Find gives the
// insertion place; when the string is present, Ignore answers the existing index and drops the new
// object, Error raises, and any other setting inserts before the equal strings.
int TZvWideStringList::AddObject(const TZvFString& s, TZvObject* object) {
  int index = GetCount();
  if (m_sorted && Find(s, index)) {
    if (Duplicates == TDuplicates::Ignore) return index;
    if (Duplicates == TDuplicates::Error) throw EZvListError("String list does not allow duplicates");
  }
  InsertItem(index, s, object);
  return index;
}

void TZvWideStringList::Clear() {
  // Clearing an empty list raises no events.
  if (m_items.empty()) return;
  Changing();
  m_items.clear();
  m_items.shrink_to_fit();
  m_capacity = 0;
  Changed();
}

void TZvWideStringList::Delete(int index) {
  CheckIndex(index);
  Changing();
  m_items.erase(m_items.begin() + index);
  Changed();
}

void TZvWideStringList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(m_items[index1], m_items[index2]);
  Changed();
}

void TZvWideStringList::Insert(int index, const TZvFString& s) {
  if (m_sorted) throw EZvListError("Operation not allowed on sorted list");
  // An index equal to the count is valid and appends.
  if (index < 0 || index > GetCount()) IndexError(index);
  InsertItem(index, s, nullptr);
}

// Checks neither the index nor the sorted flag: Insert and AddObject settle both before they call
// it.
void TZvWideStringList::InsertItem(int index, const TZvFString& s, TZvObject* object) {
  Changing();
  // Room is made only when the list's own capacity count is used up; that count is kept apart from
  // the vector's.
  if (GetCount() == m_capacity) SetCapacity(zv::GrownListCapacity(m_capacity));
  m_items.insert(m_items.begin() + index, Item{s, object});
  Changed();
}

int TZvWideStringList::IndexOf(std::u16string_view s) const {
  if (!m_sorted) return TZvWideStrings::IndexOf(s);
  int index = 0;
  return Find(s, index) ? index : -1;
}

// A match does not end the search, which goes on to the left: for "b" in "a", "b", "b", "c" it
// hits index 1, then tests 0 and answers 1. When nothing matches, index is where s would have to
// be inserted.
bool TZvWideStringList::Find(std::u16string_view s, int& index) const {
  // Bisection to the first string not below s.
  int low = 0, high = GetCount() - 1;
  bool found = false;
  while (low <= high) {
    int mid = (low + high) / 2;
    // Through Get, so that a list that keeps its strings elsewhere (the editor's lines) is searched too.
    int c = zv::WideCompare(Get(mid), s);
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
      if (c == 0) found = true;
    }
  }
  index = low;
  return found;
}

// Sorts the range from left to right, both included, in place. Equal strings may change their
// relative order.
void TZvWideStringList::QuickSort(int left, int right) {
  int i;
  do {
    i = left;
    int j = right;
    int pivot = (left + right) / 2;
    do {
      while (zv::WideCompare(m_items[i].text, m_items[pivot].text) < 0) ++i;
      while (zv::WideCompare(m_items[j].text, m_items[pivot].text) > 0) --j;
      if (i <= j) {
        std::swap(m_items[i], m_items[j]);
        // The pivot is known by its index, so the index has to follow when the swap moves that
        // item; otherwise the scans would compare with another string.
        if (pivot == i)
          pivot = j;
        else if (pivot == j)
          pivot = i;
        ++i;
        --j;
      }
    } while (i <= j);
    // Recursion handles the left part, and the outer loop continues with the right part.
    if (left < j) QuickSort(left, j);
    left = i;
  } while (i < right);
}

void TZvWideStringList::Sort() {
  // A list already flagged as sorted, or with fewer than two items, is left alone without events.
  if (m_sorted || GetCount() < 2) return;
  Changing();
  QuickSort(0, GetCount() - 1);
  Changed();
}

void TZvWideStringList::SetSorted(bool sorted) {
  if (sorted == m_sorted) return;
  // Sort has to run before the flag is set, because it returns at once on a sorted list. Clearing
  // the flag keeps the present order.
  if (sorted) Sort();
  m_sorted = sorted;
}

void TZvWideStringList::SetCapacity(int capacity) {
  // A capacity below the number of items is refused, so this call never drops any.
  if (capacity < GetCount()) IndexError(capacity);
  m_items.reserve(capacity);
  m_capacity = capacity;
}

// Silent during an update; the call from SetUpdateState at its end stands for the changes made
// meanwhile.
void TZvWideStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(*this);
}

void TZvWideStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(*this);
}

// Gives one OnChanging and one OnChange for a whole nested update, even when nothing was changed
// in it.
void TZvWideStringList::SetUpdateState(bool updating) {
  if (updating)
    Changing();
  else
    Changed();
}
