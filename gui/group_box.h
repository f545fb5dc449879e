#pragma once
// The toolkit's group box: an etched frame with its caption over the top line, holding other
// controls. The caption is drawn in the box's font (forms give their group boxes a bold one); its
// accelerator focuses the first control inside.

#include "gui/custom_control.h"

namespace gui {

class GroupBox : public CustomControl {
 public:
  explicit GroupBox(Component* owner = nullptr);
  ~GroupBox() override;

 protected:
  void Paint() override;
  void Dispatch(Message& message) override;
};

}  // namespace gui
