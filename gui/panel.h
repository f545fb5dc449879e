#pragma once
// The toolkit's panel: a container with raised or lowered bevels drawn inside its client area
// and a caption centred in it. Its BevelInner, BevelOuter and BevelWidth are the panel's own
// (drawn by its Paint); the window frame's bevels of WinControl stay unused.

#include "gui/alignment.h"
#include "gui/custom_control.h"

namespace gui {

class Panel : public CustomControl {
 public:
  explicit Panel(Component* owner = nullptr);
  ~Panel() override;

  BevelCut BevelInner() const { return m_inner; }
  void SetBevelInner(BevelCut cut);
  BevelCut BevelOuter() const { return m_outer; }
  void SetBevelOuter(BevelCut cut);
  int BevelWidth() const { return m_width; }
  void SetBevelWidth(int width);
  Alignment GetAlignment() const { return m_alignment; }
  void SetAlignment(Alignment value);

 protected:
  void Paint() override;

 private:
  BevelCut m_inner = bvNone;
  BevelCut m_outer = bvRaised;
  int m_width = 1;
  Alignment m_alignment = taCenter;
};

}  // namespace gui
