/*
 * Builds a dialog that shows one tip at a time, with its controls laid out in code. SetTips stores
 * the list and shows the first tip, and the "Далее" button steps through the list from there. Both
 * go through ShowTip, which keeps m_current in step with the text on screen.
 */
#include "frontend/tips_dialog.h"

namespace tessaly {

TipsDialog::TipsDialog(gui::Component* owner) : gui::Form(owner) {
  SetName("JvTipOfDay1");
  SetBorderStyle(gui::bsDialog);
  SetBorderIcons(gui::biSystemMenu);
  SetCaption(u"Обновление Velotra");
  SetPosition(gui::poScreenCenter);
  SetClientSize(380, 216);

  // The white sheet with the header and the tip.
  m_face = new gui::Panel(this);
  m_face->SetParent(this);
  m_face->SetBounds(8, 8, 364, 162);
  m_face->SetBevelOuter(gui::bvLowered);
  m_face->SetColor(gui::clWindow);
  m_header = new gui::Label(this);
  m_header->SetParent(m_face);
  m_header->SetBounds(16, 12, 330, 19);
  m_header->SetAutoSize(false);
  gui::Font header;
  header.height = -15;
  header.style = gui::fsBold;
  m_header->SetFont(header);
  m_header->SetCaption(u"Новая версия");
  m_tipText = new gui::Label(this);
  // The parent is the panel, so these bounds count from the panel's corner, not the form's.
  m_tipText->SetParent(m_face);
  m_tipText->SetBounds(16, 44, 330, 104);
  m_tipText->SetAutoSize(false);
  m_tipText->SetWordWrap(true);

  m_showAtStart = new gui::CheckBox(this);
  m_showAtStart->SetParent(this);
  m_showAtStart->SetBounds(8, 184, 170, 17);
  m_showAtStart->SetCaption(u"&Показывать при запуске");
  m_showAtStart->SetChecked(true);
  m_next = new gui::Button(this);
  m_next->SetParent(this);
  m_next->SetBounds(216, 180, 75, 25);
  m_next->SetCaption(u"&Далее");
  // The remainder wraps from the last tip to the first: with 3 tips, 2 goes to (2 + 1) % 3 = 0. An
  // empty list is handled apart because a remainder by 0 is undefined.
  m_next->SetOnClick([this] { ShowTip(m_tips.empty() ? 0 : (m_current + 1) % static_cast<int>(m_tips.size())); });
  m_close = new gui::Button(this);
  m_close->SetParent(this);
  m_close->SetBounds(297, 180, 75, 25);
  m_close->SetCaption(u"&Закрыть");
  m_close->SetDefault(true);
  m_close->SetCancel(true);
  m_close->SetModalResult(gui::mrOk);
}

void TipsDialog::SetTips(const std::vector<std::u16string>& tips) {
  m_tips = tips;
  ShowTip(0);
}

void TipsDialog::ShowTip(int index) {
  m_current = index;
  // Only the upper bound is checked, so `index` must not be negative. Index 0 of an empty list
  // gives a blank text.
  m_tipText->SetCaption(index < static_cast<int>(m_tips.size()) ? m_tips[index] : std::u16string());
}

}  // namespace tessaly
