// The adapter list and its address, the dial-up entries and the browser proxy, and the first
// run's second step that uses them, against fakes of the desktop's services.

#include "tests/frontend/front_end_fixture.h"

#include "frontend/mac_address.h"
#include "gui/code_page.h"

namespace tessaly::test {
namespace {

using NetworkTest = FrontEndTest;

// Builds the description from the name, so "eth0" becomes "eth0 card". The name is widened
// character by character, which is right for ASCII names only.
NetAdapter Adapter(const char* name, int index, std::vector<uint8_t> mac) {
  return NetAdapter{name, index, std::u16string(name, name + std::char_traits<char>::length(name)) + u" card",
                    std::move(mac)};
}

TEST(MacAddress, TextAndSatellitePrefixes) {
  EXPECT_EQ(MacToString({0x00, 0xd0, 0xd7, 0x01, 0x02, 0xab}), "00-D0-D7-01-02-AB");
  // An adapter without a hardware address, such as a tunnel, still gets a full text of six zero
  // bytes.
  EXPECT_EQ(MacToString({}), "00-00-00-00-00-00");
  EXPECT_TRUE(IsSatelliteCardAddress("00-08-CA-11-22-33"));
  EXPECT_TRUE(IsSatelliteCardAddress("00-04-30-00-00-01"));
  EXPECT_FALSE(IsSatelliteCardAddress("52-54-00-12-34-56"));
  // Differs from the accepted 00-08-CA in the third byte alone, so a match on the first two bytes
  // would fail here.
  EXPECT_FALSE(IsSatelliteCardAddress("00-08-CB-11-22-33"));
}

TEST_F(NetworkTest, TheLastSatelliteCardIsSelected) {
  const struct {
    std::vector<NetAdapter> adapters;
    // A position in the list, not the system's interface index: dvb1_0 has index 7 but stands at
    // position 2. Without a satellite card the first adapter is expected, and with an empty list
    // -1.
    int selected;
  } cases[] = {
      {{Adapter("eth0", 2, {0x52, 0x54, 0, 1, 2, 3}), Adapter("dvb0_0", 5, {0x00, 0x08, 0xca, 0x11, 0x22, 0x33}),
        Adapter("dvb1_0", 7, {0x00, 0xd0, 0xd7, 1, 2, 3}), Adapter("wlan0", 9, {0x52, 0x54, 0, 9, 9, 9})},
       2},
      {{Adapter("eth0", 2, {0x52, 0x54, 0, 1, 2, 3}), Adapter("tun0", 3, {})}, 0},
      {{}, -1},
  };
  for (const auto& c : cases) {
    // The fake keeps its items between starts, so a used view would carry over the adapters of the
    // row before.
    view = FakeView();
    adapters.adapters = c.adapters;
    Start();
    EXPECT_EQ(view.ItemIndex(Control::ComboBox1), c.selected);
    // Stops the test on a wrong length, because the loop below indexes these lists by the position
    // in the row.
    ASSERT_EQ(view.Items(Control::ComboBox1).size(), c.adapters.size());
    ASSERT_EQ(frontEnd->AdapterNames().size(), c.adapters.size());
    for (size_t i = 0; i < c.adapters.size(); ++i) {
      EXPECT_EQ(view.Items(Control::ComboBox1)[i], c.adapters[i].description);
      EXPECT_EQ(frontEnd->AdapterNames()[i], c.adapters[i].name);
      // The names, the indexes and the combo box run in parallel: position i means the same
      // adapter in each. The index is kept as text.
      EXPECT_EQ(frontEnd->AdapterIndexes()[i], std::to_string(c.adapters[i].index));
    }
  }
}

TEST_F(NetworkTest, TheAddressGoesThroughNetworkManagerAndTheKernelOnlyWithoutIt) {
  // The satellite card stands second and no test step selects it, so the results below also rest
  // on the automatic choice. NetworkManager is given its name, dvb0_0, and the kernel its index,
  // 5.
  adapters.adapters = {Adapter("eth0", 2, {0x52, 0x54, 0, 1, 2, 3}), Adapter("dvb0_0", 5, {0x00, 0x08, 0xca, 1, 2, 3})};
  const std::string nmFailed =
      "Не удалось назначить DVB-карте dvb0_0 адрес 192.168.5.7: NetworkManager отказал (Error: Failed to modify "
      "connection: Insufficient privileges.). Разрешите своему пользователю менять настройки сети или задайте "
      "этот адрес карте в настройках сети вручную (маска 255.255.255.0).";
  const std::string kernelFailed =
      "Не удалось назначить DVB-карте dvb0_0 адрес 192.168.5.7: NetworkManager не запущен, а без него адрес может "
      "назначить только администратор (Operation not permitted). Запустите NetworkManager и повторите, либо "
      "выполните от имени администратора: ip address add 192.168.5.7/24 dev dvb0_0";
  // Begins with the quote that closes the address; each row supplies the opening part with the
  // address it tests.
  const std::string badAddress = "\" не является IPv4-адресом. Получите настройки заново (кнопка \"Сгенерировать\"); "
                                 "если ошибка повторится, обратитесь к провайдеру.";
  const struct {
    const char* myip;
    // The managerFails flag has an effect only together with managerRuns, since the fake reports
    // an absent service before it looks at a failure.
    bool managerRuns, managerFails, kernelFails;
    // A null pointer here or in the next field means that this path must record nothing.
    const char* stored;  // by NetworkManager
    const char* added;   // by the kernel
    std::string error;
  } cases[] = {
      // An ordinary desktop user: NetworkManager gives the address; the kernel is not asked.
      {"192.168.5.7", true, false, true, "dvb0_0 192.168.5.7 255.255.255.0", nullptr, ""},
      {"192.168.5.7", false, false, false, nullptr, "5 192.168.5.7 255.255.255.0", ""},
      {"192.168.5.7", true, true, false, nullptr, nullptr, nmFailed},
      {"192.168.5.7", false, false, true, nullptr, nullptr, kernelFailed},
      {"1.2.3", true, false, false, nullptr, nullptr, "Адрес DVB-карты \"1.2.3" + badAddress},
      {"192.168.5.700", true, false, false, nullptr, nullptr, "Адрес DVB-карты \"192.168.5.700" + badAddress},
      {"", true, false, false, nullptr, nullptr,
       "Провайдер не сообщил адрес для DVB-карты. Получите настройки заново (кнопка \"Сгенерировать\"); если ошибка "
       "повторится, обратитесь к провайдеру."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.myip) + (c.managerRuns ? " NetworkManager" : " kernel"));
    // The fakes outlive each Start, so records and flags of the previous row have to be replaced
    // before the next one.
    adapters.added.clear();
    persistence.stored.clear();
    persistence.runs = c.managerRuns;
    persistence.fail = c.managerFails;
    adapters.fail = c.kernelFails;
    // The blank after the equals sign does not appear in any expected address or message, so it
    // has to be dropped on the way from the file.
    WriteFile(IniPath(), std::string("[Options]\r\nmyip= ") + c.myip + "\r\n");
    view = FakeView();
    Start();
    Handle(FrontEnd::Event::Button7Click);  // reads myip
    Handle(FrontEnd::Event::Button1Click);
    // Both records are compared in full, so an address that went down both paths would fail the
    // row as surely as one that went down neither.
    EXPECT_EQ(persistence.stored, c.stored ? std::vector<std::string>{c.stored} : std::vector<std::string>{});
    EXPECT_EQ(adapters.added, c.added ? std::vector<std::string>{c.added} : std::vector<std::string>{});
    const std::u16string error = gui::AnsiToWide(c.error, gui::CodePage::Utf8);
    EXPECT_EQ(view.errors, c.error.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{error});
  }

  // The last row left an empty myip in the file, yet the one error expected now is about the
  // missing card.
  adapters.adapters.clear();
  view = FakeView();
  Start();
  Handle(FrontEnd::Event::Button1Click);
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_EQ(view.errors[0],
            u"Не выбрана DVB-карта: программа не нашла в системе ни одной сетевой карты, кроме петлевой (lo). "
            u"Подключите спутниковую DVB-карту, проверьте её драйвер и запустите программу снова.");
}

TEST_F(NetworkTest, TheBrowserProxyByConnection) {
  dialups.names = {u"Модем"};
  const struct {
    const char* zembraConf;  // nullptr: no file
    std::u16string choice;
    int index;
    // A null pointer means that the local-area proxy must not be touched, and an empty dialup
    // below says the same for the dial-up entry.
    const char* lan;
    std::u16string dialup;
  } cases[] = {
      {"[local]\r\nport=127.0.0.1:8080\r\n", kLanConnection, 0, "on |127.0.0.1:8080", u""},
      {"[local]\r\nport=3129\r\n", kLanConnection, 0, "on |127.0.0.1:3129", u""},
      {nullptr, kLanConnection, 0, "on |127.0.0.1:3128", u""},  // never an empty server
      // The local-area text without a selection (the saved entry vanished) is the local area.
      {nullptr, kLanConnection, -1, "on |127.0.0.1:3128", u""},
      {nullptr, u"Модем", 1, nullptr, u"Модем"},
      {nullptr, u"", -1, nullptr, u""},  // nothing chosen: nothing done
  };
  for (const auto& c : cases) {
    desktopProxy.lan.clear();
    desktopProxy.dialup.clear();
    // An earlier row may have left the file behind. The result is ignored because the file is
    // often absent.
    std::remove((programDir + "zembra.conf").c_str());
    if (c.zembraConf) WriteFile(programDir + "zembra.conf", c.zembraConf);
    // A new file without myras for each row, so the last check shows whether this click wrote the
    // key.
    WriteFile(IniPath(), "[Options]\r\nLogin=user1\r\n");
    view = FakeView();
    Start();
    // Must follow Start: index 1 exists only once the dial-up name has been added to the list, and
    // the fake throws for an index beyond it.
    view.SetItemIndex(Control::ComboBox4, c.index);
    // Index -1 leaves the old text in place, so the text is set as well. This gives the row with
    // the local-area text but no selection, and the one with no text at all.
    view.SetText(Control::ComboBox4, c.choice);
    Handle(FrontEnd::Event::Button3Click);
    EXPECT_EQ(desktopProxy.lan, c.lan ? std::vector<std::string>{c.lan} : std::vector<std::string>{});
    EXPECT_EQ(desktopProxy.dialup, c.dialup.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{c.dialup});
    EXPECT_EQ(Key("myras"), "<none>");  // only the first run writes it
  }
}

TEST_F(NetworkTest, StepTwoFinishesTheFirstRun) {
  // NetworkManager is absent by default in the fake, so the address is expected from the kernel
  // path under the card's index 5.
  adapters.adapters = {Adapter("dvb0_0", 5, {0x00, 0x08, 0xca, 1, 2, 3})};
  dialups.names = {u"Модем"};
  Start();
  SetLogin(u"user1");
  Handle(FrontEnd::Event::Button2Click);
  // Item 0 is the local-area connection, so item 1 is the dial-up entry that Start added.
  view.SetItemIndex(Control::ComboBox4, 1);
  Handle(FrontEnd::Event::Button6Click);

  // Without VPN (the type shown but never selected) the card gets its address.
  EXPECT_EQ(adapters.added, std::vector<std::string>{"5 192.168.5.7 255.255.255.0"});
  EXPECT_EQ(desktopProxy.dialup, std::vector<std::u16string>{u"Модем"});
  // The file holds the connection name as UTF-8 bytes, while MyRas returns the same name as
  // UTF-16.
  EXPECT_EQ(Key("myras"), "Модем");
  EXPECT_EQ(frontEnd->MyRas(), u"Модем");
  EXPECT_FALSE(view.Visible(Control::GroupBox2));
  EXPECT_TRUE(view.Visible(Control::Button4));
  EXPECT_EQ(view.Top(Control::Button4), 160);
  EXPECT_EQ(view.FormHeight(), 240);
  EXPECT_EQ(view.Text(Control::Label9),
            u"Настройка Velotra для Arvena успешно завершена.\n\rНа Рабочем столе создан ярлык программы.\n\r\n\r"
            u"В дальнейшем подключайте наземный канал\n\rи активируйте ярлык на рабочем столе.");

  // With VPN the card is left alone.
  adapters.added.clear();
  // The program directory still holds the file of the finished run; only the window is new.
  view = FakeView();
  Start();
  SetLogin(u"user1");
  // Item 1 is the choice with VPN. Unlike in the first half, the type is really selected here, and
  // before step 1 runs.
  view.SetItemIndex(Control::ComboBox3, 1);
  Handle(FrontEnd::Event::Button2Click);
  Handle(FrontEnd::Event::Button6Click);
  EXPECT_TRUE(adapters.added.empty());
}

TEST_F(NetworkTest, StepTwoStopsWhereTheAddressFailsAndOnlyWarnsWhereTheProxyDoes) {
  adapters.adapters = {Adapter("dvb0_0", 5, {0x00, 0x08, 0xca, 1, 2, 3})};
  const struct {
    // Says whether the run completes in spite of the error: a failed address stops it, a failed
    // proxy does not.
    bool addressFails, proxyFails;
    bool finished;
    std::u16string error;
  } cases[] = {
      {true, false, false, u"Не удалось назначить DVB-карте dvb0_0 адрес 192.168.5.7: NetworkManager не запущен"},
      // The browser can be pointed at the proxy by hand: the user is told how, and the run ends.
      {false, true, true,
       u"Прокси браузера не настроен автоматически (the desktop keeps no proxy settings). Укажите в настройках "
       u"браузера HTTP-прокси 127.0.0.1:3128 вручную."},
  };
  for (const auto& c : cases) {
    // Without the file each row begins as a first run, whatever the row before it stored.
    std::remove(IniPath().c_str());
    // This reaches the address step because the persistence fake reports no NetworkManager, which
    // leaves the kernel path to fail.
    adapters.fail = c.addressFails;
    desktopProxy.fail = c.proxyFails;
    desktopProxy.lan.clear();
    view = FakeView();
    Start();
    SetLogin(u"user1");
    Handle(FrontEnd::Event::Button2Click);
    Handle(FrontEnd::Event::Button6Click);
    ASSERT_EQ(view.errors.size(), 1u);
    // Compares only as many characters as the row gives, so the first row can leave out the advice
    // that follows.
    EXPECT_EQ(view.errors[0].substr(0, c.error.size()), c.error);
    EXPECT_EQ(view.Visible(Control::GroupBox2), !c.finished);
    // The marker stays at 0 after a stopped run and becomes 1 after a finished one, even when the
    // proxy could not be set.
    EXPECT_EQ(Key("first_run_done"), c.finished ? "1" : "0");
    if (c.addressFails) {
      // The address has to be assigned before the proxy is set; in the other order a stopped run
      // would leave the desktop half configured.
      EXPECT_TRUE(desktopProxy.lan.empty()) << "the proxy waits for the address";
    }
  }
}

}  // namespace
}  // namespace tessaly::test
