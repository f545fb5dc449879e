/*
 * Finds an event's sound in a settings store and hands the file to the sound player. Play checks
 * Mute and EventEnabled, then asks SoundFile; both lookups build their keys on AppKeyPath. Store
 * picks the caller's storage if there is one, else the map's own registry store. The application
 * key and the scheme become parts of those keys, which is why their setters check them.
 */
#include "ZeVido/zv_sound_map.h"

#include "gui/sound_player.h"

namespace zv {

// An empty name and a backslash both pass. The unsigned cast keeps bytes from 0x80 up, as in
// UTF-8, from counting as control characters.
bool IsValidKeyName(std::string_view name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == '*' || c == '?') return false;
  return true;
}

}  // namespace zv

namespace {

std::string Trimmed(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

TZvSoundMap::TZvSoundMap(gui::Component* owner) : gui::Component(owner), m_registry(new TZvIniFile) {
  m_registry->SetUseRegistry(true);
  m_registry->SetRegRoot(rrtHKEY_CURRENT_USER);
  m_registry->SetPath("\\AppEvents");
}

TZvSoundMap::~TZvSoundMap() {
  // The storage may outlive the map and must not notify a destroyed object.
  if (m_storage) m_storage->RemoveFreeNotification(this);
}

void TZvSoundMap::Notification(gui::Component* component, gui::Operation operation) {
  gui::Component::Notification(component, operation);
  // Compares the base pointer kept by SetStorage, so the storage being deleted need not be
  // converted. From here on Store falls back to the registry.
  if (operation == gui::opRemove && m_storage && component == m_storageComponent) {
    m_storage = nullptr;
    m_storageComponent = nullptr;
    m_storagePath.clear();
  }
}

std::string TZvSoundMap::AppKeyPath() {
  // With the registry store the path is empty, so the key starts at the delimiter.
  return m_storagePath + Store().Delimiter() + "Schemes\\Apps\\" + m_applicationKey;
}

void TZvSoundMap::SetApplicationName(const std::string& name) {
  m_applicationName = name;
  // A name set before the key is just remembered, and setting the key later does not write it: set
  // the key first.
  if (!m_applicationKey.empty()) Store().WriteString(AppKeyPath(), "", name);
}

void TZvSoundMap::SetApplicationKey(const std::string& key) {
  if (!zv::IsValidKeyName(key)) throw EZvSoundMapError("Key name contains invalid characters");
  m_applicationKey = key;
}

void TZvSoundMap::SetScheme(const std::string& scheme) {
  if (!zv::IsValidKeyName(scheme)) throw EZvSoundMapError("Scheme name contains invalid characters");
  m_scheme = scheme;
}

void TZvSoundMap::SetStorage(TZvIniFile* storage) {
  if (storage == m_storage) return;
  if (m_storage) m_storage->RemoveFreeNotification(this);
  m_storage = storage;
  m_storageComponent = storage;
  if (storage)
    storage->FreeNotification(this);
  else
    m_storagePath.clear();
}

void TZvSoundMap::SetStoragePath(const std::string& path) {
  // Ignored without a storage, so SetStorage must come first.
  if (m_storage) m_storagePath = path;
}

bool TZvSoundMap::EventEnabled(const std::string& event) {
  // An event counts as enabled unless the store says otherwise.
  bool disabled = false;
  Store().ReadBool(EventKeyPath(event), "Disabled", disabled);
  return !disabled;
}

std::string TZvSoundMap::SoundFile(const std::string& event) {
  std::string file;
  Store().ReadString(EventKeyPath(event) + "\\" + m_scheme, "", file);
  return file;
}

void TZvSoundMap::Play(const std::string& event) {
  if (Mute || !EventEnabled(event)) return;
  // An entry of nothing but blanks counts as no sound.
  std::string file = Trimmed(SoundFile(event));
  if (!file.empty()) gui::CurrentSoundPlayer().Play(file);
}
