/*
 * Measures text by adding up the Width of one character at a time, which equals the width of the
 * whole run only because engines keep advances additive. It also holds the process's engine, with
 * a built-in fake as the fallback.
 */
#include "gui/text_engine.h"

#include "gui/fake_text_engine.h"

namespace gui {
namespace {

TextEngine* g_engine = nullptr;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The length of the character that starts at i: 2 for a surrogate pair, else 1.
size_t CharLength(std::u16string_view text, size_t i) {
  // The size test must precede the read of text[i + 1]; an unpaired surrogate counts as one unit.
  return IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]) ? 2 : 1;
}

}  // namespace

std::vector<int> TextEngine::PartialExtents(std::u16string_view text, const Font& font) {
  std::vector<int> out(text.size());
  int x = 0;
  for (size_t i = 0; i < text.size();) {
    size_t n = CharLength(text, i);
    x += Width(text.substr(i, n), font);
    for (size_t k = 0; k < n; ++k) out[i + k] = x;
    i += n;
  }
  return out;
}

int TextEngine::FitCount(std::u16string_view text, const Font& font, int maxWidth) {
  int x = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t n = CharLength(text, i);
    int next = x + Width(text.substr(i, n), font);
    // An exact fit still counts: with 8-pixel characters, maxWidth 16 gives 2.
    if (next > maxWidth) break;
    x = next;
    i += n;
  }
  return static_cast<int>(i);
}

TextEngine& CurrentTextEngine() {
  static FakeTextEngine builtIn;
  return g_engine ? *g_engine : builtIn;
}

void SetTextEngine(TextEngine* engine) { g_engine = engine; }

}  // namespace gui
