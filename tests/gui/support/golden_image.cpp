/*
 * Compares a rendered bitmap with a stored PNG, or rewrites that PNG when the environment asks for
 * it. The rewrite comes first and returns before anything is read, so it also works when no golden
 * exists yet. Otherwise equal size and equal rows give success, and everything after that point
 * builds the failure: it saves the images and collects the message.
 */
#include "tests/gui/support/golden_image.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "gui/qt/image_file.h"

namespace gui::testing {
namespace {

// Integer division takes a white channel of 255 down to 63, so the full-strength red and magenta
// marks stand out against matching areas.
Pixel Dimmed(Pixel p) { return MakePixel(PixelRed(p) / 4, PixelGreen(p) / 4, PixelBlue(p) / 4); }

// Equal pixels dimmed, differing ones red; where only one image has pixels, magenta.
Bitmap Difference(const Bitmap& actual, const Bitmap& golden, long long& differing) {
  // The result covers the larger width and the larger height, so pixels that only one image has
  // still get a place and are counted.
  const int w = std::max(actual.Width(), golden.Width()), h = std::max(actual.Height(), golden.Height());
  Bitmap diff(w, h);
  differing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Both bounds are tested before At is called, since a coordinate of the joint area may lie
      // outside either image.
      const bool inActual = actual.Bounds().Contains(Point{x, y}), inGolden = golden.Bounds().Contains(Point{x, y});
      Pixel out;
      if (inActual && inGolden) {
        const Pixel a = actual.At(x, y);
        out = a == golden.At(x, y) ? Dimmed(a) : MakePixel(255, 0, 0);
        if (a != golden.At(x, y)) ++differing;
      } else {
        out = MakePixel(255, 0, 255);
        ++differing;
      }
      diff.Set(x, y, out);
    }
  return diff;
}

}  // namespace

::testing::AssertionResult MatchesGolden(const Bitmap& actual, const std::string& name, const std::string& goldenDir,
                                         const std::string& outDir) {
  namespace fs = std::filesystem;
  const fs::path goldenPath = fs::path(goldenDir) / (name + ".png");
  const char* update = std::getenv("TV_UPDATE_GOLDENS");
  // Only the exact value "1" rewrites; with any other value the comparison runs as usual.
  if (update && std::string(update) == "1") {
    std::error_code ignored;
    fs::create_directories(goldenPath.parent_path(), ignored);
    std::string error;
    if (!SavePngFile(actual, goldenPath.string(), &error))
      return ::testing::AssertionFailure() << "cannot write golden " << goldenPath << ": " << error;
    return ::testing::AssertionSuccess() << "golden " << goldenPath << " rewritten";
  }

  std::string readError;
  // A file that does not exist leaves readError empty, so the message below adds a reason only
  // when loading was tried.
  const Bitmap golden = fs::exists(goldenPath) ? LoadImageFile(goldenPath.string(), &readError) : Bitmap();
  // The size must be checked first: the row comparison reads actual's width and height from golden
  // too.
  if (!golden.IsEmpty() && golden.GetSize() == actual.GetSize()) {
    bool equal = true;
    for (int y = 0; y < actual.Height() && equal; ++y)
      equal = std::equal(actual.Row(y), actual.Row(y) + actual.Width(), golden.Row(y));
    if (equal) return ::testing::AssertionSuccess();
  }

  std::error_code ignored;
  fs::create_directories(outDir, ignored);
  const fs::path actualPath = fs::path(outDir) / (name + ".actual.png");
  const fs::path diffPath = fs::path(outDir) / (name + ".diff.png");
  // A monochrome bitmap is stored as what it shows; the comparison is of pixels only.
  SavePngFile(actual, actualPath.string());
  std::ostringstream message;
  if (golden.IsEmpty()) {
    message << "golden " << goldenPath << " is missing or unreadable" << (readError.empty() ? "" : ": ") << readError;
  } else {
    long long differing = 0;
    // Difference sets the count that the next statement prints, so the two must stay in this
    // order.
    SavePngFile(Difference(actual, golden, differing), diffPath.string());
    message << "differs from golden " << goldenPath << ": " << differing << " pixel(s)";
    if (golden.GetSize() != actual.GetSize())
      message << ", size " << actual.Width() << "x" << actual.Height() << " against " << golden.Width() << "x"
              << golden.Height();
    message << "\n  difference: " << diffPath.string();
  }
  message << "\n  actual:     " << actualPath.string()
          << "\n  (TV_UPDATE_GOLDENS=1 rewrites the golden from the actual image)";
  return ::testing::AssertionFailure() << message.str();
}

}  // namespace gui::testing
