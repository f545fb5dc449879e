/*
 * Runs a button that can click, latch, belong to an exclusive group, show HTML links and drop a
 * menu, with or without a separate arrow part. Mouse and key handlers move m_state and m_down and
 * lead to DoClick, which raises the click events and opens the menu. m_tracking and
 * m_mouseDownState carry a press from MouseDown to MouseUp, while m_hot and m_arrowHot say which
 * part is under the pointer. After a menu closes, a posted message resets all of this through
 * CancelPullDown. Some setters only store their value during loading, and Loaded applies it.
 */
#include "ZeVido/zv_popup_button.h"

#include "ZeVido/zv_frames.h"
#include "ZeVido/zv_link_cursor.h"
#include "ZeVido/zv_popup_button_action_link.h"
#include "ZeVido/zv_themes.h"
#include "gui/action.h"
#include "gui/application.h"
#include "gui/custom_form.h"
#include "gui/system_metrics.h"
#include "gui/theme_parts.h"
#include "gui/virtual_keys.h"

namespace zv {

namespace {

int g_instances = 0;

// Posted to a button after its pull-down menu closed: ends what the press that dropped it began.
unsigned CancelPullDownMessage() {
  // The id is fetched on the first call, made by the constructor, and kept, so ExitMenuLoop and
  // WndProc use the same number.
  static const unsigned id = gui::RegisterWindowMessage(u"El - Cancel pulldown menu");
  return id;
}

bool NoModifiers(gui::ShiftState shift) { return (shift & gui::kModifierKeys) == 0; }

}  // namespace

TCustomZvPopupButton::TCustomZvPopupButton(gui::Component* owner) : TZvButtonControl(owner) {
  ++g_instances;
  CancelPullDownMessage();
  SetControlStyle(gui::csCaptureMouse | gui::csSetCaption | gui::csOpaque | gui::csDoubleClicks | gui::csReflector);
  SetBounds(Left(), Top(), 75, 25);
  SetTabStop(true);
  gui::Font font = GetFont();
  font.color = gui::clBtnText;
  SetFont(font);
  SetParentFont(true);
  // A glyph change made while painting is ignored; invalidating there would request another paint
  // from within the paint.
  m_glyph.OnChange = [this] {
    if (!m_painting) Invalidate();
  };
  m_imageFormLink.OnChange = [this] { Invalidate(); };
  DeriveShadows();
}

TCustomZvPopupButton::~TCustomZvPopupButton() {
  Destroying();
  for (auto* list : {&m_images, &m_hotImages, &m_downImages, &m_disabledImages}) {
    // Pairs each list with its own listener number. The listeners capture this button, so they
    // must be removed before it is gone.
    int* listener = list == &m_images      ? &m_imagesListener
                    : list == &m_hotImages ? &m_hotImagesListener
                    : list == &m_downImages ? &m_downImagesListener
                                           : &m_disabledImagesListener;
    ReplaceList(*list, *listener, nullptr);
  }
  // The link is a member of the button, so the form has to let go of it before the member is
  // destroyed.
  if (m_imageForm) m_imageForm->UnregisterLink(&m_imageFormLink);
  CloseArrowTheme();
  --g_instances;
}

int TCustomZvPopupButton::InstanceCount() { return g_instances; }

// --- Small setters ---------------------------------------------------------------------------------

namespace {
template <class T>
bool Store(T& field, T value) {
  // The answer tells the setters whether anything changed, so that an equal value causes no
  // repaint and no side effects.
  if (field == value) return false;
  field = value;
  return true;
}
}  // namespace

void TCustomZvPopupButton::SetAlignment(TAlignment alignment) {
  if (Store(m_alignment, alignment)) Invalidate();
}

void TCustomZvPopupButton::SetLayout(TButtonLayout layout) {
  if (Store(m_layout, layout)) Invalidate();
}

void TCustomZvPopupButton::SetMargin(int margin) {
  if (margin < -1) return;
  if (Store(m_margin, margin)) Invalidate();
}

void TCustomZvPopupButton::SetSpacing(int spacing) {
  if (Store(m_spacing, spacing)) Invalidate();
}

void TCustomZvPopupButton::SetGlyph(const gui::Bitmap& bitmap, gui::Color transparentColor) {
  m_glyph.SetGlyph(bitmap, transparentColor);
  Invalidate();
}

// Counts below 1 are ignored and counts above 4 become 4. During loading the count waits in
// m_pendingGlyphs, where 0 means that none is waiting, until Loaded hands it to the glyph.
void TCustomZvPopupButton::SetNumGlyphs(int count) {
  if (count < 1) return;
  if (count > 4) count = 4;
  if (Loading() || Reading()) {
    m_pendingGlyphs = count;
    return;
  }
  m_pendingGlyphs = 0;
  m_glyph.SetNumGlyphs(count);
  Invalidate();
}

void TCustomZvPopupButton::SetIcon(const gui::Icon& icon) { m_glyph.SetIcon(icon); }

void TCustomZvPopupButton::SetUseIcon(bool use) {
  if (use == m_glyph.UseIcon()) return;
  m_glyph.SetUseIcon(use);
  // With the image list in use, the choice between icon and bitmap asks for no repaint.
  if (!m_useImageList) Invalidate();
}

// Listener number 0 means that none is registered. The old listener is removed before field
// changes, because its number belongs to the old list. The lambda captures the new list so that
// ImagesChanged can tell which of the four lists has changed.
void TCustomZvPopupButton::ReplaceList(gui::ImageList*& field, int& listener, gui::ImageList* list) {
  if (field && listener) field->RemoveChangeListener(listener);
  listener = 0;
  field = list;
  if (list) listener = list->AddChangeListener([this, list] { ImagesChanged(list); });
}

void TCustomZvPopupButton::ImagesChanged(gui::ImageList* list) {
  bool repaint;
  if (m_useImageList) {
    // The main list repaints in every state; the other three only while the button is in the state
    // they serve.
    repaint = list == m_images || (list == m_hotImages && m_hot && Enabled()) ||
              (list == m_disabledImages && !Enabled()) || (list == m_downImages && Pressed());
  } else {
    repaint = m_state == bsDown || m_state == bsExclusive;
  }
  if (repaint) Invalidate();
}

// Getting a first list turns the use of image lists on and losing the list turns it off;
// exchanging one list for another leaves the choice as it is. During loading a new list does not
// turn it on, so the loaded setting stands.
void TCustomZvPopupButton::SetImages(gui::ImageList* images) {
  if (images == m_images) return;
  const bool hadNone = m_images == nullptr;
  ReplaceList(m_images, m_imagesListener, images);
  m_glyph.SetImages(images);
  if (!images)
    SetUseImageList(false);
  else if (hadNone && !Loading())
    SetUseImageList(true);
  Invalidate();
}

void TCustomZvPopupButton::SetHotImages(gui::ImageList* images) {
  if (images == m_hotImages) return;
  ReplaceList(m_hotImages, m_hotImagesListener, images);
  // The glyph takes the list at once only while the pointer is on the button; otherwise MouseEnter
  // picks it up later. Without a hot list the main one is used.
  if (m_hot && Enabled()) {
    m_glyph.SetImages(images ? images : m_images);
    Invalidate();
  }
}

void TCustomZvPopupButton::SetDownImages(gui::ImageList* images) {
  if (images == m_downImages) return;
  ReplaceList(m_downImages, m_downImagesListener, images);
  if (Pressed()) {
    m_glyph.SetImages(images ? images : m_images);
    Invalidate();
  }
}

void TCustomZvPopupButton::SetDisabledImages(gui::ImageList* images) {
  if (images == m_disabledImages) return;
  ReplaceList(m_disabledImages, m_disabledImagesListener, images);
  if (!Enabled()) {
    m_glyph.SetImages(images ? images : m_images);
    Invalidate();
  }
}

void TCustomZvPopupButton::SetImageIndex(int index) {
  if (index == m_glyph.ImageIndex()) return;
  m_glyph.SetImageIndex(index);
  if (m_glyph.UseImageList()) Invalidate();
}

void TCustomZvPopupButton::SetUseImageList(bool use) {
  if (!Store(m_useImageList, use)) return;
  // During loading the value is only stored, and Loaded passes it to the glyph.
  if (Loading()) return;
  m_glyph.SetUseImageList(use);
  Invalidate();
}

void TCustomZvPopupButton::SetImageIsAlphaBlended(bool value) {
  if (Store(m_alphaBlended, value)) Invalidate();
}

void TCustomZvPopupButton::SetShowGlyph(bool value) {
  if (Store(m_showGlyph, value)) Invalidate();
}

void TCustomZvPopupButton::SetShowText(bool value) {
  if (Store(m_showText, value)) Invalidate();
}

void TCustomZvPopupButton::SetAdjustSpaceForGlyph(bool value) {
  if (Store(m_adjustSpaceForGlyph, value)) Invalidate();
}

// --- Latching ----------------------------------------------------------------------------------------

void TCustomZvPopupButton::PlaySound(const std::string& name) {
  if (m_soundMap && !name.empty()) m_soundMap->Play(name);
}

void TCustomZvPopupButton::SetState(TZvButtonState state) { m_state = state; }

// A switch that is down counts as pressed whatever m_state says, since closing a menu sets m_state
// back to bsUp without touching m_down.
bool TCustomZvPopupButton::Pressed() const {
  return (m_isSwitch && m_down) || m_state == bsDown || m_state == bsExclusive;
}

// Changes the latch, with its sound, state and repaint, if the button's kind allows it. During
// loading the value is only recorded, and Loaded runs it through here again.
void TCustomZvPopupButton::SetDown(bool down) {
  if (down == m_down) return;
  if (Loading()) {
    m_down = down;
    return;
  }
  // Only a switch or a member of a group can stay down; a plain button with group 0 ignores the
  // request.
  if (down && m_groupIndex == 0 && !m_isSwitch) return;
  // A group button is not released here unless AllowAllUp is set, so clicking the pressed one
  // leaves it down. A sibling going down releases it through ButtonPressed instead.
  if (!down && !m_isSwitch && !m_allowAllUp) return;
  m_down = down;
  if (down) {
    PlaySound(DownSound);
    SetState(m_isSwitch ? bsDown : bsExclusive);
  } else {
    PlaySound(UpSound);
    SetState(bsUp);
  }
  Invalidate();
  // The siblings read this button's m_down when they get the message, so it is sent after the
  // field is set.
  if (down) UpdateExclusive();
}

void TCustomZvPopupButton::SetGroupIndex(int index) {
  if (!Store(m_groupIndex, index)) return;
  UpdateExclusive();
}

void TCustomZvPopupButton::SetAllowAllUp(bool value) {
  if (!Store(m_allowAllUp, value)) return;
  UpdateExclusive();
}

void TCustomZvPopupButton::SetIsSwitch(bool value) { m_isSwitch = value; }

void TCustomZvPopupButton::UpdateExclusive() {
  // Group 0 means no group, and without a parent there are no siblings to tell.
  if (m_groupIndex == 0 || !Parent()) return;
  gui::Message pressed(gui::CM_BUTTONPRESSED, static_cast<std::uintptr_t>(m_groupIndex));
  pressed.sender = this;
  Parent()->Broadcast(pressed);
}

// Reacts to a sibling's broadcast; the sender itself and other groups are skipped. If buttons A
// and B share group 3 and B goes down while A is down, A comes up here.
void TCustomZvPopupButton::ButtonPressed(gui::Message& m) {
  auto* sender = dynamic_cast<TCustomZvPopupButton*>(m.sender);
  if (!sender || sender == this || static_cast<int>(m.wParam) != m_groupIndex) return;
  if (sender->m_down && m_down) {
    // The field is cleared directly because SetDown would refuse the release when AllowAllUp is
    // off.
    m_down = false;
    SetState(bsUp);
    PlaySound(UpSound);
    Invalidate();
  }
  // Taken over even when nothing was released, so that the whole group agrees on the setting.
  m_allowAllUp = sender->m_allowAllUp;
}

void TCustomZvPopupButton::SetDefault(bool value) {
  if (!Store(m_default, value)) return;
  // Tells the form again which control is active, so that the focus change is worked through with
  // the new default. Before there is a window this is not needed: CreateWnd takes m_active from
  // m_default.
  if (HandleAllocated()) {
    if (gui::CustomForm* form = gui::GetParentForm(*this)) {
      gui::Message changed(gui::CM_FOCUSCHANGED);
      changed.sender = form->ActiveControl();
      form->Perform(changed);
    }
  }
  if (m_drawDefaultFrame) Invalidate();
}

// --- Look setters --------------------------------------------------------------------------------------

void TCustomZvPopupButton::SetFlat(bool value) {
  if (!Store(m_flat, value)) return;
  // Flat and old-styled exclude each other: turning flat on clears old-styled, and SetOldStyled
  // refuses to turn on while the button is flat.
  if (value) m_oldStyled = false;
  Invalidate();
}

void TCustomZvPopupButton::SetOldStyled(bool value) {
  if (m_flat && value) return;
  if (Store(m_oldStyled, value)) Repaint();
}

void TCustomZvPopupButton::SetThinFrame(bool value) {
  if (!Store(m_thinFrame, value)) return;
  // The former value is kept because clearing old-styled changes the look by itself. Otherwise a
  // repaint is requested only when the button is hot or focused and not pressed.
  const bool wasOldStyled = m_oldStyled;
  if (value) m_oldStyled = false;
  if (wasOldStyled || ((m_hot || Focused()) && !Pressed())) Invalidate();
}

void TCustomZvPopupButton::SetShowBorder(bool value) {
  if (Store(m_showBorder, value)) Invalidate();
}

void TCustomZvPopupButton::SetShowFocus(bool value) {
  if (Store(m_showFocus, value)) Invalidate();
}

void TCustomZvPopupButton::SetDrawDefaultFrame(bool value) {
  if (Store(m_drawDefaultFrame, value) && m_default) Invalidate();
}

void TCustomZvPopupButton::SetDrawFocusFrame(bool value) {
  if (Store(m_drawFocusFrame, value) && Focused()) Invalidate();
}

void TCustomZvPopupButton::SetShadowsUseCustom(bool value) {
  if (!Store(m_shadowsUseCustom, value)) return;
  // Leaving custom shades overwrites them with shades of the button's colour; they are not kept
  // for a later return.
  if (!value) DeriveShadows();
  Invalidate();
}

void TCustomZvPopupButton::SetShadowBtnHighlight(gui::Color color) {
  if (Store(m_shadowHighlight, color)) Invalidate();
}

void TCustomZvPopupButton::SetShadowBtnShadow(gui::Color color) {
  if (Store(m_shadowShadow, color)) Invalidate();
}

void TCustomZvPopupButton::SetShadowBtnDkShadow(gui::Color color) {
  if (Store(m_shadowDkShadow, color)) Invalidate();
}

void TCustomZvPopupButton::SetShadowFollowsColor(bool value) {
  if (Store(m_shadowFollowsColor, value)) Invalidate();
}

void TCustomZvPopupButton::DeriveShadows() {
  const TZvBevelColors shades = BevelColorsOf(GetColor());
  m_shadowHighlight = shades.highlight;
  m_shadowDkShadow = shades.dark;
  m_shadowShadow = shades.shadow;
}

void TCustomZvPopupButton::SetBackground(const gui::Bitmap& bitmap) {
  m_background = bitmap;
  Invalidate();
}

void TCustomZvPopupButton::SetDownBackground(const gui::Bitmap& bitmap) {
  m_downBackground = bitmap;
  Invalidate();
}

void TCustomZvPopupButton::SetBackgroundDrawBorder(bool value) {
  if (Store(m_backgroundDrawBorder, value) && !m_background.IsEmpty()) Invalidate();
}

void TCustomZvPopupButton::SetImageForm(TCustomZvImageForm* form) {
  if (MoveImageForm(*this, m_imageFormLink, m_imageForm, form)) Invalidate();
}

// --- Arrow and menus ---------------------------------------------------------------------------------

void TCustomZvPopupButton::SetUseArrow(bool value) {
  if (!Store(m_useArrow, value)) return;
  if (!value) m_arrowHot = false;
  Invalidate();
}

void TCustomZvPopupButton::SetPullDownMenu(gui::PopupMenu* menu) {
  if (menu == m_pullDownMenu) return;
  // Free notifications follow the pointer, so that Notification can clear it when the menu goes
  // away.
  if (m_pullDownMenu) m_pullDownMenu->RemoveFreeNotification(this);
  m_pullDownMenu = menu;
  if (menu) menu->FreeNotification(this);
  // Assigning a menu also switches automatic popup back on, even if it had been disabled before.
  m_disableAutoPopup = menu == nullptr;
}

// Without an open theme the width is 13; a theme that cannot give a size yields 0, and the hover
// part then lies beyond the right edge.
int TCustomZvPopupButton::GetArrowWidth() const {
  if (!m_arrowTheme) return 13;
  gui::Size size;
  if (!gui::Succeeded(
          GetThemePartSizeOfClass(u"COMBOBOX", gui::CP_DROPDOWNBUTTON, gui::CBXS_NORMAL, nullptr, gui::TS_TRUE, &size)))
    return 0;
  return size.width;
}

// The part that takes presses has a fixed width, unlike the hover part, which follows
// GetArrowWidth. On a button 75 wide that is not flat it covers x from 60 to 75, while hovering
// without a theme starts at 63. The height is not checked.
bool TCustomZvPopupButton::InArrowZone(gui::Point p) const {
  const int zone = m_flat ? 11 : 15;
  return m_useArrow && p.x >= Width() - zone && p.x <= Width();
}

bool TCustomZvPopupButton::InArrowHover(int x) const { return m_useArrow && x > ClientWidth() - GetArrowWidth(); }

void TCustomZvPopupButton::OpenArrowTheme() {
  if (m_arrowTheme || !Theme()) return;
  // The provider is remembered so that the handle is closed by the one that opened it, even if
  // another has become current.
  m_arrowThemeProvider = &gui::CurrentThemeProvider();
  m_arrowTheme = m_arrowThemeProvider->Open(u"COMBOBOX");
}

void TCustomZvPopupButton::CloseArrowTheme() {
  if (m_arrowTheme && m_arrowThemeProvider) m_arrowThemeProvider->Close(m_arrowTheme);
  m_arrowTheme = 0;
  m_arrowThemeProvider = nullptr;
}

void TCustomZvPopupButton::CreateWnd() {
  TZvButtonControl::CreateWnd();
  // Until the first focus change arrives, the default button counts as the active one.
  m_active = m_default;
  OpenArrowTheme();
}

void TCustomZvPopupButton::DestroyWnd() {
  // The theme handle is released before the window goes; CreateWnd opens a new one.
  CloseArrowTheme();
  TZvButtonControl::DestroyWnd();
}

// --- HTML ------------------------------------------------------------------------------------------------

void TCustomZvPopupButton::PrepareHTML() {
  m_html = std::make_unique<TZvHTMLRender>();
  m_html->OnImageNeeded = [this](TZvHTMLRender&, const TZvFString& src, const gui::Bitmap*& image) {
    // The image starts as null, so a missing handler, or one that does not answer, leaves no
    // image.
    image = nullptr;
    if (OnImageNeeded) OnImageNeeded(*this, src, image);
  };
}

void TCustomZvPopupButton::SetIsHTML(bool value) {
  if (value == IsHTML()) return;
  if (value)
    PrepareHTML();
  else
    m_html.reset();
  // Only a plain caption with a CR LF pair counts as multi-line. CM_TEXTCHANGED applies the same
  // rule, so the two must stay alike.
  m_multiLine = !value && Caption().find(u"\r\n") != TZvFString::npos;
  Invalidate();
}

void TCustomZvPopupButton::SetLinkColor(gui::Color color) {
  if (!Store(m_linkColor, color)) return;
  if (IsHTML()) {
    PrepareHTML();
    Invalidate();
  }
}

void TCustomZvPopupButton::SetLinkStyle(gui::FontStyles style) {
  if (!Store(m_linkStyle, style)) return;
  if (IsHTML()) {
    PrepareHTML();
    Invalidate();
  }
}

void TCustomZvPopupButton::SetLinkPopupMenu(gui::PopupMenu* menu) {
  if (menu == m_linkPopupMenu) return;
  if (m_linkPopupMenu) m_linkPopupMenu->RemoveFreeNotification(this);
  m_linkPopupMenu = menu;
  if (menu) menu->FreeNotification(this);
}

// Takes a point in client coordinates and asks the renderer with the point relative to the text's
// corner. An empty text rectangle has no links. The renderer is asked before the point is tested
// against the rectangle, so href counts only when the answer is true.
bool TCustomZvPopupButton::LinkAt(gui::Point p, TZvFString& href) {
  if (!m_html || m_textRect.IsEmpty()) return false;
  return m_html->LinkAt({p.x - m_textRect.left, p.y - m_textRect.top}, {0, 0}, m_textRect, href) &&
         m_textRect.Contains(p);
}

void TCustomZvPopupButton::DoLinkClick(const TZvFString& href) {
  if (OnLinkClick) OnLinkClick(*this, href);
}

void TCustomZvPopupButton::SetCursor(gui::Cursor cursor) {
  // The requested cursor is kept apart from the one shown, because the base control may be given
  // the link cursor. MouseMove calls this again with m_ownCursor, which brings the button's own
  // cursor back once the pointer leaves the link.
  m_ownCursor = cursor;
  gui::Cursor shown = cursor;
  if (IsHTML()) {
    TZvFString href;
    const gui::Point p = ScreenToClient(gui::Application::Current().CursorPos());
    if (LinkAt(p, href)) shown = LinkCursor();
  }
  TZvButtonControl::SetCursor(shown);
}

// --- Sounds ----------------------------------------------------------------------------------------------

void TCustomZvPopupButton::SetSoundMap(TZvSoundMap* map) {
  if (map == m_soundMap) return;
  if (m_soundMap) m_soundMap->RemoveFreeNotification(this);
  m_soundMap = map;
  if (map) map->FreeNotification(this);
}

// --- Life cycle --------------------------------------------------------------------------------------------

void TCustomZvPopupButton::Loaded() {
  TZvButtonControl::Loaded();
  m_glyph.SetUseImageList(m_useImageList);
  m_glyph.CreateButtonGlyph(Enabled() ? bsUp : bsDisabled);
  if (m_pendingGlyphs) {
    m_glyph.SetNumGlyphs(m_pendingGlyphs);
    m_pendingGlyphs = 0;
  }
  if (m_down) {
    // SetDown returns early on an unchanged value, so the field is cleared first. The loaded latch
    // then passes the usual checks: a plain button without a group ends up not down.
    m_down = false;
    SetDown(true);
  }
  Invalidate();
}

void TCustomZvPopupButton::Notification(gui::Component* component, gui::Operation operation) {
  TZvButtonControl::Notification(component, operation);
  if (operation != gui::opRemove) return;
  // Each kept pointer to the removed component is cleared, as it must not be used any more.
  if (component == m_soundMap) m_soundMap = nullptr;
  if (component == m_pullDownMenu) m_pullDownMenu = nullptr;
  if (component == m_linkPopupMenu) m_linkPopupMenu = nullptr;
  if (m_imageForm && component == static_cast<gui::Component*>(m_imageForm)) {
    m_imageForm = nullptr;
    Invalidate();
  }
}

std::unique_ptr<gui::ActionLink> TCustomZvPopupButton::CreateActionLink() {
  return std::make_unique<TZvPopupButtonActionLink>(this);
}

void TCustomZvPopupButton::ActionChange(gui::Action* sender, bool checkDefaults) {
  TZvButtonControl::ActionChange(sender, checkDefaults);
  if (!sender) return;
  // With checkDefaults, only properties still at their default take the action's values: an image
  // index of -1 and a button that is not down.
  if (!checkDefaults || ImageIndex() == -1) SetImageIndex(sender->ImageIndex());
  if (!checkDefaults || !m_down) SetDown(sender->Checked());
}

// --- Clicking ---------------------------------------------------------------------------------------------

void TCustomZvPopupButton::Click() { DoClick(false); }

// Carries out a click on the body or the arrow part and then opens the menu if that part drops it.
// The modal result is set before the events are raised, so a handler finds it in place and can
// change it.
void TCustomZvPopupButton::DoClick(bool arrow) {
  if (gui::CustomForm* form = gui::GetParentForm(*this)) form->SetModalResult(m_modalResult);
  if (arrow) {
    PlaySound(ArrowClickSound);
    if (OnArrowClick) OnArrowClick();
  } else {
    PlaySound(ClickSound);
    TZvButtonControl::Click();
    Invalidate();
  }
  // With an arrow part only the arrow drops the menu; without one every click does.
  if (!m_pullDownMenu || m_disableAutoPopup || !(arrow || !m_useArrow)) return;
  gui::PopupMenu* menu = m_pullDownMenu;
  menu->SetPopupComponent(this);
  menu->SetAutoPopup(true);
  const gui::Point origin = ClientOrigin();
  gui::Point at;
  switch (m_popupPlace) {
    case ppRight:
      at = {origin.x + Width(), origin.y - 1};
      break;
    case ppTop:
      // The menu's height is estimated as one menu row per item plus an edge. With the button at y
      // 300, rows of 20, five items and an edge of 2, the menu goes to y 198.
      at = {origin.x - 1, origin.y - gui::GetSystemMetrics(gui::SM_CYMENU) * menu->Items().Count() -
                              gui::GetSystemMetrics(gui::SM_CXEDGE)};
      break;
    case ppDown:
      at = {origin.x - 1, origin.y + Height()};
      break;
  }
  // Without an arrow part the whole button looks pressed while its menu is open. Repaint rather
  // than Invalidate draws this before the menu appears.
  if (!m_useArrow) {
    SetState(bsDown);
    m_mouseDownState = bsDown;
    Repaint();
  }
  // Set before the menu opens, since MouseDown and MouseUp use it to tell a press that dropped a
  // menu from one that did not. CancelPullDown clears it.
  m_menuShown = true;
  menu->Popup(at.x, at.y, this);
  SetState(bsUp);
  Invalidate();
}

// Forgets the press that opened the menu: with m_tracking off, a release that still arrives does
// nothing in MouseUp.
void TCustomZvPopupButton::CancelPullDown() {
  m_menuShown = false;
  m_tracking = false;
  SetState(bsUp);
  m_hot = false;
  m_arrowHot = false;
  Invalidate();
}

void TCustomZvPopupButton::ExitMenuLoop() {
  m_tracking = true;
  gui::Application& app = gui::Application::Current();
  // Posted instead of called, so the reset runs only after the code that is busy with the menu has
  // returned to the message loop.
  app.PostMessage(*this, gui::Message(CancelPullDownMessage()));
  // If the pointer is on the arrow part as the menu closes, the next press there is swallowed by
  // MouseDown; otherwise the click that closes the menu would open it again at once.
  if (InArrowZone(ScreenToClient(app.CursorPos()))) m_skipNextArrow = true;
}

// --- Mouse ------------------------------------------------------------------------------------------------

void TCustomZvPopupButton::MouseDown(gui::MouseButton button, gui::ShiftState shift, int x, int y) {
  const gui::Point p{x, y};
  m_linkPressed = false;
  // A press on a link starts no button press: neither m_state nor m_tracking changes, and MouseUp
  // handles only the link.
  if (IsHTML() && button == gui::mbLeft && LinkAt(p, m_pressedLink)) {
    // The link acts on the release over it.
    m_linkPressed = true;
    TZvButtonControl::MouseDown(button, shift, x, y);
    return;
  }
  m_mouseDownState = bsUp;
  TZvButtonControl::MouseDown(button, shift, x, y);
  if (button != gui::mbLeft) {
    // A press of another button ends the wait for the arrow press to be skipped.
    m_skipNextArrow = false;
    return;
  }
  if (!Enabled()) return;
  const bool arrowZone = InArrowZone(p);
  // Three cases follow: a body press on a button that is up, a press on the arrow part, latched or
  // not, and a body press on a latched button.
  if (!m_down && !arrowZone) {
    SetState(bsDown);
    m_mouseDownState = bsDown;
    PlaySound(DownSound);
    Invalidate();
    m_tracking = true;
    m_hot = true;
  } else if (arrowZone) {
    PlaySound(DownSound);
    if (m_skipNextArrow) {
      m_skipNextArrow = false;
      return;
    }
    SetState(bsArrowPressed);
    Repaint();
    m_mouseDownState = bsArrowPressed;
    // The arrow clicks on the press, not on the release; MouseUp sees bsArrowPressed in
    // m_mouseDownState and does not click again.
    DoClick(true);
    // When no menu was dropped, the release has to bring the button up again, so it is tracked
    // like an ordinary press.
    if (!m_menuShown) m_tracking = true;
  } else {
    // The latched button keeps its state for now; MouseUp decides whether it is released.
    m_tracking = true;
    m_hot = true;
  }
}

void TCustomZvPopupButton::MouseMove(gui::ShiftState shift, int x, int y) {
  TZvButtonControl::MouseMove(shift, x, y);
  const gui::Point p{x, y};
  // Chooses anew between the link cursor and the button's own for the new position.
  if (IsHTML()) SetCursor(m_ownCursor);
  if (m_tracking) {
    // While the mouse button is held, the state follows the pointer: up outside, pressed again on
    // return. A latched button stays at bsExclusive throughout.
    TZvButtonState next = m_down ? bsExclusive : bsUp;
    if (ClientRect().Contains(p)) {
      next = m_down ? bsExclusive : InArrowZone(p) ? bsArrowPressed : bsDown;
    } else if (m_useArrow && m_arrowHot) {
      m_arrowHot = false;
      Invalidate();
    }
    if (next != m_state) {
      SetState(next);
      if (next == bsDown) PlaySound(DownSound);
      if (next == bsUp) PlaySound(UpSound);
      UpdateHover();
      Invalidate();
    }
  } else if (m_useArrow) {
    // Without a press, either the arrow part or the body is hot, not both, and a repaint follows
    // only when this changes.
    const bool arrowHot = InArrowHover(x);
    const bool changed = arrowHot != m_arrowHot || m_hot != !arrowHot;
    m_arrowHot = arrowHot;
    m_hot = !arrowHot;
    if (changed) Invalidate();
  }
}

// Ends the press that MouseDown began. The group, switch and plain kinds settle the state first,
// then the hover state is brought up to date, and the click comes last, so that handlers see the
// final latch.
void TCustomZvPopupButton::MouseUp(gui::MouseButton button, gui::ShiftState shift, int x, int y) {
  TZvButtonControl::MouseUp(button, shift, x, y);
  if (button != gui::mbLeft) return;
  const gui::Point p{x, y};
  if (m_linkPressed) {
    // A link fires when the press and the release were on the same link.
    m_linkPressed = false;
    TZvFString href;
    if (LinkAt(p, href) && href == m_pressedLink) DoLinkClick(href);
    return;
  }
  if (!m_tracking) return;
  m_tracking = false;
  const bool inside = ClientRect().Contains(p);
  const bool arrow = InArrowZone(p);
  bool dropped = false;
  if (m_groupIndex != 0) {
    if (inside) {
      // In a group a release inside toggles the latch, though SetDown may refuse to let the last
      // pressed button up. A release outside puts back the state that fits m_down.
      SetDown(!m_down);
      if (m_down) Invalidate();
    } else if (m_down) {
      SetState(bsExclusive);
      Invalidate();
    } else {
      SetState(bsUp);
    }
  } else if (!m_isSwitch || arrow) {
    // The menu already answered this press, so neither a sound nor a click follows.
    if (arrow && m_menuShown) {
      dropped = true;
    } else {
      SetState(bsUp);
      PlaySound(UpSound);
    }
  } else if (m_mouseDownState == bsArrowPressed) {
    SetState(bsUp);
    PlaySound(UpSound);
  } else {
    SetDown(!m_down);
  }
  m_hot = inside;
  if (!inside) MouseLeave();
  if (m_state != bsDown && m_state != bsExclusive && m_state != bsArrowPressed) Invalidate();
  // A press on the arrow part clicked when it went down.
  if (inside && !dropped && m_mouseDownState != bsArrowPressed) DoClick(arrow);
}

void TCustomZvPopupButton::DblClick() {
  // Only a latched button passes the double click on.
  if (m_down) TZvButtonControl::DblClick();
}

void TCustomZvPopupButton::MouseEnter() {
  if (!Enabled()) return;
  // An old-styled button without a theme needs no repaint for hovering alone; a change of image
  // list below still asks for one.
  bool repaint = !(m_oldStyled && !IsThemeApplied());
  if (m_useArrow) {
    const gui::Point p = ScreenToClient(gui::Application::Current().CursorPos());
    m_arrowHot = InArrowHover(p.x);
    m_hot = !m_arrowHot;
  } else {
    m_hot = true;
  }
  if (m_useImageList) {
    gui::ImageList* list = m_hotImages ? m_hotImages : m_images;
    if (m_glyph.Images() != list) {
      m_glyph.SetImages(list);
      repaint = true;
    }
  }
  if (repaint) Invalidate();
}

void TCustomZvPopupButton::MouseLeave() {
  bool repaint = !(m_oldStyled && !IsThemeApplied());
  // During a press the hot images stay, since the pointer may come back before the release.
  if (Enabled() && !m_tracking && m_useImageList && m_hotImages) m_glyph.SetImages(m_images);
  // Whatever the style, a button that was hot is repainted to take the hover look away.
  if (m_hot || m_arrowHot) repaint = true;
  m_hot = false;
  m_arrowHot = false;
  if (repaint) Invalidate();
}

// Works out the hover state from the control now under the pointer instead of waiting for an enter
// or leave message. A disabled button is not hot, and buttons that are not flat are left as they
// are.
void TCustomZvPopupButton::UpdateHover() {
  if (!Enabled()) {
    m_hot = false;
    return;
  }
  if (!m_flat) return;
  gui::Application& app = gui::Application::Current();
  if (app.FindControlAt(app.CursorPos()) != this)
    MouseLeave();
  else
    MouseEnter();
}

// --- Keys --------------------------------------------------------------------------------------------------

void TCustomZvPopupButton::KeyDown(int& key, gui::ShiftState shift) {
  const bool plain = NoModifiers(shift) && Focused() && CanFocus();
  if (key == gui::VK_SPACE && plain) {
    // A held key repeats its key-down message; the test keeps the sound from playing each time.
    if (m_state != bsDown) {
      SetState(bsDown);
      PlaySound(DownSound);
    }
    Invalidate();
    return;
  }
  if (key == gui::VK_RETURN && plain) {
    // Return does on the key press what Space does on its release, including the latch and the
    // click.
    int space = gui::VK_SPACE;
    KeyUp(space, shift);
    return;
  }
  if (key == gui::VK_ESCAPE && NoModifiers(shift)) {
    // The button asks for all keys in WM_GETDLGCODE, so Escape is handed on to the form, which can
    // then reach its cancel button.
    if (gui::CustomForm* form = gui::GetParentForm(*this)) {
      gui::Message dialog(gui::CM_DIALOGKEY);
      dialog.key = gui::VK_ESCAPE;
      form->Perform(dialog);
    }
    return;
  }
  // Alt+Down is the keyboard's way to the arrow part and works only if the menu allows automatic
  // popup.
  if (key == gui::VK_DOWN && (shift & gui::kModifierKeys) == gui::ssAlt && Enabled() && m_useArrow &&
      m_pullDownMenu && m_pullDownMenu->AutoPopup()) {
    DoClick(true);
    return;
  }
  TZvButtonControl::KeyDown(key, shift);
}

void TCustomZvPopupButton::KeyUp(int& key, gui::ShiftState shift) {
  if (key == gui::VK_SPACE && NoModifiers(shift) && Focused() && CanFocus()) {
    if (m_isSwitch) {
      // Down's own change sets the state and plays the sound.
      SetDown(!m_down);
    } else {
      // A button that is no switch just comes up; the key does not change a group's latch.
      SetState(bsUp);
      PlaySound(UpSound);
    }
    Invalidate();
    // The click follows the change of state, so a handler already sees the new value of Down.
    Click();
    return;
  }
  TZvButtonControl::KeyUp(key, shift);
}

// --- Messages --------------------------------------------------------------------------------------------

void TCustomZvPopupButton::WndProc(gui::Message& m) {
  // The posted reset is caught here, ahead of Dispatch, because its number is known only at run
  // time and cannot be a case label.
  if (m.msg == CancelPullDownMessage()) {
    CancelPullDown();
    return;
  }
  if (m.msg == gui::WM_QUERYENDSESSION) {
    // The nonzero result agrees to the end of the session.
    m.result = 1;
    return;
  }
  TZvButtonControl::WndProc(m);
}

void TCustomZvPopupButton::RebuildGlyphImage() {
  m_glyph.CreateButtonGlyph(Enabled() ? bsUp : bsDisabled);
}

// Answers whether the link menu was shown; on false, Dispatch passes the message on to the base
// class.
bool TCustomZvPopupButton::ContextPopup(gui::Message& m) {
  if (!IsHTML() || !m_linkPopupMenu) return false;
  gui::Point at = m.pos;
  // A context menu called from the keyboard comes with the position (-1, -1), which points at no
  // link.
  const bool keyboard = at.x == -1 && at.y == -1;
  TZvFString href;
  if (keyboard || !LinkAt(ScreenToClient(at), href)) return false;
  gui::Application::Current().CancelMode();
  if (at.x < 0 || at.y < 0) at = ClientOrigin();
  m_linkPopupMenu->SetPopupComponent(this);
  m_linkPopupMenu->Popup(at.x, at.y, this);
  m.result = 1;
  return true;
}

// Cases that return have dealt with the message, while those that break also go to the base class
// at the end. Where the base is called first, the button reacts to what the base has already
// changed.
void TCustomZvPopupButton::Dispatch(gui::Message& m) {
  switch (m.msg) {
    case gui::WM_GETDLGCODE:
      // Asking for all keys brings Return, Escape and the arrow keys to KeyDown instead of the
      // dialog's own handling.
      m.result = gui::DLGC_BUTTON | gui::DLGC_WANTALLKEYS;
      return;
    case gui::CM_DIALOGKEY:
      // Return clicks the default button and Escape the cancel button, without needing the focus.
      // Result 1 reports the key as used.
      if (((m.key == gui::VK_RETURN && m_default) || (m.key == gui::VK_ESCAPE && m_cancel)) && NoModifiers(m.shift) &&
          CanFocus()) {
        Click();
        m.result = 1;
        return;
      }
      break;
    case gui::CM_BUTTONPRESSED:
      ButtonPressed(m);
      return;
    case gui::WM_EXITMENULOOP:
      ExitMenuLoop();
      return;
    case gui::WM_LBUTTONDBLCLK:
      TZvButtonControl::Dispatch(m);
      DblClick();
      return;
    case gui::CM_MOUSEENTER:
      TZvButtonControl::Dispatch(m);
      MouseEnter();
      return;
    case gui::CM_MOUSELEAVE:
      TZvButtonControl::Dispatch(m);
      MouseLeave();
      return;
    case gui::CM_ENTER:
    case gui::CM_EXIT:
      TZvButtonControl::Dispatch(m);
      Invalidate();
      return;
    case gui::WM_SETFOCUS:
    case gui::WM_KILLFOCUS:
      TZvButtonControl::Dispatch(m);
      Invalidate();
      return;
    case gui::CM_FOCUSCHANGED: {
      // The sender is the control that now has the focus; style and repaint change only when this
      // button gains or loses that role.
      const bool active = m.sender == this;
      if (active != m_active) {
        m_active = active;
        SetButtonStyle(active);
        Invalidate();
      }
      break;
    }
    case gui::CM_ENABLEDCHANGED:
      TZvButtonControl::Dispatch(m);
      RebuildGlyphImage();
      // A disabled button without a list of its own for that state falls back to the main one.
      m_glyph.SetImages(!Enabled() && m_disabledImages ? m_disabledImages : m_images);
      UpdateHover();
      Invalidate();
      return;
    case gui::CM_TEXTCHANGED:
      m_multiLine = !IsHTML() && Caption().find(u"\r\n") != TZvFString::npos;
      TZvButtonControl::Dispatch(m);
      Invalidate();
      return;
    case gui::CM_COLORCHANGED:
      // The shades follow the button's colour until custom ones are chosen.
      if (!m_shadowsUseCustom) DeriveShadows();
      TZvButtonControl::Dispatch(m);
      Invalidate();
      return;
    case gui::CM_SYSCOLORCHANGE:
      TZvButtonControl::Dispatch(m);
      RebuildGlyphImage();
      Invalidate();
      return;
    case gui::ZVM_IMAGEFORMREPAINT:
      Invalidate();
      // The message is passed on to child controls, so that they repaint too.
      Broadcast(m);
      return;
    case gui::WM_CONTEXTMENU:
      if (ContextPopup(m)) return;
      break;
    case gui::WM_THEMECHANGED:
      // The handle belongs to the old theme, so it is closed before the base handles the change
      // and opened anew afterwards.
      CloseArrowTheme();
      TZvButtonControl::Dispatch(m);
      OpenArrowTheme();
      return;
    case gui::WM_ERASEBKGND:
      // The paint covers every pixel.
      m.result = 1;
      return;
    default:
      break;
  }
  TZvButtonControl::Dispatch(m);
}

// --- The published button --------------------------------------------------------------------------------

void TZvPopupButton::MouseDown(gui::MouseButton button, gui::ShiftState shift, int x, int y) {
  // Focus is taken before the press is handled, so that the focus messages do not fall into the
  // middle of it. A button that is no tab stop does not take the focus by mouse.
  if (CanFocus() && TabStop() && !Focused()) SetFocus();
  TCustomZvPopupButton::MouseDown(button, shift, x, y);
}

}  // namespace zv
