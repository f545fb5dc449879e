/*
 * Implements the members of the style object that do more than forward to the bar. The object
 * keeps no copy of any setting: values are read from and written to the bar itself.
 */
#include "ZeVido/zv_scroll_bar_styles.h"

#include <stdexcept>

namespace zv {

TZvScrollBarStyles::TZvScrollBarStyles(TCustomZvScrollBar* bar, gui::Component* owner) : m_bar(bar), m_owner(owner) {
  if (!bar || !owner) throw std::invalid_argument("No scrollbar specified when attempting to create TZvScrollBarStyles instance");
  m_bar->SetUseSystemMetrics(true);
}

void TZvScrollBarStyles::SetUseSystemMetrics(bool on) {
  // Compared with the bar's own value, so setting it again does not make the owner lay out its
  // bars.
  if (on == m_bar->UseSystemMetrics()) return;
  m_bar->SetUseSystemMetrics(on);
  Changed();
}

int TZvScrollBarStyles::Width() const { return m_bar->Vertical() ? m_bar->gui::Control::Width() : m_bar->Height(); }

void TZvScrollBarStyles::SetWidth(int width) {
  // With system metrics on, the given width is ignored, except while the owner loads, when a
  // stored width must get through.
  if (m_bar->UseSystemMetrics() && !m_owner->Loading())
    m_bar->ApplySystemMetrics();
  else if (m_bar->Vertical())
    m_bar->SetWidth(width);
  else
    m_bar->SetHeight(width);
  Changed();
}

void TZvScrollBarStyles::SetVisible(bool visible) {
  if (visible == m_bar->Visible()) return;
  m_bar->SetVisible(visible);
  Changed();
}

// None of these setters calls Changed, so assigning does not fire OnChange.
void TZvScrollBarStyles::Assign(const TZvScrollBarStyles& source) {
  SetActiveFlat(source.ActiveFlat());
  SetBlendBackground(source.BlendBackground());
  SetColor(source.Color());
  SetFlat(source.Flat());
  SetMinThumbSize(source.MinThumbSize());
  SetOwnerDraw(source.OwnerDraw());
  SetSecondaryButtons(source.SecondaryButtons());
  SetSecondBtnKind(source.SecondBtnKind());
  SetShowTrackHint(source.ShowTrackHint());
  SetThumbMode(source.ThumbMode());
  SetThumbSize(source.ThumbSize());
}

}  // namespace zv
