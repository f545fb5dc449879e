#include "frontend/gui_tray_icon.h"

#include "frontend/tray_pictures.h"

#include <gtest/gtest.h>

#include <set>

namespace tessaly {
namespace {

// The layer's tray icon as the adapter drives it.
class RecordingTray : public gui::TrayIcon {
 public:
  bool IsAvailable() const override { return available; }
  void SetVisible(bool v) override { visible = v; }
  void SetPicture(const gui::Icon& p) override { picture = p; }
  void SetHint(const std::u16string& h) override { hint = h; }
  void SetMenu(const std::vector<std::u16string>& items) override { menu = items; }
  void SetOnClick(std::function<void()> handler) override { onClick = std::move(handler); }
  void SetOnMenuItem(std::function<void(int)> handler) override { onMenuItem = std::move(handler); }
  // Within this class BalloonIcon means the type nested in gui::TrayIcon, while the tests pass the
  // adapter the one from the tessaly namespace. Balloons are appended, whereas the other setters
  // keep just the last value.
  void ShowBalloon(const std::u16string& title, const std::u16string& text, BalloonIcon icon, int seconds) override {
    balloons.push_back({title, text, icon, seconds});
  }
  struct Balloon {
    std::u16string title, text;
    BalloonIcon icon;
    int seconds;
  };
  bool available = false, visible = false;
  gui::Icon picture;
  std::u16string hint;
  std::vector<std::u16string> menu;
  std::function<void()> onClick;
  std::function<void(int)> onMenuItem;
  std::vector<Balloon> balloons;
};

TEST(GuiTrayIcon, FourDistinctPicturesOnATransparentGroundAtEverySizeOfTheProgramsIcon) {
  // A set drops equal colours, so a size of 4 at the end proves that no two states look alike at
  // the probed point.
  std::set<gui::Pixel> middles;
  for (TrayPicture p : {TrayPicture::Application, TrayPicture::Green, TrayPicture::Yellow, TrayPicture::Red}) {
    const gui::Icon icon = TrayPictureIcon(p);
    // A panel 22 to 48 pixels high takes a picture at least its size, instead of a blurred 16.
    ASSERT_EQ(icon.Images().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      const gui::Bitmap& image = icon.Images()[i];
      EXPECT_EQ(image.GetSize(), (gui::Size{kTrayPictureSizes[i], kTrayPictureSizes[i]}));
      // Scales the probe point from a 16-pixel grid, so that every size is tested at the same
      // place in the drawing: a 32-pixel image gives n = 2 and the point (8, 16).
      const int n = kTrayPictureSizes[i] / 16;
      EXPECT_EQ(gui::PixelAlpha(image.At(0, 0)), 0u);
      EXPECT_EQ(gui::PixelAlpha(image.At(4 * n, 8 * n)), 0xFFu);
      EXPECT_EQ(image.At(4 * n, 8 * n), icon.Images()[0].At(4, 8)) << "one colour at every size";
    }
    middles.insert(icon.Images()[0].At(4, 8));
  }
  EXPECT_EQ(middles.size(), 4u);
  const gui::Pixel green = TrayPictureIcon(TrayPicture::Green).Images()[0].At(4, 8);
  const gui::Pixel red = TrayPictureIcon(TrayPicture::Red).Images()[0].At(4, 8);
  // Only the stronger channel is compared, so the shades may be changed as long as green still
  // reads as green and red as red.
  EXPECT_GT(gui::PixelGreen(green), gui::PixelRed(green));
  EXPECT_GT(gui::PixelRed(red), gui::PixelGreen(red));
}

TEST(GuiTrayIcon, ExitItemClickAndBalloons) {
  RecordingTray tray;
  GuiTrayIcon icon(tray);
  // The menu is there before any handler is set, so the constructor fills it. Exit is its only
  // item, which is why index 0 below means exit.
  EXPECT_EQ(tray.menu, std::vector<std::u16string>{u"&Выход"});
  int exits = 0, clicks = 0;
  icon.SetOnExit([&] { ++exits; });
  icon.SetOnClick([&] { ++clicks; });
  tray.onMenuItem(0);
  tray.onClick();
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(clicks, 1);

  icon.SetPicture(TrayPicture::Yellow);
  EXPECT_EQ(tray.picture.Images(), TrayPictureIcon(TrayPicture::Yellow).Images());
  // The application's picture is the program's own icon, whatever sizes it comes in.
  EXPECT_EQ(tray.picture.Images().size(), std::size(kTrayPictureSizes));
  gui::Icon own;
  own.AddImage(gui::Bitmap(16, 16, gui::kPixelWhite));
  own.AddImage(gui::Bitmap(48, 48, gui::kPixelWhite));
  RecordingTray ownTray;
  // The second argument replaces the drawn application picture. Plain white images in two sizes
  // cannot be mistaken for the drawn set of four, so equality shows that the icon is passed on
  // unchanged.
  GuiTrayIcon withOwn(ownTray, own);
  withOwn.SetPicture(TrayPicture::Application);
  EXPECT_EQ(ownTray.picture.Images(), own.Images());

  icon.ShowBalloon(u"Уведомление о балансе", u"Ваш остаток менее 15р.", BalloonIcon::Info, 10);
  ASSERT_EQ(tray.balloons.size(), 1u);
  EXPECT_EQ(tray.balloons[0].icon, gui::TrayIcon::BalloonIcon::Info);
  EXPECT_EQ(tray.balloons[0].seconds, 10);
  EXPECT_EQ(tray.balloons[0].text, u"Ваш остаток менее 15р.");
}

// The limit counts UTF-16 units, not characters. "Тариф:" takes 6 units, which leaves 121 for the
// tariff. With 126 letters the emoji would end at unit 128, and a plain cut at 127 would keep half
// of it, so 126 units remain. With 125 letters it ends exactly at 127 and stays, and only the "b"
// is lost.
TEST(GuiTrayIcon, TheHintIsCutTo127Characters) {
  RecordingTray tray;
  GuiTrayIcon icon(tray);
  const std::u16string tariff(200, u'Т');
  const std::u16string emoji = u"\U0001F600";  // two units
  const struct {
    std::u16string hint, shown;
  } cases[] = {
      {u"Ваш баланс: 250.40 р.", u"Ваш баланс: 250.40 р."},
      {u"Тариф:" + tariff, u"Тариф:" + tariff.substr(0, 121)},
      // A character of two units that would straddle the cut is left out whole.
      {std::u16string(126, u'a') + emoji, std::u16string(126, u'a')},
      {std::u16string(125, u'a') + emoji + u"b", std::u16string(125, u'a') + emoji},
  };
  for (const auto& c : cases) {
    icon.SetHint(c.hint);
    EXPECT_EQ(tray.hint, c.shown);
  }
}

}  // namespace
}  // namespace tessaly
