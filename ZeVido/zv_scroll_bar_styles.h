#pragma once
// TZvScrollBarStyles: the look of one scroll bar, as a control that owns the bar publishes it
// (the editor's VertScrollBarStyles and HorzScrollBarStyles). Each property reads and writes the
// bar's property of the same name; Width is the bar's extent across its length (its Width when
// vertical, its Height when horizontal). Width, a change of UseSystemMetrics and Visible fire
// OnChange, so the owner can lay out its bars again.
//
// Made for a bar and its owner, both required ("No scrollbar specified when attempting to create
// TZvScrollBarStyles instance" otherwise); making one switches the bar's UseSystemMetrics on.

#include "ZeVido/zv_scroll_bar.h"
#include "gui/color.h"
#include "gui/component.h"

#include <functional>

namespace zv {

class TZvScrollBarStyles {
 public:
  // Throws std::invalid_argument when either is missing.
  TZvScrollBarStyles(TCustomZvScrollBar* bar, gui::Component* owner);

  TCustomZvScrollBar& Bar() const { return *m_bar; }
  void SetOnChange(std::function<void()> handler) { m_onChange = std::move(handler); }

  bool ActiveFlat() const { return m_bar->ActiveFlat(); }
  void SetActiveFlat(bool on) { m_bar->SetActiveFlat(on); }
  bool BlendBackground() const { return m_bar->BlendBackground(); }
  void SetBlendBackground(bool on) { m_bar->SetBlendBackground(on); }
  gui::Color Color() const { return m_bar->GetColor(); }
  void SetColor(gui::Color color) { m_bar->SetColor(color); }
  bool Flat() const { return m_bar->Flat(); }
  void SetFlat(bool on) { m_bar->SetFlat(on); }
  int MinThumbSize() const { return m_bar->MinThumbSize(); }
  void SetMinThumbSize(int size) { m_bar->SetMinThumbSize(size); }
  bool NoDisableButtons() const { return m_bar->NoDisableButtons(); }
  void SetNoDisableButtons(bool on) { m_bar->SetNoDisableButtons(on); }
  bool NoSunkenThumb() const { return m_bar->NoSunkenThumb(); }
  void SetNoSunkenThumb(bool on) { m_bar->SetNoSunkenThumb(on); }
  bool OwnerDraw() const { return m_bar->OwnerDraw(); }
  void SetOwnerDraw(bool on) { m_bar->SetOwnerDraw(on); }
  bool SecondaryButtons() const { return m_bar->SecondaryButtons(); }
  void SetSecondaryButtons(bool on) { m_bar->SetSecondaryButtons(on); }
  TZvSecButtonsKind SecondBtnKind() const { return m_bar->SecondBtnKind(); }
  void SetSecondBtnKind(TZvSecButtonsKind kind) { m_bar->SetSecondBtnKind(kind); }
  bool ShowLeftArrows() const { return m_bar->ShowLeftArrows(); }
  void SetShowLeftArrows(bool on) { m_bar->SetShowLeftArrows(on); }
  bool ShowRightArrows() const { return m_bar->ShowRightArrows(); }
  void SetShowRightArrows(bool on) { m_bar->SetShowRightArrows(on); }
  bool ShowTrackHint() const { return m_bar->ShowTrackHint(); }
  void SetShowTrackHint(bool on) { m_bar->SetShowTrackHint(on); }
  TZvScrollThumbMode ThumbMode() const { return m_bar->ThumbMode(); }
  void SetThumbMode(TZvScrollThumbMode mode) { m_bar->SetThumbMode(mode); }
  int ThumbSize() const { return m_bar->ThumbSize(); }
  void SetThumbSize(int size) { m_bar->SetThumbSize(size); }
  int ButtonSize() const { return m_bar->ButtonSize(); }
  void SetButtonSize(int size) { m_bar->SetButtonSize(size); }
  bool UseSystemMetrics() const { return m_bar->UseSystemMetrics(); }
  void SetUseSystemMetrics(bool on);
  gui::Color ArrowColor() const { return m_bar->ArrowColor(); }
  void SetArrowColor(gui::Color color) { m_bar->SetArrowColor(color); }
  gui::Color ArrowHotTrackColor() const { return m_bar->ArrowHotTrackColor(); }
  void SetArrowHotTrackColor(gui::Color color) { m_bar->SetArrowHotTrackColor(color); }
  bool DrawFrames() const { return m_bar->DrawFrames(); }
  void SetDrawFrames(bool on) { m_bar->SetDrawFrames(on); }
  bool DrawArrowFrames() const { return m_bar->DrawArrowFrames(); }
  void SetDrawArrowFrames(bool on) { m_bar->SetDrawArrowFrames(on); }
  bool DrawBars() const { return m_bar->DrawBars(); }
  void SetDrawBars(bool on) { m_bar->SetDrawBars(on); }
  unsigned BarOffset() const { return m_bar->BarOffset(); }
  void SetBarOffset(unsigned offset) { m_bar->SetBarOffset(offset); }
  gui::Color BarColor() const { return m_bar->BarColor(); }
  void SetBarColor(gui::Color color) { m_bar->SetBarColor(color); }
  bool ThinFrames() const { return m_bar->ThinFrames(); }
  void SetThinFrames(bool on) { m_bar->SetThinFrames(on); }
  bool SystemBkColor() const { return m_bar->SystemBkColor(); }
  void SetSystemBkColor(bool on) { m_bar->SetSystemBkColor(on); }
  bool UseXPThemes() const { return m_bar->UseXPThemes(); }
  void SetUseXPThemes(bool on) { m_bar->SetUseXPThemes(on); }
  // Kept in the bar; the track hint always shows in the info-tip colours.
  gui::Color HintColor() const { return m_bar->HintColor(); }
  void SetHintColor(gui::Color color) { m_bar->SetHintColor(color); }
  gui::Color HintTextColor() const { return m_bar->HintTextColor(); }
  void SetHintTextColor(gui::Color color) { m_bar->SetHintTextColor(color); }
  // The bar's extent across its length; with UseSystemMetrics (and the owner not loading) the
  // system's size is applied again instead.
  int Width() const;
  void SetWidth(int width);
  // Whether the bar shows; its owner decides what that means for its layout.
  bool Visible() const { return m_bar->Visible(); }
  void SetVisible(bool visible);

  // From another styles object: ActiveFlat, BlendBackground, Color, Flat, MinThumbSize,
  // OwnerDraw, SecondaryButtons, SecondBtnKind, ShowTrackHint, ThumbMode and ThumbSize.
  void Assign(const TZvScrollBarStyles& source);

 private:
  void Changed() {
    if (m_onChange) m_onChange();
  }

  TCustomZvScrollBar* m_bar;
  gui::Component* m_owner;
  std::function<void()> m_onChange;
};

}  // namespace zv
