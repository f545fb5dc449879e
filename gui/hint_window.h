#pragma once
// The toolkit's hint window: a small top-most window with a one-pixel frame that shows a hint
// text on the info colours, shown without taking the activation. The application shows one
// after the pointer rested on a control with a hint (Application); the widget library derives
// its own from it.
//
// The text is the toolkit's 8-bit hint in the system code page, shown up to its first 0 byte
// (what follows is the widget library's packed Unicode form, which this window does not read).

#include <string>

#include "gui/custom_control.h"

namespace gui {

class HintWindow : public CustomControl {
 public:
  explicit HintWindow(Component* owner = nullptr);
  ~HintWindow() override;

  // Shows `hint` in `rect` (screen coordinates; 4 pixels are added below), moved as little as
  // needed to lie on the desktop.
  virtual void ActivateHint(Rect rect, const std::string& hint);
  virtual void ActivateHintData(Rect rect, const std::string& hint, void* data);
  // The rectangle, at (0, 0), the hint needs with its text broken to fit maxWidth.
  virtual Rect CalcHintRect(int maxWidth, const std::string& hint, void* data);
  // Hides the window.
  void ReleaseHandle();
  // Whether a message the application sees ends the hint (a key or a click).
  virtual bool IsHintMsg(const Message& message) const;

 protected:
  void CreateParams(WindowParams& params) override;
  void Paint() override;
  void Dispatch(Message& message) override;

  // The text shown: the hint up to its first 0 byte, decoded with the system code page.
  static std::u16string HintText(const std::string& hint);
};

}  // namespace gui
