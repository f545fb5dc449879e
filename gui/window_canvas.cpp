/*
 * Draws straight into a window's back buffer, or into a private bitmap without a window, and
 * presents the bounds of the canvas's clip on destruction.
 */
#include "gui/window_canvas.h"

#include "gui/top_level_window.h"

namespace gui {

WindowCanvas::WindowCanvas(TopLevelWindow* window) : m_window(window) {
  if (window) {
    m_canvas = std::make_unique<Canvas>(window->BackBuffer());
  } else {
    m_scratch = std::make_unique<Bitmap>(1, 1);
    m_canvas = std::make_unique<Canvas>(*m_scratch);
  }
}

WindowCanvas::WindowCanvas(WindowCanvas&& other) noexcept
    : m_window(other.m_window), m_scratch(std::move(other.m_scratch)), m_canvas(std::move(other.m_canvas)) {
  // The moved-from object must not present, and its destructor tests m_window.
  other.m_window = nullptr;
}

WindowCanvas::~WindowCanvas() {
  if (m_window && m_canvas && m_window->Host()) m_window->Host()->Present(m_canvas->DeviceClip().Bounds());
}

}  // namespace gui
