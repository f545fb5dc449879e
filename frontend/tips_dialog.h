#pragma once
// The tips dialog that announces a new version: the header "Новая версия" over one tip at a time,
// the check box "&Показывать при запуске" and the buttons "&Далее" (the next tip, round to the
// first after the last) and "&Закрыть". Titled "Обновление Velotra"; shown modal.

#include "gui/button.h"
#include "gui/check_box.h"
#include "gui/custom_form.h"
#include "gui/custom_label.h"
#include "gui/panel.h"

#include <string>
#include <vector>

namespace tessaly {

class TipsDialog : public gui::Form {
 public:
  explicit TipsDialog(gui::Component* owner = nullptr);

  // The tips; the first shows. Line breaks inside a tip are LF CR.
  void SetTips(const std::vector<std::u16string>& tips);
  int CurrentTip() const { return m_current; }
  bool ShowAtStart() const { return m_showAtStart->Checked(); }
  void SetShowAtStart(bool value) { m_showAtStart->SetChecked(value); }

  gui::Label* Header() const { return m_header; }
  gui::Label* TipText() const { return m_tipText; }
  gui::Button* NextButton() const { return m_next; }
  gui::Button* CloseButton() const { return m_close; }

 private:
  void ShowTip(int index);

  std::vector<std::u16string> m_tips;
  int m_current = 0;
  gui::Panel* m_face;
  gui::Label* m_header;
  gui::Label* m_tipText;
  gui::CheckBox* m_showAtStart;
  gui::Button* m_next;
  gui::Button* m_close;
};

}  // namespace tessaly
