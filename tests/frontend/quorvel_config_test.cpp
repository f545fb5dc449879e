// The configuration the front-end writes, as Quorvel's own loader reads it.

#include "gui/code_page.h"
#include "quorvel/options.h"
#include "quorvel/proto_login.h"
#include "tests/frontend/front_end_fixture.h"

namespace tessaly::test {
namespace {

using QuorvelConfigTest = FrontEndTest;

TEST_F(QuorvelConfigTest, QuorvelLoadsWhatTheFrontEndWrites) {
  WriteFile(IniPath(), "[Options]\r\nLogin=old\r\n");
  Start();
  SetLogin(u"user1");
  Handle(FrontEnd::Event::Button2Click);
  view.SetText(Control::Edit_LimitMoney, u"15");
  view.SetText(Control::Edit_Timer, u"3");
  Handle(FrontEnd::Event::Accept_ButtonClick);
  ASSERT_TRUE(view.errors.empty());

  QuorvelMainOptions options;
  options.SetConfigFile(IniPath());
  ASSERT_TRUE(options.ParseConfigFile());  // the front-end's keys are ignored
  EXPECT_EQ(options.Login, "user1");
  EXPECT_EQ(options.Password, "pw1");
  EXPECT_EQ(options.RemoteServerAddr, "10.0.0.1");
  EXPECT_EQ(options.RemoteServerPort, 12121u);
  EXPECT_EQ(options.LocalProxyAddr, "0.0.0.0");
  EXPECT_EQ(options.LocalProxyPort, 3128u);
  EXPECT_EQ(options.OutputBitrateLimit, 50000u);
  EXPECT_EQ(options.InUdpPacketMaxSize, 1400u);
  EXPECT_EQ(options.OutUdpPacketMaxSize, 500u);
  EXPECT_EQ(options.ConnectionTimeoutMs, 60000u);
  EXPECT_EQ(options.IdleTimeoutMs, 120000u);
}

TEST_F(QuorvelConfigTest, ThePasswordReachesTheLoginHashAsTheFileHoldsIt) {
  const struct {
    gui::CodePage page;
    std::u16string password;
    std::string bytes;      // in the file
    std::string quorvelHas;  // in Quorvel's options
  } cases[] = {
      {gui::CodePage::Utf8, u"пароль", "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C", ""},
      {gui::CodePage::Cp1251, u"пароль", "\xEF\xE0\xF0\xEE\xEB\xFC", ""},
  };
  Start();
  for (const auto& c : cases) {
    gui::SetAnsiCodePage(c.page);
    SetLogin(u"anypass", c.password);
    Handle(FrontEnd::Event::Button2Click);
    gui::SetAnsiCodePage(gui::CodePage::Utf8);
    EXPECT_NE(Ini().find("\r\nPassword=" + c.bytes + "\r\n"), std::string::npos);

    QuorvelMainOptions options;
    options.SetConfigFile(IniPath());
    ASSERT_TRUE(options.ParseConfigFile());
    const std::string expected = c.quorvelHas.empty() ? c.bytes : c.quorvelHas;
    EXPECT_EQ(options.Password, expected);
    EXPECT_EQ(MakeLoginHash(0x12345678, options.Login.c_str(), options.Password.c_str()),
              MakeLoginHash(0x12345678, "anypass", expected.c_str()));
  }

  // Quorvel's file has no quoting: everything from a '#' on is a comment to it, so such a
  // password would reach the login cut short. It is refused before anything is written.
  const std::string before = Ini();
  SetLogin(u"anypass", u"pw#1");
  Handle(FrontEnd::Event::Button2Click);
  EXPECT_EQ(view.Text(Control::Label6), u"Символ '#' недопустим в пароле");
  EXPECT_EQ(Ini(), before);
}

}  // namespace
}  // namespace tessaly::test
