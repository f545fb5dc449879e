#pragma once
// The Qt text engine that the test main installed (DejaVu Sans, no antialiasing), and a guard that
// puts another engine in its place for one test.

#include "gui/qt/qt_text_engine.h"
#include "gui/text_engine.h"

namespace gui::testing {

QtTextEngine& PinnedTextEngine();

class ScopedTextEngine {
 public:
  explicit ScopedTextEngine(TextEngine& engine) : m_previous(&CurrentTextEngine()) { SetTextEngine(&engine); }
  ~ScopedTextEngine() { SetTextEngine(m_previous); }
  ScopedTextEngine(const ScopedTextEngine&) = delete;
  ScopedTextEngine& operator=(const ScopedTextEngine&) = delete;

 private:
  TextEngine* m_previous;
};

}  // namespace gui::testing
