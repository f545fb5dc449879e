// The real window frmEnumNetInterfaces on Qt's offscreen platform: every control at its designed
// place, and each layout the real controller brings it into (with fake desktop services and the
// provider stand-in as the provider) as a widget-tree dump and a picture.

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <typeinfo>

#include "ZeVido/zv_edit.h"
#include "frontend/application_icon.h"
#include "frontend/banner_picture.h"
#include "frontend/curl_http_client.h"
#include "frontend/form_texts.h"
#include "frontend/form_view.h"
#include "frontend/front_end.h"
#include "frontend/gui_message_loop.h"
#include "frontend/main_form.h"
#include "frontend/tips_dialog.h"
#include "frontend/tray_pictures.h"
#include "gui/application.h"
#include "gui/code_page.h"
#include "gui/combo_box.h"
#include "gui/qt/design_faces.h"
#include "gui/qt/image_file.h"
#include "gui/qt/qt_text_engine.h"
#include "gui/qt/qt_window_system.h"
#include "gui/qt/style_theme_provider.h"
#include "gui/theme_provider.h"
#include "gui/tick_clock.h"
#include "gui/top_level_window.h"
#include "tests/frontend/front_end_fakes.h"
#include "tests/frontend/test_support.h"
#include "tests/frontend/window/text_fit.h"
#include "tests/gui/support/golden_image.h"
#include "tests/gui/support/pinned_text_engine.h"

namespace tessaly::test {
namespace {

std::string Utf8(std::u16string_view text) { return gui::WideToAnsi(text, gui::CodePage::Utf8); }

std::string ClassOf(const gui::Control& c) {
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(c).name(), nullptr, nullptr, &status);
  std::string result = status == 0 ? name : typeid(c).name();
  std::free(name);
  return result;
}

std::u16string TextOf(const gui::Control& c) {
  // The editor keeps its text in its model.
  if (auto* edit = dynamic_cast<const zv::TCustomZvEdit*>(&c)) return edit->Text();
  if (auto* combo = dynamic_cast<const gui::CustomComboBox*>(&c)) return combo->Text();
  return c.Text();
}

std::string Quoted(std::u16string_view text) {
  std::string out = "\"";
  for (char c : Utf8(text)) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// One line per control, children indented under their parent: class, name, state, bounds
// within the parent, text.
void Dump(const gui::Control& c, int depth, std::ostringstream& out) {
  out << std::string(depth * 2, ' ') << ClassOf(c) << ' ' << c.Name() << (c.Visible() ? "" : " hidden")
      << (c.Enabled() ? "" : " disabled") << " (" << c.Left() << ',' << c.Top() << ',' << c.Width() << ','
      << c.Height() << ") " << Quoted(TextOf(c)) << '\n';
  if (auto* parent = dynamic_cast<const gui::WinControl*>(&c)) {
    for (int i = 0; i < parent->ControlCount(); ++i) Dump(*parent->Controls(i), depth + 1, out);
  }
}

std::string DumpOf(const gui::CustomForm& form) {
  std::ostringstream out;
  out << "client " << form.ClientWidth() << 'x' << form.ClientHeight() << '\n';
  Dump(form, 0, out);
  return out.str();
}

// The dump against tests/frontend/window/golden/<name>.txt; TV_UPDATE_GOLDENS=1 rewrites it.
::testing::AssertionResult MatchesDump(const std::string& actual, const std::string& name) {
  const std::string golden = std::string(TV_GOLDEN_DIR) + "/" + name + ".txt";
  const char* update = std::getenv("TV_UPDATE_GOLDENS");
  if (update && std::string(update) == "1") {
    std::ofstream(golden, std::ios::binary) << actual;
    return ::testing::AssertionSuccess();
  }
  std::ifstream in(golden, std::ios::binary);
  std::ostringstream expected;
  expected << in.rdbuf();
  if (expected.str() == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the widget tree differs from " << golden << "; it is:\n" << actual;
}

// The text engine the window draws with in the program: the faces it was designed in (from
// fonts-wine), no antialiasing. Made once; it lives as long as Qt does.
gui::QtTextEngine& DesignTextEngine() {
  static gui::QtTextEngine* engine = new gui::QtTextEngine(gui::QtTextEngine::Options{.antialias = false});
  return *engine;
}

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(gui::LoadDesignFaces(), (std::vector<std::u16string>{u"MS Sans Serif", u"Tahoma"}))
        << "the window's faces come from Debian's fonts-wine: scripts/deps tests installs it";
    standIn = new ProviderStandIn();
  }
  static void TearDownTestSuite() {
    delete standIn;
    standIn = nullptr;
  }

  MainWindowTest() {
    gui::SetThemeProvider(&theme);
    app.SetTitle(kAppTitle);
    form = std::make_unique<TfrmEnumNetInterfaces>();
    form->SetBannerPicture(gui::LoadImageData(BannerPng()));
    view = std::make_unique<FormView>(*form);
  }
  ~MainWindowTest() override {
    frontEnd.reset();
    view.reset();
    form.reset();
    gui::SetThemeProvider(nullptr);
  }

  // The controller over the real view, started as the program starts it, on a machine with a
  // network card and a satellite card.
  void Start() {
    adapters.adapters = {{"eth0", 2, u"eth0 (e1000e)", {0x52, 0x54, 0x00, 0x12, 0x34, 0x56}},
                         {"dvb0_0", 3, u"dvb0_0 (SkyStar 2)", {0x00, 0x08, 0xca, 0x35, 0x01, 0x01}}};
    services = std::make_unique<FrontEndServices>(FrontEndServices{*view, loop, timer, http, processes, date, tray,
                                                                   notifier, autostart, lock, adapters, persistence,
                                                                   dialups, desktopProxy, quorvelWatch});
    frontEnd = std::make_unique<FrontEnd>(*services, programDir, standIn->Host());
    view->SetEventSink([this](FrontEnd::Event e) { frontEnd->Handle(e); });
    ASSERT_TRUE(frontEnd->FormCreate());
    form->Show();
  }

  // The window as it shows now.
  gui::Bitmap Picture() {
    app.ProcessMessages();
    form->OwnWindow()->PaintDirty();
    return form->OwnWindow()->Snapshot();
  }

  void ExpectLayout(const std::string& name) {
    EXPECT_TRUE(TextsFit(*form)) << name;
    EXPECT_TRUE(MatchesDump(DumpOf(*form), name));
    EXPECT_MATCHES_GOLDEN(Picture(), name);
  }

  static ProviderStandIn* standIn;
  gui::StyleThemeProvider theme{gui::StyleThemeProvider::Options{.antialiasText = false}};
  gui::QtWindowSystem system;
  gui::ManualTickClock clock{1000};
  gui::Application app{system, &clock};
  gui::testing::ScopedTextEngine designText{DesignTextEngine()};
  TempDir dir;
  std::string programDir = dir.Path();
  std::unique_ptr<TfrmEnumNetInterfaces> form;
  std::unique_ptr<FormView> view;
  GuiMessageLoop loop{app};
  FakeTimer timer;
  FakeTimer quorvelWatch;
  CurlHttpClient http{loop, "HttpCli1", 5000};
  FakeProcesses processes;
  FakeClock date;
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

ProviderStandIn* MainWindowTest::standIn = nullptr;

// A component of the designed window: parent, place (width and height 0: a label that fits its
// caption, whose size the design does not give) and text. The labels' designed sizes are their
// captions' in the design's face, so they hold only when the window draws in that face; Label14
// is a pixel narrower than designed (the other platform adds a simulated bold's overhang once
// per text). Where the layout departs from the design, to hold its texts: the banner's three
// texts stand 24 pixels left (the longest balance), the two upper combo boxes are a pixel wider
// (their longest item).
struct Designed {
  const char* name;
  const char* parent;
  int left, top, width, height;
  const char16_t* text;
};

TEST_F(MainWindowTest, EveryControlStandsAtItsDesignedPlaceWithItsText) {
  const Designed table[] = {
      {"Panel1", "frmEnumNetInterfaces", 0, 0, 769, 73, u""},
      {"Image1", "Panel1", 1, 1, 767, 71, u""},
      {"Label14", "Panel1", 248, 8, 74, 13, u"Ваш баланс:"},
      {"ZvLabel7", "Panel1", 248, 25, 0, 0, u"Телефон: 555-01-42"},
      {"ZvLabel6", "Panel1", 249, 43, 0, 0, u"E-mail: sat@arv.test"},
      {"Label9", "frmEnumNetInterfaces", 8, 84, 0, 0, u""},
      {"Button4", "frmEnumNetInterfaces", 8, 88, 393, 33, u"Запустить соединение через Velotra"},
      {"Button7", "frmEnumNetInterfaces", 8, 129, 193, 25, u"Настройки >>"},
      {"Button5", "frmEnumNetInterfaces", 214, 129, 186, 25, u"Посмотреть LOG"},
      {"GroupBox1", "frmEnumNetInterfaces", 8, 166, 393, 170, u"1. Генерация конфигурационного файла Velotra"},
      {"ZvLabel1", "GroupBox1", 16, 24, 34, 13, u"Логин:"},
      {"Edit1", "GroupBox1", 16, 40, 121, 21, u""},
      {"ZvLabel2", "GroupBox1", 16, 73, 41, 13, u"Пароль:"},
      {"Edit2", "GroupBox1", 16, 89, 121, 21, u""},
      {"ZvLabel3", "GroupBox1", 169, 25, 119, 13, u"Тип наземного канала:"},
      {"ComboBox2", "GroupBox1", 168, 41, 210, 21, u"Dialup модем или GPRS"},
      {"ZvLabel4", "GroupBox1", 169, 72, 92, 13, u"Тип подключения:"},
      {"ComboBox3", "GroupBox1", 168, 89, 210, 21, u"Velotra без VPN"},
      {"Button2", "GroupBox1", 213, 128, 164, 25, u"Сгенерировать"},
      {"Label6", "GroupBox1", 16, 142, 0, 0, u""},
      {"GroupBox2", "frmEnumNetInterfaces", 8, 340, 393, 140, u"2. Настройка DVB-карты и Internet Explorer"},
      {"ZvLabel5", "GroupBox2", 16, 29, 194, 13, u"Используемое наземное соединение:"},
      {"ComboBox4", "GroupBox2", 16, 48, 193, 21, u"Подключение по локальной сети"},
      {"Button3", "GroupBox2", 255, 44, 121, 25, u"Прописать прокси"},
      {"Button6", "GroupBox2", 256, 72, 121, 25, u"Далее >>"},
      {"Label7", "GroupBox2", 16, 88, 135, 13, u"Используемая DVB-карта:"},
      {"Button1", "GroupBox2", 256, 101, 121, 25, u"Прописать IP"},
      {"ComboBox1", "GroupBox2", 16, 104, 193, 21, u""},
      {"GroupBox3", "frmEnumNetInterfaces", 8, 488, 393, 121, u"3. Параметры программы"},
      {"Accept_Button", "GroupBox3", 304, 16, 75, 25, u"Применить"},
      {"Edit_LimitMoney", "GroupBox3", 216, 17, 56, 21, u"15"},
      {"Label2", "GroupBox3", 277, 23, 0, 0, u"руб."},
      {"Label12", "GroupBox3", 16, 25, 0, 0, u"Уведомлять при остатке менее"},
      {"Edit_Timer", "GroupBox3", 216, 45, 57, 21, u"1"},
      {"Label13", "GroupBox3", 16, 50, 0, 0, u"Запрашивать информацию каждые"},
      {"Label1", "GroupBox3", 276, 53, 0, 0, u"мин."},
      {"Check_autorun", "GroupBox3", 16, 77, 225, 17, u"Запускать с Windows автоматически"},
      {"start_minimize", "GroupBox3", 16, 99, 161, 17, u"Запустить и свернуть"},
      {"zembra_balance", "GroupBox3", 169, 99, 192, 17, u"Получать баланс через  Velotra"},
  };
  EXPECT_EQ(form->Caption(), u"Velotra 0.5.0.26");
  EXPECT_EQ(form->Width(), 777);
  EXPECT_EQ(form->Height(), 672);
  EXPECT_EQ(form->ClientWidth(), 769);
  EXPECT_EQ(form->ClientHeight(), 638);
  for (const Designed& d : table) {
    SCOPED_TRACE(d.name);
    auto* c = dynamic_cast<gui::Control*>(form->FindComponent(d.name));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->Parent(), nullptr);
    EXPECT_EQ(c->Parent()->Name(), d.parent);
    EXPECT_EQ(c->Left(), d.left);
    EXPECT_EQ(c->Top(), d.top);
    if (d.width) {
      EXPECT_EQ(c->Width(), d.width);
      EXPECT_EQ(c->Height(), d.height);
    } else {
      // A label fits its caption, all of it inside its parent's client area.
      EXPECT_LE(c->Left() + c->Width(), c->Parent()->ClientWidth());
    }
    EXPECT_EQ(TextOf(*c), d.text);
    EXPECT_EQ(c->Visible(), std::string(d.name) != "Button6");
  }
  // The items of the lists the handlers choose from.
  EXPECT_EQ(view->Items(Control::ComboBox2),
            (std::vector<std::u16string>{u"Dialup модем или GPRS", u"Выделенная линия 64-128 Кбит\\с",
                                         u"Выделенная линия 256-512 Кбит\\с", u"Выделенная линия 1 Мбит\\с и выше"}));
  EXPECT_EQ(view->ItemIndex(Control::ComboBox2), 0);
  EXPECT_EQ(view->Items(Control::ComboBox3), (std::vector<std::u16string>{u"Velotra без VPN", u"Velotra с VPN"}));
  EXPECT_EQ(view->Items(Control::ComboBox4), std::vector<std::u16string>{u"Подключение по локальной сети"});
  // Fonts: bold group captions and balance, red Tahoma status, the normal font inside the groups.
  EXPECT_TRUE(form->GroupBox1->GetFont().Has(gui::fsBold));
  EXPECT_TRUE(form->Label14->GetFont().Has(gui::fsBold));
  EXPECT_EQ(form->Label6->GetFont().name, u"Tahoma");
  EXPECT_EQ(form->Label6->GetFont().color, gui::clRed);
  EXPECT_FALSE(form->ZvLabel1->GetFont().Has(gui::fsBold));
  EXPECT_EQ(form->ZvLabel1->GetFont().height, -11);
  EXPECT_EQ(form->Edit2->PasswordChar(), u"*");
  EXPECT_TRUE(form->Edit2->NoUndo());
}

// The first run: step 1, step 2 (with and without the VPN), the finished message.
TEST_F(MainWindowTest, FirstRunLayouts) {
  Start();
  EXPECT_EQ(form->ClientWidth(), 402);
  EXPECT_EQ(form->ClientHeight(), 251);
  view->SetText(Control::Edit1, u"user1");
  view->SetText(Control::Edit2, u"pw1");
  ExpectLayout("first_run_step1");

  frontEnd->Handle(FrontEnd::Event::Button2Click);
  ASSERT_TRUE(FileExists(programDir + "quorvel.ini")) << Utf8(view->Text(Control::Label6));
  EXPECT_EQ(form->ClientHeight(), 226);
  ExpectLayout("first_run_step2");

  frontEnd->Handle(FrontEnd::Event::Button6Click);
  EXPECT_EQ(adapters.added, std::vector<std::string>{"3 192.168.5.7 255.255.255.0"}) << "the card got its address";
  EXPECT_EQ(form->ClientHeight(), 206);
  ExpectLayout("first_run_finished");
}

TEST_F(MainWindowTest, FirstRunSecondStepWithTheVpnHidesTheCard) {
  Start();
  view->SetText(Control::Edit1, u"user1");
  view->SetText(Control::Edit2, u"pw1");
  view->SetItemIndex(Control::ComboBox3, 1);
  frontEnd->Handle(FrontEnd::Event::Button2Click);
  EXPECT_EQ(form->ClientHeight(), 196);
  EXPECT_FALSE(form->ComboBox1->Visible());
  EXPECT_FALSE(form->Label7->Visible());
  EXPECT_EQ(form->GroupBox2->Height(), 110);
  EXPECT_TRUE(TextsFit(*form));
  EXPECT_MATCHES_GOLDEN(Picture(), "first_run_step2_vpn");
}

// The daily layouts: collapsed, then the settings shown.
TEST_F(MainWindowTest, ConfiguredLayouts) {
  WriteFile(programDir + "quorvel.ini",
            "[Options]\r\nLogin=user1\r\nPassword=pw1\r\nRemoteServerAddr=10.0.0.1\r\nlimit=10\r\ntime_refresh=15\r\n");
  Start();
  EXPECT_EQ(form->ClientHeight(), 156);
  // The longest balance a poll shows.
  view->SetText(Control::Label14, u"Ваш баланс: -1234567.89");
  ExpectLayout("configured");

  frontEnd->Handle(FrontEnd::Event::Button7Click);
  EXPECT_EQ(form->ClientHeight(), 610);
  EXPECT_FALSE(form->Button1->Enabled()) << "no address known yet";
  EXPECT_FALSE(form->Accept_Button->Enabled());
  ExpectLayout("configured_expanded");

  // A change of an edit or a check box enables "Применить" through the real controls.
  form->Edit_Timer->SetText(u"5");
  EXPECT_TRUE(form->Accept_Button->Enabled());
}

// Minimising hides the window into the tray, where a notification area exists, and the tray
// icon's click brings it back in its normal state; without one the window stays reachable.
TEST_F(MainWindowTest, MinimisingHidesIntoTheTrayOnlyWhereThereIsOne) {
  WriteFile(programDir + "quorvel.ini", "[Options]\r\nLogin=user1\r\n");
  Start();
  app.ProcessMessages();
  form->Minimize();
  app.ProcessMessages();
  EXPECT_FALSE(form->Visible());
  tray.onClick();
  app.ProcessMessages();
  EXPECT_TRUE(form->Visible());
  EXPECT_EQ(form->GetWindowState(), gui::wsNormal);

  tray.available = false;
  form->Minimize();
  app.ProcessMessages();
  EXPECT_TRUE(form->Visible()) << "no notification area to come back from";
}

TEST_F(MainWindowTest, TipsDialogShowsItsTipsOneAfterAnother) {
  TipsDialog dialog;
  dialog.SetTips({u"Вышла новая версия Velotra 0.5.0.27\n\rПожалуйста, обновите версию с сайта:\n\r"
                  u"http://www.arvena.example/",
                  u"Второй совет"});
  EXPECT_EQ(dialog.Caption(), u"Обновление Velotra");
  EXPECT_EQ(dialog.Header()->Caption(), u"Новая версия");
  EXPECT_EQ(dialog.NextButton()->Caption(), u"&Далее");
  EXPECT_EQ(dialog.CloseButton()->Caption(), u"&Закрыть");
  EXPECT_TRUE(dialog.ShowAtStart());
  dialog.Show();
  app.ProcessMessages();
  EXPECT_TRUE(TextsFit(dialog));
  dialog.OwnWindow()->PaintDirty();
  EXPECT_MATCHES_GOLDEN(dialog.OwnWindow()->Snapshot(), "tips_dialog");
  dialog.NextButton()->Click();
  EXPECT_EQ(dialog.TipText()->Caption(), u"Второй совет");
  dialog.NextButton()->Click();
  EXPECT_EQ(dialog.CurrentTip(), 0) << "after the last tip the first comes again";
}

// The program's icon, at the sizes desktops ask for; its smallest picture is the tray's own.
TEST(ApplicationIcon, FourSquareSizesTheSmallestAsInTheTray) {
  std::vector<int> sizes;
  std::vector<gui::Bitmap> pictures;
  for (std::span<const std::uint8_t> png : ApplicationIconPngs()) {
    pictures.push_back(gui::LoadImageData(png));
    EXPECT_EQ(pictures.back().Width(), pictures.back().Height());
    sizes.push_back(pictures.back().Width());
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 64}));
  ASSERT_FALSE(pictures.empty());
  EXPECT_EQ(pictures[0], TrayPictureIcon(TrayPicture::Application).Images()[0]);
  EXPECT_EQ(gui::PixelAlpha(pictures[3].At(0, 0)), 0u) << "transparent round the disc";
}

}  // namespace
}  // namespace tessaly::test
