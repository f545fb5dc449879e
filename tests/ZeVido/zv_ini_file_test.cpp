#include "ZeVido/zv_ini_file.h"

#include "ZeVido/zv_errors.h"
#include "gui/memory_registry_store.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class IniFileTest : public ::testing::Test {
 protected:
  IniFileTest() {
    char name[] = "/tmp/zv-ini-XXXXXX";
    m_dir = mkdtemp(name);
  }
  ~IniFileTest() override { fs::remove_all(m_dir); }
  std::string File(const std::string& name) const { return (m_dir / name).string(); }

  fs::path m_dir;
};

std::string Read(TZvIniFile& ini, std::string_view key, std::string_view name) {
  std::string value = "<none>";
  ini.ReadString(key, name, value);
  return value;
}

constexpr char kFixture[] =
    ";comment\r\n"
    "[section]\r\n"
    "flag=TRUE\r\n"
    "n=12\r\n"
    "v=1.2\r\n"
    "b=454C 1 41 \r\n"
    "s=hello\r\n"
    "x\r\n";

TEST_F(IniFileTest, TheTextFixtureLoadsEveryKindAndSavesStably) {
  TZvIniFile ini;
  ini.LoadFromText(kFixture);
  struct Expect {
    const char* name;
    TZvIniEntryKind kind;
    const char* text;
  };
  for (const Expect& e : std::vector<Expect>{{"flag", iekBoolean, "true"},
                                             {"n", iekInteger, "12"},
                                             {"v", iekPair, "1.2"},
                                             {"b", iekBinary, "454C 1 41 "},
                                             {"s", iekString, "hello"},
                                             {"#8", iekString, "x"}}) {
    TZvIniEntry* v = ini.GetValueEntry("\\section", e.name);
    ASSERT_NE(v, nullptr) << e.name;
    EXPECT_EQ(v->Kind(), e.kind) << e.name;
    EXPECT_EQ(Read(ini, "\\SECTION", e.name), e.text) << e.name;
  }
  EXPECT_EQ(ini.GetValueEntry("section", "b")->AsBinary(), std::vector<std::uint8_t>{0x41});
  EXPECT_EQ(ini.GetValueEntry("section", "v")->AsPair(), (TZvIniEntry::TPair{1, 2}));
  bool flag = false;
  EXPECT_TRUE(ini.ReadBool("section", "flag", flag));
  EXPECT_TRUE(flag);

  const std::string saved = ini.SaveToText();
  EXPECT_EQ(saved,
            ";Automatically generated file. DO NOT MODIFY!!!\r\n"
            "\r\n[section]\r\n"
            "flag=true\r\nn=12\r\nv=1.2\r\nb=454C 1 41 \r\ns=hello\r\nx\r\n");
  TZvIniFile again;
  again.LoadFromText(saved);
  EXPECT_EQ(again.SaveToText(), saved);

  ini.SetSimple(true);
  EXPECT_NE(ini.SaveToText().find("flag=1\r\n"), std::string::npos);
}

// Each text below must come back as it was written, through a text file and a file of records.
TEST_F(IniFileTest, StringsThatLookLikeOtherThingsComeBackAsWritten) {
  const std::vector<std::string> texts = {
      "a\r\nb\r\n\r\nc",    // line breaks: written as a list, read back joined
      "454C street 12",     // not hex data
      "454C 1 41 ",         // hex data, read as a binary block that prints the same
      "1.2",                // a pair
      "007",                // not an integer that prints back
      "-12",                // an integer
      "",                   // empty
      "quoted \"a=b\" =x",  // division marks inside and outside quotes
      "[not a section]",
  };
  for (bool binary : {false, true}) {
    TZvIniFile ini;
    for (size_t i = 0; i < texts.size(); ++i) ini.WriteString("\\k", "v" + std::to_string(i), texts[i]);
    ini.WriteString("\\k", "", "the default value");
    TZvIniFile back;
    if (binary)
      back.LoadFromBinary(ini.SaveToBinary());
    else
      back.LoadFromText(ini.SaveToText());
    for (size_t i = 0; i < texts.size(); ++i)
      EXPECT_EQ(Read(back, "\\k", "v" + std::to_string(i)), texts[i]) << i << (binary ? " binary" : " text");
    EXPECT_EQ(Read(back, "\\k", ""), "the default value");
  }
}

// Names and texts that a line of a text file would give a meaning of their own (a comment, a
// division, a section, a list line, quotes, line breaks, another kind) come back as written, each
// under its own name, through a text file, a file of records and the registry. (A name that starts
// with "#" names a bare line, numbered by where it stands: that is the text files' own rule.)
TEST_F(IniFileTest, HostileNamesAndTextsComeBackAsWritten) {
  const std::vector<std::string> names = {"plain",    "a=b",        "a;b",      "say \"hi\"", "odd\"quote",
                                          "two\r\nlines", "lone\nLF", "list[3]",  "[section",   "[x]",
                                          ";comment", "  padded  ", "\"quoted\"", "\"\"\"",     "back\\slash",
                                          "\"\\:a=b\"", ""};
  const std::vector<std::string> texts = {"a;b",   "TRUE",    "False", "454C 2 41 42", "454C 1 41 ", "1.2",
                                          "-12",   "007",     "",      "a\r\nb",       "a\nb\rc",    "x\r\n",
                                          "\"a;b\"", "\"quoted\"", "\"\"", "[x]",    "=",          "\"",
                                          "a\\b;c", "tab\there ", ";starts", "\"TRUE\"", "\"\\:TRUE\"",
                                          "\"\\:a;b\"", "\"\\:\"", "\"\\:\"\\:x\nz\"\""};
  gui::MemoryRegistryStore store;
  gui::SetRegistry(&store);
  for (const char* mode : {"text", "records", "registry"}) {
    TZvIniFile ini;
    ini.SetUseRegistry(mode == std::string("registry"));
    for (size_t t = 0; t < texts.size(); ++t)
      for (const std::string& name : names) ini.WriteString("\\t" + std::to_string(t), name, texts[t]);
    TZvIniFile file;
    TZvIniFile& back = ini.UseRegistry() ? ini : file;
    if (mode == std::string("text")) back.LoadFromText(ini.SaveToText());
    if (mode == std::string("records")) back.LoadFromBinary(ini.SaveToBinary());
    for (size_t t = 0; t < texts.size(); ++t) {
      const std::string key = "\\t" + std::to_string(t);
      for (const std::string& name : names)
        EXPECT_EQ(Read(back, key, name), texts[t]) << mode << ": " << name << " = " << texts[t];
      // Every name as it was written (a blank one stands for the default value, as "" does).
      std::vector<std::string> read = back.EnumValues(key);
      ASSERT_EQ(read.size(), names.size()) << mode << ": " << texts[t];
      for (size_t i = 0; i < names.size(); ++i)
        if (!names[i].empty()) {
          EXPECT_EQ(read[i], names[i]) << mode << ": " << texts[t];
        }
    }
  }
  gui::SetRegistry(nullptr);
}

// Key names a section line could misread come back as keys of their own.
TEST_F(IniFileTest, HostileKeyNamesComeBackAsWritten) {
  const std::vector<std::string> keys = {"k=1", "k;1", "k]", "[k", "two\r\nlines", " padded ", "\"q\"", "#k", "\"a\rb\""};
  for (bool binary : {false, true}) {
    TZvIniFile ini;
    for (const std::string& key : keys) ini.WriteString("\\" + key + "\\sub", "v", key);
    TZvIniFile back;
    if (binary)
      back.LoadFromBinary(ini.SaveToBinary());
    else
      back.LoadFromText(ini.SaveToText());
    EXPECT_EQ(back.EnumSubKeys("\\"), keys) << binary;
    for (const std::string& key : keys) EXPECT_EQ(Read(back, "\\" + key + "\\sub", "v"), key) << binary;
  }
}

// A file written before the store quoted anything reads as it always did, quotes and all, and is
// written back as it was.
TEST_F(IniFileTest, FilesWrittenBeforeStillReadAsTheyDid) {
  constexpr char kOld[] =
      ";Automatically generated file. DO NOT MODIFY!!!\r\n"
      "\r\n[k]\r\n"
      "path=\"C:\\Program Files\\x.exe\"\r\n"
      "cmd=\"a;b\" -x\r\n"
      "s=\"hello\"\r\n"
      "e=\"\"\r\n"
      "c=a;comment\r\n"
      "l[0]=a\r\nl[1]=b\r\n";
  TZvIniFile ini;
  ini.LoadFromText(kOld);
  struct Expect {
    const char* name;
    const char* text;
  };
  for (const Expect& e : std::vector<Expect>{{"path", "\"C:\\Program Files\\x.exe\""},
                                             {"cmd", "\"a;b\" -x"},
                                             {"s", "\"hello\""},
                                             {"e", "\"\""},
                                             {"c", "a"},
                                             {"l", "a\r\nb"}})
    EXPECT_EQ(Read(ini, "\\k", e.name), e.text) << e.name;
  std::string expected = kOld;
  expected.replace(expected.find("a;comment"), 9, "a");
  EXPECT_EQ(ini.SaveToText(), expected);
}

// The store's own form ("\: after the opening quote) is the only quoted text read as the text
// inside it, and only where that text needs it; every other one keeps its quotes and backslashes.
TEST_F(IniFileTest, OnlyTheStoresOwnFormIsReadAsTheTextInsideIt) {
  struct Case {
    const char* line;  // in section [k]
    const char* text;  // what ReadString gives for v
  };
  for (const Case& c : std::vector<Case>{{"v=\"\\:TRUE\"", "TRUE"},
                                         {"v=\"\\:a;b\"", "a;b"},
                                         {"v=\"\\:x\\ny\"", "x\ny"},
                                         {"v=\"\\:say \"\"hi\"\";\"", "say \"hi\";"},
                                         {"v=\"\\:abc\"", "\"\\:abc\""},  // nothing in it needs the form
                                         {"v=\"\\:a\\tb;\"", "\"\\:a\\tb;\""},  // no escape the store writes
                                         {"v=\"C:\\new\\readme.txt\"", "\"C:\\new\\readme.txt\""},
                                         {"v=\"TRUE\"", "\"TRUE\""},
                                         {"v=\"a;b\"", "\"a;b\""}}) {
    TZvIniFile ini;
    const std::string file = std::string("[k]\r\n") + c.line + "\r\n";
    ini.LoadFromText(file);
    EXPECT_EQ(Read(ini, "\\k", "v"), c.text) << c.line;
    EXPECT_EQ(ini.SaveToText(), ";Automatically generated file. DO NOT MODIFY!!!\r\n\r\n" + file) << c.line;
  }
}

// Nesting is bounded (a hostile file is refused at once, the store keeps what it held), and a file
// of one deep path is written back as small as it was.
TEST_F(IniFileTest, DeepFilesLoadWithinTheBoundOrAreRefused) {
  auto deepPath = [](int depth) {
    std::string path = "k";
    for (int i = 1; i < depth; ++i) path += "\\k";
    return path;
  };
  const std::string deepest = deepPath(TZvIniFile::kMaxKeyDepth);
  const std::string file = "[" + deepest + "]\r\nv=1\r\n";
  TZvIniFile ini;
  ini.LoadFromText(file);
  EXPECT_EQ(Read(ini, "\\" + deepest, "v"), "1");
  EXPECT_LE(ini.SaveToText().size(), file.size() + 64);
  TZvIniFile records;
  records.LoadFromBinary(ini.SaveToBinary());
  EXPECT_EQ(Read(records, "\\" + deepest, "v"), "1");
  EXPECT_LE(ini.SaveToBinary().size(), file.size() + 64);
  EXPECT_FALSE(ini.OpenKey("\\" + deepest + "\\k", true));
  EXPECT_THROW(ini.WriteString("\\" + deepest + "\\k", "v", "x"), EZvIniError);

  // Values at every level of the deepest tree the store makes, and their files.
  TZvIniFile full;
  for (int depth = 1; depth <= TZvIniFile::kMaxKeyDepth; depth += 73) full.WriteString("\\" + deepPath(depth), "v", "x");
  TZvIniFile fullBack;
  fullBack.LoadFromText(full.SaveToText());
  EXPECT_EQ(fullBack.SaveToBinary(), full.SaveToBinary());

  for (int depth : {TZvIniFile::kMaxKeyDepth + 1, 20000, 200000}) {
    const std::string path = deepPath(depth);
    std::string record = "\x01";
    for (int i = 0; i < 4; ++i) record += static_cast<char>((path.size() >> (8 * i)) & 0xFF);
    record += path;
    for (bool binary : {false, true}) {
      TZvIniFile store;
      store.WriteString("\\kept", "v", "1");
      if (binary)
        EXPECT_THROW(store.LoadFromBinary(record), EZvReadError) << depth;
      else
        EXPECT_THROW(store.LoadFromText("[" + path + "]\r\nv=1\r\n"), EZvReadError) << depth;
      EXPECT_EQ(Read(store, "\\kept", "v"), "1");
    }
  }
}

// A key that would nest too deep is refused before anything is made: the store, its Modified flag
// and its file stay as they were, with and without lazy writing.
TEST_F(IniFileTest, RefusedDeepKeysLeaveTheStoreAsItWas) {
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += "\\k";
  const std::string half = deep.substr(0, 2 * 300);
  auto keys = [](TZvIniFile& ini) {
    size_t n = 0;
    std::vector<const TZvIniEntry*> pending{&ini.Root()};
    while (!pending.empty()) {
      const TZvIniEntry* key = pending.back();
      pending.pop_back();
      ++n;
      for (const auto& child : key->Children())
        if (child->IsKey()) pending.push_back(child.get());
    }
    return n;
  };
  const std::vector<std::pair<const char*, std::function<void(TZvIniFile&)>>> refusals = {
      {"OpenKey", [&](TZvIniFile& ini) { EXPECT_FALSE(ini.OpenKey(deep, true)); }},
      {"OpenKey below a deep current key", [&](TZvIniFile& ini) {
         ASSERT_TRUE(ini.OpenKey(half, false));
         EXPECT_FALSE(ini.OpenKey(half.substr(1), true));
         EXPECT_EQ(ini.CurrentPath(), half);
       }},
      {"WriteString", [&](TZvIniFile& ini) { EXPECT_THROW(ini.WriteString(deep, "v", "x"), EZvIniError); }},
      {"CreateValue", [&](TZvIniFile& ini) { EXPECT_EQ(ini.CreateValue(deep, "v"), nullptr); }},
      {"SetValueType", [&](TZvIniFile& ini) { EXPECT_EQ(ini.SetValueType(deep, "v", iekInteger), nullptr); }},
  };
  for (bool lazy : {true, false})
    for (const auto& [what, refuse] : refusals) {
      SCOPED_TRACE(std::string(what) + (lazy ? ", lazy" : ", at once"));
      TZvIniFile ini;
      ini.SetPath(File("deep.ini"));
      ini.WriteString(half, "v", "kept");
      ini.Save();
      ini.LazyWrite = lazy;
      const std::string file = ReadAll(File("deep.ini"));
      const size_t before = keys(ini);
      refuse(ini);
      EXPECT_FALSE(ini.Modified());
      EXPECT_EQ(keys(ini), before);
      EXPECT_EQ(ReadAll(File("deep.ini")), file);
      EXPECT_EQ(ini.SaveToText(), file);
    }
}

// Many values in one key and a long list: each name is found by its index, each list line
// appended where it goes.
TEST_F(IniFileTest, LargeFilesRoundTrip) {
  constexpr int kValues = 50000;
  std::string file = "[k]\r\n";
  for (int i = 0; i < kValues; ++i) file += "v" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  for (int i = 0; i < kValues; ++i) file += "list[" + std::to_string(i) + "]=line\r\n";
  TZvIniFile ini;
  ini.LoadFromText(file);
  EXPECT_EQ(ini.EnumValues("\\k").size(), static_cast<size_t>(kValues + 1));
  EXPECT_EQ(Read(ini, "\\k", "v49999"), "49999");
  EXPECT_EQ(ini.GetValueEntry("\\k", "list")->AsStrings().size(), static_cast<size_t>(kValues));
  TZvIniFile back;
  back.LoadFromText(ini.SaveToText());
  EXPECT_EQ(back.SaveToBinary(), ini.SaveToBinary());
}

TEST_F(IniFileTest, TheFileOfRecordsRoundTripsEveryKind) {
  TZvIniFile ini;
  ini.SetValueType("\\a\\b", "flag", iekBoolean)->SetBoolean(true);
  ini.SetValueType("\\a\\b", "n", iekInteger)->SetInteger(-5);
  ini.SetValueType("\\a", "s", iekString)->SetString(std::string("with\0zero", 9));
  ini.SetValueType("\\a", "list", iekStrings)->SetStrings({"one", "", "three"});
  ini.SetValueType("\\", "bin", iekBinary)->SetBinary({0, 0xFF, 0x10});
  ini.SetValueType("\\c", "pair", iekPair)->SetPair(-1, 2147483647);
  ini.OpenKey("\\empty", true);

  TZvIniFile back;
  back.LoadFromBinary(ini.SaveToBinary());
  EXPECT_EQ(back.SaveToBinary(), ini.SaveToBinary());
  EXPECT_EQ(back.SaveToText(), ini.SaveToText());
  EXPECT_TRUE(back.KeyExists("\\EMPTY"));
  EXPECT_EQ(back.GetValueEntry("\\a", "list")->AsStrings(), (std::vector<std::string>{"one", "", "three"}));
  EXPECT_EQ(back.GetValueEntry("\\a", "s")->AsString(), std::string("with\0zero", 9));
  EXPECT_EQ(back.GetValueEntry("\\c", "pair")->AsPair(), (TZvIniEntry::TPair{-1, 2147483647}));
}

TEST_F(IniFileTest, ADamagedFileOfRecordsIsRefusedAndTheStoreKeepsWhatItHeld) {
  TZvIniFile source;
  source.WriteString("\\key", "name", "value");
  source.SetValueType("\\key", "bin", iekBinary)->SetBinary({1, 2, 3});
  const std::string good = source.SaveToBinary();

  // The records end after 9 bytes (the key "\\key"), 32 (the string) and 52 (the block): every
  // other length cuts a record.
  ASSERT_EQ(good.size(), 52u);
  std::vector<std::string> bad;
  for (size_t n = 1; n < good.size(); ++n)
    if (n != 9 && n != 32) bad.push_back(good.substr(0, n));
  bad.push_back(good + "\x02");  // an unknown flag
  std::string huge = good;
  huge.replace(1, 4, "\xF0\xFF\xFF\x7F");  // the key path's length far beyond the file
  bad.push_back(huge);
  std::string negative = good;
  negative.replace(1, 4, "\xFF\xFF\xFF\xFF");
  bad.push_back(negative);
  std::string wrongKind = good;
  wrongKind[good.find("name") + 4] = 9;
  bad.push_back(wrongKind);

  for (const std::string& bytes : bad) {
    TZvIniFile ini;
    ini.WriteString("\\kept", "v", "1");
    ini.OpenKey("\\kept", false);
    EXPECT_THROW(ini.LoadFromBinary(bytes), EZvReadError) << bytes.size();
    EXPECT_EQ(Read(ini, "", "v"), "1");
    EXPECT_EQ(ini.CurrentPath(), "\\kept");
  }
}

TEST_F(IniFileTest, KeyPaths) {
  TZvIniFile ini;
  EXPECT_EQ(ini.CurrentPath(), "\\");
  EXPECT_TRUE(ini.OpenKey("\\Alpha\\Beta", true));
  EXPECT_EQ(ini.CurrentPath(), "\\Alpha\\Beta");
  EXPECT_TRUE(ini.OpenKey("Gamma", true));  // relative to the current key
  EXPECT_EQ(ini.CurrentPath(), "\\Alpha\\Beta\\Gamma");

  struct Case {
    const char* path;
    bool exists;
  };
  for (const Case& c : std::vector<Case>{{"\\alpha\\BETA", true},
                                         {"\\ alpha \\ beta ", true},
                                         {"\\Alpha\\Beta\\", true},
                                         {"\\Alpha\\\\Beta", false},
                                         {"\\Alpha\\Delta", false},
                                         {"", true},
                                         {"\\", true}}) {
    EXPECT_EQ(ini.KeyExists(c.path), c.exists) << c.path;
    EXPECT_EQ(ini.CurrentPath(), "\\Alpha\\Beta\\Gamma") << c.path;
  }
  EXPECT_FALSE(ini.OpenKey("\\a\\\\b", true));
  EXPECT_FALSE(ini.KeyExists("\\a"));  // nothing was made for a path that names no key

  ini.WriteString("\\Alpha", "one", "1");
  EXPECT_EQ(ini.CurrentPath(), "\\Alpha\\Beta\\Gamma");
  EXPECT_EQ(ini.EnumSubKeys("\\alpha"), std::vector<std::string>{"Beta"});
  EXPECT_EQ(ini.EnumValues("\\alpha"), std::vector<std::string>{"one"});

  ini.OpenKey("\\Alpha", true);
  ini.OpenKey("\\Alpha\\Other", true);
  ini.OpenKey("\\Alpha\\Beta", false);
  EXPECT_FALSE(ini.RenameKey("", "Other"));  // taken
  EXPECT_FALSE(ini.RenameKey("", "a\\b"));   // holds the delimiter
  EXPECT_FALSE(ini.RenameKey("\\", "x"));    // the root
  EXPECT_TRUE(ini.RenameKey("", "BETA"));    // the same key, another spelling
  EXPECT_EQ(ini.CurrentPath(), "\\Alpha\\BETA");
  ini.WriteString("\\Alpha", "two", "2");
  EXPECT_FALSE(ini.RenameValue("\\Alpha", "one", "two"));
  EXPECT_FALSE(ini.RenameValue("\\Alpha", "none", "three"));
  EXPECT_TRUE(ini.RenameValue("\\Alpha", "one", "three"));
  EXPECT_EQ(Read(ini, "\\Alpha", "three"), "1");

  // Deleting the current key moves the current key to its parent.
  EXPECT_TRUE(ini.Delete("", ""));
  EXPECT_EQ(ini.CurrentPath(), "\\Alpha");
  EXPECT_FALSE(ini.Delete("\\", ""));
  EXPECT_TRUE(ini.Delete("", "two"));
  EXPECT_FALSE(ini.Delete("", "two"));
  EXPECT_TRUE(ini.ClearKey("\\"));
  EXPECT_EQ(ini.CurrentPath(), "\\");
  EXPECT_TRUE(ini.EnumSubKeys("\\").empty());
}

TEST_F(IniFileTest, SimpleModeKeepsOneLevelAndPythonReadsItsFiles) {
  TZvIniFile ini;
  ini.SetPath(File("simple.ini"));
  ini.WriteString("\\Main", "Name", "Tessaly");
  ini.SetValueType("\\Main", "Enabled", iekBoolean)->SetBoolean(true);
  ini.SetValueType("\\Main\\Sub", "Count", iekInteger)->SetInteger(3);
  ini.WriteString("\\Main\\Sub", "Lines", "a\r\nb");

  ini.SetSimple(true);
  EXPECT_EQ(ini.EnumSubKeys("\\"), (std::vector<std::string>{"Main", "Main\\Sub"}));
  EXPECT_TRUE(ini.OpenKey("\\Main\\Sub", false));  // one name in simple mode
  EXPECT_EQ(ini.CurrentPath(), "\\Main\\Sub");
  EXPECT_TRUE(ini.OpenKey("Main", false));  // every key lies below the root
  ini.Save();
  for (const auto& entry : fs::directory_iterator(m_dir))
    EXPECT_EQ(entry.path().filename(), "simple.ini");  // no temporary file is left

  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser()\n"
      "c.read(sys.argv[1])\n"
      "print(c['Main']['name'], c['Main'].getboolean('enabled'), c['Main\\\\Sub']['count'],"
      " c['Main\\\\Sub']['lines[0]'], c['Main\\\\Sub']['lines[1]'], sep='|')\n";
  WriteAll(File("read.py"), script);
  FILE* p = popen(("/usr/bin/python3 " + File("read.py") + " " + File("simple.ini")).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buffer[256] = {};
  std::string out = fgets(buffer, sizeof buffer, p) ? buffer : "";
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(out, "Tessaly|True|3|a|b\n");

  ini.SetSimple(false);
  EXPECT_TRUE(ini.KeyExists("\\Main\\Sub"));
  EXPECT_EQ(Read(ini, "\\Main\\Sub", "Lines"), "a\r\nb");
}

// Simple mode lists every key that was made or named by a section line, whether or not the tree's
// file gives it a section of its own; a key that a file made only on the way to a deeper one is
// not listed.
TEST_F(IniFileTest, SimpleModeListsTheKeysThatWereWritten) {
  TZvIniFile ini;
  ini.WriteString("\\a\\b\\c", "v", "1");
  ASSERT_TRUE(ini.OpenKey("\\x\\y", true));
  ini.LoadFromText(ini.SaveToText() + "\r\n[m\\n\\o]\r\nv=2\r\n");
  ini.SetSimple(true);
  EXPECT_EQ(ini.EnumSubKeys("\\"), (std::vector<std::string>{"a", "a\\b", "a\\b\\c", "x", "x\\y", "m\\n\\o"}));
  EXPECT_EQ(Read(ini, "a\\b\\c", "v"), "1");
  ini.SetSimple(false);
  EXPECT_TRUE(ini.KeyExists("\\x\\y"));
  EXPECT_EQ(Read(ini, "\\m\\n\\o", "v"), "2");
}

// Leaving Simple mode never drops a key: one whose name cannot be a path of the tree, or two that
// would become one, are refused with the store as it was.
TEST_F(IniFileTest, LeavingSimpleModeRefusesKeysTheTreeCannotHold) {
  for (const char* sections : {"[a\\\\b]", "[\\lead]", "[trail\\]", "[a\\ \\b]", "[p\\q]\r\nw=1\r\n[P\\ q]"}) {
    SCOPED_TRACE(sections);
    TZvIniFile ini;
    ini.SetPath(File("simple.ini"));
    ini.SetSimple(true);
    ini.LoadFromText(std::string(sections) + "\r\nv=kept\r\n[ok]\r\nv=1\r\n");
    const std::vector<std::string> keys = ini.EnumSubKeys("\\");
    const std::string text = ini.SaveToText();
    EXPECT_THROW(ini.SetSimple(false), EZvIniError);
    EXPECT_TRUE(ini.Simple());
    EXPECT_EQ(ini.EnumSubKeys("\\"), keys);
    EXPECT_EQ(ini.SaveToText(), text);
    EXPECT_FALSE(fs::exists(File("simple.ini")));
  }
}

// With no comment mark the warning line is still the file's warning: it is not read as a value,
// and loading and saving again adds nothing.
TEST_F(IniFileTest, WithoutACommentMarkTheWarningStaysTheWarning) {
  TZvIniFile ini;
  ini.Comment = "";
  ini.WriteString("\\k", "v", "1");
  const std::string text = ini.SaveToText();
  ASSERT_EQ(text.rfind("Automatically generated file. DO NOT MODIFY!!!\r\n", 0), 0u);
  for (int round = 0; round < 3; ++round) {
    TZvIniFile back;
    back.Comment = "";
    back.LoadFromText(text);
    EXPECT_TRUE(back.EnumValues("\\").empty());
    EXPECT_EQ(back.SaveToText(), text);
  }
}

TEST_F(IniFileTest, AFailedSwitchOfLayoutKeepsTheStoreAndItsTemporaryFile) {
  char tmp[] = "/tmp/zv-ini-tmp-XXXXXX";
  const std::string tmpDir = mkdtemp(tmp);
  const char* saved = getenv("TMPDIR");
  std::string savedTmp = saved ? saved : "";
  setenv("TMPDIR", tmpDir.c_str(), 1);

  TZvIniFile ini;
  ini.WriteString("\\a\\b", "v", "kept");
  ini.OpenKey("\\a", false);
  ini.OnBeforeLoad = [](TZvIniFile&) { throw EZvFileError("disk gone"); };
  try {
    ini.SetSimple(true);
    ADD_FAILURE() << "no error";
  } catch (const EZvFileError& e) {
    EXPECT_NE(std::string(e.what()).find(tmpDir), std::string::npos) << e.what();
  }
  EXPECT_FALSE(ini.Simple());
  EXPECT_EQ(ini.CurrentPath(), "\\a");
  EXPECT_EQ(Read(ini, "\\a\\b", "v"), "kept");
  std::vector<fs::path> left{fs::directory_iterator(tmpDir), fs::directory_iterator()};
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(ReadAll(left[0]).find("v=kept"), std::string::npos);

  if (saved)
    setenv("TMPDIR", savedTmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
  fs::remove_all(tmpDir);
}

TEST_F(IniFileTest, SavingReplacesTheFileWholeAndFailuresLeaveItAsItWas) {
  const std::string path = File("settings.ini");
  std::vector<std::string> events;
  {
    TZvIniFile ini;
    ini.SetPath(path);
    ini.OnBeforeSave = [&](TZvIniFile&) { events.push_back("before save"); };
    ini.OnAfterSave = [&](TZvIniFile&) { events.push_back("after save"); };
    ini.WriteString("\\k", "v", "1");
    EXPECT_TRUE(ini.Modified());
    EXPECT_FALSE(fs::exists(path));  // lazy: written when the store goes
  }
  EXPECT_EQ(events, (std::vector<std::string>{"before save", "after save"}));
  EXPECT_NE(ReadAll(path).find("v=1"), std::string::npos);

  {
    TZvIniFile ini;
    ini.BeginLoad();
    ini.SetPath(path);
    ini.EndLoad();  // the end of loading reads the file
    EXPECT_EQ(Read(ini, "\\k", "v"), "1");
    EXPECT_FALSE(ini.Modified());
    ini.LazyWrite = false;
    ini.WriteString("\\k", "v", "2");  // saved at once
    EXPECT_NE(ReadAll(path).find("v=2"), std::string::npos);
    EXPECT_FALSE(ini.Modified());

    fs::create_directory(File("dir.ini"));
    ini.SetPath(File("dir.ini"));
    EXPECT_THROW(ini.Save(), EZvFileError);
    ini.SetPath(File("missing/x.ini"));
    EXPECT_THROW(ini.Load(), EZvFileError);
    EXPECT_EQ(Read(ini, "\\k", "v"), "2");
    ini.SetPath(path);
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(m_dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dir.ini", "settings.ini"}));

  // Loading a damaged binary file at start-up leaves an empty store and no error.
  WriteAll(File("bad.bin"), std::string("\x01\xFF\xFF\xFF\x7F", 5));
  TZvIniFile bad;
  bad.BeginLoad();
  bad.SetBinaryMode(true);
  bad.SetPath(File("bad.bin"));
  bad.EndLoad();
  EXPECT_TRUE(bad.EnumSubKeys("\\").empty());
  EXPECT_THROW(bad.Load(), EZvReadError);
}

TEST_F(IniFileTest, RegistryModeWorksOnTheLayersStore) {
  gui::MemoryRegistryStore store;
  gui::SetRegistry(&store);
  using gui::RegistryRoot;
  using gui::RegistryValue;
  store.CreateKey(RegistryRoot::CurrentUser, u"SOFTWARE\\Demo");
  store.WriteValue(RegistryRoot::CurrentUser, u"SOFTWARE\\Demo", u"multi", RegistryValue::MultiString({u"a", u"b"}));
  store.WriteValue(RegistryRoot::CurrentUser, u"SOFTWARE\\Demo", u"n", RegistryValue::DWord(0xFFFFFFFF));
  store.WriteValue(RegistryRoot::CurrentUser, u"SOFTWARE\\Demo", u"bin", RegistryValue::Binary({0x0A, 0xFF}));
  store.WriteValue(RegistryRoot::CurrentUser, u"SOFTWARE\\Demo", u"path",
                   RegistryValue::String(u"Привет", gui::RegistryType::ExpandString));

  TZvIniFile ini;
  ini.SetUseRegistry(true);
  EXPECT_EQ(ini.Path(), "\\SOFTWARE");
  EXPECT_TRUE(ini.OpenKey("Demo", false));
  EXPECT_EQ(ini.CurrentPath(), "\\Demo");
  EXPECT_EQ(Read(ini, "", "multi"), "a\r\nb");
  EXPECT_EQ(Read(ini, "", "n"), "-1");
  EXPECT_EQ(Read(ini, "", "bin"), "454C 2 0A FF ");
  EXPECT_EQ(Read(ini, "", "path"), "Привет");
  bool flag = false;
  EXPECT_TRUE(ini.ReadBool("", "n", flag));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(ini.ReadBool("", "path", flag));

  ini.WriteString("Sub\\Deeper", "", "default");
  EXPECT_EQ(store.ReadValue(RegistryRoot::CurrentUser, u"Software\\demo\\sub\\deeper", u"")->text, u"default");
  EXPECT_EQ(ini.CurrentPath(), "\\Demo");
  EXPECT_EQ(ini.EnumSubKeys(""), std::vector<std::string>{"Sub"});
  EXPECT_TRUE(ini.RenameValue("", "n", "number"));
  EXPECT_EQ(Read(ini, "", "number"), "-1");
  EXPECT_TRUE(ini.Delete("Sub", ""));
  EXPECT_FALSE(ini.KeyExists("Sub"));

  struct Refusal {
    std::function<void()> call;
    const char* text;
  };
  for (const Refusal& r : std::vector<Refusal>{
           {[&] { ini.CreateValue("", "x"); }, "CreateValue method is not available when using registry."},
           {[&] { ini.GetValueEntry("", "x"); }, "GetValueEntry method is not available when using registry."},
           {[&] { ini.SetValueType("", "x", iekInteger); },
            "SetValueType method is not available when using registry."},
           {[&] { ini.RenameKey("", "x"); }, "Key can not be renamed when using registry."},
           {[&] { ini.SetDelimiter('/'); }, "Changing delimiter is not available when using registry."}}) {
    try {
      r.call();
      ADD_FAILURE() << r.text;
    } catch (const EZvIniError& e) {
      EXPECT_STREQ(e.what(), r.text);
    }
  }
  gui::SetRegistry(nullptr);
}

}  // namespace
