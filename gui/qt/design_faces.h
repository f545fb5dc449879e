#pragma once
// The faces the window's layout was measured in, from Debian's fonts-wine (free faces made to
// the same metrics): "MS Sans Serif" as its 8-point bitmap strike (a 13-pixel cell, Latin and
// Cyrillic) and "Tahoma" with its bold. With them the designed places hold their captions; with
// the pinned DejaVu Sans they do not (DejaVu is about a seventh wider).
//
// fontconfig's Debian configuration rejects bitmap-only faces, and the package installs outside
// its directories anyway, so the files are handed to Qt's font database by path. Until a program
// loads them every face name keeps drawing with the pinned table (FontFamilyFor); once loaded,
// the text engine and the style theme provider draw those names with these faces:
// - "MS Sans Serif" only at the size of its strike (height -11, 0 or a cell of 13); other sizes
//   keep the pinned face. It has no bold: bold is simulated as the other platform simulates it
//   for such a face, each character one pixel wider and drawn twice, one pixel apart.
// - "Tahoma" at every size, bold with its own bold face.
// Needs a QGuiApplication; GUI thread only.

#include <optional>
#include <string>
#include <vector>

#include "gui/font.h"

namespace gui {

inline constexpr const char* kDesignFaceDirectory = "/usr/share/wine/fonts";

// Loads the faces from `directory` (once per process and directory; later calls answer the
// same) and returns the names that now draw with their own face: empty when the files are
// missing or do not draw as expected (a strike of another size, a face of another name).
std::vector<std::u16string> LoadDesignFaces(const std::string& directory = kDesignFaceDirectory);

// How `font` draws with a loaded design face; nullopt when it keeps the pinned table.
struct DesignFaceChoice {
  std::string family;
  int pixelSize = 0;       // 0: as the font's height asks
  bool simulatedBold = false;
};
std::optional<DesignFaceChoice> DesignFaceFor(const Font& font);

}  // namespace gui
