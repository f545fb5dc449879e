/*
 * Checks TZvWideStringList, a list of UTF-16 strings with an object pointer beside each. The tests
 * cover splitting and joining text, loading and saving with or without a byte order mark, sorting
 * with three ways of treating duplicates, change events, and name=value lines. They also cover
 * conversion to ANSI strings and the binary form of the strings property. Narrow text passes
 * through the process-wide ANSI code page, so tests that depend on it set one for their own scope.
 * Failed operations are checked for leaving the list as it was.
 */
#include "ZeVido/zv_wide_strings.h"

#include "ZeVido/zv_errors.h"
#include "gui/code_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::u16string>;

Strings All(const TZvWideStrings& list) {
  Strings out;
  for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.Get(i));
  return out;
}

// Runs the test body under a chosen code page and puts the process's one back afterwards.
class CodePageScope {
 public:
  // The old page is saved in the initializer list, which runs before the body sets the new one.
  explicit CodePageScope(gui::CodePage page) : m_saved(gui::AnsiCodePage()) { gui::SetAnsiCodePage(page); }
  ~CodePageScope() { gui::SetAnsiCodePage(m_saved); }

 private:
  gui::CodePage m_saved;
};

TEST(ZvWideStringsTest, TextSplitsAtEveryLineEndAndJoinsWithCrLf) {
  // CR, LF and CR LF each end one line, so CR CR LF makes two ends and LF CR makes two as well. An
  // end at the very end of the text opens no further line: a lone CR LF gives one empty line, and
  // an empty text gives none.
  const std::vector<std::pair<std::u16string, Strings>> cases = {
      {u"a\r\rb", {u"a", u"", u"b"}},
      {u"a\r\r\nb", {u"a", u"", u"b"}},
      {u"a\rb", {u"a", u"b"}},
      {u"a\nb", {u"a", u"b"}},
      {u"a\r\nb\r\n", {u"a", u"b"}},
      {u"a\n\rb", {u"a", u"", u"b"}},
      {u"без конца", {u"без конца"}},
      {u"\r\n", {u""}},
      {u"", {}},
  };
  TZvWideStringList list;
  for (const auto& [text, lines] : cases) {
    list.SetText(text);
    EXPECT_EQ(All(list), lines);
  }
  list.SetText(u"x\ny");
  // Joining puts CR LF after the last line too, although the text that was set had none there.
  EXPECT_EQ(list.Text(), u"x\r\ny\r\n");
}

TEST(ZvWideStringsTest, LoadTakesTheFormFromTheFirstBytesAndSaveKeepsIt) {
  // Bytes without a UTF-16 mark are decoded with the ANSI code page, which is fixed to UTF-8 here.
  CodePageScope utf8(gui::CodePage::Utf8);
  struct Case {
    const char* what;
    std::string bytes;
    Strings lines;
    bool unicode;
    std::string saved;
  };
  // The mark selects the form when loading. Big-endian input is saved as little-endian, and the
  // UTF-8 mark is dropped when saving. With an odd length the last byte has no partner and is
  // ignored. A byte that is not valid UTF-8 becomes U+FFFD, which is then saved as its three bytes
  // EF BF BD.
  const std::vector<Case> cases = {
      {"UTF-16LE", std::string("\xFF\xFE" "a\0\x1F\x04\r\0\n\0b\0", 12), {u"aП", u"b"}, true,
       std::string("\xFF\xFE" "a\0\x1F\x04\r\0\n\0b\0\r\0\n\0", 16)},
      {"UTF-16BE", std::string("\xFE\xFF\0a\x04\x1F", 6), {u"aП"}, true, std::string("\xFF\xFE" "a\0\x1F\x04\r\0\n\0", 10)},
      {"odd length", std::string("\xFF\xFE" "a\0b", 5), {u"a"}, true, std::string("\xFF\xFE" "a\0\r\0\n\0", 8)},
      {"UTF-8 with mark", "\xEF\xBB\xBF\xD0\x9F\xD1\x80\xD0\xB8\r\nb", {u"При", u"b"}, false, "\xD0\x9F\xD1\x80\xD0\xB8\r\nb\r\n"},
      {"invalid UTF-8", "a\xFFz", {u"a\uFFFDz"}, false, "a\xEF\xBF\xBDz\r\n"},
      {"one byte", "x", {u"x"}, false, "x\r\n"},
      {"only a mark", "\xFF\xFE", {}, true, "\xFF\xFE"},
      {"empty", "", {}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TZvWideStringList list;
    // The flag starts at the opposite of what is expected, so the load has to set it.
    list.SetUnicode(!c.unicode);
    std::istringstream in(c.bytes);
    list.LoadFromStream(in);
    EXPECT_EQ(All(list), c.lines);
    EXPECT_EQ(list.IsUnicode(), c.unicode);
    std::ostringstream out;
    list.SaveToStream(out);
    EXPECT_EQ(out.str(), c.saved);
  }
}

TEST(ZvWideStringsTest, AnsiFilesFollowTheSystemCodePage) {
  CodePageScope cp1251(gui::CodePage::Cp1251);
  TZvWideStringList list;
  std::istringstream in("\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xB8");
  list.LoadFromStream(in);
  EXPECT_EQ(All(list), (Strings{u"Привет", u"ё"}));
  list.Add(u"日本");  // no place in the code page
  std::ostringstream out;
  list.SaveToStream(out);
  // Each of the two characters that do not fit becomes one question mark.
  EXPECT_EQ(out.str(), "\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xB8\r\n??\r\n");
}

TEST(ZvWideStringsTest, FilesRoundTripAndAMissingFileIsAnError) {
  // The random number keeps parallel runs from sharing a directory.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("zv_wide_strings_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  TZvWideStringList list;
  list.SetText(u"Логин\r\nПароль");
  list.SetUnicode(true);
  list.SaveToFile(dir / "lines.txt");
  TZvWideStringList back;
  back.LoadFromFile(dir / "lines.txt");
  EXPECT_EQ(All(back), All(list));
  // The second list was never told its form, so the flag comes from the mark in the file.
  EXPECT_TRUE(back.IsUnicode());
  EXPECT_THROW(back.LoadFromFile(dir / "missing.txt"), EZvFileError);
  EXPECT_THROW(list.SaveToFile(dir / "no" / "such" / "folder.txt"), EZvFileError);
  // The failed load left the strings of the earlier one in place.
  EXPECT_EQ(All(back), All(list));
  std::filesystem::remove_all(dir);
}

TEST(ZvWideStringsTest, SortedListsHandleDuplicatesAsTold) {
  TZvWideStringList ignore;
  ignore.SetSorted(true);
  ignore.Add(u"x");
  EXPECT_EQ(ignore.Add(u"a"), 0);
  // Duplicates are ignored unless told otherwise: nothing is added, and the index of the string
  // already there is returned.
  EXPECT_EQ(ignore.Add(u"x"), 1);
  EXPECT_EQ(All(ignore), (Strings{u"a", u"x"}));

  TZvWideStringList accept;
  accept.Duplicates = TZvWideStringList::TDuplicates::Accept;
  accept.SetSorted(true);
  for (const char16_t* s : {u"b", u"a", u"b", u"c", u"b"}) accept.Add(s);
  EXPECT_EQ(All(accept), (Strings{u"a", u"b", u"b", u"b", u"c"}));
  int index = -1;
  // Find returns the first of several equal strings. For a missing one it gives the place where it
  // would go: bb belongs after the three b entries, at 4.
  EXPECT_TRUE(accept.Find(u"b", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(accept.Find(u"bb", index));
  EXPECT_EQ(index, 4);
  EXPECT_EQ(accept.IndexOf(u"c"), 4);
  EXPECT_EQ(accept.IndexOf(u"d"), -1);

  TZvWideStringList error;
  error.Duplicates = TZvWideStringList::TDuplicates::Error;
  error.SetSorted(true);
  error.Add(u"Я");
  error.Add(u"A");
  // These are the refusals of a sorted list: a duplicate, writing at a chosen place, an index out
  // of range and a capacity below the count of 2. The text names the offending index, so
  // Exchange(0, 5) reports 5.
  const std::vector<std::pair<std::function<void()>, std::string>> refused = {
      {[&] { error.Add(u"Я"); }, "String list does not allow duplicates"},
      {[&] { error.Insert(0, u"B"); }, "Operation not allowed on sorted list"},
      {[&] { error.Put(0, u"B"); }, "Operation not allowed on sorted list"},
      {[&] { error.Get(2); }, "List index out of bounds (2)"},
      {[&] { error.Delete(-1); }, "List index out of bounds (-1)"},
      {[&] { error.Exchange(0, 5); }, "List index out of bounds (5)"},
      {[&] { error.SetCapacity(1); }, "List index out of bounds (1)"},
  };
  for (const auto& [op, text] : refused) {
    try {
      op();
      ADD_FAILURE() << text;
    } catch (const EZvListError& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
    // A comes before Я by code unit, 0x41 against 0x42F, and each refused call must leave this
    // order and content alone.
    EXPECT_EQ(All(error), (Strings{u"A", u"Я"}));
  }
}

TEST(ZvWideStringsTest, SortMovesObjectsWithTheirStrings) {
  // The fixed seed gives the same strings in every run.
  std::mt19937 random(7);
  TZvWideStringList list;
  // Sized once, so the addresses handed to the list stay valid.
  std::vector<TZvObject> objects(300);
  for (int i = 0; i < 300; ++i) {
    std::u16string s;
    // Short strings from five letters share many beginnings, which makes the comparisons go deeper
    // than the first character.
    for (int n = 1 + random() % 4; n > 0; --n) s += static_cast<char16_t>(u'a' + random() % 5);
    // The last character differs for each i, so no two strings are equal and the search below
    // finds the one original index.
    list.AddObject(s + static_cast<char16_t>(0x400 + i), &objects[i]);
  }
  Strings before = All(list);
  list.Sort();
  Strings sorted = before;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(All(list), sorted);
  for (int i = 0; i < list.GetCount(); ++i) {
    int original = std::find(before.begin(), before.end(), list.Get(i)) - before.begin();
    EXPECT_EQ(list.GetObject(i), &objects[original]);
  }
}

TEST(ZvWideStringsTest, ChangeEventsComeOncePerUpdate) {
  TZvWideStringList list;
  std::vector<std::string> events;
  list.OnChanging = [&](TZvWideStringList& l) { events.push_back("changing " + std::to_string(l.GetCount())); };
  list.OnChange = [&](TZvWideStringList& l) { events.push_back("change " + std::to_string(l.GetCount())); };
  list.Add(u"a");
  list.SetText(u"x\r\ny\r\nz");
  // The nested updates count as one: changing comes at the outer BeginUpdate and change at the
  // outer EndUpdate, both with 3 items, since one is deleted and one added.
  list.BeginUpdate();
  list.Delete(0);
  list.BeginUpdate();
  list.Add(u"w");
  list.EndUpdate();
  list.EndUpdate();
  // SetText also gives a single pair of events, from 1 item to 3, although it replaces the old
  // string and adds three lines.
  EXPECT_THAT(events, ::testing::ElementsAre("changing 0", "change 1", "changing 1", "change 3", "changing 3", "change 3"));
}

TEST(ZvWideStringsTest, CapacityGrowsByFourThenSixteenThenAQuarter) {
  TZvWideStringList list;
  std::vector<int> capacities;
  for (int i = 0; i < 100; ++i) {
    list.Add(u"s");
    if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
  }
  // The growth is 4 up to 12, 16 up to 76, then a quarter rounded down, as in 76 + 19 = 95.
  EXPECT_THAT(capacities, ::testing::ElementsAre(4, 8, 12, 28, 44, 60, 76, 95, 118));
}

TEST(ZvWideStringsTest, NamesValuesMoveAndAnsiLists) {
  TZvWideStringList list;
  // A line starting with = has an empty name, which can be looked up like any other. The line with
  // no = has no name at all, so it is not found even by its full text.
  list.SetText(u"host=example.org\r\nпорт=3128\r\n=empty\r\nplain");
  EXPECT_EQ(list.IndexOfName(u"порт"), 1);
  EXPECT_EQ(list.Values(u"порт"), u"3128");
  EXPECT_EQ(list.Values(u""), u"empty");
  EXPECT_EQ(list.IndexOfName(u"plain"), -1);
  EXPECT_EQ(list.Values(u"missing"), u"");
  list.Move(3, 0);
  EXPECT_EQ(list.Get(0), u"plain");

  // From here on narrow text is converted as UTF-8; the Cyrillic text would not survive under a
  // code page that does not match its bytes.
  CodePageScope utf8(gui::CodePage::Utf8);
  TZvObject a, b;
  // Assign replaces the four lines above and takes the object pointers along with the strings.
  list.Assign(std::vector<TZvAnsiString>{{"Сервер", &a}, {"port", &b}});
  EXPECT_EQ(All(list), (Strings{u"Сервер", u"port"}));
  EXPECT_EQ(list.GetObject(1), &b);
  std::vector<TZvAnsiString> ansi = list.AssignTo();
  ASSERT_EQ(ansi.size(), 2u);
  EXPECT_EQ(ansi[0].text, "Сервер");
  EXPECT_EQ(ansi[0].object, &a);

  TZvWideStringList copy;
  copy.Assign(list);
  EXPECT_EQ(All(copy), All(list));
  EXPECT_EQ(copy.GetObject(0), &a);
}

TEST(ZvWideStringsTest, StringsPropertyRoundTripsAndRefusesBadData) {
  CodePageScope utf8(gui::CodePage::Utf8);
  TZvWideStringList list;
  EXPECT_FALSE(list.ShouldWriteStrings(nullptr));
  list.SetText(u"ab\r\nЖ");
  // The data starts with 0x01 and ends with 0. Each string has the tag 0x12, a four-byte length in
  // characters with the lowest byte first, and then its UTF-16LE units: 2 for ab, and 1 for Ж,
  // stored as 16 04.
  EXPECT_EQ(list.WriteStringsProperty(),
            std::string("\x01\x12\x02\0\0\0a\0b\0\x12\x01\0\0\0\x16\x04\0", 18));
  TZvWideStringList back;
  back.ReadStringsProperty(list.WriteStringsProperty());
  EXPECT_EQ(All(back), All(list));
  // Strings equal to those of the list passed in need no writing. With no list to compare with,
  // any content does, while an empty list does not.
  EXPECT_FALSE(back.ShouldWriteStrings(&list));
  EXPECT_TRUE(list.ShouldWriteStrings(nullptr));

  // Long and short ANSI strings are read too.
  back.ReadStringsProperty(std::string("\x01\x0C\x02\0\0\0\xD0\x96\x06\x01z\0", 12));
  EXPECT_EQ(All(back), (Strings{u"Ж", u"z"}));

  // An unknown tag or a wrong first byte gives the list error. Data that ends too early gives the
  // stream error, including lengths far beyond the data and a complete string with no closing 0
  // after it.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {std::string("\x01\x07\x01z\0", 5), "Error while reading wide strings list"},
      {std::string("\x02\0", 2), "Error while reading wide strings list"},
      {std::string("\x01\x12\xFF\xFF\xFF\x7F", 6), "Stream read error"},
      {std::string("\x01\x0C\xFF\xFF\xFF\xFF", 6), "Stream read error"},
      {std::string("\x01\x06\x05zz", 5), "Stream read error"},
      {std::string("\x01\x06\x01z", 4), "Stream read error"},
      {"", "Stream read error"},
  };
  for (const auto& [data, text] : bad) {
    try {
      back.ReadStringsProperty(data);
      ADD_FAILURE() << text;
    } catch (const EZvReadError& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
    // Some of these inputs fail only after a whole string has been read, yet the list must still
    // hold the earlier content.
    EXPECT_EQ(All(back), (Strings{u"Ж", u"z"}));
  }
}

}  // namespace
