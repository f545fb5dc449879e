// The configuration is never lost, as an ordinary user meets the program directory: a folder
// the user may not write into, a quorvel.ini the user may not read, and a first run that did
// not finish. Run as root, the tests switch off root's rights over files first.

#include "tests/frontend/front_end_fixture.h"

#include "frontend/file_error_texts.h"
#include "gui/code_page.h"
#include "quorvel/options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tessaly::test {
namespace {

using FilesTest = FrontEndTest;

std::string Utf8(const std::u16string& text) { return gui::WideToAnsi(text, gui::CodePage::Utf8); }
std::u16string Wide(const std::string& text) { return gui::AnsiToWide(text, gui::CodePage::Utf8); }

TEST_F(FilesTest, AFolderThatTakesNoFilesIsNamedBeforeTheProviderIsAsked) {
  Start();
  SetLogin(u"user1");
  chmod(programDir.c_str(), 0555);
  {
    WithoutCapabilities ordinary(FileRights());
    ASSERT_TRUE(ordinary.Dropped());
    const size_t before = RequestCount();
    Handle(FrontEnd::Event::Button2Click);
    EXPECT_EQ(RequestCount(), before);
  }
  chmod(programDir.c_str(), 0755);
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_EQ(Utf8(view.errors[0]).rfind("В папку программы " + programDir + " нельзя записывать (нет прав доступа)", 0),
            0u)
      << Utf8(view.errors[0]);
  EXPECT_EQ(view.Text(Control::Label6), u"");
  EXPECT_FALSE(FileExists(IniPath()));
  EXPECT_TRUE(frontEnd->FirstRunMode());

  // A folder that takes files, but not this one (a folder holds its name): the answer could not
  // be kept, so the provider is not asked, and the user reads why in Russian.
  view.errors.clear();
  mkdir(IniPath().c_str(), 0755);
  const size_t before = RequestCount();
  Handle(FrontEnd::Event::Button2Click);
  EXPECT_EQ(RequestCount(), before);
  EXPECT_EQ(view.Text(Control::Label6), u"");
  EXPECT_EQ(view.errors, std::vector<std::u16string>{u"Не удается прочитать файл настроек " + Wide(IniPath()) +
                                                     u" (это папка, а не файл). Файл оставлен как есть."});
}

TEST(FileErrorTexts, EveryReasonReadsInRussianTheSystemsOwnBehindTheNumber) {
  EXPECT_EQ(ReasonText(EACCES), "нет прав доступа");
  EXPECT_EQ(ReasonText(ENOSPC), "на диске нет места");
  EXPECT_EQ(ReasonText(EISDIR), "это папка, а не файл");
  // Errors without a text of their own: the number, and the system's reason in the user's
  // language.
  for (int err : {EIO, ELOOP, ENAMETOOLONG})
    EXPECT_EQ(ReasonText(err), "ошибка " + std::to_string(err) + ": " + std::strerror(err)) << err;
}

TEST_F(FilesTest, AFileThatCannotBeReadIsReportedAndNeverWrittenOver) {
  // As a run with sudo leaves it: the user's own settings in a file the user may not read.
  const std::string old = "[Options]\r\nLogin=user1\r\nPassword=pw1\r\nRemoteServerAddr=10.0.0.1\r\nautorun=0\r\n";
  WriteFile(IniPath(), old);
  chmod(IniPath().c_str(), 0);
  const size_t before = RequestCount();
  std::vector<std::vector<std::u16string>> errors;
  {
    WithoutCapabilities ordinary(FileRights());
    ASSERT_TRUE(ordinary.Dropped());
    EXPECT_TRUE(Create().CoolTrayIcon1Startup());
    ASSERT_TRUE(frontEnd->FormCreate());
    // The window starts as configured, with the defaults, and says why and what to do.
    EXPECT_EQ(view.FormHeight(), 190);
    errors.push_back(view.errors);
    // Every handler that writes the file refuses, and the provider is not asked. Apply changes
    // nothing either: neither the session's autostart nor the poll's interval.
    SetLogin(u"user1");
    autostart.entry = programDir + "tessaly";
    view.SetText(Control::Edit_Timer, u"2");
    for (FrontEnd::Event writer : {FrontEnd::Event::Button2Click, FrontEnd::Event::Accept_ButtonClick}) {
      view.errors.clear();
      Handle(writer);
      errors.push_back(view.errors);
    }
  }
  EXPECT_EQ(autostart.entry, programDir + "tessaly");
  EXPECT_EQ(timer.Interval(), 15 * 36000);
  ASSERT_EQ(errors[0].size(), 1u);
  const std::string error = Utf8(errors[0][0]);
  EXPECT_EQ(error.rfind("Не удается прочитать файл настроек " + IniPath() +
                            " (нет прав доступа). Файл оставлен как есть. Если он создан от имени администратора "
                            "(sudo), верните его себе: sudo chown ",
                        0),
            0u)
      << error;
  EXPECT_EQ(errors[1], errors[0]) << "the account request";
  EXPECT_EQ(errors[2], errors[0]) << "Apply";
  EXPECT_EQ(RequestCount(), before);
  chmod(IniPath().c_str(), 0600);
  EXPECT_EQ(ReadFile(IniPath()), old);
}

TEST_F(FilesTest, AnApplyThatCannotBeKeptChangesNothing) {
  WriteFile(IniPath(), "[Options]\r\nLogin=user1\r\nPassword=pw1\r\nRemoteServerAddr=10.0.0.1\r\n");
  Start();
  const std::string old = Ini();
  view.SetChecked(Control::Check_autorun, true);
  view.SetText(Control::Edit_Timer, u"2");
  Handle(FrontEnd::Event::Check_autorunClick);
  chmod(programDir.c_str(), 0555);
  {
    WithoutCapabilities ordinary(FileRights());
    ASSERT_TRUE(ordinary.Dropped());
    Handle(FrontEnd::Event::Accept_ButtonClick);
  }
  chmod(programDir.c_str(), 0755);
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_EQ(Utf8(view.errors[0]).rfind("Не удается записать файл настроек " + IniPath() + " (нет прав доступа)", 0),
            0u)
      << Utf8(view.errors[0]);
  EXPECT_EQ(autostart.entry, "") << "the session would start the program while the file says it does not";
  EXPECT_EQ(timer.Interval(), 15 * 36000);
  EXPECT_EQ(Ini(), old);
  EXPECT_TRUE(view.Enabled(Control::Accept_Button));
}

TEST_F(FilesTest, AFirstRunThatDidNotFinishIsOfferedAgain) {
  // Step 1 writes the file; step 2 cannot finish: the machine has no network card.
  Start();
  SetLogin(u"user1");
  Handle(FrontEnd::Event::Button2Click);
  ASSERT_EQ(view.Text(Control::Label6), u"Настройки сгенерированы");
  Handle(FrontEnd::Event::Button6Click);
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_EQ(Utf8(view.errors[0]).rfind("Не выбрана DVB-карта", 0), 0u) << Utf8(view.errors[0]);
  EXPECT_TRUE(desktopProxy.lan.empty()) << "nothing of step 2 is half done";
  EXPECT_TRUE(view.Visible(Control::GroupBox2));

  // Quorvel reads the file all the same: the front-end's marker is a key it ignores.
  QuorvelMainOptions options;
  options.SetConfigFile(IniPath());
  ASSERT_TRUE(options.ParseConfigFile());
  EXPECT_EQ(options.RemoteServerAddr, "10.0.0.1");

  // The next start offers the first run again, with the login it already has.
  adapters.adapters = {{"dvb0", 3, u"dvb0", {0x00, 0x08, 0xca, 1, 2, 3}}};
  view = FakeView();
  Start();
  EXPECT_TRUE(frontEnd->FirstRunMode());
  EXPECT_EQ(view.FormHeight(), 285);
  EXPECT_EQ(view.Text(Control::Button2), u"Далее >>");
  EXPECT_EQ(view.Text(Control::Edit1), u"user1");
  EXPECT_EQ(view.Text(Control::Edit2), u"pw1");
  Handle(FrontEnd::Event::Button2Click);
  Handle(FrontEnd::Event::Button6Click);
  EXPECT_EQ(view.FormHeight(), 240);

  // Finished: the next start is the daily window.
  view = FakeView();
  Start();
  EXPECT_FALSE(frontEnd->FirstRunMode());
  EXPECT_EQ(view.FormHeight(), 190);
}

}  // namespace
}  // namespace tessaly::test
