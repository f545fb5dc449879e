/*
 * Keeps a scroll bar's range, page and position, and turns mouse, key, wheel and timer input into
 * scroll and change events. Pixel geometry is worked out from the client size on demand, except
 * m_thumbPos, a stored offset that UpdateThumbPos must refresh when anything it depends on
 * changes. A press runs from LeftButtonDown through PointerMoved and RepeatTick to EndPress, with
 * m_active marking it as running. While BarLoading holds, SetMin, SetMax and SetPosition store raw
 * values, so LoadedModel must run afterwards to bring them into order.
 */
#include "ZeVido/zv_scroll_bar_model.h"

#include "ZeVido/zv_dither_pattern.h"
#include "ZeVido/zv_tools.h"
#include "gui/mul_div.h"
#include "gui/shift_state.h"
#include "gui/system_metrics.h"
#include "gui/virtual_keys.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using Wide = std::int64_t;

bool FitsInt(Wide v) { return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max(); }

// a * b / c with MulDiv's rounding, for the non-negative operands and positive divisors of the
// geometry. Ranges that span more than an int (Min far below 0, Max far above) take the wide way.
Wide Scale(Wide a, Wide b, Wide c) {
  if (FitsInt(a) && FitsInt(b) && FitsInt(c)) return gui::MulDiv(static_cast<int>(a), static_cast<int>(b), static_cast<int>(c));
  // The product is doubled for rounding, which could overflow 64 bits. Adding c before dividing by
  // 2c rounds to the nearest: 7 * 1 / 2 gives (14 + 2) / 4 = 4.
  __int128 product = static_cast<__int128>(a) * b;
  return static_cast<Wide>((2 * product + c) / (2 * static_cast<__int128>(c)));
}

// lo must not exceed hi, as std::clamp requires. Taking a Wide lets callers add and subtract near
// the int limits before the result is cut back.
int ClampToInt(Wide v, int lo, int hi) { return static_cast<int>(std::clamp<Wide>(v, lo, hi)); }

bool IsArrow(TZvScrollBarPart part) {
  return part == sbpLeftArrow || part == sbpRightArrow || part == sbpLeftSndArrow || part == sbpRightSndArrow;
}

}  // namespace

TZvScrollBarModel::TZvScrollBarModel()
    : m_buttonSize(gui::GetSystemMetrics(gui::SM_CXHSCROLL)), m_dither(zv::SharedDitherPattern()) {}

TZvScrollBarModel::~TZvScrollBarModel() = default;

// --- Events ----------------------------------------------------------------------------------

void TZvScrollBarModel::DoChange() {
  if (m_onChange) m_onChange();
}

// With no handler the change goes ahead. A handler may alter the position or refuse by clearing
// doChange, but it is the caller that decides whether to honour this: SetPositionInternal and the
// thumb drag ignore the answer.
void TZvScrollBarModel::DoScroll(TZvScrollCode code, int& position, bool& doChange) {
  doChange = true;
  if (m_onScroll) m_onScroll(code, position, doChange);
}

void TZvScrollBarModel::DoScrollHintNeeded(int position, TZvFString& hint) {
  if (m_onScrollHintNeeded) m_onScrollHintNeeded(position, hint);
}

// A handler takes the decision over by clearing defaultTest; if it leaves that true, the part it
// set is discarded.
void TZvScrollBarModel::DoHitTest(int x, int y, TZvScrollBarPart& part, bool& defaultTest) {
  defaultTest = true;
  if (m_onHitTest) m_onHitTest(x, y, part, defaultTest);
}

// --- Geometry --------------------------------------------------------------------------------

int TZvScrollBarModel::BarLength() const {
  gui::Size size = BarClientSize();
  return std::max(Vertical() ? size.height : size.width, 0);
}

int TZvScrollBarModel::BarThickness() const {
  gui::Size size = BarClientSize();
  return std::max(Vertical() ? size.width : size.height, 0);
}

int TZvScrollBarModel::StartButtons() const { return m_showLeftArrows ? (m_secondaryButtons ? 2 : 1) : 0; }
int TZvScrollBarModel::EndButtons() const { return m_showRightArrows ? (m_secondaryButtons ? 2 : 1) : 0; }

int TZvScrollBarModel::ButtonSizeInUse() const {
  int size = m_useSystemMetrics ? gui::GetSystemMetrics(Vertical() ? gui::SM_CYVSCROLL : gui::SM_CXHSCROLL) : m_buttonSize;
  int count = StartButtons() + EndButtons();
  int length = BarLength();
  // Buttons that do not fit share the length equally: four of 17 on a bar of 50 shrink to 12 each.
  if (count > 0 && length < size * count) size = length / count;
  return size;
}

int TZvScrollBarModel::ThumbSizeFor(int length, int buttonSize) const {
  int track = std::max(length - buttonSize * (StartButtons() + EndButtons()), 0);
  int systemThumb = gui::GetSystemMetrics(Vertical() ? gui::SM_CYVTHUMB : gui::SM_CXHTHUMB);
  int size;
  // A fixed thumb ignores the page and m_minThumbSize; only the proportional one is held to that
  // minimum.
  if (m_thumbMode == etmFixed) {
    size = m_useSystemMetrics ? systemThumb : m_thumbSize;
  } else {
    Wide range = Wide(m_max) - m_min + 1;
    if (m_page > 0) {
      // On a bar of 121 with two buttons of 17 the track is 87. A range of 0 to 99 with page 10
      // gives 87 * 10 / 100, rounded to 9, before the minimum applies. A page as large as the
      // range fills the track.
      if (range >= 2 && Wide(m_max) - m_min >= m_page)
        size = static_cast<int>(Scale(track, std::min<Wide>(m_page, range), range));
      else
        size = track;
    } else {
      // With no page the thumb has the system's size; with no range at all it fills the track.
      size = range >= 2 ? systemThumb : track;
    }
    size = std::max(size, m_minThumbSize);
  }
  // A thumb too long for the track is dropped, not cut, and 0 stands for no thumb.
  return size > track ? 0 : size;
}

int TZvScrollBarModel::ThumbSizeInUse() const { return ThumbSizeFor(BarLength(), ButtonSizeInUse()); }

int TZvScrollBarModel::ThumbPosFor(int position) const {
  int length = BarLength();
  int bs = ButtonSizeInUse();
  int thumb = ThumbSizeFor(length, bs);
  Wide buttons = Wide(bs) * (StartButtons() + EndButtons());
  Wide start = Wide(bs) * StartButtons();
  // No room to travel, or an inverted range, puts the thumb right after the start buttons.
  if (thumb + buttons >= length || m_max < m_min) return static_cast<int>(start);
  Wide track = length - buttons - thumb;
  Wide range = Wide(m_max) - m_min + 1;
  // The span is how far the position can go before the last full page: 90 for a range of 0 to 99
  // with page 10.
  Wide span = Wide(m_max) - m_min - std::min<Wide>(m_page, range) + 1;
  // A page that covers the range leaves nothing to divide by: the thumb stays at the start.
  if (span <= 0) return static_cast<int>(start);
  // Positions beyond the last full page share its place. With a track of 87 and a thumb of 9 there
  // are 78 pixels of travel: position 45 gives 17 + 78 * 45 / 90 = 56, while 90 and 99 both give
  // 95.
  Wide offset = std::min<Wide>(Wide(m_max) - m_page + 1, position) - m_min;
  return static_cast<int>(start + std::clamp<Wide>(Scale(track, std::max<Wide>(offset, 0), span), 0, track));
}

// The inverse of ThumbPosFor: in the same example a thumb at 56 is 39 along, and 39 * 90 / 78
// gives back 45. With 78 pixels for 90 steps the round trip is not exact for every position, and
// dragging reaches 90 at most, not 99.
int TZvScrollBarModel::PositionFromThumb(int thumbPos) const {
  int length = BarLength();
  int bs = ButtonSizeInUse();
  int thumb = ThumbSizeFor(length, bs);
  Wide track = length - Wide(bs) * (StartButtons() + EndButtons()) - thumb;
  // A thumb that fills its track stands for the start of the range.
  if (track <= 0 || m_max < m_min) return m_min;
  Wide range = Wide(m_max) - m_min + 1;
  Wide span = Wide(m_max) - m_min - std::min<Wide>(m_page, range) + 1;
  Wide along = std::clamp<Wide>(thumbPos - Wide(bs) * StartButtons(), 0, track);
  return ClampToInt(m_min + Scale(along, std::max<Wide>(span, 0), track), m_min, m_max);
}

// Gives a part's rectangle in client coordinates, or an empty one for a part that is not shown or
// has no length.
gui::Rect TZvScrollBarModel::PartRect(TZvScrollBarPart part) const {
  int length = BarLength();
  int bs = ButtonSizeInUse();
  int thumb = ThumbSizeFor(length, bs);
  int n = StartButtons();
  int m = EndButtons();
  int from = 0;
  int to = 0;
  switch (part) {
    case sbpLeftArrow:
      if (n == 0) return {};
      from = 0, to = bs;
      break;
    case sbpLeftSndArrow:
      if (n < 2) return {};
      from = bs, to = 2 * bs;
      break;
    case sbpRightArrow:
      if (m == 0) return {};
      from = length - bs, to = length;
      break;
    case sbpRightSndArrow:
      if (m < 2) return {};
      from = length - 2 * bs, to = length - bs;
      break;
    case sbpThumb:
      if (thumb == 0) return {};
      // Uses the stored offset, not one derived from m_position, because during a drag the thumb
      // runs ahead of the position.
      from = m_thumbPos, to = m_thumbPos + thumb;
      break;
    case sbpLeftTop:
      from = n * bs, to = m_thumbPos;
      break;
    case sbpRightBottom:
      // With no thumb this area starts right after the start buttons, so the track still has a
      // part to paint.
      from = thumb == 0 ? n * bs : m_thumbPos + thumb, to = length - m * bs;
      break;
    case sbpNowhere:
      return {};
  }
  if (to <= from) return {};
  int thickness = BarThickness();
  return Vertical() ? gui::Rect{0, from, thickness, to} : gui::Rect{from, 0, to, thickness};
}

TZvScrollBarPart TZvScrollBarModel::HitTest(int x, int y) {
  TZvScrollBarPart part = sbpNowhere;
  bool defaultTest = true;
  DoHitTest(x, y, part, defaultTest);
  if (!defaultTest) return part;
  int across = Vertical() ? x : y;
  if (across < 0 || across > BarThickness()) return sbpNowhere;
  int c = Vertical() ? y : x;
  int length = BarLength();
  int bs = ButtonSizeInUse();
  // The tests run from the outer buttons inwards and the first match wins, so a pixel on the edge
  // shared by the two left buttons belongs to the outer one.
  if (m_showLeftArrows && c >= 0 && c <= bs) return sbpLeftArrow;
  if (m_showRightArrows && length - c < bs) return sbpRightArrow;
  if (m_secondaryButtons) {
    if (m_showLeftArrows && c >= bs && c <= 2 * bs) return sbpLeftSndArrow;
    if (m_showRightArrows && c >= length - 2 * bs && c <= length - bs) return sbpRightSndArrow;
  }
  if (c < m_thumbPos) return sbpLeftTop;
  if (c < m_thumbPos + ThumbSizeFor(length, bs)) return sbpThumb;
  return sbpRightBottom;
}

// Besides room behind the position, the page must be smaller than the range: with 0 to 99 a page
// of 100 blocks scrolling.
bool TZvScrollBarModel::CanScrollBack() const { return m_position > m_min && Wide(m_max) - m_min >= m_page; }

bool TZvScrollBarModel::CanScrollForward() const {
  // With m_altDisablingArrows the forward direction ends at the last full page, 90 for 0 to 99
  // with page 10; otherwise it stays open up to m_max.
  Wide last = m_altDisablingArrows ? Wide(m_max) - m_page + 1 : m_max;
  return m_position < last && Wide(m_max) - m_min >= m_page;
}

bool TZvScrollBarModel::ThumbActive() const {
  return Wide(m_page) < Wide(m_max) - m_min + 1 && m_max != m_min;
}

bool TZvScrollBarModel::PartCanScroll(TZvScrollBarPart part) const {
  if (part == sbpNowhere) return false;
  if (part == sbpThumb) return ThumbActive();
  Action action = PartAction(part, false);
  // A custom button's effect is up to the scroll handler, so it counts as able to scroll at either
  // end of the range.
  if (action.custom) return true;
  return action.forward ? CanScrollForward() : CanScrollBack();
}

// Works out what pressing a part would do without doing it; PartCanScroll reads the direction and
// RunAction the code and position.
TZvScrollBarModel::Action TZvScrollBarModel::PartAction(TZvScrollBarPart part, bool tick) const {
  // A repeat tick moves by at least 1 in a page area, even with a page of 0.
  Wide page = tick ? std::max(m_page, 1) : m_page;
  // The sum is made in Wide and then clamped: from 95 a page of 10 forward in 0 to 99 ends at 99,
  // and near the int limits nothing wraps.
  auto back = [&](TZvScrollCode code, Wide by) {
    return Action{code, ClampToInt(Wide(m_position) - by, m_min, m_max), false, false};
  };
  auto forward = [&](TZvScrollCode code, Wide by) {
    return Action{code, ClampToInt(Wide(m_position) + by, m_min, m_max), true, false};
  };
  switch (part) {
    case sbpLeftArrow:
      return back(escLineUp, m_step);
    case sbpRightArrow:
      return forward(escLineDown, m_step);
    case sbpRightSndArrow:
      if (m_secondBtnKind == sbkOpposite) return back(escLineUp, m_step);
      if (m_secondBtnKind == sbkPage) return forward(escPageDown, page);
      // The position is passed on unchanged; any movement has to come from the handler, which can
      // rewrite it in DoScroll.
      return Action{escSndLineUp, m_position, false, true};
    case sbpLeftSndArrow:
      if (m_secondBtnKind == sbkOpposite) return forward(escLineDown, m_step);
      if (m_secondBtnKind == sbkPage) return back(escPageUp, page);
      return Action{escSndLineDown, m_position, true, true};
    case sbpLeftTop:
      return back(escPageUp, page);
    case sbpRightBottom:
      return forward(escPageDown, page);
    default:
      return Action{escEndScroll, m_position, false, false};
  }
}

// --- Setters ---------------------------------------------------------------------------------

void TZvScrollBarModel::UpdateThumbPos() { m_thumbPos = ThumbPosFor(m_position); }

// Invalidates only the strip between the buttons, which is enough when the thumb moves and the
// arrows keep their look.
void TZvScrollBarModel::RepaintTrack() {
  int length = BarLength();
  int bs = ButtonSizeInUse();
  int from = bs * StartButtons();
  int to = length - bs * EndButtons();
  if (to <= from) return;
  int thickness = BarThickness();
  gui::Rect track = Vertical() ? gui::Rect{0, from, thickness, to} : gui::Rect{from, 0, to, thickness};
  BarInvalidate(&track);
}

// The common way for a new position to take effect outside loading and SetScrollInfo. It clamps,
// moves the thumb and reports escPosition; DoChange is left to the callers, so a plain SetPosition
// raises the scroll event alone.
void TZvScrollBarModel::SetPositionInternal(int position, bool repaint) {
  if (position == m_position) return;
  // Kept as it is, because the range it belongs to may not have been read yet; LoadedModel clamps
  // it.
  if (BarLoading()) {
    m_position = position;
    return;
  }
  // The inner max keeps the bounds valid for std::clamp even if m_max lies below m_min.
  int value = std::clamp(position, m_min, std::max(m_min, m_max));
  if (value == m_position) return;
  // Both answers must be taken before m_position changes, to compare with those after it.
  bool couldBack = CanScrollBack();
  bool couldForward = CanScrollForward();
  m_position = value;
  UpdateThumbPos();
  if (repaint) {
    // The arrows change their look only when they become able or unable to scroll.
    if (m_noDisableButtons || (couldBack == CanScrollBack() && couldForward == CanScrollForward()))
      RepaintTrack();
    else
      Repaint();
  }
  int reported = value;
  bool doChange = true;
  // A report after the fact: what the handler does to reported or doChange is ignored.
  DoScroll(escPosition, reported, doChange);
}

void TZvScrollBarModel::SetPosition(int position) { SetPositionInternal(position, RepaintAllowed()); }

// A minimum above the maximum pushes the maximum up, and the page shrinks to the new range. With 0
// to 99, page 10 and position 20, a minimum of 95 leaves page 5 and moves the position to 95.
void TZvScrollBarModel::SetMin(int value) {
  if (value == m_min) return;
  m_min = value;
  if (BarLoading()) return;
  if (m_max < m_min) m_max = m_min;
  m_page = static_cast<int>(std::min<Wide>(m_page, Wide(m_max) - m_min + 1));
  UpdateThumbPos();
  Repaint();
  if (m_position < m_min || m_position > m_max) SetPositionInternal(std::clamp(m_position, m_min, m_max), RepaintAllowed());
}

void TZvScrollBarModel::SetMax(int value) {
  if (value == m_max) return;
  m_max = value;
  if (BarLoading()) return;
  if (m_min > m_max) m_min = m_max;
  m_page = static_cast<int>(std::min<Wide>(m_page, Wide(m_max) - m_min + 1));
  UpdateThumbPos();
  Repaint();
  // The position is corrected last, once range and page agree, and through SetPositionInternal so
  // that handlers hear of it.
  if (m_position < m_min || m_position > m_max) SetPositionInternal(std::clamp(m_position, m_min, m_max), RepaintAllowed());
}

// A negative page becomes 0. One larger than the range is stored as given, and the geometry treats
// it as covering everything.
void TZvScrollBarModel::SetPage(int page) {
  page = std::max(page, 0);
  if (page == m_page) return;
  m_page = page;
  UpdateThumbPos();
  Repaint();
}

void TZvScrollBarModel::SetKind(TScrollBarKind kind) {
  if (kind == m_kind) return;
  // Must change before BarKindChanged and the measurements below, which ask Vertical() which way
  // the bar now runs.
  m_kind = kind;
  BarKindChanged();
  if (BarLoading() || !BarHasWindow()) return;
  if (m_useSystemMetrics) {
    ApplySystemMetrics();
  } else {
    UpdateThumbPos();
    Repaint();
  }
}

void TZvScrollBarModel::SetLook(bool& field, bool value) {
  if (field == value) return;
  field = value;
  Repaint();
}

void TZvScrollBarModel::SetLook(gui::Color& field, gui::Color value) {
  if (field == value) return;
  field = value;
  Repaint();
}

// Unlike SetLook, this is for flags that change the number of buttons, so the thumb must be placed
// again before the repaint.
void TZvScrollBarModel::SetGeometry(bool& field, bool value) {
  if (field == value) return;
  field = value;
  UpdateThumbPos();
  Repaint();
}

void TZvScrollBarModel::SetFlat(bool on) { SetLook(m_flat, on); }
void TZvScrollBarModel::SetActiveFlat(bool on) { SetLook(m_activeFlat, on); }
void TZvScrollBarModel::SetThinFrames(bool on) { SetLook(m_thinFrames, on); }
void TZvScrollBarModel::SetDrawFrames(bool on) {
  // Turning the frames off takes the arrow frames with them, and turning them on again does not
  // bring those back.
  if (!on) m_drawArrowFrames = false;
  SetLook(m_drawFrames, on);
}
void TZvScrollBarModel::SetDrawArrowFrames(bool on) { SetLook(m_drawArrowFrames, on); }
void TZvScrollBarModel::SetDrawBars(bool on) { SetLook(m_drawBars, on); }
void TZvScrollBarModel::SetBarOffset(unsigned offset) {
  if (offset == m_barOffset) return;
  m_barOffset = offset;
  Repaint();
}
void TZvScrollBarModel::SetBarColor(gui::Color color) { SetLook(m_barColor, color); }
void TZvScrollBarModel::SetNoDisableButtons(bool on) { SetLook(m_noDisableButtons, on); }
void TZvScrollBarModel::SetAltDisablingArrows(bool on) { SetLook(m_altDisablingArrows, on); }
void TZvScrollBarModel::SetNoSunkenThumb(bool on) { SetLook(m_noSunkenThumb, on); }
void TZvScrollBarModel::SetChangeColorsOnScroll(bool on) { SetLook(m_changeColorsOnScroll, on); }
void TZvScrollBarModel::SetBlendBackground(bool on) { SetLook(m_blendBackground, on); }
void TZvScrollBarModel::SetSystemBkColor(bool on) { SetLook(m_systemBkColor, on); }
void TZvScrollBarModel::SetArrowColor(gui::Color color) { SetLook(m_arrowColor, color); }
void TZvScrollBarModel::SetArrowHotTrackColor(gui::Color color) { SetLook(m_arrowHotTrackColor, color); }
void TZvScrollBarModel::SetOwnerDraw(bool on) { SetLook(m_ownerDraw, on); }
void TZvScrollBarModel::SetSecondaryButtons(bool on) { SetGeometry(m_secondaryButtons, on); }
void TZvScrollBarModel::SetShowLeftArrows(bool on) { SetGeometry(m_showLeftArrows, on); }
void TZvScrollBarModel::SetShowRightArrows(bool on) { SetGeometry(m_showRightArrows, on); }

void TZvScrollBarModel::SetSecondBtnKind(TZvSecButtonsKind kind) {
  if (kind == m_secondBtnKind) return;
  m_secondBtnKind = kind;
  Repaint();
}

void TZvScrollBarModel::SetButtonSize(int size) {
  if (size <= 0 || size == m_buttonSize) return;
  // Once there is a window, a size above half the bar is ignored without notice: at a length of
  // 121 the limit is 60.
  if (BarHasWindow() && size > BarLength() / 2) return;
  m_buttonSize = size;
  UpdateThumbPos();
  Repaint();
}

void TZvScrollBarModel::SetThumbMode(TZvScrollThumbMode mode) {
  if (mode == m_thumbMode) return;
  m_thumbMode = mode;
  // Records the system's thumb size, so it remains in force if the system metrics are switched off
  // later.
  if (mode == etmFixed && m_useSystemMetrics)
    m_thumbSize = gui::GetSystemMetrics(Vertical() ? gui::SM_CYVTHUMB : gui::SM_CXHTHUMB);
  UpdateThumbPos();
  Repaint();
}

void TZvScrollBarModel::SetThumbSize(int size) {
  if (size <= 0 || size == m_thumbSize) return;
  m_thumbSize = size;
  UpdateThumbPos();
  Repaint();
}

void TZvScrollBarModel::SetMinThumbSize(int size) {
  if (size <= 0 || size == m_minThumbSize) return;
  m_minThumbSize = size;
  UpdateThumbPos();
  Repaint();
}

void TZvScrollBarModel::SetUseSystemMetrics(bool on) {
  if (on == m_useSystemMetrics) return;
  m_useSystemMetrics = on;
  if (!BarLoading()) ApplySystemMetrics();
}

// With m_useSystemMetrics off this only places the thumb and repaints, so the sizes last taken
// from the system stay in use.
void TZvScrollBarModel::ApplySystemMetrics() {
  if (m_useSystemMetrics) {
    gui::Size themed;
    if (BarThemed() && BarThemeArrowSize(themed)) {
      m_buttonSize = Vertical() ? themed.height : themed.width;
      BarSetThickness(Vertical() ? themed.width : themed.height);
    } else if (Vertical()) {
      m_buttonSize = gui::GetSystemMetrics(gui::SM_CYVSCROLL);
      BarSetThickness(gui::GetSystemMetrics(gui::SM_CXVSCROLL));
    } else {
      m_buttonSize = gui::GetSystemMetrics(gui::SM_CXHSCROLL);
      BarSetThickness(gui::GetSystemMetrics(gui::SM_CYHSCROLL));
    }
  }
  UpdateThumbPos();
  Repaint();
}

void TZvScrollBarModel::GeometryChanged() {
  UpdateThumbPos();
  Repaint();
}

// Order matters: the range is repaired first, then the page, and then the position, whose clamp
// needs m_min no greater than m_max. The fields are assigned directly, so loading raises no scroll
// or change event.
void TZvScrollBarModel::LoadedModel() {
  if (m_max < m_min) m_max = m_min;
  m_page = static_cast<int>(std::min<Wide>(m_page, Wide(m_max) - m_min + 1));
  m_position = std::clamp(m_position, m_min, m_max);
  if (m_useSystemMetrics) ApplySystemMetrics();
  UpdateThumbPos();
}

// --- Input -----------------------------------------------------------------------------------

void TZvScrollBarModel::ShowHint(int position) {
  TZvFString text;
  for (char c : std::to_string(position)) text += static_cast<char16_t>(c);
  // The handler gets the plain number as a starting text and may replace it.
  DoScrollHintNeeded(position, text);
  gui::Point anchor = Vertical() ? gui::Point{-2, m_thumbPos - 2} : gui::Point{m_thumbPos - 2, -5};
  BarShowTrackHint(text, anchor);
  m_hintShown = true;
}

void TZvScrollBarModel::RunAction(bool tick) {
  TZvScrollBarPart part = m_pressedPart;
  // A held page area acts only while the pointer is over it: it stops where the thumb arrives.
  if (tick && (part == sbpLeftTop || part == sbpRightBottom) && HitTest(m_pointer.x, m_pointer.y) != part) return;
  Action action = PartAction(part, tick);
  int position = action.position;
  bool doChange = true;
  // The handler sees the proposed position before it is applied and may alter it or refuse the
  // step.
  DoScroll(action.code, position, doChange);
  if (!doChange) return;
  SetPositionInternal(position, RepaintAllowed());
  // Repeat ticks raise no change event of their own; EndPress raises one when the press ends,
  // unless a handler refuses it.
  if (!tick) DoChange();
}

void TZvScrollBarModel::LeftButtonDown(gui::Point point) {
  m_pointer = point;
  // A second press during a running one only updates the pointer.
  if (m_active) return;
  TZvScrollBarPart previous = m_pressedPart;
  m_pressedPart = HitTest(point.x, point.y);
  m_hotPart = m_pressedPart;
  bool thumb = m_pressedPart == sbpThumb;
  bool partActive = PartCanScroll(m_pressedPart);
  if (thumb) {
    m_dragStartThumbPos = m_thumbPos;
    // Keeps the grabbed spot under the pointer: pressing at 60 on a thumb at 56 stores 4, so
    // moving to 70 puts the thumb at 66.
    m_grabOffset = Along(point) - m_thumbPos;
  }
  // With m_noDisableButtons a part that cannot scroll can still be pressed and reports its code,
  // but a thumb with nowhere to go cannot.
  if (m_pressedPart != sbpNowhere && (partActive || (m_noDisableButtons && !thumb))) {
    m_active = true;
    BarSetCapture(true);
    if (thumb) {
      if (m_showTrackHint) ShowHint(m_position);
      RepaintTrack();
    } else {
      // The first wait is the longer keyboard delay; RepeatTick then switches to the repeat rate.
      m_timerInterval = zv::KeyboardRepeatDelayMs();
      m_timerRunning = true;
      BarStartTimer(m_timerInterval);
      RunAction(false);
    }
  } else {
    m_pressedPart = sbpNowhere;
  }
  // Pressing on nothing active changes nothing to see.
  if (m_pressedPart != previous || m_active) Repaint();
}

void TZvScrollBarModel::RepeatTick() {
  if (!m_active || m_pressedPart == sbpThumb || m_pressedPart == sbpNowhere) return;
  int rate = zv::KeyboardRepeatSpeedMs();
  // The rate is read on every tick, so a changed system setting applies during the press. The
  // timer is restarted only on a difference, since a restart begins a new interval.
  if (rate != m_timerInterval) {
    m_timerInterval = rate;
    BarStartTimer(rate);
  }
  RunAction(true);
}

void TZvScrollBarModel::PointerMoved(gui::Point point) {
  m_pointer = point;
  if (!m_active) {
    TZvScrollBarPart under = HitTest(point.x, point.y);
    if (under != m_hotPart) {
      m_hotPart = under;
      Repaint();
    }
    return;
  }
  // While a button or page area is held, leaving it pauses the repeat and returning resumes it
  // with the interval last in use. The press itself stays active.
  if (m_pressedPart != sbpThumb) {
    TZvScrollBarPart under = HitTest(point.x, point.y);
    bool over = under == m_pressedPart;
    if (!over && m_timerRunning) {
      BarStopTimer();
      m_timerRunning = false;
    } else if (over && !m_timerRunning) {
      BarStartTimer(m_timerInterval);
      m_timerRunning = true;
    }
    if (under != m_hotPart) {
      m_hotPart = under;
      Repaint();
    }
    return;
  }
  // The thumb follows the pointer, and goes back where it started when the pointer is dragged
  // further than half the bar beyond either end.
  int length = BarLength();
  int c = Along(point);
  int old = m_thumbPos;
  // At a length of 121 the thumb returns to its start below -60 or above 181.
  if (c < -length / 2 || c > length + length / 2) {
    m_thumbPos = m_dragStartThumbPos;
  } else {
    int bs = ButtonSizeInUse();
    int lo = bs * StartButtons();
    // The max keeps the bounds in order when buttons and thumb leave no travel.
    int hi = std::max(lo, length - bs * EndButtons() - ThumbSizeFor(length, bs));
    m_thumbPos = ClampToInt(Wide(c) - m_grabOffset, lo, hi);
  }
  // m_position stays as it was until the release; the drag only reports where the thumb stands,
  // and the handler's answer is not used.
  int tracked = PositionFromThumb(m_thumbPos);
  BarThumbTracked(tracked);
  int reported = tracked;
  bool doChange = true;
  DoScroll(escTrack, reported, doChange);
  if (m_thumbPos != old) RepaintTrack();
  if (m_showTrackHint) ShowHint(tracked);
}

void TZvScrollBarModel::EndPress(bool fromCaptureLoss) {
  // Over before the capture goes: giving it up reports its loss back here.
  m_active = false;
  BarStopTimer();
  m_timerRunning = false;
  // After a loss the capture already belongs to someone else, so there is nothing to give back.
  if (!fromCaptureLoss) BarSetCapture(false);
  int position;
  bool doChange = true;
  if (m_pressedPart == sbpThumb) {
    if (m_hintShown) {
      BarHideTrackHint();
      m_hintShown = false;
    }
    // Here the dragged thumb becomes a position. Other parts already moved it during the press and
    // only announce the end.
    position = PositionFromThumb(m_thumbPos);
    DoScroll(escPosition, position, doChange);
  } else {
    position = m_position;
    DoScroll(escEndScroll, position, doChange);
  }
  if (doChange) {
    SetPositionInternal(position, RepaintAllowed());
    DoChange();
  }
  // Snaps the thumb to the position finally in force. If the handler refused the drag, this takes
  // the thumb back to the old place.
  UpdateThumbPos();
  m_pressedPart = sbpNowhere;
  Repaint();
}

void TZvScrollBarModel::LeftButtonUp() {
  if (m_active) EndPress(false);
}

void TZvScrollBarModel::CaptureLost() {
  if (m_active) EndPress(true);
}

// Returns false only when a modifier is held; other keys count as handled even if they do nothing
// here. The arrow keys move by 1, not by m_step.
bool TZvScrollBarModel::KeyPressed(int key, int shift) {
  if (shift & gui::kModifierKeys) return false;
  TZvScrollCode code;
  Wide target;
  switch (key) {
    case gui::VK_PRIOR:
      code = escPageUp, target = Wide(m_position) - m_page;
      break;
    case gui::VK_NEXT:
      code = escPageDown, target = Wide(m_position) + m_page;
      break;
    case gui::VK_END:
      code = escBottom, target = m_max;
      break;
    case gui::VK_HOME:
      code = escTop, target = m_min;
      break;
    case gui::VK_RIGHT:
    case gui::VK_DOWN:
      code = escLineDown, target = Wide(m_position) + 1;
      break;
    case gui::VK_LEFT:
    case gui::VK_UP:
      code = escLineUp, target = Wide(m_position) - 1;
      break;
    default:
      return true;
  }
  // Page up from 5 with page 10 aims at -5 and stops at a minimum of 0.
  int position = ClampToInt(target, m_min, m_max);
  bool doChange = true;
  DoScroll(code, position, doChange);
  // The event goes out even at the end of the range, but the position and the change event follow
  // only on a real difference.
  if (doChange && position != m_position) {
    SetPositionInternal(position, RepaintAllowed());
    DoChange();
  }
  return true;
}

void TZvScrollBarModel::WheelTurned(int delta, int linesPerNotch) {
  // A negative line count is the system's setting for a page per notch.
  int lines = linesPerNotch < 0 ? std::max(m_page, 1) : linesPerNotch;
  // The upper limit keeps 120 / lines at 1 or more, so the division below cannot be by zero.
  lines = std::clamp(lines, 1, 120);
  // At 3 lines per notch a step takes 40 units, so a delta of 120 gives 3 steps and a delta of 30
  // gives none. A positive delta scrolls towards the minimum.
  int steps = delta / (120 / lines);
  int direction = steps > 0 ? -1 : 1;
  for (int i = 0; i < std::abs(steps); ++i) {
    Wide target = Wide(m_position) + direction;
    if (target < m_min || target > m_max) break;
    int position = static_cast<int>(target);
    bool doChange = true;
    DoScroll(direction < 0 ? escLineUp : escLineDown, position, doChange);
    // Each step is offered separately, and one refusal drops the remaining steps.
    if (!doChange) break;
    SetPositionInternal(position, RepaintAllowed());
  }
  int position = m_position;
  bool doChange = true;
  // Sent even when no step was taken, and the handler may still adjust the final position. The
  // wheel does not raise DoChange.
  DoScroll(escEndScroll, position, doChange);
  if (doChange) SetPositionInternal(position, RepaintAllowed());
}

void TZvScrollBarModel::PointerEntered() {
  m_hot = true;
  // In the other looks the pointer's arrival alone changes nothing to see, so no repaint is asked
  // for.
  if ((m_flat && !m_activeFlat) || BarThemed()) Repaint();
}

void TZvScrollBarModel::PointerLeft() {
  // Read before m_hotPart is cleared: a highlighted arrow needs a repaint in any look.
  bool overButton = IsArrow(m_hotPart);
  m_hot = false;
  m_hotPart = sbpNowhere;
  if ((m_flat && !m_activeFlat) || BarThemed() || overButton) Repaint();
}

void TZvScrollBarModel::FocusChanged() {
  if ((m_flat && !m_activeFlat) || BarThemed()) Repaint();
}

// --- Scroll information ----------------------------------------------------------------------

int TZvScrollBarModel::SetScrollInfo(const TZvScrollInfoRecord& info, bool redraw) {
  // An inverted range is treated as if it had not been given, so the position or page may still
  // apply.
  bool range = (info.mask & SIF_RANGE) && info.max >= info.min;
  bool page = (info.mask & SIF_PAGE) != 0;
  bool pos = (info.mask & SIF_POS) != 0;
  auto inside = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
  if (range) {
    if (pos) {
      // A position outside the new range becomes its maximum, even if it lay below the minimum.
      m_position = inside(info.pos, info.min, info.max) ? info.pos : info.max;
      m_min = info.min;
      m_max = info.max;
      if (page) m_page = std::max(info.page, 0);
    } else if (inside(m_position, info.min, info.max)) {
      m_min = info.min;
      m_max = info.max;
      if (page) m_page = std::max(info.page, 0);
    }
  } else if (pos) {
    // A position outside the present range is likewise refused along with its page.
    if (inside(info.pos, m_min, m_max)) {
      m_position = info.pos;
      if (page) m_page = std::max(info.page, 0);
    }
  } else if (page) {
    m_page = std::max(info.page, 0);
  }
  // The fields were set directly, so no event is raised. The thumb is updated even without a
  // redraw, as hit testing depends on it.
  UpdateThumbPos();
  if (redraw) Repaint();
  return m_position;
}

void TZvScrollBarModel::GetScrollInfo(TZvScrollInfoRecord& info) const {
  if (info.mask & SIF_PAGE) info.page = m_page;
  if (info.mask & SIF_POS) info.pos = m_position;
  // During a drag this follows the thumb while pos still gives the position from before it.
  if (info.mask & SIF_TRACKPOS) info.trackPos = PositionFromThumb(m_thumbPos);
  if (info.mask & SIF_RANGE) {
    info.min = m_min;
    info.max = m_max;
  }
}
