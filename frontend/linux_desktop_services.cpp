/*
 * Backs the controller's service interfaces with the platform's desktop classes. Each wrapper
 * forwards its calls and translates where the two sides differ: UTF-8 against UTF-16 text, an
 * error code against an exception, a lock taken against a lock found held. One Impl owns all the
 * wrappers, and the accessors hand out references into it, so a reference is valid only while its
 * LinuxDesktopServices lives. The same holds for the instance lock, which is why that object has
 * to last for the whole run.
 */
#include "frontend/linux_desktop_services.h"

#include "frontend/set_data_error.h"
#include "gui/code_page.h"
#include "platform/desktop/autostart_entry.h"
#include "platform/desktop/desktop_proxy.h"
#include "platform/desktop/dialup_entries.h"
#include "platform/desktop/instance_lock.h"
#include "platform/desktop/net_adapters.h"
#include "platform/desktop/nmcli_adapter_persistence.h"

#include <cerrno>

namespace tessaly {

namespace {

// Wide and Utf8 are each other's inverse for valid UTF-8, so a name that goes out through List can
// come back and still match the system's own.
std::u16string Wide(const std::string& utf8) { return gui::AnsiToWide(utf8, gui::CodePage::Utf8); }
std::string Utf8(const std::u16string& text) { return gui::WideToAnsi(text, gui::CodePage::Utf8); }

class SystemNetAdapters : public NetAdapters {
 public:
  std::vector<NetAdapter> List() override {
    std::vector<NetAdapter> adapters;
    for (const desktop::NetAdapter& a : desktop::NetAdapters::List())
      adapters.push_back({a.name, a.index, Wide(a.description), a.hardwareAddress});
    return adapters;
  }
  void AddAddress(int index, const std::string& address, const std::string& mask) override {
    const std::error_code error = desktop::NetAdapters::AddIPv4(index, address, mask);
    // A missing right can come back as either of these two codes, so both are tested. After any
    // other code the method returns normally, and the caller cannot tell it from success.
    if (error == std::errc::operation_not_permitted || error == std::errc::permission_denied)
      throw SetDataError("EnableDHCP", error.message());
  }
};

class SystemPersistence : public AdapterPersistence {
 public:
  explicit SystemPersistence(desktop::NmcliCommand nmcli) : m_persistence(std::move(nmcli)) {}
  bool SetStatic(const std::string& name, const std::string& address, const std::string& mask) override {
    return m_persistence.SetStatic(name, address, mask);
  }

 private:
  desktop::NmcliAdapterPersistence m_persistence;
};

class SystemDialups : public DialupEntries {
 public:
  SystemDialups(desktop::NmcliCommand nmcli, std::string peers) : m_entries(std::move(nmcli), std::move(peers)) {}
  std::vector<std::u16string> List() override {
    std::vector<std::u16string> names;
    for (const std::string& name : m_entries.List()) names.push_back(Wide(name));
    return names;
  }

 private:
  desktop::DialupEntries m_entries;
};

class SystemProxy : public DesktopProxy {
 public:
  void SetLanProxy(bool on, const std::string& bypass, const std::string& server) override {
    desktop::DesktopProxy::SetForLan(on, bypass, server);
  }
  // The entry is a name as SystemDialups::List gives it, turned back into UTF-8 for the desktop.
  // The proxy settings come from a record made anew for each call.
  void SetDialupProxy(const std::u16string& entry) override {
    desktop::DesktopProxy::SetForDialup(Utf8(entry), desktop::MakeDialupProxyRecord());
  }
};

class SystemAutostart : public Autostart {
 public:
  void Enable(const std::string& programPath) override { desktop::AutostartEntry::Set(programPath); }
  void Disable() override { desktop::AutostartEntry::Remove(); }
};

class SystemInstanceLock : public InstanceLock {
 public:
  // Acquire answers whether this process got the lock, the interface whether another one has it,
  // hence the negation. A false answer therefore also means that m_lock now holds the lock.
  bool IsAlreadyRunning(const std::string& name) override { return !m_lock.Acquire(name); }

 private:
  desktop::InstanceLock m_lock;
};

}  // namespace

struct LinuxDesktopServices::Impl {
  // Persistence and dial-ups each get their own command object built from the same program name,
  // so neither depends on the other's lifetime.
  Impl(const std::string& nmcli, const std::string& peers)
      : persistence(desktop::NmcliCommand(nmcli)), dialups(desktop::NmcliCommand(nmcli), peers) {}
  SystemNetAdapters adapters;
  SystemPersistence persistence;
  SystemDialups dialups;
  SystemProxy proxy;
  SystemAutostart autostart;
  SystemInstanceLock lock;
};

LinuxDesktopServices::LinuxDesktopServices(const std::string& nmcliProgram, const std::string& pppPeersDirectory)
    : m_impl(std::make_unique<Impl>(nmcliProgram, pppPeersDirectory)) {}
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
LinuxDesktopServices::~LinuxDesktopServices() = default;

NetAdapters& LinuxDesktopServices::Adapters() { return m_impl->adapters; }
AdapterPersistence& LinuxDesktopServices::Persistence() { return m_impl->persistence; }
DialupEntries& LinuxDesktopServices::Dialups() { return m_impl->dialups; }
DesktopProxy& LinuxDesktopServices::Proxy() { return m_impl->proxy; }
Autostart& LinuxDesktopServices::AutostartEntry() { return m_impl->autostart; }
InstanceLock& LinuxDesktopServices::Lock() { return m_impl->lock; }

}  // namespace tessaly
