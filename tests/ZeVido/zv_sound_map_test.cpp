/*
 * Checks how TZvSoundMap turns an event name into a sound file and hands it to the player. The map
 * looks under the application key for the event and then for the scheme, either in the registry or
 * in a TZvIniFile given by the caller. Tests write settings, call Play and compare what the
 * recording player received. The fixture puts an in-memory registry and that player in the global
 * slots, so no real registry or sound device is involved.
 */
#include "ZeVido/zv_sound_map.h"

#include "gui/memory_registry_store.h"
#include "gui/recording_sound_player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gui::RegistryRoot;
using gui::RegistryValue;

class SoundMapTest : public ::testing::Test {
 protected:
  SoundMapTest() {
    gui::SetRegistry(&m_store);
    gui::SetSoundPlayer(&m_player);
  }
  // The globals point at members of this fixture, so they are cleared before those members are
  // destroyed.
  ~SoundMapTest() override {
    gui::SetRegistry(nullptr);
    gui::SetSoundPlayer(nullptr);
  }
  // Writes the unnamed value of the scheme's key: Click with the default scheme goes to
  // AppEvents\Schemes\Apps\Demo\Click\.current. The key is created before the value is written
  // into it.
  void SetSound(const std::u16string& event, const std::u16string& file, const std::u16string& scheme = u".current") {
    std::u16string key = u"AppEvents\\Schemes\\Apps\\Demo\\" + event + u"\\" + scheme;
    m_store.CreateKey(RegistryRoot::CurrentUser, key);
    m_store.WriteValue(RegistryRoot::CurrentUser, key, u"", RegistryValue::String(file));
  }
  gui::MemoryRegistryStore m_store;
  gui::RecordingSoundPlayer m_player;
};

TEST_F(SoundMapTest, PlaysTheSoundsSetInTheRegistry) {
  TZvSoundMap map;
  map.SetApplicationKey("Demo");
  map.SetApplicationName("Demo program");
  EXPECT_EQ(m_store.ReadValue(RegistryRoot::CurrentUser, u"AppEvents\\Schemes\\Apps\\Demo", u"")->text,
            u"Demo program");

  map.Play("Click");  // nothing set: a new machine plays nothing
  EXPECT_TRUE(m_player.Played().empty());

  SetSound(u"Click", u"  /sounds/click.wav ");
  SetSound(u"Press", u"/sounds/press.wav");
  SetSound(u"Press", u"/sounds/loud-press.wav", u"Loud");
  // A file name of spaces alone counts as no sound, as the Play loop below shows.
  SetSound(u"Blank", u"   ");
  // Disabled sits on the event's key, above the schemes, so one value switches the event off
  // whichever scheme is chosen.
  m_store.WriteValue(RegistryRoot::CurrentUser, u"AppEvents\\Schemes\\Apps\\Demo\\Press", u"Disabled",
                     RegistryValue::DWord(1));
  m_store.WriteValue(RegistryRoot::CurrentUser, u"AppEvents\\Schemes\\Apps\\Demo\\Click", u"Disabled",
                     RegistryValue::DWord(0));
  // SoundFile returns the stored text with its spaces, while Play hands the player the trimmed
  // name.
  EXPECT_EQ(map.SoundFile("Click"), "  /sounds/click.wav ");
  EXPECT_FALSE(map.EventEnabled("Press"));
  EXPECT_TRUE(map.EventEnabled("Click"));

  // Only Click gets through: Press is disabled, Blank has no file name left after trimming, and
  // Missing has no key.
  for (const char* event : {"Click", "Press", "Blank", "Missing"}) map.Play(event);
  EXPECT_EQ(m_player.Played(), std::vector<std::string>{"/sounds/click.wav"});

  m_player.Clear();
  map.Mute = true;
  map.Play("Click");
  EXPECT_TRUE(m_player.Played().empty());
  map.Mute = false;

  // Press has a file under both schemes, so the name that is played shows which scheme was read.
  map.SetScheme("Loud");
  m_store.WriteValue(RegistryRoot::CurrentUser, u"AppEvents\\Schemes\\Apps\\Demo\\Press", u"Disabled",
                     RegistryValue::DWord(0));
  map.Play("Press");
  EXPECT_EQ(m_player.Played(), std::vector<std::string>{"/sounds/loud-press.wav"});
}

TEST_F(SoundMapTest, ReadsAStoreOfTheCallersAndRefusesBadNames) {
  TZvIniFile settings;
  settings.WriteString("\\Sounds\\Schemes\\Apps\\Demo\\Click\\.current", "", "/s/click.wav");
  // Close has a valid file as well, so only this flag keeps it silent. In this store it is a
  // boolean rather than a number.
  settings.SetValueType("\\Sounds\\Schemes\\Apps\\Demo\\Close", "Disabled", iekBoolean)->SetBoolean(true);
  settings.WriteString("\\Sounds\\Schemes\\Apps\\Demo\\Close\\.current", "", "/s/close.wav");

  TZvSoundMap map;
  map.SetStoragePath("\\ignored");  // kept only while a store is set
  EXPECT_EQ(map.StoragePath(), "");
  map.SetStorage(&settings);
  // The path has to follow SetStorage, since one set without a store is dropped.
  map.SetStoragePath("\\Sounds");
  map.SetApplicationKey("Demo");
  map.Play("Click");
  map.Play("Close");
  EXPECT_EQ(m_player.Played(), std::vector<std::string>{"/s/click.wav"});
  // Taking the store away clears the path too.
  map.SetStorage(nullptr);
  EXPECT_EQ(map.StoragePath(), "");
  {
    // This store is destroyed at the end of the block while the map still refers to it, so the map
    // has to notice and return to null.
    TZvIniFile gone;
    map.SetStorage(&gone);
  }
  EXPECT_EQ(map.Storage(), nullptr) << "a deleted store is forgotten";

  for (const char* bad : {"a*b", "a?", "tab\there"}) {
    try {
      map.SetApplicationKey(bad);
      ADD_FAILURE() << bad;
    } catch (const EZvSoundMapError& e) {
      EXPECT_STREQ(e.what(), "Key name contains invalid characters");
    }
    try {
      map.SetScheme(bad);
      ADD_FAILURE() << bad;
    } catch (const EZvSoundMapError& e) {
      EXPECT_STREQ(e.what(), "Scheme name contains invalid characters");
    }
  }
  // The refused names left the earlier key and the default scheme in place.
  EXPECT_EQ(map.ApplicationKey(), "Demo");
  EXPECT_EQ(map.Scheme(), ".current");
}

}  // namespace
