// Qt stays inside gui/qt/: no header of the layer, the widget library or the front-end outside
// that folder includes a Qt header, directly or through a header of gui/qt/.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The build sets the macro to the source root, against which the project's includes are written
// and looked up.
const fs::path kSource = TV_SOURCE_DIR;

// A file that can't be opened yields an empty list, the same as one without includes.
std::vector<std::string> Includes(const fs::path& file) {
  // Takes both the quoted and the angled form, with the name as group 1. Nothing is preprocessed:
  // an include under an #if counts whatever its condition, while one behind // doesn't match.
  static const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
  std::vector<std::string> out;
  std::ifstream in(file);
  std::string line;
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_search(line, m, include)) out.push_back(m[1]);
  return out;
}

bool IsQtHeader(const std::string& name) {
  // The whole name must match, so a project path such as "gui/qt/..." isn't taken for a Qt header.
  static const std::regex qt(R"(^(Qt[A-Za-z]*/.*|Q[A-Z][A-Za-z]*|q[a-z]+\.h|Qt[A-Za-z]*)$)");
  return std::regex_match(name, qt);
}

// Whether `file` reaches a Qt header, following the project's own includes.
bool ReachesQt(const fs::path& file, std::set<fs::path>& seen, std::string& via) {
  // Stops include cycles and repeated scans. False is right for a file seen before, since a Qt
  // header found there would already have ended the search.
  if (!seen.insert(file).second) return false;
  for (const std::string& name : Includes(file)) {
    if (IsQtHeader(name)) {
      via = file.lexically_relative(kSource).string() + " includes <" + name + ">";
      return true;
    }
    // Names that aren't files under the source root, such as standard headers, are not followed.
    const fs::path local = kSource / name;
    if (fs::is_regular_file(local) && ReachesQt(local, seen, via)) return true;
  }
  return false;
}

TEST(QtConfinementTest, NoHeaderOutsideGuiQtReachesAQtHeader) {
  EXPECT_TRUE(IsQtHeader("QImage"));
  EXPECT_TRUE(IsQtHeader("QtGui/qimage.h"));
  EXPECT_FALSE(IsQtHeader("gui/qt/qt_text_engine.h"));
  int checked = 0;
  for (const char* folder : {"gui", "ZeVido", "frontend"}) {
    if (!fs::exists(kSource / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(kSource / folder)) {
      const fs::path& path = entry.path();
      if (!entry.is_regular_file() || (path.extension() != ".h" && path.extension() != ".hpp")) continue;
      // Headers of this folder are no starting points, but they are still followed when a header
      // elsewhere includes them.
      if (path.lexically_relative(kSource).string().rfind("gui/qt/", 0) == 0) continue;
      // Fresh for each header: with a shared set, a file already visited would answer false and
      // hide a second header that reaches Qt through it.
      std::set<fs::path> seen;
      std::string via;
      EXPECT_FALSE(ReachesQt(path, seen, via)) << path.lexically_relative(kSource).string() << ": " << via;
      ++checked;
    }
  }
  // Folders that don't exist are skipped, so without this a wrong source root would pass with
  // nothing checked.
  EXPECT_GT(checked, 20);
}

}  // namespace
