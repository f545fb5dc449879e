#pragma once
// TZvButtonActionLink: the tie between a library button and its action. Beyond the layer's link
// it follows the action's check state while the button still shows the action's, always takes
// the action's image, and hands the action's caption and hint to the button as wide text (the
// hint through the button's Unicode hint, so that it stays packed).

#include "gui/action_link.h"

#include <string>

namespace zv {

class TZvButtonControl;

class TZvButtonActionLink : public gui::ActionLink {
 public:
  explicit TZvButtonActionLink(TZvButtonControl* client);

  bool IsCheckedLinked() const override;
  bool IsImageIndexLinked() const override { return true; }
  // The button's Unicode hint against the action's, as the 8-bit Hint holds the packed form.
  bool IsHintLinked() const override;

  void SetCaption(const std::u16string& caption) override;
  void SetChecked(bool checked) override;
  void SetHint(const std::string& hint) override;

 private:
  TZvButtonControl* m_button;
};

}  // namespace zv
