#pragma once
// The controller in a temporary program directory (its name holds a blank) with a fake window,
// fake desktop services, the real HTTP client and the provider stand-in as the provider.

#include "frontend/curl_http_client.h"
#include "frontend/front_end.h"
#include "frontend/ini_file.h"
#include "tests/frontend/front_end_fakes.h"
#include "tests/frontend/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

namespace tessaly::test {

class FrontEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { standIn = new ProviderStandIn(); }
  static void TearDownTestSuite() {
    delete standIn;
    standIn = nullptr;
  }

  FrontEndTest() { mkdir(programDir.c_str(), 0755); }

  // processControl: the real service where a test meets real processes.
  FrontEnd& Create(const std::string& host = standIn->Host(), ProcessControl* processControl = nullptr) {
    mkdir(programDir.c_str(), 0755);
    ProcessControl& p = processControl ? *processControl : processes;
    services = std::make_unique<FrontEndServices>(FrontEndServices{view, loop, timer, http, p, clock, tray,
                                                                   notifier, autostart, lock, adapters, persistence,
                                                                   dialups, desktopProxy, quorvelWatch});
    frontEnd = std::make_unique<FrontEnd>(*services, programDir, host);
    return *frontEnd;
  }
  // Created and started as the program starts it.
  FrontEnd& Start() {
    Create();
    EXPECT_TRUE(frontEnd->FormCreate());
    return *frontEnd;
  }
  void Handle(FrontEnd::Event e) { frontEnd->Handle(e); }

  std::string Ini() const { return ReadFile(IniPath()); }
  std::string IniPath() const { return programDir + "quorvel.ini"; }
  std::string Key(const char* key) const { return IniFile(IniPath()).ReadString("Options", key, "<none>"); }
  void SetLogin(const std::u16string& login, const std::u16string& password = u"pw1") {
    view.SetText(Control::Edit1, login);
    view.SetText(Control::Edit2, password);
  }
  size_t RequestCount() const { return standIn->Requests().size(); }

  static ProviderStandIn* standIn;
  TempDir dir;
  std::string programDir = dir.Path() + "prog dir/";
  FakeView view;
  FakeLoop loop;
  FakeTimer timer;
  FakeTimer quorvelWatch;
  CurlHttpClient http{loop, "HttpCli1", 1000};
  FakeProcesses processes;
  FakeClock clock;
  FakeTray tray;
  FakeNotifier notifier;
  FakeAutostart autostart;
  FakeInstanceLock lock;
  FakeAdapters adapters;
  FakePersistence persistence;
  FakeDialups dialups;
  FakeDesktopProxy desktopProxy;
  std::unique_ptr<FrontEndServices> services;
  std::unique_ptr<FrontEnd> frontEnd;
};

}  // namespace tessaly::test
