// The main of every Tessaly test program: Qt runs on the offscreen platform (unless
// QT_QPA_PLATFORM names another, as the tests under Xvfb do), with the Fusion style, and the
// Qt text engine without antialiasing is the layer's text engine, on the pinned DejaVu Sans.
// A machine where that face does not resolve fails at once instead of rendering other pixels.

#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/qt/qt_text_engine.h"
#include "gui/text_engine.h"
#include "tests/gui/support/pinned_text_engine.h"

namespace gui::testing {
namespace {

QtTextEngine* g_pinned = nullptr;

}  // namespace

QtTextEngine& PinnedTextEngine() { return *g_pinned; }

}  // namespace gui::testing

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt wants a private runtime folder; a test run gets its own and removes it again.
  std::string runtimeDir;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    char name[] = "/tmp/tv-gui-test-XXXXXX";
    if (mkdtemp(name)) {
      runtimeDir = name;
      setenv("XDG_RUNTIME_DIR", name, 1);
    }
  }
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  QFont pinned("DejaVu Sans");
  pinned.setPixelSize(11);
  QApplication::setFont(pinned);

  gui::QtTextEngine engine(gui::QtTextEngine::Options{.antialias = false});
  const std::string family = engine.ResolvedFamily(gui::Font());
  if (family != "DejaVu Sans") {
    std::fprintf(stderr, "the pinned font DejaVu Sans is not installed (got \"%s\"): install fonts-dejavu-core\n",
                 family.c_str());
    if (!runtimeDir.empty()) std::filesystem::remove_all(runtimeDir);
    return 1;
  }
  gui::testing::g_pinned = &engine;
  gui::SetTextEngine(&engine);

  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  gui::SetTextEngine(nullptr);
  if (!runtimeDir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir, ignored);
  }
  return result;
}
