/*
 * Forwards a changed image index to the popup button, but only while the link reports that index
 * as linked.
 */
#include "ZeVido/zv_popup_button_action_link.h"

#include "ZeVido/zv_popup_button.h"

namespace zv {

TZvPopupButtonActionLink::TZvPopupButtonActionLink(TCustomZvPopupButton* client)
    : TZvButtonActionLink(client), m_popupButton(client) {}

void TZvPopupButtonActionLink::SetImageIndex(int index) {
  if (IsImageIndexLinked()) m_popupButton->SetImageIndex(index);
}

}  // namespace zv
