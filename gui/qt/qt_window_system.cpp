/*
 * Runs the layer's application inside Qt's event loop and supplies its desktop services. Wake
 * queues a call and ScheduleTimer starts a timer; both end in Application::DispatchPending, which
 * therefore also runs inside the nested loops of MessageBox and TrackPopupMenu. The working state
 * is in Impl, whose context object receives the queued calls, the timer and the screen signal, so
 * destroying it cuts them all off. The QApplication must exist before the rest of Impl is set up
 * and must outlive it.
 */
#include "gui/qt/qt_window_system.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <map>
#include <stdexcept>

#include "gui/application.h"
#include "gui/popup_menu.h"
#include "gui/qt/qt_clipboard.h"
#include "gui/qt/qt_icon.h"
#include "gui/qt/qt_window_host.h"
#include "gui/system_metrics.h"

namespace gui {
namespace {

// Builds the Qt menu of `item`'s sub-items, remembering which action is which item.
void AddItems(QMenu& menu, MenuItem& item, std::map<QAction*, MenuItem*>& actions) {
  for (int i = 0; i < item.Count(); ++i) {
    MenuItem* child = item.Items(i);
    // A hidden item takes its whole submenu with it.
    if (!child->Visible()) continue;
    if (child->IsLine()) {
      menu.addSeparator();
      continue;
    }
    QString caption = QString::fromStdU16String(child->Caption());
    // An item with sub-items becomes a submenu and gets no entry in the map, so only items without
    // children can be found from a chosen action.
    if (child->Count() > 0) {
      QMenu* sub = menu.addMenu(caption);
      sub->setEnabled(child->Enabled());
      AddItems(*sub, *child, actions);
      continue;
    }
    QAction* action = menu.addAction(caption);
    action->setEnabled(child->Enabled());
    // Unchecked items are not made checkable, so they stay plain entries.
    if (child->Checked()) {
      action->setCheckable(true);
      action->setChecked(true);
    }
    if (child->Default()) menu.setDefaultAction(action);
    actions[action] = child;
  }
}

// The screen's size in the metrics table, so that code asking for the screen sees the real one.
void SetScreenMetrics() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect r = screen->geometry();
  // The virtual geometry spans all screens: two of 1920 by 1080 side by side give a screen width
  // of 1920 and a virtual width of 3840.
  const QRect all = screen->virtualGeometry();
  SetSystemMetric(SM_CXSCREEN, r.width());
  SetSystemMetric(SM_CYSCREEN, r.height());
  SetSystemMetric(SM_XVIRTUALSCREEN, all.x());
  SetSystemMetric(SM_YVIRTUALSCREEN, all.y());
  SetSystemMetric(SM_CXVIRTUALSCREEN, all.width());
  SetSystemMetric(SM_CYVIRTUALSCREEN, all.height());
}

// Tells the layer's windows when the desktop's look changes under them.
class DesktopChangeFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A filter on the application object sees the events of every object. Checking the receiver
    // gives one notice for a change, not one for each widget.
    if (watched == QCoreApplication::instance() &&
        (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)) {
      Application::Current().NotifyThemeChanged();
    }
    // The event is never swallowed; Qt handles it as usual.
    return false;
  }
};

}  // namespace

// Members are destroyed in reverse order, so ownApp stands first: the timer, the context and the
// clipboard go while the QApplication still exists.
struct QtWindowSystem::Impl {
  std::unique_ptr<QApplication> ownApp;
  std::unique_ptr<QObject> context;  // the receiver of queued calls and timers
  QTimer timer;
  // True from a Wake until its queued call starts to run.
  bool wakePending = false;
  QtClipboard clipboard;
};

QtWindowSystem::QtWindowSystem() : m_impl(std::make_unique<Impl>()) {
  // The cast also refuses a plain QCoreApplication, which cannot have widgets.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    throw std::logic_error("the Qt window system needs a QApplication");
  m_impl->context = std::make_unique<QObject>();
  m_impl->timer.setSingleShot(true);
  m_impl->timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&m_impl->timer, &QTimer::timeout, m_impl->context.get(),
                   [] { Application::Current().DispatchPending(); });
  SetScreenMetrics();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QObject::connect(screen, &QScreen::geometryChanged, m_impl->context.get(), [] { SetScreenMetrics(); });
  }
  // The context is the filter's parent and deletes it.
  QCoreApplication::instance()->installEventFilter(new DesktopChangeFilter(m_impl->context.get()));
}

QtWindowSystem::QtWindowSystem(int& argc, char** argv) : m_impl(nullptr) {
  std::unique_ptr<QApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
  // Built only now because the default constructor throws without an application. Its Impl is then
  // taken over, and since the Impl itself stays at the same address, the connections made to its
  // members still hold.
  QtWindowSystem started;
  m_impl = std::move(started.m_impl);
  m_impl->ownApp = std::move(app);
}

QtWindowSystem::~QtWindowSystem() {
  // Empty in the temporary object whose Impl was moved away by the other constructor.
  if (!m_impl) return;
  m_impl->timer.stop();
  // Dropped first, so that a queued Wake cannot run on an Impl that is being destroyed.
  m_impl->context.reset();
}

std::unique_ptr<WindowHost> QtWindowSystem::CreateHost(TopLevelWindow& window) {
  return std::make_unique<QtWindowHost>(window);
}

void QtWindowSystem::ProcessEvents(bool wait) {
  QCoreApplication::sendPostedEvents();
  // With wait set, this sleeps until something arrives; a queued Wake or the timer ends the sleep.
  QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
}

void QtWindowSystem::Wake() {
  // Ten calls before the loop runs again lead to one dispatch.
  if (m_impl->wakePending) return;
  m_impl->wakePending = true;
  QMetaObject::invokeMethod(
      m_impl->context.get(),
      [impl = m_impl.get()] {
        // Cleared before the dispatch, so that a Wake made during it queues another pass and is
        // not lost.
        impl->wakePending = false;
        Application::Current().DispatchPending();
      },
      Qt::QueuedConnection);
}

void QtWindowSystem::ScheduleTimer(std::int64_t delayMs) {
  // A negative delay means that no timer is wanted.
  if (delayMs < 0) {
    m_impl->timer.stop();
    return;
  }
  // Starting again replaces the earlier delay. The limit of 24 hours, 86,400,000 ms, keeps the
  // value within an int.
  m_impl->timer.start(static_cast<int>(std::min<std::int64_t>(delayMs, 24LL * 3600 * 1000)));
}

Clipboard& QtWindowSystem::GetClipboard() { return m_impl->clipboard; }

Rect QtWindowSystem::DesktopRect() {
  // The screen under the pointer comes first, then the primary one; the fixed size serves when Qt
  // has no screen.
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return {0, 0, 1024, 768};
  QRect r = screen->availableGeometry();
  return Rect::FromSize(r.x(), r.y(), r.width(), r.height());
}

Point QtWindowSystem::CursorPos() {
  QPoint p = QCursor::pos();
  return {p.x(), p.y()};
}

void QtWindowSystem::Beep() { QApplication::beep(); }

int QtWindowSystem::MessageBox(const std::u16string& text, const std::u16string& caption, unsigned flags) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // The icon and the set of buttons are separate four-bit fields of the flags, each compared as a
  // whole value.
  switch (flags & 0xF0) {
    case MB_ICONERROR: icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONWARNING: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
  }
  QMessageBox box(icon, QString::fromStdU16String(caption), QString::fromStdU16String(text));
  struct Choice {
    QMessageBox::StandardButton button;
    int id;
  };
  std::vector<Choice> choices;
  switch (flags & 0xF) {
    case MB_OKCANCEL: choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE:
      choices = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
      break;
    case MB_YESNOCANCEL:
      choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO: choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: choices = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: choices = {{QMessageBox::Ok, IDOK}}; break;
  }
  for (const Choice& c : choices) box.addButton(c.button);
  size_t defaultIndex = (flags & MB_DEFBUTTON3) ? 2 : (flags & MB_DEFBUTTON2) ? 1 : 0;
  // The index counts in the order of choices: MB_YESNO with MB_DEFBUTTON2 gives 1, the No button.
  // An index past the last button leaves the default to Qt.
  if (defaultIndex < choices.size()) box.setDefaultButton(choices[defaultIndex].button);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (const Choice& c : choices)
    if (clicked && box.standardButton(clicked) == c.button) return c.id;
  // Closed without a button: what Escape means for these buttons.
  for (const Choice& c : choices)
    if (c.id == IDCANCEL) return IDCANCEL;
  // No Cancel among the choices: Yes and No answer No, a single OK answers OK.
  return choices.size() == 2 && choices[1].id == IDNO ? IDNO : IDOK;
}

MenuItem* QtWindowSystem::TrackPopupMenu(PopupMenu& menu, Point screenPos) {
  QMenu qmenu;
  std::map<QAction*, MenuItem*> actions;
  // The map holds pointers into the caller's menu, so its items must stay alive until the choice
  // is returned.
  AddItems(qmenu, menu.Items(), actions);
  if (qmenu.isEmpty()) return nullptr;
  QAction* chosen = qmenu.exec(QPoint(screenPos.x, screenPos.y));
  // A menu dismissed without a choice gives a null action, which is not in the map, so the answer
  // is null.
  auto it = actions.find(chosen);
  return it == actions.end() ? nullptr : it->second;
}

void QtWindowSystem::SetApplicationIcon(const Icon& icon) { QApplication::setWindowIcon(ToQIcon(icon)); }

void QtWindowSystem::SetApplicationName(const std::u16string& name) {
  QCoreApplication::setApplicationName(QString::fromUtf16(name.data(), qsizetype(name.size())));
}

}  // namespace gui
