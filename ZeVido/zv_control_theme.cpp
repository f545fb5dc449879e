/*
 * Opens and closes one theme handle as the control's window, its switch and the desktop's theme
 * change, and paints the non-client border with it. The window and switch calls decide when, while
 * CreateThemeHandle and FreeThemeHandle set handle and provider together. PaintNonClient takes its
 * geometry from NonClientBevelEdge and draws nothing unless a handle is applied.
 */
#include "ZeVido/zv_control_theme.h"

#include "ZeVido/zv_themes.h"
#include "gui/system_metrics.h"

namespace zv {
namespace {

// Space and None give 0, so such a cut adds no edge bit here and, through Counts, no size either.
unsigned InnerEdge(TZvBevelCut cut) {
  return cut == TZvBevelCut::Lowered ? gui::BDR_SUNKENINNER : cut == TZvBevelCut::Raised ? gui::BDR_RAISEDINNER : 0u;
}
unsigned OuterEdge(TZvBevelCut cut) {
  return cut == TZvBevelCut::Lowered ? gui::BDR_SUNKENOUTER : cut == TZvBevelCut::Raised ? gui::BDR_RAISEDOUTER : 0u;
}
bool Counts(TZvBevelCut cut) { return cut == TZvBevelCut::Lowered || cut == TZvBevelCut::Raised; }

}  // namespace

TZvNonClientEdge NonClientBevelEdge(const gui::Rect& clientInWindow, const TZvNonClientBevel& bevel) {
  TZvNonClientEdge out;
  gui::Rect r = clientInWindow.Inflated(bevel.borderWidth, bevel.borderWidth);
  if (bevel.kind != TZvBevelKind::None) {
    // With both default cuts and width 1 the size is 2, so a client left of 10 with a border width
    // of 1 ends at 10 - 1 - 2 = 7.
    int size = (Counts(bevel.inner) ? bevel.width : 0) + (Counts(bevel.outer) ? bevel.width : 0);
    if (bevel.edges & gui::BF_LEFT) r.left -= size;
    if (bevel.edges & gui::BF_TOP) r.top -= size;
    if (bevel.edges & gui::BF_RIGHT) r.right += size;
    if (bevel.edges & gui::BF_BOTTOM) r.bottom += size;
  }
  if (bevel.hasVScroll) r.right += gui::GetSystemMetrics(gui::SM_CXVSCROLL);
  if (bevel.hasHScroll) r.bottom += gui::GetSystemMetrics(gui::SM_CYHSCROLL);
  out.rect = r;
  out.edge = InnerEdge(bevel.inner) | OuterEdge(bevel.outer);
  out.flags = (bevel.edges & gui::BF_RECT) | gui::BF_ADJUST;
  if (bevel.kind == TZvBevelKind::Soft) out.flags |= gui::BF_SOFT;
  if (bevel.kind == TZvBevelKind::Flat) out.flags |= gui::BF_FLAT;
  if (!bevel.ctl3D) out.flags |= gui::BF_MONO;
  return out;
}

// Tests the handle and not the switch, so a handle still open after UseXPThemes was turned off
// during destruction is closed here.
TZvControlTheme::~TZvControlTheme() {
  if (m_handle != 0 && m_provider) m_provider->Close(m_handle);
}

void TZvControlTheme::CreateThemeHandle() {
  m_handle = 0;
  m_provider = nullptr;
  if (!ThemesAvailable()) return;
  m_provider = &gui::CurrentThemeProvider();
  m_handle = m_provider->Open(m_className);
}

void TZvControlTheme::FreeThemeHandle() {
  if (m_handle != 0 && m_provider) m_provider->Close(m_handle);
  m_handle = 0;
  m_provider = nullptr;
}

void TZvControlTheme::WindowCreated() {
  if (m_useXPThemes && !IsThemeApplied()) CreateThemeHandle();
}

void TZvControlTheme::WindowDestroyed() {
  if (IsThemeApplied()) FreeThemeHandle();
}

bool TZvControlTheme::SetUseXPThemes(bool useXPThemes, bool windowExists, bool destroying) {
  if (useXPThemes == m_useXPThemes) return false;
  // Stored before the early return, so a value set while there is no window takes effect in the
  // next WindowCreated.
  m_useXPThemes = useXPThemes;
  if (!ThemesAvailable() || !windowExists || destroying) return false;
  if (useXPThemes)
    CreateThemeHandle();
  else
    FreeThemeHandle();
  return true;
}

bool TZvControlTheme::ThemeChanged() {
  if (!ThemesAvailable() || !m_useXPThemes) return false;
  // Freeing comes first because CreateThemeHandle overwrites the handle without closing it.
  FreeThemeHandle();
  CreateThemeHandle();
  return true;
}

bool TZvControlTheme::PaintNonClient(gui::Canvas& canvas, const gui::Rect& clientInWindow, const TZvNonClientBevel& bevel) {
  if (!IsThemeApplied() || !m_provider) return false;
  if (bevel.kind == TZvBevelKind::None && bevel.borderWidth <= 0) return false;
  gui::Canvas::StateSaver saver(canvas);
  // The background's rectangle below covers the client area too, so without this exclusion it
  // would paint over the client.
  canvas.ExcludeClipRect(clientInWindow);
  TZvNonClientEdge edge = NonClientBevelEdge(clientInWindow, bevel);
  gui::Rect inside = edge.rect;
  if (bevel.kind != TZvBevelKind::None) {
    gui::Rect content = gui::EdgeInside(edge.rect, edge.edge, edge.flags);
    m_provider->DrawEdge(m_handle, canvas, 0, 0, edge.rect, edge.edge, edge.flags, &content);
    inside = content;
  }
  canvas.IntersectClipRect(inside);
  m_provider->DrawBackground(m_handle, canvas, 0, 0, inside, nullptr);
  return true;
}

}  // namespace zv
