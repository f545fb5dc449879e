/*
 * Stands in for the window, the message loop, the timer and the desktop services, so that a test
 * drives the front end without touching the real ones. State lies in public members: a test fills
 * in the inputs before a call and reads the records after it. The fail flags throw before anything
 * is recorded or changed, so a refused call leaves the earlier records as they were. Hooks such as
 * onTips, onStart and onKill run inside the fake's own call, which lets a test re-enter the
 * controller while that call is still open.
 */
#pragma once
// Fakes of the controller's window and services: each records what the controller did to it and
// answers as a test sets it up.

#include "frontend/adapter_persistence.h"
#include "frontend/autostart.h"
#include "frontend/clock.h"
#include "frontend/desktop_proxy.h"
#include "frontend/dialup_entries.h"
#include "frontend/form_texts.h"
#include "frontend/instance_lock.h"
#include "frontend/main_view.h"
#include "frontend/message_loop.h"
#include "frontend/net_adapters.h"
#include "frontend/notifier.h"
#include "frontend/process_control.h"
#include "frontend/set_data_error.h"
#include "frontend/timer.h"
#include "frontend/tray_icon.h"

#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaly::test {

// Text and itemIndex are independent: a combo box can show a text while nothing is selected, which
// is itemIndex -1.
struct ControlState {
  std::u16string text;
  std::vector<std::u16string> items;
  int itemIndex = -1;
  bool visible = true;
  bool enabled = true;
  bool checked = false;
  int top = 0;
  int height = 0;
};

// The form in its design state, as far as the handlers read it.
class FakeView : public MainView {
 public:
  // Controls that are not named here get no entry; Get answers for them with the defaults of
  // ControlState until something writes to them.
  FakeView() {
    auto set = [this](Control c, std::u16string text, int top = 0, int height = 0) {
      controls[c].text = std::move(text);
      controls[c].top = top;
      controls[c].height = height;
    };
    set(Control::Button4, kConnectCaption, 88, 33);
    set(Control::Button7, u"Настройки >>", 129);
    set(Control::Button5, u"Посмотреть LOG", 129);
    set(Control::Button2, u"Сгенерировать", 128);
    set(Control::Button6, u"Далее >>", 72);
    // ControlState starts visible, so a control that is hidden at design time has to be switched
    // off here.
    controls[Control::Button6].visible = false;
    set(Control::GroupBox1, u"1. Генерация конфигурационного файла Velotra", 166, 170);
    set(Control::GroupBox2, u"2. Настройка DVB-карты и Internet Explorer", 340, 140);
    auto& c = controls;
    c[Control::ComboBox2].items = {kLinkTypes[0], kLinkTypes[1], kLinkTypes[2], kLinkTypes[3]};
    // Index and text are set directly and must agree with each other, because SetItemIndex, which
    // keeps them in step, is not used here.
    c[Control::ComboBox2].itemIndex = 0;
    c[Control::ComboBox2].text = kLinkTypes[0];
    // The connection type and the connection show their first item's text without selecting it.
    c[Control::ComboBox3].items = {kWithoutVpn, kWithVpn};
    c[Control::ComboBox3].text = kWithoutVpn;
    c[Control::ComboBox4].items = {kLanConnection};
    c[Control::ComboBox4].text = kLanConnection;
    // Numbers are kept as text, as an edit box holds them, so a test can also put in something
    // that does not parse.
    c[Control::Edit_LimitMoney].text = u"15";
    c[Control::Edit_Timer].text = u"1";
  }

  // Creates the entry with default values if the control has none yet, unlike the const readers,
  // which go through Get.
  ControlState& operator[](Control c) { return controls[c]; }

  std::u16string Text(Control c) const override { return Get(c).text; }
  // Leaves itemIndex alone, so a test can set up a text that does not match the selection.
  void SetText(Control c, const std::u16string& text) override { controls[c].text = text; }
  std::vector<std::u16string> Items(Control c) const override { return Get(c).items; }
  void AddItem(Control c, const std::u16string& item) override { controls[c].items.push_back(item); }
  int ItemIndex(Control c) const override { return Get(c).itemIndex; }
  void SetItemIndex(Control c, int index) override {
    ControlState& s = controls[c];
    // The cast matters: compared as unsigned, -1 would become a huge number and clearing the
    // selection would throw. With two items, index 1 passes and index 2 throws before anything
    // changes.
    if (index >= static_cast<int>(s.items.size())) throw std::out_of_range("item index");
    s.itemIndex = index;
    // A negative index clears the selection but keeps the text that was shown.
    if (index >= 0) s.text = s.items[index];
  }
  bool Visible(Control c) const override { return Get(c).visible; }
  void SetVisible(Control c, bool v) override { controls[c].visible = v; }
  bool Enabled(Control c) const override { return Get(c).enabled; }
  void SetEnabled(Control c, bool e) override { controls[c].enabled = e; }
  bool Checked(Control c) const override { return Get(c).checked; }
  void SetChecked(Control c, bool v) override { controls[c].checked = v; }
  int Top(Control c) const override { return Get(c).top; }
  void SetTop(Control c, int top) override { controls[c].top = top; }
  int Height(Control c) const override { return Get(c).height; }
  void SetHeight(Control c, int height) override { controls[c].height = height; }
  void SetFocus(Control c) override { focus = c; }
  int FormWidth() const override { return formWidth; }
  void SetFormWidth(int w) override { formWidth = w; }
  int FormHeight() const override { return formHeight; }
  void SetFormHeight(int h) override { formHeight = h; }
  void SetFormVisible(bool v) override { formVisible = v; }
  void RestoreForm() override {
    formVisible = true;
    ++restored;
  }
  void ShowError(const std::u16string& text) override { errors.push_back(text); }
  void ShowTips(const std::vector<std::u16string>& tips) override {
    // Recorded before the hook runs, so a poll fired from onTips already finds this dialog in the
    // list.
    shownTips.push_back(tips);
    if (onTips) onTips();
  }

  std::map<Control, ControlState> controls;
  int formWidth = 777;
  int formHeight = 672;
  bool formVisible = true;
  int restored = 0;
  Control focus = Control::Edit1;
  std::vector<std::u16string> errors;
  std::vector<std::vector<std::u16string>> shownTips;
  // Runs while the tips dialog is "open".
  std::function<void()> onTips;

 private:
  // A const map has no operator[], and reading should not add entries, so a control without one is
  // answered from a shared blank state. That state is static because the function returns a
  // reference to it.
  const ControlState& Get(Control c) const {
    static const ControlState blank;
    auto it = controls.find(c);
    return it == controls.end() ? blank : it->second;
  }
};

// The loop runs the tasks a test queued, one per ProcessMessages.
class FakeLoop : public MessageLoop {
 public:
  void ProcessMessages() override {
    // Counts calls that find the queue empty too, so it is not the number of tasks that ran.
    ++pumped;
    if (tasks.empty()) return;
    // The task leaves the queue before it runs. It may call ProcessMessages itself or queue more
    // work, and if it were still at the front it would run again.
    auto task = std::move(tasks.front());
    tasks.pop_front();
    task();
  }
  void Terminate() override { terminated = true; }
  bool Terminated() const override { return terminated; }

  std::deque<std::function<void()>> tasks;
  int pumped = 0;
  bool terminated = false;
};

class FakeTimer : public Timer {
 public:
  void SetInterval(int ms) override { interval = ms; }
  int Interval() const override { return interval; }
  void SetEnabled(bool e) override { enabled = e; }
  bool Enabled() const override { return enabled; }
  void SetOnTimer(std::function<void()> h) override { handler = std::move(h); }
  // Calls the handler at once, whatever enabled and interval say. A handler must have been set
  // before, since calling an empty std::function throws.
  void Fire() { handler(); }

  // Starts at -1, so a test can tell an interval that was never set from one that was.
  int interval = -1;
  bool enabled = true;
  std::function<void()> handler;
};

class FakeClock : public Clock {
 public:
  LocalDate Today() const override { return today; }
  // The date stands still until a test changes it, so results do not depend on the day of the run.
  LocalDate today{2026, 3, 5};
};

// Started programs run until a kill names them (or a test ends them).
class FakeProcesses : public ProcessControl {
 public:
  int StartDetached(const std::vector<std::string>& argv) override {
    // Thrown before the start is recorded, so a failed start uses up no pid and shows in neither
    // started nor running.
    if (failStart) throw std::runtime_error("Cannot start " + argv[0] + ": No such file or directory");
    started.push_back(argv);
    // The first pid is 101. The key is the pid and the value is argv[0] as given, path included,
    // so argv must not be empty.
    running[++lastPid] = argv[0];
    // Runs after the program is registered, so the hook can already see it running or end it.
    if (onStart) onStart();
    return lastPid;
  }
  bool IsRunning(int pid, const std::string& program) override {
    auto it = running.find(pid);
    // Pid and program must both match; a known pid with a different program text counts as not
    // running.
    return it != running.end() && it->second == program;
  }
  bool KillProcessByName(const std::string& name) override { return Kill(name); }
  // The prefix tells the two kinds of kill apart in the killed list. End compares this whole text
  // with file names, so such a kill does not end a program merely because it was started with that
  // argument.
  bool KillProcessesWithArgument(const std::string& argument) override { return Kill("with " + argument); }
  // Ends the programs a test started under that file name.
  void End(const std::string& fileName) {
    // The loop header has no increment: erase returns the next iterator, and stepping from an
    // erased one would be undefined.
    for (auto it = running.begin(); it != running.end();) {
      const std::string& path = it->second;
      // Compares only the part after the last slash, so "/a/b/prog" ends for "prog". Without a
      // slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
      it = path.substr(path.rfind('/') + 1) == fileName ? running.erase(it) : std::next(it);
    }
  }

  // Full command lines in starting order; they stay here after the program has ended.
  std::vector<std::vector<std::string>> started;
  std::map<int, std::string> running;  // pid -> program
  std::vector<std::string> killed;     // names, or "with <argument>"
  bool failStart = false;
  std::function<void()> onStart;
  // Runs while a kill waits for its processes to end, as the loop would run events then.
  std::function<void(const std::string&)> onKill;

 private:
  // Records first, then ends the programs, then runs the hook, so the hook sees the state after
  // the kill. The result is false whether or not a program ended.
  bool Kill(const std::string& what) {
    killed.push_back(what);
    End(what);
    if (onKill) onKill(what);
    return false;
  }
  int lastPid = 100;
};

class FakeTray : public TrayIcon {
 public:
  bool IsAvailable() const override { return available; }
  void SetVisible(bool v) override { visible = v; }
  void SetPicture(TrayPicture p) override { picture = p; }
  void SetHint(const std::u16string& h) override { hint = h; }
  void SetOnClick(std::function<void()> h) override { onClick = std::move(h); }
  void SetOnExit(std::function<void()> h) override { onExit = std::move(h); }

  bool available = true;
  bool visible = false;
  TrayPicture picture = TrayPicture::Application;
  std::u16string hint;
  std::function<void()> onClick, onExit;
};

// The member order matters, because ShowBalloon fills this by position.
struct Balloon {
  std::u16string title, text;
  BalloonIcon icon;
  int seconds;
};

class FakeNotifier : public Notifier {
 public:
  void ShowBalloon(const std::u16string& title, const std::u16string& text, BalloonIcon icon, int seconds) override {
    balloons.push_back({title, text, icon, seconds});
  }
  std::vector<Balloon> balloons;
};

class FakeAutostart : public Autostart {
 public:
  void Enable(const std::string& programPath) override {
    // Thrown before entry changes, so a failed call leaves the former entry standing.
    if (fail) throw SetDataError(kAutorunValueName);
    entry = programPath;
  }
  void Disable() override {
    if (fail) throw SetDataError(kAutorunValueName);
    entry.clear();
  }
  // The registered program path; empty means no autostart.
  std::string entry;
  bool fail = false;
};

class FakeInstanceLock : public InstanceLock {
 public:
  bool IsAlreadyRunning(const std::string& name) override {
    asked = name;
    return running;
  }
  bool running = false;
  std::string asked;
};

class FakeAdapters : public NetAdapters {
 public:
  std::vector<NetAdapter> List() override { return adapters; }
  void AddAddress(int index, const std::string& address, const std::string& mask) override {
    if (fail) throw SetDataError("EnableDHCP", "Operation not permitted");
    added.push_back(std::to_string(index) + " " + address + " " + mask);
  }
  std::vector<NetAdapter> adapters;
  std::vector<std::string> added;
  bool fail = false;  // as without the right to change interfaces
};

// NetworkManager: absent unless a test says it runs.
class FakePersistence : public AdapterPersistence {
 public:
  bool SetStatic(const std::string& name, const std::string& address, const std::string& mask) override {
    // False means that the service is absent, while a refusal is an exception. Because this check
    // comes first, fail has an effect only when runs is set.
    if (!runs) return false;
    if (fail) throw SetDataError("EnableDHCP", "Error: Failed to modify connection: Insufficient privileges.");
    stored.push_back(name + " " + address + " " + mask);
    return true;
  }
  std::vector<std::string> stored;
  bool runs = false;
  bool fail = false;
};

class FakeDialups : public DialupEntries {
 public:
  std::vector<std::u16string> List() override { return names; }
  std::vector<std::u16string> names;
};

class FakeDesktopProxy : public DesktopProxy {
 public:
  void SetLanProxy(bool on, const std::string& bypass, const std::string& server) override {
    if (fail) throw SetDataError(server, "the desktop keeps no proxy settings");
    lan.push_back((on ? "on " : "off ") + bypass + "|" + server);
  }
  void SetDialupProxy(const std::u16string& entry) override {
    if (fail) throw SetDataError("entry", "the desktop keeps no proxy settings");
    dialup.push_back(entry);
  }
  std::vector<std::string> lan;
  std::vector<std::u16string> dialup;
  bool fail = false;
};

}  // namespace tessaly::test
