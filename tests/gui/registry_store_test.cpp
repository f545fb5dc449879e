/*
 * Exercises the registry stores through the operations they share: keys are created first, then
 * values are written, read, listed and deleted under a root and a backslash path. The in-memory
 * tests settle path and name rules and the switching of the process-wide store. The file tests
 * check that changes reach the disk, that a second store reads the same content back and that
 * malformed text is refused with its position. The default path test changes environment
 * variables, which the whole process shares.
 */
#include "gui/file_registry_store.h"
#include "gui/memory_registry_store.h"
#include "gui/registry_store.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using gui::RegistryRoot;
using gui::RegistryValue;

// Lookups ignore case but the first spelling is kept. Each root has its own tree, and the root key
// itself exists from the start.
TEST(RegistryStoreTest, KeysAndValuesInMemory) {
  gui::MemoryRegistryStore store;
  const auto hkcu = RegistryRoot::CurrentUser;
  EXPECT_TRUE(store.KeyExists(hkcu, u""));
  EXPECT_FALSE(store.KeyExists(hkcu, u"Software"));
  // Outer backslashes are ignored and missing parents are created. An empty part in the middle is
  // refused, and the SubKeys check shows that the refused call left no key behind.
  EXPECT_TRUE(store.CreateKey(hkcu, u"\\Software\\Demo\\"));
  EXPECT_FALSE(store.CreateKey(hkcu, u"Software\\\\Other"));
  EXPECT_EQ(store.SubKeys(hkcu, u"software"), std::vector<std::u16string>{u"Demo"});
  EXPECT_FALSE(store.KeyExists(RegistryRoot::LocalMachine, u"Software"));

  // Writing a value does not create its key, so CreateKey has to come first.
  EXPECT_FALSE(store.WriteValue(hkcu, u"Software\\Missing", u"v", RegistryValue::DWord(1)));
  EXPECT_TRUE(store.WriteValue(hkcu, u"SOFTWARE\\DEMO", u"Count", RegistryValue::DWord(1)));
  EXPECT_TRUE(store.WriteValue(hkcu, u"Software\\Demo", u"count", RegistryValue::DWord(2)));  // the same value
  EXPECT_TRUE(store.WriteValue(hkcu, u"Software\\Demo", u"", RegistryValue::String(u"default")));
  // The second write replaced the data but kept the name "Count" and its place; the empty name is
  // the key's default value, listed like the others.
  EXPECT_EQ(store.ValueNames(hkcu, u"Software\\Demo"), (std::vector<std::u16string>{u"Count", u""}));
  EXPECT_EQ(store.ReadValue(hkcu, u"Software\\Demo", u"COUNT"), RegistryValue::DWord(2));
  EXPECT_FALSE(store.ReadValue(hkcu, u"Software\\Demo", u"none"));

  EXPECT_TRUE(store.DeleteValue(hkcu, u"Software\\Demo", u"count"));
  EXPECT_FALSE(store.DeleteValue(hkcu, u"Software\\Demo", u"count"));
  // A root cannot be deleted, whereas deleting an ordinary key takes its subkeys along.
  EXPECT_FALSE(store.DeleteKey(hkcu, u""));
  EXPECT_TRUE(store.DeleteKey(hkcu, u"Software"));  // with everything under it
  EXPECT_FALSE(store.KeyExists(hkcu, u"Software\\Demo"));
}

// The store set here is a local object, so it must be unset before it goes out of scope; passing
// null brings back the same default store. The emptiness check needs a process in which nothing
// has yet written under CurrentUser.
TEST(RegistryStoreTest, TheProcessStoreStartsEmptyInMemory) {
  gui::RegistryStore& store = gui::Registry();
  EXPECT_TRUE(store.SubKeys(RegistryRoot::CurrentUser, u"").empty());
  gui::MemoryRegistryStore mine;
  gui::SetRegistry(&mine);
  EXPECT_EQ(&gui::Registry(), &mine);
  gui::SetRegistry(nullptr);
  EXPECT_EQ(&gui::Registry(), &store);
}

class FileRegistryStoreTest : public ::testing::Test {
 protected:
  FileRegistryStoreTest() {
    // mkdtemp overwrites the X characters in place, so the name must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/tv-registry-XXXXXX";
    m_dir = mkdtemp(name);
  }
  ~FileRegistryStoreTest() override { fs::remove_all(m_dir); }
  fs::path m_dir;
};

TEST_F(FileRegistryStoreTest, EveryChangeIsKeptInTheFileAndReadBack) {
  // The "program" folder does not exist yet; the store has to create it with the first change.
  const std::string path = (m_dir / "program" / "registry").string();
  // The lone surrogate 0xD800 has no valid UTF-8 form, and the quote, percent and line break could
  // be taken for file syntax, so this text survives only if it is escaped.
  const std::u16string odd =
      u"quote \" percent % [brackets] \r\n tab\t " + std::u16string(1, char16_t(0xD800)) + u" Ж 😀";
  {
    gui::FileRegistryStore store(path);
    EXPECT_FALSE(fs::exists(path));  // nothing is written before the first change
    const auto root = RegistryRoot::CurrentUser;
    ASSERT_TRUE(store.CreateKey(root, u"AppEvents\\Schemes\\Apps\\Demo\\Click\\.current"));
    ASSERT_TRUE(store.CreateKey(RegistryRoot::LocalMachine, u"Empty\\Key"));
    ASSERT_TRUE(store.CreateKey(root, u"Odd [name] %"));
    store.WriteValue(root, u"AppEvents\\Schemes\\Apps\\Demo\\Click\\.current", u"",
                     RegistryValue::String(u"/s/click.wav"));
    store.WriteValue(root, u"AppEvents\\Schemes\\Apps\\Demo\\Click", u"Disabled", RegistryValue::DWord(0xDEADBEEF));
    store.WriteValue(root, u"Odd [name] %", odd, RegistryValue::String(odd, gui::RegistryType::ExpandString));
    // The empty string in the middle must not end the list, and the empty list below must stay
    // distinct from a missing value.
    store.WriteValue(root, u"Odd [name] %", u"multi", RegistryValue::MultiString({u"a", u"", odd}));
    store.WriteValue(root, u"Odd [name] %", u"none", RegistryValue::MultiString({}));
    store.WriteValue(root, u"Odd [name] %", u"bytes", RegistryValue::Binary({0, 0x7F, 0xFF}));
    store.WriteValue(root, u"", u"empty", RegistryValue::Binary({}));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Opened while the first store is still alive, so the content must already be on disk without
    // waiting for a destructor.
    gui::FileRegistryStore back(path);
    EXPECT_EQ(back.Text(), store.Text());
    for (RegistryRoot r : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine})
      for (const auto& key : {u"AppEvents\\Schemes\\Apps\\Demo\\Click\\.current",
                              u"AppEvents\\Schemes\\Apps\\Demo\\Click", u"Odd [name] %", u"", u"Empty\\Key"})
        for (const auto& name : store.ValueNames(r, key))
          EXPECT_EQ(back.ReadValue(r, key, name), store.ReadValue(r, key, name));
    // This key has no values, so the loop above never checks it.
    EXPECT_TRUE(back.KeyExists(RegistryRoot::LocalMachine, u"Empty\\Key"));
    EXPECT_EQ(back.ReadValue(root, u"Odd [name] %", odd)->text, odd);
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[HKEY_CURRENT_USER\\AppEvents\\Schemes\\Apps\\Demo\\Click]\r\n"
                            "\"Disabled\"=dword:deadbeef\r\n"),
            std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("@=\"/s/click.wav\""), std::string::npos);
}

TEST_F(FileRegistryStoreTest, AFileItCannotUnderstandIsRefusedWithItsLine) {
  const std::string path = (m_dir / "registry").string();
  // Line numbers start at 1 and blank lines count, hence 2 for the second case. The third shows
  // that dword:1 is refused even under a valid root; the store itself writes eight digits. The
  // rest are a doubled backslash, a non-hex digit, a bad escape, an unclosed quote and two strings
  // with nothing between them.
  for (const auto& [text, line] :
       std::vector<std::pair<std::string, int>>{{"[HKEY_NOWHERE\\a]\n", 1},
                                                {"\n\"v\"=dword:1\n", 2},
                                                {"[HKEY_USERS]\n\"v\"=dword:1\n", 2},
                                                {"[HKEY_USERS\\a\\\\b]\n", 1},
                                                {"[HKEY_USERS]\n\"v\"=hex:0g\n", 2},
                                                {"[HKEY_USERS]\n\"v\"=\"%zz\"\n", 2},
                                                {"[HKEY_USERS]\n\"v\"=\"open\n", 2},
                                                {"[HKEY_USERS]\n\"v\"=multi:\"a\"\"b\"\n", 2}}) {
    // The temporary stream closes at the end of the statement, so the text is complete before the
    // store opens the file.
    std::ofstream(path, std::ios::binary) << text;
    try {
      gui::FileRegistryStore store(path);
      ADD_FAILURE() << text;
    } catch (const std::runtime_error& e) {
      // Position 0 means the message starts with the path and line, as in "<path>:2:".
      EXPECT_EQ(std::string(e.what()).find(path + ":" + std::to_string(line) + ":"), 0u) << e.what();
    }
  }
}

TEST(FileRegistryStoreDefaultTest, LivesInTheUsersConfigurationFolder) {
  const char* saved = getenv("XDG_CONFIG_HOME");
  // Copied because setenv may invalidate the pointer from getenv; afterwards `saved` only tells
  // whether the variable was set at all.
  std::string keep = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(gui::FileRegistryStore::DefaultPath("tessaly"), "/cfg/tessaly/registry");
  // A relative folder is ignored, and the path falls back to .config under HOME. HOME must be set
  // here because the expected string is built from it.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  setenv("HOME", getenv("HOME") ? getenv("HOME") : "/root", 1);
  EXPECT_EQ(gui::FileRegistryStore::DefaultPath("tessaly"), std::string(getenv("HOME")) + "/.config/tessaly/registry");
  if (saved)
    setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
