#pragma once
// TZvPopupButtonActionLink: a popup button's tie to its action. Beyond the library button's link
// the action's image index always reaches the button.

#include "ZeVido/zv_button_action_link.h"

namespace zv {

class TCustomZvPopupButton;

class TZvPopupButtonActionLink : public TZvButtonActionLink {
 public:
  explicit TZvPopupButtonActionLink(TCustomZvPopupButton* client);

  void SetImageIndex(int index) override;

 private:
  TCustomZvPopupButton* m_popupButton;
};

}  // namespace zv
