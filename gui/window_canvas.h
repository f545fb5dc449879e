#pragma once
// A canvas on a window's pixels outside of painting (WinControl::GetDC): what is drawn on it lands
// in the top-level window's back buffer at once and is shown when the WindowCanvas goes. Without
// a window it draws into a scratch bitmap of its own, so measuring and drawing code runs the same.
// Move-only; keep it no longer than one drawing step.

#include <memory>

#include "gui/bitmap.h"
#include "gui/canvas.h"

namespace gui {

class TopLevelWindow;

class WindowCanvas {
 public:
  // A canvas on `window`'s back buffer (window not null), or on a scratch bitmap.
  explicit WindowCanvas(TopLevelWindow* window);
  WindowCanvas(WindowCanvas&& other) noexcept;
  WindowCanvas& operator=(WindowCanvas&&) = delete;
  ~WindowCanvas();

  Canvas& Get() { return *m_canvas; }
  Canvas& operator*() { return *m_canvas; }
  Canvas* operator->() { return m_canvas.get(); }
  bool HasWindow() const { return m_window != nullptr; }

 private:
  TopLevelWindow* m_window;
  std::unique_ptr<Bitmap> m_scratch;
  std::unique_ptr<Canvas> m_canvas;
};

}  // namespace gui
