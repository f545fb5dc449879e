/*
 * Paints a background behind one windowed control, shapes its window and lets the mouse drag it,
 * all from the control's message stream. Rehook is the hub: it takes the control from Target(),
 * makes or drops the hook, then refreshes the stretched picture and the window region, which both
 * count a missing hook as no control at all. BeforeMessage paints on the erase message, and
 * AfterMessage deals with hit tests, sizes and scrolls once the control has had its turn. Setters
 * store their value and refresh only what depends on it: the region for shape settings, Changed()
 * for background ones.
 */
#include "ZeVido/zv_image_form.h"

#include "ZeVido/zv_gradient.h"
#include "gui/canvas.h"
#include "gui/custom_form.h"
#include "gui/message.h"
#include "gui/top_level_window.h"

#include <algorithm>

namespace {

// A null region takes the shape away again. A control that is neither a custom form nor has a
// window of its own is left as it is.
void SetRegionOf(gui::WinControl& control, const gui::Region* region) {
  if (auto* form = dynamic_cast<gui::CustomForm*>(&control))
    form->SetWindowRegion(region);
  else if (gui::TopLevelWindow* window = control.OwnWindow())
    window->SetWindowRegion(region);
}

}  // namespace

TCustomZvImageForm::TCustomZvImageForm(gui::Component* owner) : gui::Component(owner) { Rehook(); }

TCustomZvImageForm::~TCustomZvImageForm() {
  // Marks the component as going first, so that Target() no longer falls back on the owner during
  // the steps below.
  Destroying();
  // The hook's callbacks capture `this`, so it goes before the members they use.
  m_hook.reset();
  // The window outlives this component here, so it gets its plain shape back; one that is itself
  // being destroyed is not touched.
  if (m_shaped && !m_shaped->IsDestroying()) SetRegionOf(*m_shaped, nullptr);
  if (m_shaped) m_shaped->RemoveFreeNotification(this);
  if (m_control) m_control->RemoveFreeNotification(this);
  if (m_captionControl) m_captionControl->RemoveFreeNotification(this);
}

// An explicit Control wins over the owner. The result can be nullptr (no owner, or one that is not
// a windowed control), so callers have to test it.
gui::WinControl* TCustomZvImageForm::Target() const {
  if (m_control) return m_control;
  return IsDestroying() ? nullptr : dynamic_cast<gui::WinControl*>(Owner());
}

// --- Properties -----------------------------------------------------------------------------

void TCustomZvImageForm::SetControl(gui::WinControl* control) {
  if (control == m_control) return;
  if (m_control) m_control->RemoveFreeNotification(this);
  m_control = control;
  m_controlComponent = control;
  if (m_control) m_control->FreeNotification(this);
  // Moves the hook to the new target, and through UpdateRegion also takes the shape off the old
  // control and puts it on the new one.
  Rehook();
  Changed();
}

void TCustomZvImageForm::SetTransparentColor(gui::Color color) {
  if (color == m_transparentColor) return;
  m_transparentColor = color;
  // The colour matters only to the window's shape, so nothing is repainted and no link is told.
  UpdateRegion();
}

void TCustomZvImageForm::SetBackgroundType(TZvBkGndType type) {
  if (type == m_type) return;
  m_type = type;
  // Comes before Changed(), because a link's handler may paint at once and needs the stretched
  // picture to match the new type.
  RebuildStretched();
  Changed();
}

void TCustomZvImageForm::SetBackground(const gui::Bitmap& bitmap) {
  m_background = bitmap;
  RebuildStretched();
  Changed();
}

void TCustomZvImageForm::SetGradientStartColor(gui::Color color) {
  if (color == m_gradientStart) return;
  m_gradientStart = color;
  // With another background type the colour is only stored; it shows once a gradient type is
  // chosen.
  if (m_type == bgtHorzGradient || m_type == bgtVertGradient) Changed();
}

void TCustomZvImageForm::SetGradientEndColor(gui::Color color) {
  if (color == m_gradientEnd) return;
  m_gradientEnd = color;
  if (m_type == bgtHorzGradient || m_type == bgtVertGradient) Changed();
}

void TCustomZvImageForm::SetGradientSteps(int steps) {
  if (steps == m_gradientSteps) return;
  // Kept as given, even zero or negative; PaintBackground raises it to at least 1 when it draws.
  m_gradientSteps = steps;
  if (m_type == bgtHorzGradient || m_type == bgtVertGradient) Changed();
}

void TCustomZvImageForm::SetFormImage(const gui::Bitmap& picture) {
  m_formImage = picture;
  UpdateRegion();
}

void TCustomZvImageForm::SetChangeFormRegion(bool value) {
  if (value == m_changeFormRegion) return;
  m_changeFormRegion = value;
  UpdateRegion();
}

// Nothing needs a repaint here, since the caption control is only consulted on the next hit test.
void TCustomZvImageForm::SetCaptionControl(gui::Control* control) {
  if (control == m_captionControl) return;
  if (m_captionControl) m_captionControl->RemoveFreeNotification(this);
  m_captionControl = control;
  m_captionComponent = control;
  if (m_captionControl) m_captionControl->FreeNotification(this);
}

void TCustomZvImageForm::RegisterLink(TImgFormChangeLink* link) {
  // Null and repeated links are ignored, so one UnregisterLink is enough to undo any number of
  // calls. The list does not own the links: each must be unregistered before it is destroyed.
  if (link && std::find(m_links.begin(), m_links.end(), link) == m_links.end()) m_links.push_back(link);
}

void TCustomZvImageForm::UnregisterLink(TImgFormChangeLink* link) {
  m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}

gui::Region TCustomZvImageForm::FormRegion() const {
  if (m_formImage.IsEmpty()) return {};
  // Rows count from the top, so the bottom-left pixel of a picture 48 high is At(0, 47).
  const gui::Pixel transparent = m_transparentColor == gui::clNone || m_transparentColor == gui::clDefault
                                     ? m_formImage.At(0, m_formImage.Height() - 1)
                                     : gui::ToPixel(m_transparentColor);
  return gui::Region::FromBitmap(m_formImage, transparent);
}

// --- Life -----------------------------------------------------------------------------------

void TCustomZvImageForm::Loaded() {
  gui::Component::Loaded();
  // Rehook makes no hook while Loading(), so the properties read until now take effect here.
  Rehook();
}

void TCustomZvImageForm::Notification(gui::Component* component, gui::Operation operation) {
  gui::Component::Notification(component, operation);
  if (operation != gui::opRemove) return;
  // Must come before the Rehook below: UpdateRegion would otherwise try to reset the region of a
  // control that is going.
  if (m_shaped && component == m_shapedComponent) m_shaped = nullptr;
  if (m_captionControl && component == m_captionComponent) m_captionControl = nullptr;
  if (m_control && component == m_controlComponent) {
    m_control = nullptr;
    // With m_control cleared, Target() falls back on the owner, which is hooked in its place.
    Rehook();
  }
}

// Brings the hook into line with the current target. It can be called at any time: a hook already
// on the right control is kept, one on another control is replaced, and with no target, or while
// loading, designing or being destroyed, there is none.
void TCustomZvImageForm::Rehook() {
  gui::WinControl* target = Target();
  if (!target || Loading() || Designing() || IsDestroying()) {
    m_hook.reset();
  } else if (!m_hook || m_hook->Control() != target) {
    m_hook = std::make_unique<TZvHook>();
    // Both callbacks are in place before the hook is activated, so no message arrives without its
    // handler.
    m_hook->OnBeforeProcess = [this](gui::Message& m, bool& handled) { BeforeMessage(m, handled); };
    m_hook->OnAfterProcess = [this](gui::Message& m) { AfterMessage(m); };
    m_hook->SetControl(target);
    m_hook->SetActive(true);
  }
  // These two look at m_hook to decide whether there is a target, so they run after it is settled.
  RebuildStretched();
  UpdateRegion();
}

// Keeps at most one window shaped. m_shaped remembers which, so the shape can be taken off even
// after Target() has moved on to another control.
void TCustomZvImageForm::UpdateRegion() {
  gui::WinControl* target = m_hook ? Target() : nullptr;
  const bool shape = target && m_changeFormRegion && !m_formImage.IsEmpty();
  // An old shape goes when the target changed or no shape is wanted any more. When the same
  // control stays shaped, its region is simply replaced below.
  if (m_shaped && (m_shaped != target || !shape)) {
    SetRegionOf(*m_shaped, nullptr);
    m_shaped->RemoveFreeNotification(this);
    m_shaped = nullptr;
  }
  if (!shape) return;
  const gui::Region region = FormRegion();
  SetRegionOf(*target, &region);
  // Asks for the free notification only when the shaped control changes; Notification then clears
  // m_shaped if that control goes first.
  if (m_shaped != target) {
    m_shaped = target;
    m_shapedComponent = target;
    target->FreeNotification(this);
  }
}

// Scales the picture once per client size instead of at every erase. For a client area of 300 by
// 200 the result is a 300 by 200 bitmap. For other types the copy is dropped to free its memory.
void TCustomZvImageForm::RebuildStretched() {
  gui::WinControl* target = m_hook ? Target() : nullptr;
  if (!target || m_type != bgtStretchBitmap || m_background.IsEmpty()) {
    m_stretched = gui::Bitmap();
    return;
  }
  const gui::Rect client = target->ClientRect();
  m_stretched = gui::Bitmap(client.Width(), client.Height());
  gui::Canvas canvas(m_stretched);
  canvas.StretchDraw(m_stretched.Bounds(), m_background);
}

void TCustomZvImageForm::Changed() {
  if (gui::WinControl* target = m_hook ? Target() : nullptr) target->Invalidate();
  // Works on a copy, because a handler may register or unregister links and so change m_links
  // during the loop.
  const std::vector<TImgFormChangeLink*> links = m_links;
  for (TImgFormChangeLink* link : links)
    if (link->OnChange) link->OnChange();
}

// --- Messages -------------------------------------------------------------------------------

void TCustomZvImageForm::BeforeMessage(gui::Message& message, bool& handled) {
  // Set before the control handles the size change and cleared in AfterMessage, so it covers the
  // erase messages sent in between.
  if (message.msg == gui::WM_SIZE) m_resizing = true;
  if (message.msg != gui::WM_ERASEBKGND || !message.canvas || Designing()) return;
  gui::WinControl* target = Target();
  // A plain colour fill on the owner is what the control's own erasing is left to do.
  if (!target || (!m_control && m_type == bgtColorFill)) return;
  if (target->Perform(gui::ZVM_IMAGEFORMOWNBACKGROUND) != 0) return;
  PaintBackground(*message.canvas);
  message.result = 1;
  // During a size change the background is painted but the message still goes on to the control.
  handled = !m_resizing;
}

void TCustomZvImageForm::PaintBackground(gui::Canvas& canvas) {
  // Needs a target: both callers return early when Target() is nullptr.
  gui::WinControl& target = *Target();
  const gui::Rect client{0, 0, target.ClientWidth(), target.ClientHeight()};
  gui::Rect area = canvas.ClipBox();
  if (area.IsEmpty()) {
    // Filled in beforehand, so a control that ignores the message gets its whole client area
    // painted. The pointer is to a local and holds only while Perform runs.
    area = client;
    gui::Message paintRect(gui::ZVM_IMAGEFORMPAINTRECT);
    paintRect.lParam = reinterpret_cast<std::intptr_t>(&area);
    target.Perform(paintRect);
  }
  const gui::Color color = target.GetColor();
  const gui::Point scroll{0, 0};
  const bool picture = !m_background.IsEmpty();
  switch (m_type) {
    case bgtHorzGradient:
    case bgtVertGradient:
      // The client rectangle goes along with the clipped area, so the bands keep their place when
      // only part of the window is redrawn.
      zv::DrawGradientClipped(canvas, area, client, scroll, m_gradientStart, m_gradientEnd, m_type == bgtVertGradient,
                              std::max(m_gradientSteps, 1));
      break;
    case bgtStretchBitmap:
      // The stretched copy is as large as the client area, so tiling it from the top left lays
      // down one copy that covers everything.
      if (picture && !m_stretched.IsEmpty())
        zv::PaintBackground(canvas, area, bgtTileBitmap, m_stretched, color, scroll, client);
      else
        canvas.FillRect(area, color);
      break;
    case bgtTopLeftBitmap:
      if (picture)
        zv::PaintBackground(canvas, area, m_type, m_background,
                            gui::ToColor(m_background.At(m_background.Width() - 1, m_background.Height() - 1)), scroll,
                            client);
      else
        canvas.FillRect(area, color);
      break;
    case bgtTileBitmap:
    case bgtCenterBitmap:
      if (picture)
        zv::PaintBackground(canvas, area, m_type, m_background, color, scroll, client);
      else
        canvas.FillRect(area, color);
      break;
    case bgtColorFill:
      canvas.FillRect(area, color);
      break;
  }
}

// Either side may be nullptr, which makes this serve for attaching and detaching too. When a form
// is freed, the control has to clear `current` in its own Notification, or the next call would
// reach a form that is gone.
bool MoveImageForm(gui::Component& control, TImgFormChangeLink& link, TCustomZvImageForm*& current,
                   TCustomZvImageForm* next) {
  if (next == current) return false;
  if (current) {
    current->UnregisterLink(&link);
    current->RemoveFreeNotification(&control);
  }
  current = next;
  if (next) {
    next->RegisterLink(&link);
    next->FreeNotification(&control);
  }
  return true;
}

void TCustomZvImageForm::PaintControlBackground(gui::Canvas& canvas, const gui::Control& control,
                                                const gui::Rect& rect) {
  gui::WinControl* target = Target();
  if (!target) return;
  const gui::Point at = control.ClientToScreen({0, 0});
  const gui::Point origin = target->ClientToScreen({0, 0});
  gui::Canvas::StateSaver save(canvas);
  // The clip is set before the origin moves, since `rect` is in the control's coordinates.
  canvas.IntersectClipRect(rect);
  // With the target's client corner at (100, 100) on screen and the control's at (130, 150), the
  // origin moves by (-30, -50), so the target's point (30, 50) lands on the control's (0, 0).
  canvas.MoveOrigin(origin.x - at.x, origin.y - at.y);
  PaintBackground(canvas);
}

bool TCustomZvImageForm::HitsCaption(gui::Point screenPos) const {
  gui::WinControl* target = Target();
  if (!target) return false;
  // A caption control that is hidden gives no hit at all; the client area does not take over for
  // it.
  if (m_captionControl) {
    const gui::Point p = m_captionControl->ScreenToClient(screenPos);
    return m_captionControl->Visible() &&
           gui::Rect{0, 0, m_captionControl->Width(), m_captionControl->Height()}.Contains(p);
  }
  const gui::Point p = target->ScreenToClient(screenPos);
  return gui::Rect{0, 0, target->ClientWidth(), target->ClientHeight()}.Contains(p) &&
         !target->ControlAtPos(p, true, true);
}

void TCustomZvImageForm::AfterMessage(gui::Message& message) {
  gui::WinControl* target = Target();
  if (!target) return;
  switch (message.msg) {
    case gui::WM_NCHITTEST:
      // Without a caption control only HTCLIENT is turned into a caption hit, so borders and
      // system buttons keep their own answers.
      if (m_moveForm && !Designing() && (m_captionControl || message.result == gui::HTCLIENT) &&
          HitsCaption(message.pos))
        message.result = gui::HTCAPTION;
      break;
    case gui::WM_SIZE:
      // Cleared first, so that erases from the repaint asked for next are fully handled here.
      m_resizing = false;
      target->InvalidateRect(nullptr, true);
      RebuildStretched();
      target->NotifyControls(gui::ZVM_IMAGEFORMREPAINT);
      break;
    case gui::WM_HSCROLL:
    case gui::WM_VSCROLL:
      target->InvalidateRect(nullptr, false);
      target->NotifyControls(gui::ZVM_IMAGEFORMREPAINT);
      break;
    case gui::WM_PALETTECHANGED:
      target->Invalidate();
      break;
    default:
      break;
  }
}
