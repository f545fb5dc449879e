/*
 * Shows a tray icon with a menu through Qt and sends balloons as D-Bus calls to the desktop's
 * notification service. Impl owns the Qt objects, the handlers and the pending D-Bus answers. The
 * constructor asks for the service's capabilities without waiting, and ShowBalloon collects that
 * answer and the previous balloon's id before it sends the next one. Clicks and menu choices come
 * back through the stored handlers, which may be set or replaced at any time.
 */
#include "gui/qt/qt_tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <optional>
#include <stdexcept>

#include "gui/qt/qt_icon.h"

namespace gui {

namespace {

const char kNotifications[] = "org.freedesktop.Notifications";
const char kNotificationsPath[] = "/org/freedesktop/Notifications";

QString ToQt(const std::u16string& text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }

// CR LF, LF and CR each end a line; the desktop reads LF.
QString Lines(const std::u16string& text) {
  QString lines = ToQt(text);
  // The pairs must go first: if each CR were replaced before them, CR LF would become two line
  // ends.
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return lines;
}

QString StandardIconName(TrayIcon::BalloonIcon icon) {
  switch (icon) {
    case TrayIcon::BalloonIcon::Info: return QStringLiteral("dialog-information");
    case TrayIcon::BalloonIcon::Warning: return QStringLiteral("dialog-warning");
    case TrayIcon::BalloonIcon::Error: return QStringLiteral("dialog-error");
    case TrayIcon::BalloonIcon::None: break;
  }
  return {};
}

}  // namespace

// A QObject so that it can be the context of the connections below: they end when it is destroyed,
// and their lambdas cannot then run on a dead Impl.
struct QtTrayIcon::Impl : QObject {
  explicit Impl(const std::u16string& applicationName) : applicationName(ToQt(applicationName)) {
    // The tray icon does not take ownership of the menu, which is why the menu is a member here.
    tray.setContextMenu(&menu);
    connect(&tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      // Only a plain click counts, not a double click or a request for the context menu. The
      // handler is looked up at the click, so it may be set later.
      if (reason == QSystemTrayIcon::Trigger && onClick) onClick();
    });
    // Whether the notification service reads markup in the body, asked ahead of the first
    // balloon.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus no question is sent, and bodyMarkup stays false.
    if (bus.isConnected())
      capabilities = bus.asyncCall(QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications,
                                                                  QStringLiteral("GetCapabilities")),
                                   kCallTimeoutMs);
  }

  // Takes in the answers of earlier calls; waits (boundedly) for those not in yet, so that a
  // balloon goes out with the service's capabilities known and replaces the one before it.
  void TakeAnswers() {
    if (capabilities) {
      // Blocks until the answer or the call's timeout. An error or timeout gives an invalid reply,
      // which counts as no markup support.
      capabilities->waitForFinished();
      const QDBusPendingReply<QStringList> reply = *capabilities;
      bodyMarkup = reply.isValid() && reply.value().contains(QStringLiteral("body-markup"));
      capabilities.reset();
    }
    if (lastNotify) {
      lastNotify->waitForFinished();
      const QDBusPendingReply<uint> reply = *lastNotify;
      // A failed call leaves the earlier id in place, so the next balloon still names the last
      // notification known to be shown.
      if (reply.isValid()) shownNotification = reply.value();
      lastNotify.reset();
    }
  }

  // A notification service that does not answer within this time is taken as absent.
  static constexpr int kCallTimeoutMs = 2000;

  QString applicationName;
  QSystemTrayIcon tray;
  QMenu menu;
  std::function<void()> onClick;
  std::function<void(int)> onMenuItem;
  // Calls sent but not yet read; each is empty when nothing is outstanding, and TakeAnswers resets
  // it once read.
  std::optional<QDBusPendingCall> capabilities;
  std::optional<QDBusPendingCall> lastNotify;
  bool bodyMarkup = false;
  // The id the service gave the latest balloon, sent with the next one as the notification to
  // replace; 0 replaces none.
  uint shownNotification = 0;
};

QtTrayIcon::QtTrayIcon(const std::u16string& applicationName) {
  // Checked before Impl is made, because its QMenu is a widget and cannot be built without a
  // QApplication.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    throw std::logic_error("QtTrayIcon needs a QApplication");
  m_impl = std::make_unique<Impl>(applicationName);
}

QtTrayIcon::~QtTrayIcon() = default;

bool QtTrayIcon::IsAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void QtTrayIcon::SetVisible(bool visible) { m_impl->tray.setVisible(visible); }

void QtTrayIcon::SetPicture(const Icon& picture) { m_impl->tray.setIcon(ToQIcon(picture)); }

void QtTrayIcon::SetHint(const std::u16string& hint) { m_impl->tray.setToolTip(Lines(hint)); }

void QtTrayIcon::SetMenu(const std::vector<std::u16string>& items) {
  // Deletes the old actions, which the menu owns, and their connections with them.
  m_impl->menu.clear();
  for (size_t i = 0; i < items.size(); ++i) {
    QAction* action = m_impl->menu.addAction(ToQt(items[i]));
    // Queued: the handler may end the loop or remove the menu it was chosen from.
    QObject::connect(
        action, &QAction::triggered, m_impl.get(),
        [impl = m_impl.get(), i] {
          if (impl->onMenuItem) impl->onMenuItem(int(i));
        },
        Qt::QueuedConnection);
  }
}

void QtTrayIcon::SetOnClick(std::function<void()> handler) { m_impl->onClick = std::move(handler); }

void QtTrayIcon::SetOnMenuItem(std::function<void(int)> handler) { m_impl->onMenuItem = std::move(handler); }

void QtTrayIcon::ShowBalloon(const std::u16string& title, const std::u16string& text, BalloonIcon icon,
                             int seconds) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Must come before the body and the call are built, since it sets bodyMarkup and
  // shownNotification. It can hold the calling thread for up to about the call timeout when the
  // service is silent.
  m_impl->TakeAnswers();
  QString body = Lines(text);
  if (m_impl->bodyMarkup) {
    // The ampersand goes first; otherwise the ampersands brought in by the next two replacements
    // would be escaped again.
    body.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    body.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    body.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications, QStringLiteral("Notify"));
  // The duration goes out in milliseconds: 5 seconds become 5000. Zero or less becomes -1, which
  // leaves the duration to the service.
  call << m_impl->applicationName << m_impl->shownNotification << StandardIconName(icon) << Lines(title) << body
       << QStringList() << QVariantMap() << int(seconds > 0 ? seconds * 1000 : -1);
  // Does not wait for the answer; the next balloon reads the id from it.
  m_impl->lastNotify = bus.asyncCall(call, Impl::kCallTimeoutMs);
}

}  // namespace gui
