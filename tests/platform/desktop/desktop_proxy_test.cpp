/*
 * Checks DesktopProxy from outside: the probe program stores a proxy, then gsettings and
 * libproxy's proxy tool report what other programs would see. Run gives them all the same cleared
 * environment, so they share one keyfile in the test's temporary folder and the user's own
 * settings stay out of it. Probe, Get and BrowserProxyFor are thin layers over Run. The tests
 * cover turning the proxy on and off, the accepted server and bypass texts, the dial-up route, and
 * environments where nothing can be stored.
 */
#include "platform/desktop/desktop_proxy.h"

#include "platform/command_runner.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// A desktop of its own for each test: settings in a keyfile under a temporary config folder, read
// back by the real gsettings tool and by libproxy's proxy tool, which answers as a browser asks.
class DesktopProxyTest : public ::testing::Test {
 protected:
  struct Output {
    int code;
    std::string out;
  };

  Output Run(std::vector<std::string> command, const std::vector<std::string>& extraEnvironment = {}) {
    std::vector<std::string> argv = {"env", "-i", "PATH=/usr/bin:/bin", "HOME=" + m_dir.path().string(),
                                     "XDG_CONFIG_HOME=" + m_dir.File("config"), "GSETTINGS_BACKEND=keyfile",
                                     "DESKTOP_SESSION=gnome"};
    // Extra variables follow the defaults because env lets the later assignment win:
    // GSETTINGS_BACKEND=memory here overrides the keyfile above. The command must come last, as
    // env runs the first word that is not an assignment.
    argv.insert(argv.end(), extraEnvironment.begin(), extraEnvironment.end());
    argv.insert(argv.end(), command.begin(), command.end());
    Output result;
    std::string err;
    result.code = platform::RunCommand(argv, &result.out, &err);
    // Drops only the final newline, so callers compare with plain text and output of several lines
    // keeps its inner breaks.
    if (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
    return result;
  }
  std::string Probe(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
    // A process of its own is needed because GIO settles on its settings backend once per process,
    // so the test program could not switch environments between calls.
    std::vector<std::string> command{TV_DESKTOP_PROBE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const Output result = Run(command, environment);
    // 1 is a refused setting; anything else a crash or a sanitizer's report.
    EXPECT_TRUE(result.code == 0 || result.code == 1) << "exit code " << result.code;
    return result.out;
  }
  std::string Get(const std::string& schema, const std::string& key) {
    return Run({"gsettings", "get", schema, key}).out;
  }
  std::string BrowserProxyFor(const std::string& url) { return Run({"proxy", url}).out; }
  // Where GIO's keyfile backend writes under XDG_CONFIG_HOME.
  std::string Keyfile() const { return m_dir.File("config/glib-2.0/settings/keyfile"); }

  TempDir m_dir;
};

TEST_F(DesktopProxyTest, LanProxyIsWhatTheBrowserUses) {
  // Read before anything is stored, so this is the default from the schema.
  const std::string defaultBypass = Get("org.gnome.system.proxy", "ignore-hosts");
  ASSERT_EQ(Probe({"proxy", "on", "", "127.0.0.1:3128"}), "stored");
  // gsettings prints values in GVariant text form, so strings come back inside single quotes and
  // numbers such as the port do not.
  EXPECT_EQ(Get("org.gnome.system.proxy", "mode"), "'manual'");
  for (const char* schema : {"org.gnome.system.proxy.http", "org.gnome.system.proxy.https"}) {
    EXPECT_EQ(Get(schema, "host"), "'127.0.0.1'") << schema;
    EXPECT_EQ(Get(schema, "port"), "3128") << schema;
  }
  // An empty bypass list keeps the desktop's own, so local names stay direct.
  EXPECT_EQ(Get("org.gnome.system.proxy", "ignore-hosts"), defaultBypass);
  EXPECT_EQ(BrowserProxyFor("http://example.org/"), "http://127.0.0.1:3128");
  EXPECT_EQ(BrowserProxyFor("http://localhost/"), "direct://");

  // The server is still passed when turning the proxy off, yet the browser must go direct.
  ASSERT_EQ(Probe({"proxy", "off", "", "127.0.0.1:3128"}), "stored");
  EXPECT_EQ(Get("org.gnome.system.proxy", "mode"), "'none'");
  EXPECT_EQ(BrowserProxyFor("http://example.org/"), "direct://");
}

TEST_F(DesktopProxyTest, ServerAndBypassTexts) {
  struct Case {
    std::string server, host, port;
  };
  // A missing port becomes 80, the scheme and closing slash are dropped, and an IPv6 address loses
  // its brackets. The port 99999 is above 65535, so it gives 80 as well while the host is kept.
  const std::vector<Case> cases = {
      {"proxy.lan:8080", "'proxy.lan'", "8080"},
      {"proxy.lan", "'proxy.lan'", "80"},
      {"http://10.0.0.1:3129/", "'10.0.0.1'", "3129"},
      {"[::1]:3128", "'::1'", "3128"},
      {"10.0.0.2:99999", "'10.0.0.2'", "80"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Probe({"proxy", "on", "", c.server}), "stored") << c.server;
    // Host is read from the http schema and port from the https one, so a server stored under just
    // one of them fails here.
    EXPECT_EQ(Get("org.gnome.system.proxy.http", "host"), c.host) << c.server;
    EXPECT_EQ(Get("org.gnome.system.proxy.https", "port"), c.port) << c.server;
  }

  ASSERT_EQ(Probe({"proxy", "on", "intranet.lan;*.corp, 10.0.0.0/8;;", "127.0.0.1:3128"}), "stored");
  EXPECT_EQ(Get("org.gnome.system.proxy", "ignore-hosts"), "['intranet.lan', '*.corp', '10.0.0.0/8']");
  EXPECT_EQ(BrowserProxyFor("http://intranet.lan/"), "direct://");
  EXPECT_EQ(BrowserProxyFor("http://example.org/"), "http://127.0.0.1:3128");
}

TEST_F(DesktopProxyTest, DialupEntrySetsTheSameDesktopProxy) {
  // Only the entry's name is passed; the address expected below comes from the record that
  // MakeDialupProxyRecord builds inside the probe.
  ASSERT_EQ(Probe({"dialup-proxy", "MTS GPRS"}), "stored");
  EXPECT_EQ(Get("org.gnome.system.proxy", "mode"), "'manual'");
  EXPECT_EQ(Get("org.gnome.system.proxy.http", "host"), "'127.0.0.1'");
  EXPECT_EQ(Get("org.gnome.system.proxy.http", "port"), "3128");
  EXPECT_EQ(BrowserProxyFor("http://example.org/"), "http://127.0.0.1:3128");
}

TEST_F(DesktopProxyTest, WithoutTheDesktopsSettingsNothingIsStored) {
  // No schemas installed where GIO looks; or GIO with nowhere to keep the values but memory.
  std::filesystem::create_directory(m_dir.path() / "empty");
  // With no schema to be found, g_settings_new would abort the process, which Probe would report
  // as an unexpected exit code. Each environment must instead give a plain refusal.
  const std::vector<std::vector<std::string>> environments = {
      {"XDG_DATA_DIRS=" + m_dir.File("empty"), "XDG_DATA_HOME=" + m_dir.File("empty")},
      {"GSETTINGS_BACKEND=memory"},
  };
  for (const auto& environment : environments) {
    EXPECT_EQ(Probe({"proxy", "on", "", "127.0.0.1:3128"}, environment), "not stored") << environment[0];
    // Set reports the refusal by its result, while SetForDialup throws, so the probe prints the
    // error text, which begins with the entry's name.
    EXPECT_EQ(Probe({"dialup-proxy", "MTS GPRS"}, environment).rfind("Failed to set data for 'MTS GPRS': ", 0), 0u)
        << environment[0];
  }
  EXPECT_FALSE(std::filesystem::exists(Keyfile()));
}

}  // namespace
