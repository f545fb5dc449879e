#pragma once
// TZvImageForm: gives one windowed control, normally its owner form, a painted background (a
// picture tiled, stretched, centred or at the top left, a colour, or a gradient), a window shape
// taken from a picture, and dragging by its client area, all by hooking the control's messages
// (TZvHook). Controls on it that draw the form's background behind themselves register a change
// link and repaint when the background changes.
//
// Painting, on the control's WM_ERASEBKGND (unless the control answers
// ZVM_IMAGEFORMOWNBACKGROUND with non-zero, or no Control is set and the type is a colour fill):
// the canvas's clip box, or when that is empty the whole client rectangle after sending
// ZVM_IMAGEFORMPAINTRECT with it; stretched pictures, tiles, centred and top-left pictures go
// through the background painter (top-left fills the rest with the picture's bottom-right
// pixel), gradients paint GradientSteps bands over the client rectangle, and the colour fill and
// an empty picture fill with the control's colour. The message is answered 1 and not passed on,
// except while a size change is handled. The layer has no scrolling windows, so the content is
// never scrolled.
//
// After the control's own handling: with MoveForm, a hit test on the CaptionControl (when set)
// or on a client point that no child covers answers HTCAPTION, which drags the window; a size
// change repaints the client, rebuilds the stretched picture and tells the children
// (ZVM_IMAGEFORMREPAINT); a scroll repaints without erasing and tells the children; a palette
// change repaints.
//
// Window shape: with ChangeFormRegion and a FormImage, the pixels of the picture whose colour
// differs from TransparentColor (or, while that is clNone or clDefault, from the picture's
// bottom-left pixel) make the shape of the control's window, when it is a top-level one.

#include "ZeVido/zv_background.h"
#include "ZeVido/zv_hook.h"
#include "gui/bitmap.h"
#include "gui/color.h"
#include "gui/component.h"
#include "gui/control.h"
#include "gui/region.h"
#include "gui/win_control.h"

#include <functional>
#include <memory>
#include <vector>

// What a control registers with an image form to hear that the background changed.
class TImgFormChangeLink {
 public:
  std::function<void()> OnChange;
};

class TCustomZvImageForm;

// Moves a control's image form from `current` to `next`: the control's change link and its free
// notification go along. Answers false, doing nothing, when `next` is `current`.
bool MoveImageForm(gui::Component& control, TImgFormChangeLink& link, TCustomZvImageForm*& current,
                   TCustomZvImageForm* next);

class TCustomZvImageForm : public gui::Component {
 public:
  explicit TCustomZvImageForm(gui::Component* owner = nullptr);
  ~TCustomZvImageForm() override;

  // The control whose background is painted; nullptr: the owner (when it is a windowed control).
  gui::WinControl* Control() const { return m_control; }
  void SetControl(gui::WinControl* control);
  // The control the image form works on now.
  gui::WinControl* Target() const;

  gui::Color TransparentColor() const { return m_transparentColor; }
  void SetTransparentColor(gui::Color color);
  TZvBkGndType BackgroundType() const { return m_type; }
  void SetBackgroundType(TZvBkGndType type);
  const gui::Bitmap& Background() const { return m_background; }
  void SetBackground(const gui::Bitmap& bitmap);
  gui::Color GradientStartColor() const { return m_gradientStart; }
  void SetGradientStartColor(gui::Color color);
  gui::Color GradientEndColor() const { return m_gradientEnd; }
  void SetGradientEndColor(gui::Color color);
  int GradientSteps() const { return m_gradientSteps; }
  void SetGradientSteps(int steps);
  // The picture that gives the window's shape; an empty one gives none.
  const gui::Bitmap& FormImage() const { return m_formImage; }
  void SetFormImage(const gui::Bitmap& picture);
  bool ChangeFormRegion() const { return m_changeFormRegion; }
  void SetChangeFormRegion(bool value);
  bool MoveForm() const { return m_moveForm; }
  void SetMoveForm(bool value) { m_moveForm = value; }
  // When set, the only area that drags the window (a child of the control).
  gui::Control* CaptionControl() const { return m_captionControl; }
  void SetCaptionControl(gui::Control* control);

  void RegisterLink(TImgFormChangeLink* link);
  void UnregisterLink(TImgFormChangeLink* link);

  // The window shape the picture gives (empty without one).
  gui::Region FormRegion() const;

  // Paints the part of the background that lies under `rect` of `control` (its client
  // coordinates) on a canvas whose origin is the control's client top-left: what a control on the
  // form shows behind itself. Nothing without a Target. The canvas's state is kept.
  void PaintControlBackground(gui::Canvas& canvas, const gui::Control& control, const gui::Rect& rect);

 protected:
  void Loaded() override;
  void Notification(gui::Component* component, gui::Operation operation) override;

 private:
  void BeforeMessage(gui::Message& message, bool& handled);
  void AfterMessage(gui::Message& message);
  void PaintBackground(gui::Canvas& canvas);
  bool HitsCaption(gui::Point screenPos) const;
  void Rehook();
  void UpdateRegion();
  void RebuildStretched();
  // Repaints the control and tells every link.
  void Changed();

  // Each control kept, and the same object as a component: a control that goes is told by its
  // component part.
  gui::WinControl* m_control = nullptr;
  gui::Component* m_controlComponent = nullptr;
  gui::Control* m_captionControl = nullptr;
  gui::Component* m_captionComponent = nullptr;
  gui::WinControl* m_shaped = nullptr;  // the control whose window has the picture's shape
  gui::Component* m_shapedComponent = nullptr;
  gui::Color m_transparentColor = gui::clNone;
  TZvBkGndType m_type = bgtColorFill;
  gui::Bitmap m_background;
  gui::Bitmap m_stretched;
  gui::Color m_gradientStart = gui::clWhite;
  gui::Color m_gradientEnd = gui::clBlack;
  int m_gradientSteps = 16;
  gui::Bitmap m_formImage;
  bool m_changeFormRegion = false;
  bool m_moveForm = false;
  std::vector<TImgFormChangeLink*> m_links;
  std::unique_ptr<TZvHook> m_hook;
  bool m_resizing = false;
};

class TZvImageForm : public TCustomZvImageForm {
 public:
  using TCustomZvImageForm::TCustomZvImageForm;
};
