/*
 * Reuses one canvas until its target bitmap changes; only a new canvas takes the font passed in.
 */
#include "gui/idle_canvas.h"

#include "gui/top_level_window.h"

namespace gui {

Canvas& IdleCanvas::Acquire(TopLevelWindow* window, const Region& clip, Point origin, const Font& font) {
  Bitmap* target = window ? &window->BackBuffer() : &m_scratch;
  if (!m_canvas || &m_canvas->Target() != target) {
    m_canvas = std::make_unique<Canvas>(*target);
    m_fontSet = false;
  }
  if (!m_fontSet) {
    m_canvas->SetFont(font);
    m_fontSet = true;
  }
  // The clip is in surface coordinates, so it must be set with a zero origin, before the control's
  // origin applies.
  m_canvas->SetOrigin({0, 0});
  m_canvas->SetClipRegion(window ? clip : Region(m_scratch.Bounds()));
  m_canvas->SetOrigin(window ? origin : Point{0, 0});
  if (window && window->Host() && !clip.IsEmpty()) window->Host()->Present(clip.Bounds());
  return *m_canvas;
}

}  // namespace gui
