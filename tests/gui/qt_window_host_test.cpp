// The Qt window host on the offscreen platform: a form of the standard controls as the screen
// shows it, driven by Qt's own key and mouse events, the loop running under modal boxes and
// menus, tool windows shown without activation.

#include "gui/qt/qt_window_host.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <stdexcept>

#include "gui/application.h"
#include "gui/button.h"
#include "gui/check_box.h"
#include "gui/custom_edit.h"
#include "gui/custom_form.h"
#include "gui/custom_label.h"
#include "gui/group_box.h"
#include "gui/hint_window.h"
#include "gui/image.h"
#include "gui/panel.h"
#include "gui/popup_menu.h"
#include "gui/qt/qt_clipboard.h"
#include "gui/qt/qt_virtual_key.h"
#include "gui/qt/qt_window_system.h"
#include "gui/timer.h"
#include "gui/top_level_window.h"
#include "gui/virtual_keys.h"
#include "tests/gui/support/golden_image.h"

namespace gui {
namespace {

QtWindowHost& HostOf(const WinControl& root) { return dynamic_cast<QtWindowHost&>(*root.OwnWindow()->Host()); }

Bitmap Grab(QWidget& widget) {
  QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
  Bitmap out(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) out.Set(x, y, row[x] | 0xFF000000u);
  }
  return out;
}

// Types a text as a keyboard would: one key per character, the key of the letter with it.
void Type(QWidget& widget, std::u16string_view text) {
  for (char16_t c : text) {
    QString s(QChar(static_cast<ushort>(c)));
    QTest::sendKeyEvent(QTest::Click, &widget, static_cast<Qt::Key>(s.toUpper().at(0).unicode()), s, Qt::NoModifier);
  }
}

void SendKey(QWidget& widget, int qtKey, Qt::KeyboardModifiers modifiers, quint32 scanCode, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, scanCode, 0, 0, text);
  QApplication::sendEvent(&widget, &press);
  QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, scanCode, 0, 0, text);
  QApplication::sendEvent(&widget, &release);
}

class QtWindowHostTest : public ::testing::Test {
 protected:
  QtWindowSystem system;
  ManualTickClock clock{1000};
  Application app{system, &clock};

  void SetUp() override {
    app.SetTitle(u"Velotra 0.5.0.26");
    QGuiApplication::clipboard()->clear();
  }
  // Runs Qt's loop until `done`.
  static bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(10);
    return done();
  }
};

// The form of the golden: one of each standard control, Cyrillic captions, on a framed form.
struct StandardForm {
  Form form;
  Label* label;
  GroupBox* group;
  Edit* edit;
  CheckBox* check;
  Button* next;
  Button* cancel;
  Panel* panel;
  Image* image;

  explicit StandardForm(Application& app) {
    form.SetBorderStyle(bsSingle);
    form.SetBorderIcons(biSystemMenu | biMinimize);
    form.SetCaption(u"Стандартные элементы");
    form.SetBounds(40, 30, 300 + 8, 170 + 34);
    label = Make<Label>(&form, {8, 8, 100, 20});
    label->SetCaption(u"Готово.\n\rЗапустите Velotra");
    group = Make<GroupBox>(&form, {8, 44, 180, 110});
    group->SetCaption(u"Настройки");
    Font bold = group->GetFont();
    bold.style = fsBold;
    group->SetFont(bold);
    edit = Make<Edit>(group, {10, 20, 150, 21});
    edit->SetText(u"Логин");
    edit->SetFont(Font());
    edit->SetAutoSelect(false);
    check = Make<CheckBox>(group, {10, 50, 150, 17});
    check->SetCaption(u"&Автозапуск");
    check->SetFont(Font());
    check->SetChecked(true);
    next = Make<Button>(&form, {196, 8, 96, 25});
    next->SetCaption(u"Далее >>");
    next->SetDefault(true);
    cancel = Make<Button>(&form, {196, 40, 96, 25});
    cancel->SetCaption(u"Отмена");
    cancel->SetEnabled(false);
    panel = Make<Panel>(&form, {196, 72, 96, 36});
    panel->SetCaption(u"Панель");
    panel->SetBevelOuter(bvLowered);
    image = Make<Image>(&form, {196, 116, 32, 32});
    Bitmap picture(32, 32, 0);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        if ((x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5) < 225) picture.Set(x, y, MakePixel(0x20, 0x60, 0xC0, 8 * y));
    image->SetPicture(picture);
    (void)app;
  }
  template <class T>
  T* Make(WinControl* parent, Rect bounds) {
    auto* c = new T(&form);
    c->SetParent(parent);
    c->SetBounds(bounds.left, bounds.top, bounds.right, bounds.bottom);
    return c;
  }
};

TEST_F(QtWindowHostTest, AFormOfTheStandardControlsShowsItsComposedPixels) {
  StandardForm f(app);
  f.form.Show();
  f.form.SetActiveControl(f.next);
  QtWindowHost& host = HostOf(f.form);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  EXPECT_EQ(host.windowTitle().toStdU16String(), u"Стандартные элементы");
  EXPECT_EQ(host.size(), QSize(300, 170)) << "the client area: the outer size less the frame";
  EXPECT_EQ(host.minimumSize(), host.maximumSize()) << "a single border does not resize";
  QTest::qWait(20);
  Bitmap shown = Grab(host);
  EXPECT_EQ(shown, f.form.OwnWindow()->Snapshot()) << "the window shows exactly the composed back buffer";
  EXPECT_MATCHES_GOLDEN(shown, "standard_controls");
}

// A framed form's frame (the platform's own) stays inside the work area wherever the program
// places it or whatever size it gives it; one taller than the work area keeps its title bar
// inside. The form learns where it went. Its frame offers minimise and no maximise, as its
// border icons ask.
TEST_F(QtWindowHostTest, AFramedFormStaysInsideTheWorkArea) {
  const Rect desktop = app.DesktopRect();
  const QRect area(desktop.left, desktop.top, desktop.Width(), desktop.Height());
  Form form;
  form.SetBorderStyle(bsSingle);
  form.SetBorderIcons(biSystemMenu | biMinimize);
  form.SetBounds(area.right() - 100, area.bottom() - 50, 300, 200);
  form.Show();
  QtWindowHost& host = HostOf(form);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  EXPECT_FALSE(host.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(host.windowFlags() & Qt::WindowMinimizeButtonHint);
  const Rect cases[] = {
      {area.right() - 100, area.bottom() - 50, 300, 200},  // left, top, width, height
      {area.left() - 40, area.top() - 10, 300, 200},
      {area.left() + 20, area.top() + 30, 300, area.height() + 100},
      {area.left() + 20, area.top() + 30, 300, 200},
  };
  for (const Rect& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top) + " " + std::to_string(c.bottom) + " high");
    form.SetBounds(c.left, c.top, c.right, c.bottom);
    QTest::qWait(20);
    const QRect frame = host.frameGeometry();
    EXPECT_GE(frame.left(), area.left());
    EXPECT_LE(frame.right(), area.right());
    EXPECT_GE(frame.top(), area.top());
    if (frame.height() <= area.height()) {
      EXPECT_LE(frame.bottom(), area.bottom());
    }
    EXPECT_EQ(host.geometry().topLeft(), QPoint(form.Left() + 4, form.Top() + 30)) << "the layer's frame";
  }
  EXPECT_EQ(form.Left(), area.left() + 20) << "a form inside stays where it is placed";
  EXPECT_EQ(form.Top(), area.top() + 30);
}

TEST_F(QtWindowHostTest, QtKeysAndClicksReachTheControlsWithTheRussianLayoutActive) {
  StandardForm f(app);
  int checkClicks = 0;
  f.check->SetOnClick([&] { ++checkClicks; });
  f.form.Show();
  QtWindowHost& host = HostOf(f.form);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  QWidget& w = host;

  // A click into the edit focuses it; Ctrl+A and Cyrillic typing replace its text.
  QPoint editPoint(8 + 2 + 10 + 20, 44 + 20 + 10);
  QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, editPoint);
  EXPECT_TRUE(f.edit->Focused());
  SendKey(w, 0x424, Qt::ControlModifier, 38, "ф");  // Ctrl+A with the Russian layout: the A key
  Type(w, u"Привет");
  EXPECT_EQ(f.edit->Text(), u"Привет");
  // Ctrl+V: Qt reports the Cyrillic letter; the X11 key code, or where there is none the
  // letter's place on the layout, says it is the V key.
  QGuiApplication::clipboard()->setText(QString::fromUtf8(" вставка"));
  SendKey(w, 0x41C, Qt::ControlModifier, 55, "м");
  EXPECT_EQ(f.edit->Text(), u"Привет вставка");
  SendKey(w, 0x41C, Qt::ControlModifier, 0, "м");
  EXPECT_EQ(f.edit->Text(), u"Привет вставка вставка");
  // Backtab goes back along the focus order; Tab forward.
  QTest::keyClick(&w, Qt::Key_Tab);
  EXPECT_TRUE(f.check->Focused());
  QTest::keyClick(&w, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(f.edit->Focused());

  // A click on the check box toggles it once.
  QPoint checkPoint(8 + 2 + 10 + 5, 44 + 50 + 8);
  QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, checkPoint);
  EXPECT_FALSE(f.check->Checked());
  EXPECT_EQ(checkClicks, 1);
  // Enter anywhere but on a button clicks the default one.
  int nextClicks = 0;
  f.next->SetOnClick([&] { ++nextClicks; });
  f.edit->SetFocus();
  QTest::keyClick(&w, Qt::Key_Return);
  EXPECT_EQ(nextClicks, 1);
}

TEST_F(QtWindowHostTest, VirtualKeysComeFromThePhysicalKeyWhateverTheLayout) {
  struct Case {
    int qtKey;
    quint32 scanCode;
    Qt::KeyboardModifiers modifiers;
    int expected;
  };
  const Case cases[] = {
      {Qt::Key_A, 38, Qt::NoModifier, 'A'},
      {0x421, 54, Qt::ControlModifier, 'C'},     // С on the C key
      {0x447, 53, Qt::ControlModifier, 'X'},     // ч on the X key
      {0x42F, 0, Qt::ControlModifier, 'Z'},      // Я, no native code: its place on the layout
      {0x451, 0, Qt::NoModifier, VK_OEM_3},      // ё
      {Qt::Key_Exclam, 10, Qt::ShiftModifier, '1'},
      {Qt::Key_Backtab, 23, Qt::ShiftModifier, VK_TAB},
      {Qt::Key_Enter, 104, Qt::KeypadModifier, VK_RETURN},
      {Qt::Key_5, 84, Qt::KeypadModifier, VK_NUMPAD0 + 5},
      {Qt::Key_F5, 71, Qt::NoModifier, VK_F1 + 4},
      {Qt::Key_unknown, 0, Qt::NoModifier, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VirtualKeyOf(c.qtKey, c.scanCode, c.modifiers), c.expected) << std::hex << c.qtKey;
}

TEST_F(QtWindowHostTest, TheClipboardSpeaksCrLfToTheControlsAndLfToTheDesktop) {
  EXPECT_EQ(ToCrLfLines(u"a\nb\r\nc\rd"), u"a\r\nb\r\nc\r\nd");
  EXPECT_EQ(ToLfLines(u"a\r\nb\rc\nd"), u"a\nb\nc\nd");
  QtClipboard clipboard;
  clipboard.SetText(u"одна\r\nдве");
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdU16String(), u"одна\nдве");
  EXPECT_EQ(clipboard.Text(), u"одна\r\nдве");
  clipboard.Clear();
  EXPECT_FALSE(clipboard.HasText());
}

// Closes the modal box or menu Qt shows next, from Qt's loop, after `before` ran.
void AnswerModal(std::function<void()> before, std::function<void(QWidget&)> answer) {
  QTimer* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, before, answer] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) modal = QApplication::activePopupWidget();
    if (!modal || !modal->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    before();
    answer(*modal);
  });
  poll->start(10);
}

TEST_F(QtWindowHostTest, TheLoopGoesOnUnderTheErrorBoxAndAModalMenu) {
  Form form;
  form.SetBounds(100, 100, 200, 150);
  form.Show();
  int posted = 0;
  int ticks = 0;
  Timer timer;
  timer.SetInterval(50);
  timer.SetOnTimer([&] { ++ticks; });
  std::u16string title;
  std::u16string text;
  // Under the box: a posted message runs and a due timer ticks before the user closes it.
  AnswerModal(
      [&] {
        app.Post([&] { ++posted; });
        clock.Advance(50);
        WaitFor([&] { return posted == 1 && ticks == 1; });
      },
      [&](QWidget& w) {
        auto& box = dynamic_cast<QMessageBox&>(w);
        title = box.windowTitle().toStdU16String();
        text = box.text().toStdU16String();
        box.button(QMessageBox::Ok)->click();
      });
  app.Post([] { throw std::runtime_error("Нет связи с сервером"); });
  WaitFor([&] { return !title.empty(); });
  EXPECT_EQ(title, u"Velotra 0.5.0.26");
  EXPECT_EQ(text, u"Нет связи с сервером");
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(ticks, 1);

  PopupMenu menu;
  auto* show = new MenuItem();
  show->SetCaption(u"&Показать");
  auto* exitItem = new MenuItem();
  exitItem->SetCaption(u"&Выход");
  bool exited = false;
  exitItem->SetOnClick([&] { exited = true; });
  menu.Items().Add(show);
  menu.Items().Add(exitItem);
  QStringList captions;
  AnswerModal([] {},
              [&](QWidget& w) {
                auto& qmenu = dynamic_cast<QMenu&>(w);
                for (QAction* a : qmenu.actions()) captions << a->text();
                QAction* exitAction = qmenu.actions()[1];
                QTest::mouseClick(&qmenu, Qt::LeftButton, Qt::NoModifier, qmenu.actionGeometry(exitAction).center());
              });
  menu.Popup(150, 150);
  EXPECT_EQ(captions, (QStringList{"&Показать", "&Выход"}));
  EXPECT_TRUE(exited);
}

TEST_F(QtWindowHostTest, ToolWindowsShowWithoutTakingTheActivationAndFormsTakeTheirShape) {
  Form form;
  form.SetBorderStyle(bsNone);
  form.SetBounds(100, 100, 200, 150);
  form.Show();
  QtWindowHost& formHost = HostOf(form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&formHost));
  EXPECT_TRUE(form.OwnWindow()->Active());

  HintWindow hint;
  hint.ActivateHint({120, 120, 200, 140}, "Подсказка");
  QtWindowHost& hintHost = HostOf(hint);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&hintHost));
  EXPECT_TRUE(hintHost.windowFlags() & Qt::ToolTip);
  EXPECT_TRUE(hintHost.testAttribute(Qt::WA_ShowWithoutActivating));
  QTest::qWait(20);
  EXPECT_TRUE(form.OwnWindow()->Active()) << "the form keeps the activation";
  EXPECT_EQ(hintHost.geometry(), QRect(120, 120, 80, 24));

  Region shape = Region(Rect{0, 0, 200, 150}).Subtracted(Region(Rect{0, 0, 20, 20}));
  form.SetWindowRegion(&shape);
  EXPECT_EQ(formHost.mask(), QRegion(0, 0, 200, 150).subtracted(QRegion(0, 0, 20, 20)));
  form.SetWindowRegion(nullptr);
  EXPECT_TRUE(formHost.mask().isEmpty());
  Rect desktop = app.DesktopRect();
  EXPECT_FALSE(desktop.IsEmpty());
}

}  // namespace
}  // namespace gui
