/*
 * Saves and loads pictures in a scratch directory and checks that pixels survive, that bad input
 * is reported by return value and message, and that the golden image helper fails usefully. The
 * fixture makes the directory before each test and removes it afterwards, and Path names files
 * inside it. The last test uses the same save and load functions to set up a golden picture and to
 * read back what the helper wrote.
 */
#include "gui/qt/image_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/gui/support/golden_image.h"

namespace gui {
namespace {

namespace fs = std::filesystem;

class ImageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files.
    m_dir = fs::temp_directory_path() / ("tv-image-file-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string Path(const char* name) const { return (m_dir / name).string(); }

  fs::path m_dir;
};

TEST_F(ImageFileTest, PngKeepsEveryPixelAndItsAlpha) {
  Bitmap b(3, 2);
  // Partly transparent pixels show whether colours are kept exactly. Stored multiplied by its
  // alpha of 0x40, the 0xCD in the last one would shrink to 51 and come back as 203 instead of
  // 205.
  const Pixel pixels[] = {0xFF000000, 0xFFFFFFFF, 0x80FF0000, 0x00000000, 0xFF123456, 0x40ABCDEF};
  for (int i = 0; i < 6; ++i) b.Set(i % 3, i / 3, pixels[i]);
  ASSERT_TRUE(SavePngFile(b, Path("a.png")));
  std::string error;
  const Bitmap back = LoadImageFile(Path("a.png"), &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(back, b);
  const Icon icon = LoadIconFile(Path("a.png"));
  ASSERT_EQ(icon.Images().size(), 1u);
  EXPECT_EQ(icon.Images()[0], b);
}

TEST_F(ImageFileTest, UnreadableInputGivesAnEmptyBitmapAndAReason) {
  std::string error;
  EXPECT_TRUE(LoadImageFile(Path("missing.png"), &error).IsEmpty());
  EXPECT_NE(error, "");
  { std::ofstream(Path("junk.png")) << "not a picture"; }
  // Cleared so that the message checked next must come from this load and not from the one before.
  error.clear();
  EXPECT_TRUE(LoadImageFile(Path("junk.png"), &error).IsEmpty());
  EXPECT_NE(error, "");
  const std::uint8_t truncated[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  error.clear();
  EXPECT_TRUE(LoadImageData(truncated, &error).IsEmpty());
  EXPECT_NE(error, "");
  EXPECT_TRUE(LoadIconFile(Path("junk.png")).IsEmpty());
  EXPECT_FALSE(SavePngFile(Bitmap(), Path("empty.png"), &error));
  // The parent directories do not exist, and saving fails instead of creating them.
  EXPECT_FALSE(SavePngFile(Bitmap(1, 1), (m_dir / "no" / "such" / "dir.png").string(), &error));
}

// The helper every Tessaly test folder compares pictures with.
TEST_F(ImageFileTest, GoldenHelperReportsAndWritesWhatDiffers) {
  Bitmap picture(4, 3, kPixelWhite);
  // Serves as the golden picture, which the helper finds by its name without the extension.
  ASSERT_TRUE(SavePngFile(picture, Path("same.png")));
  const std::string out = (m_dir / "failures").string();
  EXPECT_TRUE(testing::MatchesGolden(picture, "same", m_dir.string(), out));

  Bitmap changed = picture;
  changed.Set(2, 1, kPixelBlack);
  const ::testing::AssertionResult differs = testing::MatchesGolden(changed, "same", m_dir.string(), out);
  EXPECT_FALSE(differs);
  EXPECT_NE(std::string(differs.message()).find("1 pixel(s)"), std::string::npos) << differs.message();
  EXPECT_EQ(LoadImageFile(out + "/same.actual.png"), changed);
  const Bitmap diff = LoadImageFile(out + "/same.diff.png");
  ASSERT_EQ(diff.GetSize(), picture.GetSize());
  EXPECT_EQ(diff.At(2, 1), MakePixel(255, 0, 0));
  // Equal pixels are kept but dimmed, white going from 255 to 63, so the red of a differing one
  // stands out.
  EXPECT_EQ(diff.At(0, 0), MakePixel(63, 63, 63));

  const ::testing::AssertionResult missing = testing::MatchesGolden(picture, "absent", m_dir.string(), out);
  EXPECT_FALSE(missing);
  EXPECT_NE(std::string(missing.message()).find("missing"), std::string::npos);
  // Without a golden picture to compare with, the actual one is still written out for inspection.
  EXPECT_TRUE(fs::exists(out + "/absent.actual.png"));
  // One column wider than the golden picture: a different size is a mismatch even if the colours
  // agree.
  EXPECT_FALSE(testing::MatchesGolden(Bitmap(5, 3, kPixelWhite), "same", m_dir.string(), out));
}

}  // namespace
}  // namespace gui
