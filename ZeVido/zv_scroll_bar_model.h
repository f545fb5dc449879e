#pragma once
// TZvScrollBarModel: everything the library's scroll bar knows and decides without its window:
// the range, the page and the position, the geometry of its parts, hit testing, what a press,
// a held button, a thumb drag, a key or the wheel does, and the platform's scroll-information
// record. The scroll-bar control (TCustomZvScrollBar) is this model with a window: it feeds the
// mouse, the keys and its timer in and carries out the requests below (repaint, capture, timer,
// the parent's scroll notification, the track hint).
//
// Geometry, along the bar (L: its client length; n and m: the buttons at its start and end):
// buttons of BS pixels (the system's arrow size, or ButtonSize; shared out when L is shorter than
// all of them), a thumb of T pixels whose leading edge is P pixels from the start. Positions and
// pixels are converted by the platform's MulDiv, so a position survives the way to pixels and back
// (length 121, buttons 17, range 0..100, page 14: position 43 <-> pixel 54). A thumb that fills
// its track, a page that covers the range or a bar too short for its buttons divides by nothing:
// the thumb then stays at the track's start and its position is Min.
//
// Whatever the input, Position stays within [Min, Max].
//
// GUI thread only.

#include "ZeVido/zv_fstring.h"
#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/rect.h"

#include <functional>
#include <memory>

enum TZvScrollBarPart {
  sbpNowhere,
  sbpLeftArrow,
  sbpRightSndArrow,
  sbpRightArrow,
  sbpLeftSndArrow,
  sbpThumb,
  sbpLeftTop,      // the page area before the thumb
  sbpRightBottom,  // the page area after the thumb
};

enum TZvScrollCode {
  escLineUp,
  escLineDown,
  escPageUp,
  escPageDown,
  escPosition,
  escTrack,
  escTop,
  escBottom,
  escEndScroll,
  escSndLineUp,
  escSndLineDown,
};

enum TZvSecButtonsKind { sbkOpposite, sbkPage, sbkCustom };
enum TZvScrollThumbMode { etmFixed, etmAuto };
enum TScrollBarKind { sbHorizontal, sbVertical };

// The platform's scroll-information record and the bits of its mask.
constexpr unsigned SIF_RANGE = 0x01;
constexpr unsigned SIF_PAGE = 0x02;
constexpr unsigned SIF_POS = 0x04;
constexpr unsigned SIF_DISABLENOSCROLL = 0x08;
constexpr unsigned SIF_TRACKPOS = 0x10;
constexpr unsigned SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

struct TZvScrollInfoRecord {
  unsigned mask = 0;
  int min = 0;
  int max = 0;
  int page = 0;
  int pos = 0;
  int trackPos = 0;
};

// The handler may change the position and clear doChange (the change is then not applied).
using TZvScrollEvent = std::function<void(TZvScrollCode code, int& position, bool& doChange)>;
// The handler may name the part and clear defaultTest (its part is then the answer).
using TZvScrollHitTestEvent = std::function<void(int x, int y, TZvScrollBarPart& part, bool& defaultTest)>;
// The handler may draw the part itself and clear defaultDraw.
using TZvScrollDrawPartEvent = std::function<void(gui::Canvas& canvas, const gui::Rect& rect, TZvScrollBarPart part,
                                                  bool enabled, bool focused, bool pressed, bool& defaultDraw)>;
// The handler may change the hint text (the position in decimals by default).
using TZvScrollHintNeededEvent = std::function<void(int trackPosition, TZvFString& hint)>;

class TZvScrollBarModel {
 public:
  TZvScrollBarModel();
  virtual ~TZvScrollBarModel();
  TZvScrollBarModel(const TZvScrollBarModel&) = delete;
  TZvScrollBarModel& operator=(const TZvScrollBarModel&) = delete;

  // --- Range and value -------------------------------------------------------------------------
  TScrollBarKind Kind() const { return m_kind; }
  void SetKind(TScrollBarKind kind);
  int Position() const { return m_position; }
  // Clamped to [Min, Max]; a change fires OnScroll(escPosition). While loading only stored.
  void SetPosition(int position);
  int Min() const { return m_min; }
  int Max() const { return m_max; }
  // The other bound follows so that Max >= Min, Page is cut to the range, and a position outside
  // the range goes to its nearest bound.
  void SetMin(int value);
  void SetMax(int value);
  int Page() const { return m_page; }
  // Never negative.
  void SetPage(int page);
  int Step() const { return m_step; }
  void SetStep(int step) { m_step = step; }

  // --- Look ------------------------------------------------------------------------------------
  bool Flat() const { return m_flat; }
  void SetFlat(bool on);
  bool ActiveFlat() const { return m_activeFlat; }
  void SetActiveFlat(bool on);
  bool ThinFrames() const { return m_thinFrames; }
  void SetThinFrames(bool on);
  bool DrawFrames() const { return m_drawFrames; }
  // Off also turns DrawArrowFrames off.
  void SetDrawFrames(bool on);
  bool DrawArrowFrames() const { return m_drawArrowFrames; }
  void SetDrawArrowFrames(bool on);
  bool DrawBars() const { return m_drawBars; }
  void SetDrawBars(bool on);
  unsigned BarOffset() const { return m_barOffset; }
  void SetBarOffset(unsigned offset);
  gui::Color BarColor() const { return m_barColor; }
  void SetBarColor(gui::Color color);
  bool NoDisableButtons() const { return m_noDisableButtons; }
  void SetNoDisableButtons(bool on);
  bool AltDisablingArrows() const { return m_altDisablingArrows; }
  void SetAltDisablingArrows(bool on);
  bool NoSunkenThumb() const { return m_noSunkenThumb; }
  void SetNoSunkenThumb(bool on);
  bool ChangeColorsOnScroll() const { return m_changeColorsOnScroll; }
  void SetChangeColorsOnScroll(bool on);
  bool BlendBackground() const { return m_blendBackground; }
  void SetBlendBackground(bool on);
  bool SystemBkColor() const { return m_systemBkColor; }
  void SetSystemBkColor(bool on);
  gui::Color ArrowColor() const { return m_arrowColor; }
  void SetArrowColor(gui::Color color);
  gui::Color ArrowHotTrackColor() const { return m_arrowHotTrackColor; }
  void SetArrowHotTrackColor(gui::Color color);
  bool OwnerDraw() const { return m_ownerDraw; }
  void SetOwnerDraw(bool on);

  // --- Buttons and thumb -----------------------------------------------------------------------
  int ButtonSize() const { return m_buttonSize; }
  // Ignored unless above 0 and (with a window) at most half the bar's length.
  void SetButtonSize(int size);
  TZvScrollThumbMode ThumbMode() const { return m_thumbMode; }
  // Fixed with UseSystemMetrics takes the system's thumb size.
  void SetThumbMode(TZvScrollThumbMode mode);
  int ThumbSize() const { return m_thumbSize; }
  // Ignored unless above 0.
  void SetThumbSize(int size);
  int MinThumbSize() const { return m_minThumbSize; }
  // Ignored unless above 0; the auto thumb is never shorter.
  void SetMinThumbSize(int size);
  bool UseSystemMetrics() const { return m_useSystemMetrics; }
  // On: the button size and the bar's thickness come from the system (or the theme).
  void SetUseSystemMetrics(bool on);
  bool SecondaryButtons() const { return m_secondaryButtons; }
  void SetSecondaryButtons(bool on);
  TZvSecButtonsKind SecondBtnKind() const { return m_secondBtnKind; }
  void SetSecondBtnKind(TZvSecButtonsKind kind);
  bool ShowLeftArrows() const { return m_showLeftArrows; }
  void SetShowLeftArrows(bool on);
  bool ShowRightArrows() const { return m_showRightArrows; }
  void SetShowRightArrows(bool on);

  // --- Track hint ------------------------------------------------------------------------------
  bool ShowTrackHint() const { return m_showTrackHint; }
  void SetShowTrackHint(bool on) { m_showTrackHint = on; }
  bool IsHTML() const { return m_isHTML; }
  void SetIsHTML(bool on) { m_isHTML = on; }
  // Kept for the styles object; the hint itself always shows in the info-tip colours.
  gui::Color HintColor() const { return m_hintColor; }
  void SetHintColor(gui::Color color) { m_hintColor = color; }
  gui::Color HintTextColor() const { return m_hintTextColor; }
  void SetHintTextColor(gui::Color color) { m_hintTextColor = color; }

  // --- Events ----------------------------------------------------------------------------------
  void SetOnChange(std::function<void()> handler) { m_onChange = std::move(handler); }
  void SetOnScroll(TZvScrollEvent handler) { m_onScroll = std::move(handler); }
  void SetOnHitTest(TZvScrollHitTestEvent handler) { m_onHitTest = std::move(handler); }
  void SetOnDrawPart(TZvScrollDrawPartEvent handler) { m_onDrawPart = std::move(handler); }
  void SetOnScrollHintNeeded(TZvScrollHintNeededEvent handler) { m_onScrollHintNeeded = std::move(handler); }
  const TZvScrollDrawPartEvent& OnDrawPart() const { return m_onDrawPart; }

  virtual void DoChange();
  // Sets doChange and fires OnScroll.
  virtual void DoScroll(TZvScrollCode code, int& position, bool& doChange);
  virtual void DoScrollHintNeeded(int position, TZvFString& hint);
  // Sets defaultTest and fires OnHitTest.
  virtual void DoHitTest(int x, int y, TZvScrollBarPart& part, bool& defaultTest);

  // --- Geometry --------------------------------------------------------------------------------
  bool Vertical() const { return m_kind == sbVertical; }
  // L: the client length along the bar.
  int BarLength() const;
  // The client size across the bar.
  int BarThickness() const;
  // Buttons at the start and at the end.
  int StartButtons() const;
  int EndButtons() const;
  // BS, T and P.
  int ButtonSizeInUse() const;
  int ThumbSizeInUse() const;
  int ThumbPos() const { return m_thumbPos; }
  // The thumb's leading edge for a position, and the position a leading edge stands for.
  int ThumbPosFor(int position) const;
  int PositionFromThumb(int thumbPos) const;
  // A part's rectangle in client coordinates (empty for parts the bar does not have).
  gui::Rect PartRect(TZvScrollBarPart part) const;
  TZvScrollBarPart HitTest(int x, int y);
  bool CanScrollBack() const;
  bool CanScrollForward() const;
  // Whether the arrow-like part can act in its direction (custom secondary buttons always can).
  bool PartCanScroll(TZvScrollBarPart part) const;
  // The thumb can be dragged: the page is smaller than the range.
  bool ThumbActive() const;

  // --- Press state (what painting shows) -------------------------------------------------------
  TZvScrollBarPart PressedPart() const { return m_pressedPart; }
  // The part under the pointer.
  TZvScrollBarPart HotPart() const { return m_hotPart; }
  // A press is being tracked.
  bool PressActive() const { return m_active; }
  // The pointer is over the bar.
  bool Hot() const { return m_hot; }
  bool Dragging() const { return m_active && m_pressedPart == sbpThumb; }

  // --- Input -----------------------------------------------------------------------------------
  // The left button went down (up) at a client point; the pointer moved.
  void LeftButtonDown(gui::Point point);
  void PointerMoved(gui::Point point);
  void LeftButtonUp();
  // The capture went elsewhere: the press ends as with a release.
  void CaptureLost();
  // The auto-repeat timer fired.
  void RepeatTick();
  // An unshifted navigation key moves the position; true when the key is consumed (every
  // unshifted key is).
  bool KeyPressed(int key, int shift);
  // The wheel in 1/120 notches, with the lines a notch scrolls as the system gives them (0 counts
  // as 1; "a page at a time" (-1) as Page; more than 120 as 120): one single step per line.
  void WheelTurned(int delta, int linesPerNotch);
  void PointerEntered();
  void PointerLeft();
  void FocusChanged();
  // The client size, the window or the theme changed: recompute the thumb and repaint.
  void GeometryChanged();
  // After loading: the range normalised, the system metrics applied again, the thumb recomputed.
  void LoadedModel();
  // With UseSystemMetrics: the button size and the thickness from the system (or the theme); then
  // the thumb is recomputed and the bar repainted.
  void ApplySystemMetrics();

  // --- Scroll information ----------------------------------------------------------------------
  // The platform's set request: fires nothing; answers Position.
  int SetScrollInfo(const TZvScrollInfoRecord& info, bool redraw);
  // Fills what the mask asks for.
  void GetScrollInfo(TZvScrollInfoRecord& info) const;

  // The dither this bar paints its track with; held for the bar's life.
  const std::shared_ptr<const gui::Bitmap>& DitherPattern() const { return m_dither; }

 protected:
  // --- What the window gives and does ----------------------------------------------------------
  virtual gui::Size BarClientSize() const = 0;
  virtual bool BarLoading() const { return false; }
  virtual bool BarHasWindow() const { return true; }
  virtual bool BarThemed() const { return false; }
  // The theme's true size of the arrow button; false without one.
  virtual bool BarThemeArrowSize(gui::Size& size) const { return false; }
  // Repaint `area` (client coordinates; nullptr: everything).
  virtual void BarInvalidate(const gui::Rect* area) {}
  virtual void BarSetCapture(bool capture) {}
  // (Re)starts the auto-repeat timer with the interval: the first tick one interval from now.
  virtual void BarStartTimer(int intervalMs) {}
  virtual void BarStopTimer() {}
  // Tells the parent the thumb is at this position (its thumb-position scroll notification).
  virtual void BarThumbTracked(int position) {}
  // Shows (or moves) the track hint with its bottom-right corner one pixel above and left of
  // `anchor` (client coordinates), and hides it.
  virtual void BarShowTrackHint(const TZvFString& text, gui::Point anchor) {}
  virtual void BarHideTrackHint() {}
  // The bar's extent across its length: Width for a vertical bar, Height for a horizontal one.
  virtual void BarSetThickness(int thickness) {}
  // The orientation changed: the bounds follow (width and height exchanged).
  virtual void BarKindChanged() {}

 private:
  struct Action {
    TZvScrollCode code = escLineUp;
    int position = 0;
    bool forward = false;
    bool custom = false;
  };

  // P after any change of range, page, position, size or buttons.
  void UpdateThumbPos();
  void Repaint() { BarInvalidate(nullptr); }
  void RepaintTrack();
  // The internal position setter.
  void SetPositionInternal(int position, bool repaint);
  bool RepaintAllowed() const { return !BarLoading() && BarHasWindow(); }
  // Store-and-repaint setters.
  void SetLook(bool& field, bool value);
  void SetLook(gui::Color& field, gui::Color value);
  void SetGeometry(bool& field, bool value);
  Action PartAction(TZvScrollBarPart part, bool tick) const;
  void RunAction(bool tick);
  void ShowHint(int position);
  void EndPress(bool fromCaptureLoss);
  int ThumbSizeFor(int length, int buttonSize) const;
  int Along(gui::Point p) const { return Vertical() ? p.y : p.x; }

  TScrollBarKind m_kind = sbHorizontal;
  int m_position = 0;
  int m_min = 0;
  int m_max = 100;
  int m_page = 14;
  int m_step = 1;
  bool m_flat = true;
  bool m_activeFlat = true;
  bool m_thinFrames = false;
  bool m_drawFrames = true;
  bool m_drawArrowFrames = true;
  bool m_drawBars = true;
  unsigned m_barOffset = 2;
  gui::Color m_barColor = gui::clBtnShadow;
  int m_buttonSize = 17;
  TZvScrollThumbMode m_thumbMode = etmAuto;
  int m_thumbSize = 0;
  int m_minThumbSize = 4;
  bool m_useSystemMetrics = true;
  bool m_secondaryButtons = false;
  TZvSecButtonsKind m_secondBtnKind = sbkOpposite;
  bool m_showLeftArrows = true;
  bool m_showRightArrows = true;
  bool m_noDisableButtons = false;
  bool m_altDisablingArrows = false;
  bool m_noSunkenThumb = false;
  bool m_changeColorsOnScroll = true;
  bool m_blendBackground = true;
  bool m_systemBkColor = true;
  gui::Color m_arrowColor = gui::clBtnText;
  gui::Color m_arrowHotTrackColor = gui::clHighlight;
  bool m_showTrackHint = false;
  bool m_isHTML = false;
  bool m_ownerDraw = false;
  gui::Color m_hintColor = gui::clInfoBk;
  gui::Color m_hintTextColor = gui::clInfoText;

  std::function<void()> m_onChange;
  TZvScrollEvent m_onScroll;
  TZvScrollHitTestEvent m_onHitTest;
  TZvScrollDrawPartEvent m_onDrawPart;
  TZvScrollHintNeededEvent m_onScrollHintNeeded;

  int m_thumbPos = 0;
  TZvScrollBarPart m_pressedPart = sbpNowhere;
  TZvScrollBarPart m_hotPart = sbpNowhere;
  bool m_active = false;
  bool m_hot = false;
  gui::Point m_pointer;
  int m_grabOffset = 0;
  int m_dragStartThumbPos = 0;
  int m_timerInterval = 0;
  bool m_timerRunning = false;
  bool m_hintShown = false;
  std::shared_ptr<const gui::Bitmap> m_dither;
};
