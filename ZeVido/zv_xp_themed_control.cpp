/*
 * Ties a theme handle to the life of a control's window: creation, destruction, the theme switch
 * and two messages go to m_theme, whose answers decide whether to re-create the window, redraw it
 * or leave painting to the toolkit.
 */
#include "ZeVido/zv_xp_themed_control.h"

namespace zv {

TZvXPThemedControl::TZvXPThemedControl(gui::Component* owner, std::u16string themedClassName)
    : gui::CustomControl(owner), m_theme(std::move(themedClassName)) {}

void TZvXPThemedControl::SetUseXPThemes(bool useXPThemes) {
  if (m_theme.SetUseXPThemes(useXPThemes, HandleAllocated(), IsDestroying())) RecreateWnd();
}

void TZvXPThemedControl::CreateWnd() {
  gui::CustomControl::CreateWnd();
  // The base call comes first, so the window exists when m_theme is told.
  m_theme.WindowCreated();
}

void TZvXPThemedControl::DestroyWnd() {
  gui::CustomControl::DestroyWnd();
  m_theme.WindowDestroyed();
}

void TZvXPThemedControl::Dispatch(gui::Message& m) {
  if (m.msg == gui::WM_NCPAINT && m.canvas) {
    // Both tables are indexed by the toolkit's numbers, so their order must match its enums and
    // each index must be 0 to 3; kind 2 gives Soft.
    static constexpr TZvBevelKind kKinds[] = {TZvBevelKind::None, TZvBevelKind::Tile, TZvBevelKind::Soft,
                                              TZvBevelKind::Flat};
    static constexpr TZvBevelCut kCuts[] = {TZvBevelCut::None, TZvBevelCut::Lowered, TZvBevelCut::Raised,
                                            TZvBevelCut::Space};
    TZvNonClientBevel bevel;
    bevel.kind = kKinds[GetBevelKind()];
    bevel.inner = kCuts[BevelInner()];
    bevel.outer = kCuts[BevelOuter()];
    bevel.width = BevelWidth();
    bevel.edges = GetBevelEdges();  // the same bits as the edge sides
    bevel.borderWidth = BorderWidth();
    bevel.ctl3D = Ctl3D();
    const gui::FrameInsets frame = GetFrameInsets();
    // In window coordinates: width 100 with side insets of 2 spans 2 to 98.
    const gui::Rect client{frame.left, frame.top, Width() - frame.right, Height() - frame.bottom};
    if (m_theme.PaintNonClient(*m.canvas, client, bevel)) {
      // The default painting still draws the frame the window's style asks for (its border, its
      // client edge) around the themed bevel, which it must not paint over.
      gui::Canvas::StateSaver saver(*m.canvas);
      m.canvas->ExcludeClipRect(NonClientBevelEdge(client, bevel).rect);
      gui::CustomControl::Dispatch(m);
      return;
    }
  } else if (m.msg == gui::WM_THEMECHANGED) {
    // The base class does not get this message.
    if (m_theme.ThemeChanged()) RedrawFrame(true);
    m.result = 1;
    return;
  }
  // WM_NCPAINT also lands here without a canvas or when PaintNonClient returns false, with no
  // clipping added.
  gui::CustomControl::Dispatch(m);
}

}  // namespace zv
