#pragma once
// TCustomZvPopupButton (published as TZvPopupButton): the library's owner-drawn push button. It
// paints itself into an off-screen bitmap in one of three looks (themed through the theme
// provider, classic 3D, flat), shows a glyph and a Unicode or HTML caption, can carry a
// drop-down arrow part and a pull-down menu, can be a switch or one of a group of latched
// buttons, plays sounds of a sound map on press, release and click, and answers Enter and Escape
// as the form's default and cancel button.
//
// States (TZvButtonState): up, disabled, down (pressed), exclusive (latched down), arrow pressed.
// Down is the latched state, kept apart from the state: only a grouped button or a switch can go
// down; a grouped button that goes down releases the other down button of its group among its
// parent's controls (CM_BUTTONPRESSED), and a down button that is not a switch and whose group
// does not AllowAllUp cannot be released.
//
// Mouse: the arrow part takes presses in the rightmost 11 pixels of Width when Flat, 15
// otherwise (bounds inclusive), and shows hover over the part right of ClientWidth minus
// ArrowWidth. A press on the arrow part clicks the arrow at once (OnArrowClick, the menu drops);
// a press on the main part clicks on its release inside. Every physical click clicks once: a
// press that began on the arrow part never clicks again on its release. With an HTML caption a
// release over the link that was pressed raises OnLinkClick instead.
//
// Keys (the button wants all keys, WM_GETDLGCODE 0x2004): Space down presses, Space up clicks;
// Enter clicks; Escape goes to the form as a dialog key; Alt+Down drops the pull-down menu of an
// arrow button. Nothing happens while Ctrl, Shift or Alt is held. As a dialog key, Enter clicks
// the Default button and Escape the Cancel button.
//
// Every click ends in DoClick: the parent form's ModalResult becomes this button's, the sound
// and the event run, and the pull-down menu drops (on the arrow, or on any click without an
// arrow part) below, right of or above the button (PopupPlace). A programmatic Click is a click
// on the main part.
//
// A transparent button shows its parent's painting under it (the parent paints into the
// button's bitmap, never a copy of the screen); a themed button shows its parent's background
// under the theme's part.

#include "ZeVido/zv_button_control.h"
#include "ZeVido/zv_button_glyph.h"
#include "ZeVido/zv_html_events.h"
#include "ZeVido/zv_html_render.h"
#include "ZeVido/zv_image_form.h"
#include "ZeVido/zv_sound_map.h"
#include "gui/bitmap.h"
#include "gui/icon.h"
#include "gui/image_list.h"
#include "gui/popup_menu.h"

#include <memory>
#include <string>

namespace zv {

enum TPopupPlace { ppDown, ppRight, ppTop };

class TCustomZvPopupButton : public TZvButtonControl {
 public:
  explicit TCustomZvPopupButton(gui::Component* owner = nullptr);
  ~TCustomZvPopupButton() override;

  // How many popup buttons the process holds now.
  static int InstanceCount();

  // --- Caption and glyph -----------------------------------------------------------------------

  TAlignment Alignment() const { return m_alignment; }
  void SetAlignment(TAlignment alignment);
  TButtonLayout Layout() const { return m_layout; }
  void SetLayout(TButtonLayout layout);
  // -1 centres; values below -1 are ignored.
  int Margin() const { return m_margin; }
  void SetMargin(int margin);
  int Spacing() const { return m_spacing; }
  void SetSpacing(int spacing);
  // The bitmap strip (transparent colour: clDefault for its bottom-left pixel).
  const gui::Bitmap& Glyph() const { return m_glyph.Glyph(); }
  void SetGlyph(const gui::Bitmap& bitmap, gui::Color transparentColor = gui::clDefault);
  // Frames in the strip: above 4 counts as 4; applied once loading ends.
  int NumGlyphs() const { return m_pendingGlyphs ? m_pendingGlyphs : m_glyph.NumGlyphs(); }
  void SetNumGlyphs(int count);
  const gui::Icon& Icon() const { return m_glyph.Icon(); }
  void SetIcon(const gui::Icon& icon);
  bool UseIcon() const { return m_glyph.UseIcon(); }
  void SetUseIcon(bool use);
  // Image lists are not owned: each must outlive the button or be unset first.
  gui::ImageList* Images() const { return m_images; }
  void SetImages(gui::ImageList* images);
  gui::ImageList* HotImages() const { return m_hotImages; }
  void SetHotImages(gui::ImageList* images);
  gui::ImageList* DownImages() const { return m_downImages; }
  void SetDownImages(gui::ImageList* images);
  gui::ImageList* DisabledImages() const { return m_disabledImages; }
  void SetDisabledImages(gui::ImageList* images);
  int ImageIndex() const { return m_glyph.ImageIndex(); }
  void SetImageIndex(int index);
  bool UseImageList() const { return m_useImageList; }
  void SetUseImageList(bool use);
  bool ImageIsAlphaBlended() const { return m_alphaBlended; }
  void SetImageIsAlphaBlended(bool value);
  bool ShowGlyph() const { return m_showGlyph; }
  void SetShowGlyph(bool value);
  bool ShowText() const { return m_showText; }
  void SetShowText(bool value);
  bool AdjustSpaceForGlyph() const { return m_adjustSpaceForGlyph; }
  void SetAdjustSpaceForGlyph(bool value);
  // Whether the caption is laid out on several lines: it holds CR LF and is not HTML.
  bool MultiLine() const { return m_multiLine; }

  // --- Latching and clicking -------------------------------------------------------------------

  bool Down() const { return m_down; }
  void SetDown(bool down);
  int GroupIndex() const { return m_groupIndex; }
  void SetGroupIndex(int index);
  bool AllowAllUp() const { return m_allowAllUp; }
  void SetAllowAllUp(bool value);
  bool IsSwitch() const { return m_isSwitch; }
  void SetIsSwitch(bool value);
  bool Default() const { return m_default; }
  void SetDefault(bool value);
  bool Cancel() const { return m_cancel; }
  void SetCancel(bool value) { m_cancel = value; }
  int ModalResult() const { return m_modalResult; }
  void SetModalResult(int value) { m_modalResult = value; }
  // Whether this button is the focused one (the form's focus changes tell every button).
  bool Active() const { return m_active; }
  TZvButtonState State() const { return m_state; }
  bool Hot() const { return m_hot; }
  bool ArrowHot() const { return m_arrowHot; }

  bool GetChecked() const override { return m_down; }
  void SetChecked(bool checked) override { SetDown(checked); }
  void Click() override;

  // --- Look ------------------------------------------------------------------------------------

  bool Flat() const { return m_flat; }
  // True also clears OldStyled.
  virtual void SetFlat(bool value);
  bool OldStyled() const { return m_oldStyled; }
  // Refused while Flat.
  void SetOldStyled(bool value);
  bool ThinFrame() const { return m_thinFrame; }
  // True also clears OldStyled.
  void SetThinFrame(bool value);
  bool ShowBorder() const { return m_showBorder; }
  void SetShowBorder(bool value);
  bool ShowFocus() const { return m_showFocus; }
  void SetShowFocus(bool value);
  bool DrawDefaultFrame() const { return m_drawDefaultFrame; }
  void SetDrawDefaultFrame(bool value);
  bool DrawFocusFrame() const { return m_drawFocusFrame; }
  void SetDrawFocusFrame(bool value);
  // The bevel's shades: derived from Color (lightness raised by a third, lowered by a half and a
  // third) unless ShadowsUseCustom, which paints with the three colours below.
  bool ShadowsUseCustom() const { return m_shadowsUseCustom; }
  void SetShadowsUseCustom(bool value);
  gui::Color ShadowBtnHighlight() const { return m_shadowHighlight; }
  void SetShadowBtnHighlight(gui::Color color);
  gui::Color ShadowBtnShadow() const { return m_shadowShadow; }
  void SetShadowBtnShadow(gui::Color color);
  gui::Color ShadowBtnDkShadow() const { return m_shadowDkShadow; }
  void SetShadowBtnDkShadow(gui::Color color);
  // The bevel's face is Color, else the button-face colour.
  bool ShadowFollowsColor() const { return m_shadowFollowsColor; }
  void SetShadowFollowsColor(bool value);
  // Stretched over the client at rest / while pressed, when not empty.
  const gui::Bitmap& Background() const { return m_background; }
  void SetBackground(const gui::Bitmap& bitmap);
  const gui::Bitmap& DownBackground() const { return m_downBackground; }
  void SetDownBackground(const gui::Bitmap& bitmap);
  bool BackgroundDrawBorder() const { return m_backgroundDrawBorder; }
  void SetBackgroundDrawBorder(bool value);
  // The form background drawn under the button (forgotten when it goes).
  TCustomZvImageForm* ImageForm() const { return m_imageForm; }
  void SetImageForm(TCustomZvImageForm* form);

  // --- Arrow and menus -------------------------------------------------------------------------

  bool UseArrow() const { return m_useArrow; }
  virtual void SetUseArrow(bool value);
  // Assigning a menu clears DisableAutoPopup, assigning none sets it.
  gui::PopupMenu* PullDownMenu() const { return m_pullDownMenu; }
  void SetPullDownMenu(gui::PopupMenu* menu);
  TPopupPlace PopupPlace() const { return m_popupPlace; }
  void SetPopupPlace(TPopupPlace place) { m_popupPlace = place; }
  bool DisableAutoPopup() const { return m_disableAutoPopup; }
  void SetDisableAutoPopup(bool value) { m_disableAutoPopup = value; }
  // The width the arrow part paints and hovers: the theme's drop-down button width, else 13.
  virtual int GetArrowWidth() const;
  // Whether a client point lies in the arrow part's press zone.
  bool InArrowZone(gui::Point p) const;
  gui::NotifyEvent OnArrowClick;

  // --- HTML caption ----------------------------------------------------------------------------

  bool IsHTML() const { return m_html != nullptr; }
  void SetIsHTML(bool value);
  gui::Color LinkColor() const { return m_linkColor; }
  virtual void SetLinkColor(gui::Color color);
  gui::FontStyles LinkStyle() const { return m_linkStyle; }
  virtual void SetLinkStyle(gui::FontStyles style);
  gui::PopupMenu* LinkPopupMenu() const { return m_linkPopupMenu; }
  void SetLinkPopupMenu(gui::PopupMenu* menu);
  TZvHTMLLinkClickEvent OnLinkClick;
  TZvHTMLControlImageNeededEvent OnImageNeeded;
  // The caption's rectangle at the last paint.
  const gui::Rect& TextRect() const { return m_textRect; }

  // --- Sounds ----------------------------------------------------------------------------------

  TZvSoundMap* SoundMap() const { return m_soundMap; }
  void SetSoundMap(TZvSoundMap* map);
  std::string DownSound;
  std::string UpSound;
  std::string ClickSound;
  std::string ArrowClickSound;

  void SetCursor(gui::Cursor cursor) override;

 protected:
  void Loaded() override;
  void Notification(gui::Component* component, gui::Operation operation) override;
  std::unique_ptr<gui::ActionLink> CreateActionLink() override;
  // The library button's, then the action's image index and check state (while loading, only
  // where the button still has none of its own).
  void ActionChange(gui::Action* sender, bool checkDefaults) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  void WndProc(gui::Message& message) override;
  void Dispatch(gui::Message& message) override;
  void Paint() override;
  void MouseDown(gui::MouseButton button, gui::ShiftState shift, int x, int y) override;
  void MouseMove(gui::ShiftState shift, int x, int y) override;
  void MouseUp(gui::MouseButton button, gui::ShiftState shift, int x, int y) override;
  void DblClick() override;
  void KeyDown(int& key, gui::ShiftState shift) override;
  void KeyUp(int& key, gui::ShiftState shift) override;

  // Fires OnLinkClick.
  virtual void DoLinkClick(const TZvFString& href);
  // The toolkit's hook for the default look of a push button; the button draws its default
  // frame itself from Default and DrawDefaultFrame, so there is nothing more to set here.
  virtual void SetButtonStyle(bool isDefault) {}
  // Where every click ends (see above).
  virtual void DoClick(bool arrow);

 private:
  void PlaySound(const std::string& name);
  void SetState(TZvButtonState state);
  // Tells the group that this button went down or changed its group settings.
  void UpdateExclusive();
  void ButtonPressed(gui::Message& message);
  // The state of the glyph's image for the current enabled state, rebuilt.
  void RebuildGlyphImage();
  void UpdateHover();
  void MouseEnter();
  void MouseLeave();
  void CancelPullDown();
  void ExitMenuLoop();
  bool ContextPopup(gui::Message& message);
  void DeriveShadows();
  bool Pressed() const;
  bool InArrowHover(int x) const;
  bool LinkAt(gui::Point p, TZvFString& href);
  void OpenArrowTheme();
  void CloseArrowTheme();
  void ReplaceList(gui::ImageList*& field, int& listener, gui::ImageList* list);
  void ImagesChanged(gui::ImageList* list);
  void PrepareHTML();

  // Painting, in its steps.
  void PaintBackgroundLayer(gui::Canvas& canvas, bool themed);
  int ThemedButtonState() const;
  void PaintThemedFrame(gui::Canvas& canvas, gui::Rect& r);
  void PaintClassicFrame(gui::Canvas& canvas, gui::Rect& r, gui::Color face);
  void PaintArrowPart(gui::Canvas& canvas, const gui::Rect& r, gui::Color face);
  gui::Color MoneyFlatColor() const;
  void PaintContent(gui::Canvas& canvas, gui::Rect& r, bool themed);

  TZvButtonGlyph m_glyph;
  TAlignment m_alignment = taCenter;
  TButtonLayout m_layout = blGlyphLeft;
  int m_margin = -1;
  int m_spacing = 4;
  int m_pendingGlyphs = 0;
  gui::ImageList* m_images = nullptr;
  gui::ImageList* m_hotImages = nullptr;
  gui::ImageList* m_downImages = nullptr;
  gui::ImageList* m_disabledImages = nullptr;
  int m_imagesListener = 0;
  int m_hotImagesListener = 0;
  int m_downImagesListener = 0;
  int m_disabledImagesListener = 0;
  bool m_useImageList = false;
  bool m_alphaBlended = false;
  bool m_showGlyph = true;
  bool m_showText = true;
  bool m_adjustSpaceForGlyph = true;

  bool m_down = false;
  int m_groupIndex = 0;
  bool m_allowAllUp = false;
  bool m_isSwitch = false;
  bool m_default = false;
  bool m_cancel = false;
  int m_modalResult = 0;

  bool m_flat = false;
  bool m_oldStyled = false;
  bool m_thinFrame = false;
  bool m_showBorder = true;
  bool m_showFocus = true;
  bool m_drawDefaultFrame = false;
  bool m_drawFocusFrame = false;
  bool m_shadowsUseCustom = false;
  gui::Color m_shadowHighlight = gui::clBtnHighlight;
  gui::Color m_shadowShadow = gui::clBtnShadow;
  gui::Color m_shadowDkShadow = gui::cl3DDkShadow;
  bool m_shadowFollowsColor = true;
  gui::Bitmap m_background;
  gui::Bitmap m_downBackground;
  bool m_backgroundDrawBorder = false;
  TCustomZvImageForm* m_imageForm = nullptr;
  TImgFormChangeLink m_imageFormLink;

  bool m_useArrow = false;
  gui::PopupMenu* m_pullDownMenu = nullptr;
  TPopupPlace m_popupPlace = ppDown;
  bool m_disableAutoPopup = false;

  std::unique_ptr<TZvHTMLRender> m_html;
  gui::Color m_linkColor = gui::clBlue;
  gui::FontStyles m_linkStyle = gui::fsUnderline;
  gui::PopupMenu* m_linkPopupMenu = nullptr;
  TZvSoundMap* m_soundMap = nullptr;
  gui::Cursor m_ownCursor = gui::crDefault;

  // Run-time state.
  bool m_active = false;
  TZvButtonState m_state = bsUp;
  TZvButtonState m_mouseDownState = bsUp;
  bool m_hot = false;
  bool m_arrowHot = false;
  bool m_tracking = false;
  bool m_menuShown = false;
  bool m_skipNextArrow = false;
  bool m_multiLine = false;
  bool m_linkPressed = false;
  TZvFString m_pressedLink;
  gui::ThemeHandle m_arrowTheme = 0;
  gui::ThemeProvider* m_arrowThemeProvider = nullptr;
  gui::Rect m_textRect;
  gui::Bitmap m_buffer;
  bool m_painting = false;
};

class TZvPopupButton : public TCustomZvPopupButton {
 public:
  using TCustomZvPopupButton::TCustomZvPopupButton;

 protected:
  // Takes the focus first when it can and is a tab stop.
  void MouseDown(gui::MouseButton button, gui::ShiftState shift, int x, int y) override;
};

}  // namespace zv
