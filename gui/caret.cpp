/*
 * Holds the caret's place, hide count and blink phase, and has the owner's window host present the
 * area again after a change. The blink timer, SetPos, Show and Hide all go through Changed;
 * Destroy presents for itself, because Changed does nothing without an owner.
 */
#include "gui/caret.h"

#include "gui/system_metrics.h"
#include "gui/top_level_window.h"
#include "gui/win_control.h"

namespace gui {

Caret::Caret() {
  m_blink.SetEnabled(false);
  m_blink.SetOnTimer([this] {
    Rect before = m_rect;
    m_phaseOn = !m_phaseOn;
    Changed(before);
  });
}

Caret::~Caret() { m_owner = nullptr; }

void Caret::Create(WinControl& owner, int width, int height) {
  Destroy();
  m_owner = &owner;
  m_rect = Rect::FromSize(0, 0, width, height);
  m_hideCount = 1;
  m_phaseOn = true;
}

void Caret::Destroy(const WinControl* owner) {
  if (!m_owner || (owner && owner != m_owner)) return;
  Rect before = m_rect;
  // Must be read before m_owner is cleared, since Drawn() is false without an owner. A caret in
  // its dark phase leaves nothing on screen to remove.
  bool wasDrawn = Drawn();
  m_blink.SetEnabled(false);
  WinControl* was = m_owner;
  m_owner = nullptr;
  if (wasDrawn) {
    TopLevelWindow* w = was->Window();
    if (w && w->Host() && was->HandleAllocated()) {
      Rect client = w->ClientRectOf(*was);
      w->Host()->Present(before.Translated(client.left, client.top));
    }
  }
}

void Caret::SetPos(int x, int y) {
  if (!m_owner) return;
  Rect before = m_rect;
  m_rect = Rect::FromSize(x, y, m_rect.Width(), m_rect.Height());
  Restart();
  Changed(before);
}

void Caret::Show() {
  if (!m_owner) return;
  // Extra Shows are not stored up: the count stops at 0, so the next single Hide still hides the
  // caret.
  if (m_hideCount > 0) --m_hideCount;
  Restart();
  Changed(m_rect);
}

void Caret::Hide() {
  if (!m_owner) return;
  ++m_hideCount;
  Restart();
  Changed(m_rect);
}

void Caret::Restart() {
  m_phaseOn = true;
  m_blink.SetEnabled(false);
  if (Visible()) {
    m_blink.SetInterval(GetCaretBlinkTime());
    m_blink.SetEnabled(true);
  }
}

void Caret::Changed(const Rect& before) {
  if (!m_owner || !m_owner->HandleAllocated()) return;
  TopLevelWindow* w = m_owner->Window();
  if (!w || !w->Host()) return;
  Rect client = w->ClientRectOf(*m_owner);
  // Covers both places in one call, so the caret vanishes from the old one as it appears at the
  // new.
  w->Host()->Present(before.United(m_rect).Translated(client.left, client.top));
}

}  // namespace gui
