#pragma once
// Tessaly's controller: every handler of the window and the front-end's state. It reaches the
// window through MainView and the machine through the service interfaces, so the same code runs
// in the program and in tests.
//
// Every event enters through Handle, which runs its handler and shows any exception the handler
// does not catch in the application's error report (MainView::ShowError); the loop goes on. A
// handler that "clicks" another control calls that handler directly, inside the same dispatch.
// The controller wires the timer's ticks and the tray icon's click and exit to Handle itself.
//
// All of it runs on the window's loop. A request waits with the loop running, and so does a stop
// of the programs, so handlers nest: each keeps its answer in its own locals, and a second request
// while one waits fails at once with the client's busy error and touches nothing of the first. A
// connect asked for while a stop runs waits for its end.

#include "frontend/adapter_persistence.h"
#include "frontend/autostart.h"
#include "frontend/clock.h"
#include "frontend/desktop_proxy.h"
#include "frontend/dialup_entries.h"
#include "frontend/http_client.h"
#include "frontend/instance_lock.h"
#include "frontend/main_view.h"
#include "frontend/message_loop.h"
#include "frontend/net_adapters.h"
#include "frontend/notifier.h"
#include "frontend/process_control.h"
#include "frontend/timer.h"
#include "frontend/tray_icon.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// The application's title, the title of its error report and the tray's application name.
inline constexpr const char16_t* kAppTitle = u"Velotra 0.5.0.26";
// The program's name as the desktop lists it (its menu entry's Name): its tray item and its
// windows' class carry it.
inline constexpr const char16_t* kAppName = u"Velotra";
// The single-instance lock's name (an older number than the title's; kept as the program
// always had it, so that the versions exclude each other).
inline constexpr const char* kInstanceLockName = "Velotra 0.5.0.25";

// Everything outside the controller. Each object outlives the controller.
struct FrontEndServices {
  MainView& view;
  MessageLoop& loop;
  Timer& timer;  // the form's Timer2: the balance poll
  HttpClient& http;
  ProcessControl& processes;
  Clock& clock;
  TrayIcon& tray;
  Notifier& notifier;
  Autostart& autostart;
  InstanceLock& instanceLock;
  NetAdapters& adapters;
  AdapterPersistence& adapterPersistence;
  DialupEntries& dialups;
  DesktopProxy& desktopProxy;
  Timer& quorvelWatch;  // looks, while connected, whether the Quorvel started still runs
};

class FrontEnd {
 public:
  // The window's events, as the view reports them.
  enum class Event {
    Button1Click,
    Button2Click,
    Button3Click,
    Button4Click,
    Button5Click,
    Button6Click,
    Button7Click,
    Edit_TimerChange,    // a change of Edit_LimitMoney or Edit_Timer
    Check_autorunClick,  // a click on any of the three check boxes
    Accept_ButtonClick,
    Timer2Timer,
    CoolTrayIcon1Click,
    N1Click,             // the tray menu's "&Выход"
    FormClose,           // the window is closing; the program ends after it
    FormMinimize,        // the user minimised the window
    QuorvelWatchTimer,   // a tick of the watch of the Quorvel started
  };

  // programDir: the directory of the running program with its trailing '/'; every file the
  // front-end reads or writes, and the programs it starts, are there. providerHost: host[:port]
  // of the provider's web service.
  FrontEnd(const FrontEndServices& services, std::string programDir, std::string providerHost);
  // Takes its handlers back from the timer and the tray icon.
  ~FrontEnd();
  FrontEnd(const FrontEnd&) = delete;
  FrontEnd& operator=(const FrontEnd&) = delete;

  // Asked once before the window is created: whether the window is shown at start (false when
  // the configuration says to start minimised).
  bool CoolTrayIcon1Startup();
  // The start-up of the window. false: another instance runs; nothing was read, started or
  // ended, and the program ends at once.
  bool FormCreate();
  // Runs the event's handler through the dispatcher.
  void Handle(Event event);

  // The state the handlers keep.
  bool FirstRunMode() const { return m_firstRunMode; }
  bool SettingsShown() const { return m_settingsShown; }
  const std::u16string& MyIp() const { return m_myIp; }
  const std::u16string& MyRas() const { return m_myRas; }
  const std::vector<std::string>& AdapterNames() const { return m_adapterNames; }
  const std::vector<std::string>& AdapterIndexes() const { return m_adapterIndexes; }
  // The announcements of new versions collected by the balance poll, each once.
  const std::vector<std::u16string>& Tips() const { return m_tips; }

 private:
  void Dispatch(const std::function<void()>& handler);

  void ReadLanInterfaces();
  void RASList();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Button6Click();
  void Button7Click();
  void Accept_ButtonClick();
  void Timer2Timer();
  void N1Click();
  void FormClose();
  void FormMinimize();
  void SetProxyFromConf();

  void Connect();
  void Disconnect();
  bool Connected() const;
  // Ends Quorvel, the earlier client's daemon and the caching proxy (in the order the exit path
  // has always had), then any caching proxy still running with this program directory's
  // configuration, whoever runs it. The loop runs while it waits.
  void StopPrograms(bool daemonFirst);
  void EndDirectoryProxy();
  // Runs the connect asked for while a stop ran, once no stop runs any more.
  void ConnectIfAskedDuringStop();
  void QuorvelWatchTimer();
  void ShowFirstRunStep2();
  bool VpnChosen() const;
  void EnableButton1ByMyIp();
  std::string RequestUrl() const;
  // Whether a login or password can be written and read back as it is; the status says why not.
  bool CheckAccount(const std::u16string& login, const std::u16string& password);
  // The account request through `proxy` ("" direct): the answer's lines joined, or nothing after
  // the status shows `failure` or the refusal (nothing is shown once the program is ending).
  std::optional<std::string> Request(const std::string& url, const std::string& proxy, const char16_t* failure);
  std::string FilePath(const char* name) const;
  // The log Quorvel writes today with the configuration the front-end writes.
  std::string DayLogPath() const;

  FrontEndServices m_services;
  MainView& m_view;
  std::string m_programDir;
  std::string m_providerHost;

  bool m_firstRunMode = false;
  bool m_settingsShown = false;
  std::u16string m_myIp;
  std::u16string m_myRas;
  std::vector<std::string> m_adapterNames;
  std::vector<std::string> m_adapterIndexes;
  std::vector<std::u16string> m_tips;
  bool m_tipsShown = false;
  int m_accountRequests = 0;  // of Button2Click, under way
  // The poll's own failure is on the status line (a good poll takes it away).
  bool m_pollErrorShown = false;
  int m_stopping = 0;  // stops under way (they nest when the window closes during one)
  bool m_connectAfterStop = false;
  int m_quorvelPid = 0;
};

}  // namespace tessaly
