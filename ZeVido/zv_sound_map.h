#pragma once
// TZvSoundMap: plays the sounds that the user gave an application's events in the desktop's
// sound scheme, kept in a settings store laid out as the platform's sound schemes are:
//
//   <StoragePath>\Schemes\Apps\<ApplicationKey>             default value: the application's name
//   <StoragePath>\Schemes\Apps\<ApplicationKey>\<event>     boolean "Disabled"
//   ...\<event>\<Scheme>                                    default value: the sound file
//
// Without a Storage of its own it reads the layer's registry under "\AppEvents" of the current
// user, which is empty on a new machine, so nothing plays until the user sets sounds. Sounds go
// to the layer's sound player (gui/sound_player.h).

#include "ZeVido/zv_ini_file.h"
#include "gui/component.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

class EZvSoundMapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace zv {
// A key name is valid unless it holds a character below the blank, "*" or "?".
bool IsValidKeyName(std::string_view name);
}  // namespace zv

class TZvSoundMap : public gui::Component {
 public:
  explicit TZvSoundMap(gui::Component* owner = nullptr);
  ~TZvSoundMap() override;

  bool Mute = false;

  const std::string& ApplicationName() const { return m_applicationName; }
  // Also stored as the default value of the application's key (once ApplicationKey is set).
  void SetApplicationName(const std::string& name);
  const std::string& ApplicationKey() const { return m_applicationKey; }
  // Raises EZvSoundMapError "Key name contains invalid characters".
  void SetApplicationKey(const std::string& key);
  const std::string& Scheme() const { return m_scheme; }
  // Raises EZvSoundMapError "Scheme name contains invalid characters".
  void SetScheme(const std::string& scheme);

  // A store of the caller's (not owned; forgotten when it is deleted), or nullptr for the registry.
  TZvIniFile* Storage() const { return m_storage; }
  void SetStorage(TZvIniFile* storage);
  // The key of the sound schemes in Storage; empty without one.
  const std::string& StoragePath() const { return m_storagePath; }
  void SetStoragePath(const std::string& path);

  // Plays the event's sound unless Mute, the event is disabled, or it has no sound file.
  void Play(const std::string& event);
  bool EventEnabled(const std::string& event);
  // The event's sound file in the current scheme; empty when none is set.
  std::string SoundFile(const std::string& event);

 protected:
  void Notification(gui::Component* component, gui::Operation operation) override;

 private:
  TZvIniFile& Store() { return m_storage ? *m_storage : *m_registry; }
  std::string AppKeyPath();
  std::string EventKeyPath(const std::string& event) { return AppKeyPath() + "\\" + event; }

  std::unique_ptr<TZvIniFile> m_registry;
  TZvIniFile* m_storage = nullptr;
  gui::Component* m_storageComponent = nullptr;  // the same object, compared when it goes
  std::string m_storagePath;
  std::string m_applicationName;
  std::string m_applicationKey;
  std::string m_scheme = ".current";
};
