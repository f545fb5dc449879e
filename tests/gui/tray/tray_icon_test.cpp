// The tray icon and its balloons on a desktop's session bus: a StatusNotifierWatcher and a
// notification service stand in for the panel (tray_bus_peer.py, which runs this program), the
// real gdbus reads the item and calls it as a panel does.

#include "gui/qt/qt_tray_icon.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

namespace gui {
namespace {

const Pixel kGreen = MakePixel(0x20, 0xB0, 0x30);
const Pixel kRed = MakePixel(0xD0, 0x20, 0x20);

std::string Record(const std::string& name) {
  const char* folder = std::getenv("TV_TRAY_RECORDS");
  if (!folder) return {};
  std::ifstream in(std::string(folder) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs Qt's loop until `done` (the item answers the bus from the loop).
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// gdbus on the session bus; the loop keeps running meanwhile, since gdbus may be calling us.
std::string Gdbus(const QStringList& arguments) {
  QProcess gdbus;
  gdbus.start("gdbus", QStringList{"call", "--session"} + arguments);
  EXPECT_TRUE(WaitFor([&] { return gdbus.state() == QProcess::NotRunning; }));
  EXPECT_EQ(gdbus.exitCode(), 0) << gdbus.readAllStandardError().toStdString();
  return gdbus.readAllStandardOutput().toStdString();
}

std::string ItemProperty(const std::string& item, const char* name) {
  return Gdbus({"--dest", QString::fromStdString(item), "--object-path", "/StatusNotifierItem", "--method",
                "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name});
}

// The pixel in the middle of the 16 x 16 picture of an IconPixmap answer (ARGB, big-endian).
Pixel MiddlePixel(const std::string& iconPixmap) {
  const auto start = iconPixmap.find("(16, 16, [");
  if (start == std::string::npos) return 0;
  std::istringstream bytes(iconPixmap.substr(start + 10, iconPixmap.find(']', start) - start - 10));
  std::vector<unsigned> values;
  for (std::string word; std::getline(bytes, word, ',');) values.push_back(std::stoul(word.substr(word.find("0x")), nullptr, 16));
  const size_t at = (8 * 16 + 8) * 4;
  if (values.size() != 16 * 16 * 4) return 0;
  return MakePixel(values[at + 1], values[at + 2], values[at + 3], values[at]);
}

Icon Disc(Pixel color) {
  Bitmap image(16, 16, 0);  // transparent
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if ((x - 7.5) * (x - 7.5) + (y - 7.5) * (y - 7.5) <= 49) image.Set(x, y, color);
  Icon icon;
  icon.AddImage(image);
  return icon;
}

std::vector<std::vector<std::string>> Notifications() {
  std::vector<std::vector<std::string>> calls;
  std::istringstream lines(Record("notify"));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\x1f');) fields.push_back(field);
    calls.push_back(fields);
  }
  return calls;
}

TEST(TrayWithHost, PanelSeesPictureAndHintAndReachesTheIcon) {
  QtTrayIcon tray(u"Velotra 0.5.0.26");
  ASSERT_TRUE(tray.IsAvailable());
  int clicks = 0, chosen = -1;
  tray.SetOnClick([&] { ++clicks; });
  tray.SetOnMenuItem([&](int item) { chosen = item; });
  tray.SetMenu({u"&Выход"});
  tray.SetPicture(Disc(kGreen));
  tray.SetHint(u"Тариф:Базовый\r\nВаш баланс: 250.40 р.\r\nОграничения: Зеленая зона: скоростных ограничений нет");
  tray.SetVisible(true);
  ASSERT_TRUE(WaitFor([] { return !Record("item").empty(); })) << "the icon never registered with the watcher";
  const std::string item = Record("item");

  EXPECT_NE(ItemProperty(item, "ToolTip")
                .find("'Тариф:Базовый\\nВаш баланс: 250.40 р.\\nОграничения: Зеленая зона: скоростных ограничений нет'"),
            std::string::npos)
      << ItemProperty(item, "ToolTip");
  EXPECT_EQ(MiddlePixel(ItemProperty(item, "IconPixmap")), kGreen);
  tray.SetPicture(Disc(kRed));
  EXPECT_EQ(MiddlePixel(ItemProperty(item, "IconPixmap")), kRed);

  // The panel's left click.
  Gdbus({"--dest", QString::fromStdString(item), "--object-path", "/StatusNotifierItem", "--method",
         "org.kde.StatusNotifierItem.Activate", "0", "0"});
  EXPECT_TRUE(WaitFor([&] { return clicks == 1; }));

  // The menu as the panel draws it (the access key marked the desktop's way) and its item chosen.
  const std::string menuPath = ItemProperty(item, "Menu");
  std::smatch path;
  ASSERT_TRUE(std::regex_search(menuPath, path, std::regex("objectpath '([^']+)'"))) << menuPath;
  const std::string layout = Gdbus({"--dest", QString::fromStdString(item), "--object-path",
                                    QString::fromStdString(path[1]), "--method", "com.canonical.dbusmenu.GetLayout",
                                    "--", "0", "-1", "[]"});
  std::smatch entry;
  ASSERT_TRUE(std::regex_search(layout, entry, std::regex("<\\((\\d+), \\{[^}]*'label': <'_Выход'>"))) << layout;
  Gdbus({"--dest", QString::fromStdString(item), "--object-path", QString::fromStdString(path[1]), "--method",
         "com.canonical.dbusmenu.Event", QString::fromStdString(entry[1]), "clicked", "<0>", "0"});
  EXPECT_TRUE(WaitFor([&] { return chosen == 0; }));
}

TEST(TrayWithHost, BalloonsAreDesktopNotificationsEachReplacingTheLast) {
  QtTrayIcon tray(u"Velotra 0.5.0.26");
  tray.ShowBalloon(u"Уведомление о балансе", u"Ваш остаток менее 15р.", TrayIcon::BalloonIcon::Info, 10);
  ASSERT_TRUE(WaitFor([] { return Notifications().size() == 1; }));
  // This service reads no markup: the text goes as it is.
  tray.ShowBalloon(u"Внимание", u"две\r\nстроки <b>&", TrayIcon::BalloonIcon::Warning, 0);
  ASSERT_TRUE(WaitFor([] { return Notifications().size() == 2; }));
  using Fields = std::vector<std::string>;
  EXPECT_EQ(Notifications()[0],
            (Fields{"Velotra 0.5.0.26", "0", "dialog-information", "Уведомление о балансе", "Ваш остаток менее 15р.",
                    "10000"}));
  EXPECT_EQ(Notifications()[1],
            (Fields{"Velotra 0.5.0.26", "1", "dialog-warning", "Внимание", "две\\nстроки <b>&", "-1"}));
}

TEST(TrayWithoutHost, NoNotificationAreaButBalloonsStillShow) {
  QtTrayIcon tray(u"Velotra 0.5.0.26");
  // A window must then never hide itself into the icon.
  EXPECT_FALSE(tray.IsAvailable());
  tray.SetPicture(Disc(kGreen));
  tray.SetVisible(true);
  // A service that reads markup gets the text escaped, so that it shows as written.
  tray.ShowBalloon(u"Внимание", u"a <b> & c", TrayIcon::BalloonIcon::Error, 5);
  ASSERT_TRUE(WaitFor([] { return Notifications().size() == 1; }));
  EXPECT_EQ(Notifications()[0],
            (std::vector<std::string>{"Velotra 0.5.0.26", "0", "dialog-error", "Внимание", "a &lt;b&gt; &amp; c", "5000"}));
  EXPECT_TRUE(Record("item").empty());
}

}  // namespace
}  // namespace gui
