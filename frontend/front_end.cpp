#include "frontend/front_end.h"

#include "frontend/account_answer.h"
#include "frontend/account_request.h"
#include "frontend/file_error_texts.h"
#include "frontend/file_replace.h"
#include "frontend/form_texts.h"
#include "frontend/ini_file.h"
#include "frontend/integer_text.h"
#include "frontend/mac_address.h"
#include "frontend/program_directory.h"
#include "frontend/quorvel_config.h"
#include "frontend/quorvel_log.h"
#include "frontend/set_data_error.h"
#include "gui/code_page.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace tessaly {

namespace {

constexpr int kDesignPollMs = 180000;
// The interval text counts in units of 36 s, as the program has always polled (the label beside
// it says minutes).
constexpr int kPollMsPerUnit = 36000;
// The version the provider announces as the update; compared as text, not with our own number.
constexpr const char* kAnnouncedVersion = "0.5.0.27";
constexpr const char16_t* kProviderSite = u"http://www.arvena.example/";
// Quorvel's browser-facing port, through which the balance may be asked.
constexpr const char* kQuorvelProxy = "127.0.0.1:3128";
constexpr const char* kAdapterMask = "255.255.255.0";
// The front-end's own program file, which the session's autostart runs.
constexpr const char* kProgramFileName = "tessaly";

// Line breaks of the completion message and of the tips are LF CR, as their labels expect.
constexpr const char16_t* kCompletionMessage =
    u"Настройка Velotra для Arvena успешно завершена.\n\r"
    u"На Рабочем столе создан ярлык программы.\n\r"
    u"\n\r"
    u"В дальнейшем подключайте наземный канал\n\r"
    u"и активируйте ярлык на рабочем столе.";

constexpr const char16_t* kStatusLoading = u"Загрузка";
constexpr const char16_t* kStatusNotLoaded = u"Настройки не загружены";
constexpr const char16_t* kStatusRefused = u"Неверное имя либо пароль";
constexpr const char16_t* kStatusGenerated = u"Настройки сгенерированы";
constexpr const char16_t* kStatusNoBalance = u"Невозможно получить баланс";
constexpr const char16_t* kStatusNoAccount = u"Введите логин и пароль";
// Quorvel's configuration has no quoting: from a '#' on, a line is a comment to it, so such a
// login or password would be cut there when Quorvel reads it.
constexpr const char16_t* kStatusHashInLogin = u"Символ '#' недопустим в логине";
constexpr const char16_t* kStatusHashInPassword = u"Символ '#' недопустим в пароле";

// "0" while the first run has written quorvel.ini but not finished; a missing key (the files of
// every earlier run) means finished.
constexpr const char* kFirstRunDoneKey = "first_run_done";
// The keys other handlers keep in quorvel.ini; a new configuration carries them over.
constexpr const char* kFrontEndKeys[] = {"limit", "time_refresh", "autorun", "start_minimize", "velotra_balance",
                                         kFirstRunDoneKey};

// How often the Quorvel started is looked for while connected.
constexpr int kQuorvelWatchMs = 1000;
// The caching proxy that Quorvel starts runs with this configuration of the program directory.
constexpr const char* kProxyConfiguration = "squid/etc/squid.conf";
constexpr const char16_t* kQuorvelEndedText =
    u"Velotra остановлен: программа quorvel завершила работу. Причину покажет журнал (кнопка «Посмотреть "
    u"LOG»). Чтобы подключиться снова, нажмите «Запустить соединение через Velotra».";

std::u16string Wide(std::string_view ansi) { return gui::AnsiToWide(ansi); }
std::string Ansi(std::u16string_view text) { return gui::WideToAnsi(text); }

// A count that is not a positive integer, or whose product would not fit the timer, polls at
// the form's design interval instead of stopping the poll.
int PollIntervalMs(std::u16string_view text) {
  const std::optional<int> units = ParseInteger(text);
  if (!units || *units < 1 || *units > INT_MAX / kPollMsPerUnit) return kDesignPollMs;
  return *units * kPollMsPerUnit;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The balance as a number, with '.' for the decimal point whatever the user's locale; false for
// a text that is not a plain decimal number.
bool ParseMoney(std::string_view text, double& value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  return result.ec == std::errc() && result.ptr == end;
}

// Counts one more of something under way (a stop, a request) for as long as it lives; handlers
// nest, so the count can pass 1.
class UnderWay {
 public:
  explicit UnderWay(int& count) : m_count(++count) {}
  ~UnderWay() { --m_count; }
  UnderWay(const UnderWay&) = delete;
  UnderWay& operator=(const UnderWay&) = delete;

 private:
  int& m_count;
};

}  // namespace

FrontEnd::FrontEnd(const FrontEndServices& services, std::string programDir, std::string providerHost)
    : m_services(services),
      m_view(services.view),
      m_programDir(std::move(programDir)),
      m_providerHost(std::move(providerHost)) {
  m_services.timer.SetEnabled(false);
  m_services.timer.SetInterval(kDesignPollMs);
  m_services.timer.SetOnTimer([this] { Handle(Event::Timer2Timer); });
  m_services.tray.SetOnClick([this] { Handle(Event::CoolTrayIcon1Click); });
  m_services.tray.SetOnExit([this] { Handle(Event::N1Click); });
  m_services.quorvelWatch.SetEnabled(false);
  m_services.quorvelWatch.SetInterval(kQuorvelWatchMs);
  m_services.quorvelWatch.SetOnTimer([this] { Handle(Event::QuorvelWatchTimer); });
}

FrontEnd::~FrontEnd() {
  m_services.quorvelWatch.SetOnTimer(nullptr);
  m_services.timer.SetOnTimer(nullptr);
  m_services.tray.SetOnClick(nullptr);
  m_services.tray.SetOnExit(nullptr);
}

std::string FrontEnd::FilePath(const char* name) const { return m_programDir + name; }

// Quorvel's configuration holds the password: only its owner may read it.
static IniFile QuorvelIni(const std::string& path) { return IniFile(path, 0600); }

bool FrontEnd::CoolTrayIcon1Startup() {
  const IniFile ini(FilePath("quorvel.ini"));
  try {
    return !ini.Exists() || ini.ReadString("Options", "start_minimize", "2") != "1";
  } catch (const std::exception&) {
    // FormCreate reports the file; the window shows, so that the report can be seen.
    return true;
  }
}

bool FrontEnd::FormCreate() {
  // A second instance ends before it reads, starts or ends anything.
  if (m_services.instanceLock.IsAlreadyRunning(kInstanceLockName)) return false;
  m_services.tray.SetPicture(TrayPicture::Application);
  m_services.tray.SetHint(kAppTitle);
  m_services.tray.SetVisible(true);

  Dispatch([this] {
    m_adapterNames.clear();
    m_adapterIndexes.clear();
    ReadLanInterfaces();
    RASList();
    m_view.SetFormWidth(410);

    bool connect = false;
    const IniFile ini = QuorvelIni(FilePath("quorvel.ini"));
    // A file that cannot be read is reported once, after the window is laid out with the
    // defaults; it is never written over.
    std::string unreadable;
    auto readFrom = [&unreadable](const IniFile& file, const char* section, const char* key, const std::string& def) {
      if (unreadable.empty()) {
        try {
          return file.ReadString(section, key, def);
        } catch (const std::exception& e) {
          unreadable = e.what();
        }
      }
      return def;
    };
    auto readKey = [&](const char* key, const std::string& def) { return readFrom(ini, "Options", key, def); };
    // A first run that wrote the file but did not finish is offered again.
    if (ini.Exists() && readKey(kFirstRunDoneKey, "1") != "0") {
      m_view.SetFormHeight(190);
      auto read = [&](const char* key, const char* def) { return Wide(readKey(key, def)); };
      m_myRas = read("myras", Ansi(kLanConnection).c_str());
      m_view.SetText(Control::Edit1, read("Login", ""));
      m_view.SetText(Control::Edit2, read("Password", ""));
      m_view.SetText(Control::Edit_LimitMoney, read("limit", "10"));
      m_view.SetText(Control::Edit_Timer, read("time_refresh", "15"));
      if (readKey("autorun", "2") == "1") m_view.SetChecked(Control::Check_autorun, true);
      if (readKey("start_minimize", "0") == "1") {
        m_view.SetChecked(Control::start_minimize, true);
        connect = true;
      }
      if (readKey("velotra_balance", "0") == "1") m_view.SetChecked(Control::zembra_balance, true);
      const std::vector<std::u16string> items = m_view.Items(Control::ComboBox4);
      const auto it = std::find(items.begin(), items.end(), m_myRas);
      m_view.SetItemIndex(Control::ComboBox4, it == items.end() ? -1 : static_cast<int>(it - items.begin()));
    } else {
      // The unfinished run's own file has the login already; else an earlier client's may.
      const IniFile tmp(FilePath("zembraTmp.conf"));
      const bool again = ini.Exists();
      if (again || tmp.Exists()) {
        const IniFile& from = again ? ini : tmp;
        const char* section = again ? "Options" : "LoginData";
        m_view.SetText(Control::Edit1, Wide(readFrom(from, section, "Login", "")));
        m_view.SetText(Control::Edit2, Wide(readFrom(from, section, "Password", "")));
      }
      m_view.SetVisible(Control::Button4, false);
      m_view.SetVisible(Control::Button5, false);
      m_view.SetVisible(Control::Button7, false);
      m_view.SetFormHeight(285);
      m_view.SetTop(Control::GroupBox1, 78);
      m_firstRunMode = true;
      m_view.SetText(Control::Button2, u"Далее >>");
    }
    m_settingsShown = false;
    m_services.timer.SetInterval(PollIntervalMs(m_view.Text(Control::Edit_Timer)));
    m_view.SetEnabled(Control::Accept_Button, false);
    if (!unreadable.empty()) m_view.ShowError(gui::AnsiToWide(unreadable, gui::CodePage::Utf8));
    // Connecting polls at once, so it comes after every key is read and the interval is set:
    // the first poll then takes the road the user chose.
    if (connect) Button4Click();
  });
  return true;
}

void FrontEnd::Handle(Event event) {
  switch (event) {
    case Event::Button1Click: return Dispatch([this] { Button1Click(); });
    case Event::Button2Click: return Dispatch([this] { Button2Click(); });
    case Event::Button3Click: return Dispatch([this] { Button3Click(); });
    case Event::Button4Click: return Dispatch([this] { Button4Click(); });
    case Event::Button5Click: return Dispatch([this] { Button5Click(); });
    case Event::Button6Click: return Dispatch([this] { Button6Click(); });
    case Event::Button7Click: return Dispatch([this] { Button7Click(); });
    case Event::Edit_TimerChange:
    case Event::Check_autorunClick: return Dispatch([this] { m_view.SetEnabled(Control::Accept_Button, true); });
    case Event::Accept_ButtonClick: return Dispatch([this] { Accept_ButtonClick(); });
    case Event::Timer2Timer: return Dispatch([this] { Timer2Timer(); });
    case Event::CoolTrayIcon1Click: return Dispatch([this] { m_view.RestoreForm(); });
    case Event::N1Click: return Dispatch([this] { N1Click(); });
    case Event::FormClose: return Dispatch([this] { FormClose(); });
    case Event::FormMinimize: return Dispatch([this] { FormMinimize(); });
    case Event::QuorvelWatchTimer: return Dispatch([this] { QuorvelWatchTimer(); });
  }
}

void FrontEnd::Dispatch(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    // Once the program ends the window may be gone; nothing is shown then.
    if (!m_services.loop.Terminated()) m_view.ShowError(gui::AnsiToWide(e.what(), gui::CodePage::Utf8));
  } catch (...) {
    if (!m_services.loop.Terminated()) m_view.ShowError(u"Unknown exception");
  }
}

// ---- Adapters, dial-up entries, browser proxy ----

void FrontEnd::ReadLanInterfaces() {
  for (const NetAdapter& adapter : m_services.adapters.List()) {
    m_view.AddItem(Control::ComboBox1, adapter.description);
    const int count = static_cast<int>(m_view.Items(Control::ComboBox1).size());
    if (count == 1) m_view.SetItemIndex(Control::ComboBox1, 0);
    m_adapterIndexes.push_back(std::to_string(adapter.index));
    m_adapterNames.push_back(adapter.name);
    // The last satellite card listed wins.
    if (IsSatelliteCardAddress(MacToString(adapter.address))) m_view.SetItemIndex(Control::ComboBox1, count - 1);
  }
}

void FrontEnd::RASList() {
  for (const std::u16string& name : m_services.dialups.List()) m_view.AddItem(Control::ComboBox4, name);
}

void FrontEnd::Button1Click() {
  const int i = m_view.ItemIndex(Control::ComboBox1);
  if (i < 0 || i >= static_cast<int>(m_adapterNames.size())) {
    throw std::runtime_error(
        "Не выбрана DVB-карта: программа не нашла в системе ни одной сетевой карты, кроме петлевой (lo). "
        "Подключите спутниковую DVB-карту, проверьте её драйвер и запустите программу снова.");
  }
  // An address that is not a dotted IPv4 address would leave the card without any usable one.
  const std::string ip = Ansi(m_myIp);
  in_addr parsed;
  if (inet_pton(AF_INET, ip.c_str(), &parsed) != 1) {
    const std::string shown = gui::WideToAnsi(m_myIp, gui::CodePage::Utf8);
    throw std::runtime_error(
        (ip.empty() ? std::string("Провайдер не сообщил адрес для DVB-карты.")
                    : "Адрес DVB-карты \"" + shown + "\" не является IPv4-адресом.") +
        " Получите настройки заново (кнопка \"Сгенерировать\"); если ошибка повторится, обратитесь к провайдеру.");
  }
  const std::string& card = m_adapterNames[i];
  const std::string what = "Не удалось назначить DVB-карте " + card + " адрес " + ip;
  // NetworkManager keeps the desktop's network settings and lets its user change them; the
  // kernel is asked directly only where it does not run.
  try {
    if (m_services.adapterPersistence.SetStatic(card, ip, kAdapterMask)) return;
  } catch (const SetDataError& e) {
    throw std::runtime_error(what + ": NetworkManager отказал (" + e.Reason() +
                             "). Разрешите своему пользователю менять настройки сети или задайте этот адрес "
                             "карте в настройках сети вручную (маска " + kAdapterMask + ").");
  }
  try {
    m_services.adapters.AddAddress(std::stoi(m_adapterIndexes[i]), ip, kAdapterMask);
  } catch (const SetDataError& e) {
    throw std::runtime_error(what + ": NetworkManager не запущен, а без него адрес может назначить только "
                             "администратор (" + e.Reason() + "). Запустите NetworkManager и повторите, либо "
                             "выполните от имени администратора: ip address add " + ip + "/24 dev " + card);
  }
}

// The browser proxy is a convenience of the desktop's settings: where they cannot take it, the
// user is told how to set it by hand, and the rest goes on.
static std::u16string ProxyNotSetText(const SetDataError& e, const std::string& server) {
  return gui::AnsiToWide("Прокси браузера не настроен автоматически (" + e.Reason() +
                             "). Укажите в настройках браузера HTTP-прокси " + server + " вручную.",
                         gui::CodePage::Utf8);
}

void FrontEnd::Button3Click() {
  const std::u16string text = m_view.Text(Control::ComboBox4);
  if (TrimBlanks(text).empty()) return;
  if (m_firstRunMode) {
    QuorvelIni(FilePath("quorvel.ini")).WriteString("Options", "myras", Ansi(text));
    m_myRas = text;
  }
  // The local-area item may be shown without being selected (the saved entry no longer exists).
  const std::vector<std::u16string> items = m_view.Items(Control::ComboBox4);
  if (m_view.ItemIndex(Control::ComboBox4) == 0 || (!items.empty() && text == items[0])) {
    SetProxyFromConf();
    return;
  }
  m_myRas = text;
  try {
    m_services.desktopProxy.SetDialupProxy(text);
  } catch (const SetDataError& e) {
    m_view.ShowError(ProxyNotSetText(e, kQuorvelProxy));
  }
}

void FrontEnd::SetProxyFromConf() {
  // An earlier client's file names the port; without it the browser goes to Quorvel's own port,
  // never to an empty server.
  const std::string port = IniFile(FilePath("zembra.conf")).ReadString("local", "port", "");
  std::string server = port;
  if (port.empty()) {
    server = kQuorvelProxy;
  } else if (AllDigits(port)) {
    server = "127.0.0.1:" + port;
  }
  try {
    m_services.desktopProxy.SetLanProxy(true, "", server);
  } catch (const SetDataError& e) {
    m_view.ShowError(ProxyNotSetText(e, server));
  }
}

// ---- Account request and configuration ----

std::string FrontEnd::RequestUrl() const {
  return AccountRequestUrl(m_providerHost, TrimBlanks(m_view.Text(Control::Edit1)),
                                    TrimBlanks(m_view.Text(Control::Edit2)));
}

std::optional<std::string> FrontEnd::Request(const std::string& url, const std::string& proxy,
                                             const char16_t* failure) {
  // The answer lives in this call's locals: a request nested in the wait has its own.
  std::string body;
  try {
    body = m_services.http.Get(url, proxy);
  } catch (const HttpError&) {
    if (!m_services.loop.Terminated()) m_view.SetText(Control::Label6, failure);
    return std::nullopt;
  }
  if (m_services.loop.Terminated()) return std::nullopt;
  std::string joined = JoinLines(CutLines(body));
  if (HoldsRefusal(joined)) {
    m_view.SetText(Control::Label6, kStatusRefused);
    return std::nullopt;
  }
  return joined;
}

bool FrontEnd::CheckAccount(const std::u16string& login, const std::u16string& password) {
  const char16_t* refusal = nullptr;
  if (login.empty() || password.empty()) {
    refusal = kStatusNoAccount;
  } else if (login.find(u'#') != std::u16string::npos) {
    refusal = kStatusHashInLogin;
  } else if (password.find(u'#') != std::u16string::npos) {
    refusal = kStatusHashInPassword;
  }
  if (refusal) m_view.SetText(Control::Label6, refusal);
  return !refusal;
}

void FrontEnd::Button2Click() {
  // A second click while the first one's request waits leaves that request alone.
  if (m_accountRequests > 0) return;
  m_pollErrorShown = false;
  const std::u16string login = TrimBlanks(m_view.Text(Control::Edit1));
  const std::u16string password = TrimBlanks(m_view.Text(Control::Edit2));
  if (!CheckAccount(login, password)) return;
  // Nothing is asked for that could not be kept: the folder must take the new file, and an old
  // one must be readable, since its own keys go into the new one.
  if (const int err = DirectoryWriteError(m_programDir)) {
    throw std::runtime_error(FolderNotWritableText(m_programDir, err));
  }
  const IniFile ini = QuorvelIni(FilePath("quorvel.ini"));
  ini.ReadString("Options", "Login", "");
  const std::string url = AccountRequestUrl(m_providerHost, login, password);
  m_view.SetText(Control::Label6, kStatusLoading);

  std::optional<std::string> answer;
  {
    const UnderWay request(m_accountRequests);
    answer = Request(url, "", kStatusNotLoaded);
  }
  if (!answer) return;
  const std::string& joined = *answer;

  QuorvelConfig config;
  config.login = Ansi(login);
  config.password = Ansi(password);
  config.remoteServerAddr = TrimValue(GetTagValue(joined, "velotra"));
  config.outUdpPacketMaxSize = OutUdpPacketMaxSizeFor(m_view.Text(Control::ComboBox2));
  config.myip = TrimValue(GetTagValue(joined, "ip"));
  config.myras = Ansi(TrimBlanks(m_view.Text(Control::ComboBox4)));
  // Without a server Quorvel cannot log in anywhere, and a value with a line break would split
  // its line: such an answer loads nothing, and the old file stays.
  if (config.remoteServerAddr.empty() || HasLineBreak(config.remoteServerAddr) || HasLineBreak(config.myip) ||
      HasLineBreak(config.login) || HasLineBreak(config.password) || HasLineBreak(config.myras)) {
    m_view.SetText(Control::Label6, kStatusNotLoaded);
    return;
  }
  for (const char* key : kFrontEndKeys) {
    std::string value = ini.ReadString("Options", key, "");
    // Until the first run's last step, the file says it is unfinished.
    if (m_firstRunMode && std::string_view(key) == kFirstRunDoneKey) value = "0";
    if (!value.empty()) config.frontEndKeys.emplace_back(key, std::move(value));
  }
  try {
    ReplaceFileContents(ini.Path(), QuorvelConfigText(config), 0600);
  } catch (const std::system_error& e) {
    m_view.SetText(Control::Label6, kStatusNotLoaded);
    throw std::runtime_error(FileNotWritableText(ini.Path(), e.code().value()));
  }
  m_view.SetText(Control::Label6, kStatusGenerated);
  m_myIp = Wide(ini.ReadString("Options", "myip", ""));
  EnableButton1ByMyIp();
  if (m_firstRunMode) ShowFirstRunStep2();
}

void FrontEnd::EnableButton1ByMyIp() { m_view.SetEnabled(Control::Button1, !m_myIp.empty()); }

// ---- Layouts of the window ----

bool FrontEnd::VpnChosen() const {
  return m_view.ItemIndex(Control::ComboBox3) == 1 || m_view.Text(Control::ComboBox3) == kWithVpn;
}

void FrontEnd::ShowFirstRunStep2() {
  m_view.SetVisible(Control::GroupBox1, false);
  m_view.SetTop(Control::GroupBox2, 78);
  m_view.SetFormHeight(260);
  if (VpnChosen()) {
    m_view.SetVisible(Control::Label7, false);
    m_view.SetVisible(Control::ComboBox1, false);
    m_view.SetHeight(Control::GroupBox2, 110);
    m_view.SetFormHeight(230);
  }
  m_view.SetVisible(Control::Button1, false);
  m_view.SetVisible(Control::Button3, false);
  m_view.SetVisible(Control::Button6, true);
}

void FrontEnd::Button6Click() {
  // The connection type shows its first item from the start, selected or not: without VPN the
  // card needs its address.
  if (!VpnChosen() && !m_myIp.empty()) Button1Click();
  Button3Click();
  QuorvelIni(FilePath("quorvel.ini")).WriteString("Options", kFirstRunDoneKey, "1");
  m_view.SetVisible(Control::GroupBox2, false);
  m_view.SetVisible(Control::Button4, true);
  m_view.SetText(Control::Label9, kCompletionMessage);
  m_view.SetFormHeight(240);
  m_view.SetTop(Control::Button4, 160);
}

void FrontEnd::Button7Click() {
  if (m_settingsShown) {
    m_view.SetFormHeight(190);
    m_settingsShown = false;
    m_view.SetText(Control::Button7, u"Настройки >>");
    return;
  }
  m_view.SetFormHeight(644);
  const IniFile ini = QuorvelIni(FilePath("quorvel.ini"));
  m_view.SetText(Control::Edit1, Wide(ini.ReadString("Options", "Login", "")));
  m_view.SetText(Control::Edit2, Wide(ini.ReadString("Options", "Password", "")));
  m_myIp = Wide(ini.ReadString("Options", "myip", ""));
  EnableButton1ByMyIp();
  m_view.SetFocus(Control::Button2);
  m_settingsShown = true;
  m_view.SetText(Control::Button7, u"Настройки <<");
}

void FrontEnd::FormMinimize() {
  // Without a notification area a hidden window could not be brought back.
  if (m_services.tray.IsAvailable()) m_view.SetFormVisible(false);
}

// ---- Service control ----

bool FrontEnd::Connected() const { return m_view.Text(Control::Button4) != kConnectCaption; }

void FrontEnd::Button4Click() {
  // While the old Quorvel and its proxy end, the caption reads "connect" already; the new start
  // waits for their end, or it would meet them (or be ended with them).
  if (m_stopping > 0) {
    m_connectAfterStop = true;
    return;
  }
  if (Connected()) {
    Disconnect();
  } else {
    Connect();
  }
}

void FrontEnd::Connect() {
  // Quorvel reads its configuration itself, and one it cannot read gives it its built-in
  // defaults (another account): it starts only from a file it can read, as this user can.
  const IniFile ini = QuorvelIni(FilePath("quorvel.ini"));
  if (!ini.Exists()) {
    throw std::runtime_error("Соединение не запущено: нет файла настроек " + ini.Path() +
                             ". Получите настройки заново: «Настройки >>», затем «Сгенерировать».");
  }
  try {
    ini.ReadString("Options", "Login", "");
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Соединение не запущено. ") + e.what());
  }
  // A Quorvel that cannot be started leaves the state "not connected"; the error report says why.
  m_quorvelPid = m_services.processes.StartDetached({FilePath("quorvel")});
  m_view.SetText(Control::Button4, kDisconnectCaption);
  m_services.quorvelWatch.SetEnabled(true);
  m_services.processes.KillProcessByName("zembra_daemon");
  // A disconnect, or Quorvel's own end, may come while the daemon's end or the poll waits.
  if (!Connected()) return;
  Timer2Timer();
  if (Connected() && m_stopping == 0) m_services.timer.SetEnabled(true);
}

void FrontEnd::Disconnect() {
  // The window says so at once; the programs end while it goes on answering.
  m_view.SetText(Control::Button4, kConnectCaption);
  m_services.timer.SetEnabled(false);
  StopPrograms(false);
  if (m_services.loop.Terminated()) return;
  m_services.notifier.ShowBalloon(u"Внимание",
                                  u"Velotra отключен. Для работы Интернет без использования ускорителя Velotra "
                                  u"необходимо отключить прокси в Internet Explorer.",
                                  BalloonIcon::Info, 10);
  ConnectIfAskedDuringStop();
}

void FrontEnd::StopPrograms(bool daemonFirst) {
  const UnderWay stop(m_stopping);
  m_services.quorvelWatch.SetEnabled(false);
  m_quorvelPid = 0;
  // What the handler changed shows before the first wait.
  m_services.loop.ProcessMessages();
  ProcessControl& p = m_services.processes;
  if (daemonFirst) p.KillProcessByName("zembra_daemon");
  p.KillProcessByName("quorvel");
  if (!daemonFirst) p.KillProcessByName("zembra_daemon");
  p.KillProcessByName("squid");
  EndDirectoryProxy();
}

void FrontEnd::EndDirectoryProxy() {
  // Quorvel's own stop ends its proxy; one that outlived a Quorvel that was killed, or that runs
  // as another user (a proxy started as root changes to its own), is ended here.
  m_services.processes.KillProcessesWithArgument(FilePath(kProxyConfiguration));
}

void FrontEnd::ConnectIfAskedDuringStop() {
  if (m_stopping > 0 || !m_connectAfterStop) return;
  m_connectAfterStop = false;
  if (!m_services.loop.Terminated() && !Connected()) Connect();
}

void FrontEnd::QuorvelWatchTimer() {
  if (m_stopping > 0 || !Connected() || m_quorvelPid <= 0) return;
  if (m_services.processes.IsRunning(m_quorvelPid, FilePath("quorvel"))) return;
  // Quorvel ended by itself: the window, the icon and a balloon say so, then what it left ends.
  m_quorvelPid = 0;
  m_services.quorvelWatch.SetEnabled(false);
  m_services.timer.SetEnabled(false);
  m_view.SetText(Control::Button4, kConnectCaption);
  m_services.tray.SetPicture(TrayPicture::Application);
  m_services.tray.SetHint(kAppTitle);
  // A start that failed says why, from Quorvel's log; a Quorvel that served and ended, that it did.
  const std::optional<std::string> startErrors = LastStartErrors(ReadLogTail(DayLogPath()));
  if (!startErrors) m_services.notifier.ShowBalloon(u"Внимание", kQuorvelEndedText, BalloonIcon::Warning, 10);
  {
    const UnderWay stop(m_stopping);
    EndDirectoryProxy();
  }
  if (startErrors) m_view.ShowError(StartFailedText(*startErrors));
  ConnectIfAskedDuringStop();
}

std::string FrontEnd::DayLogPath() const {
  const LocalDate d = m_services.clock.Today();
  char name[32];
  std::snprintf(name, sizeof name, "quorvel-%04d-%02d-%02d.log", d.year, d.month, d.day);
  return FilePath(name);
}

void FrontEnd::Button5Click() {
  const std::string path = DayLogPath();
  // A viewer started detached could not tell the user that the day has no log yet.
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    throw std::runtime_error("Не удается найти файл " + path + ".");
  }
  m_services.processes.StartDetached({"xdg-open", path});
}

void FrontEnd::N1Click() {
  // The user is leaving: the window goes at once, the programs end behind it.
  m_connectAfterStop = false;
  m_view.SetFormVisible(false);
  StopPrograms(false);
  m_services.loop.Terminate();
}

void FrontEnd::FormClose() {
  m_connectAfterStop = false;
  m_view.SetFormVisible(false);
  StopPrograms(true);
}

// ---- Balance poll and settings ----

void FrontEnd::Timer2Timer() {
  const std::string url = RequestUrl();
  const std::string proxy = m_view.Checked(Control::zembra_balance) ? kQuorvelProxy : "";
  const std::optional<std::string> answer = Request(url, proxy, kStatusNoBalance);
  if (!answer) {
    m_pollErrorShown = !m_services.loop.Terminated();
    return;
  }
  const std::string& joined = *answer;
  // An answer without a balance (an error page, a 401 body) is a failed poll, not a balance of 0.
  const std::string moneyText = TrimValue(GetTagValue(joined, "money"));
  if (moneyText.empty()) {
    m_view.SetText(Control::Label6, kStatusNoBalance);
    m_pollErrorShown = true;
    return;
  }
  // A good poll takes away its own earlier failure, not what another handler wrote since.
  if (m_pollErrorShown) {
    const std::u16string status = m_view.Text(Control::Label6);
    if (status == kStatusNoBalance || status == kStatusRefused) m_view.SetText(Control::Label6, u"");
    m_pollErrorShown = false;
  }

  const std::u16string money = Wide(moneyText);
  m_view.SetText(Control::Label14, u"Ваш баланс: " + money);
  std::u16string hint = u"Ваш баланс: " + money + u" р.";
  static const struct {
    const char* shaper;
    TrayPicture picture;
    const char16_t* zone;
  } zones[] = {
      {"0", TrayPicture::Green, u"Ограничения: Зеленая зона: скоростных ограничений нет"},
      {"1", TrayPicture::Yellow, u"Ограничения: Желтая зона: скоростные ограничения введены частично"},
      {"2", TrayPicture::Red, u"Ограничения: Красная зона: действуют скоростные ограничения"},
  };
  const std::string shaper = TrimValue(GetTagValue(joined, "shaper"));
  for (const auto& zone : zones) {
    if (shaper != zone.shaper) continue;
    m_services.tray.SetPicture(zone.picture);
    hint = u"Тариф:" + Wide(TrimValue(GetTagValue(joined, "tariff"))) + u"\r\n" + hint + u"\r\n" + zone.zone;
  }
  m_services.tray.SetHint(hint);

  // A threshold that is not a number warns of nothing (Apply refuses to store one).
  const std::u16string limitText = m_view.Text(Control::Edit_LimitMoney);
  const std::optional<int> threshold = ParseInteger(limitText);
  double balance = 0;
  if (threshold && ParseMoney(moneyText, balance) && balance < *threshold) {
    m_services.notifier.ShowBalloon(u"Уведомление о балансе", u"Ваш остаток менее " + limitText + u"р.",
                                    BalloonIcon::Info, 10);
  }

  // Last, since the dialog waits for the user while later polls run.
  const std::string version = TrimValue(GetTagValue(joined, "velotra_version"));
  if (version == kAnnouncedVersion) {
    const std::u16string tip = u"Вышла новая версия Velotra " + Wide(version) +
                               u"\n\rПожалуйста, обновите версию с сайта:\n\r" + kProviderSite;
    if (std::find(m_tips.begin(), m_tips.end(), tip) == m_tips.end()) m_tips.push_back(tip);
    // Once per run: a poll that comes while it is open, or later, adds nothing on top.
    if (!m_tipsShown) {
      m_tipsShown = true;
      m_view.ShowTips(m_tips);
    }
  }
}

void FrontEnd::Accept_ButtonClick() {
  // Values that are not numbers would only fail later, at every poll or in Quorvel's loader
  // (an empty value): they are refused here, nothing is stored, and Apply stays enabled.
  const std::u16string limitText = m_view.Text(Control::Edit_LimitMoney);
  const std::u16string timerText = m_view.Text(Control::Edit_Timer);
  if (!ParseInteger(limitText)) throw IntegerConversionError(limitText);
  if (!ParseInteger(timerText)) throw IntegerConversionError(timerText);

  IniFile ini = QuorvelIni(FilePath("quorvel.ini"));
  // A failed Apply changes nothing: the file must be readable and its folder must take the new
  // one before the session's autostart or the poll is touched.
  ini.ReadString("Options", "autorun", "");
  if (const int err = DirectoryWriteError(m_programDir)) throw std::runtime_error(FileNotWritableText(ini.Path(), err));
  // The entry first: when it fails, the file does not claim an autorun that is not there.
  if (m_view.Checked(Control::Check_autorun)) {
    m_services.autostart.Enable(FilePath(kProgramFileName));
    ini.WriteString("Options", "autorun", "1");
  } else {
    m_services.autostart.Disable();
    ini.WriteString("Options", "autorun", "0");
  }
  ini.WriteString("Options", "start_minimize", m_view.Checked(Control::start_minimize) ? "1" : "0");
  ini.WriteString("Options", "velotra_balance", m_view.Checked(Control::zembra_balance) ? "1" : "0");
  ini.WriteString("Options", "limit", Ansi(limitText));
  ini.WriteString("Options", "time_refresh", Ansi(timerText));
  m_services.timer.SetInterval(PollIntervalMs(timerText));
  m_view.SetEnabled(Control::Accept_Button, false);
}

}  // namespace tessaly
