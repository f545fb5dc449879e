/*
 * Paints one scroll bar from a model and a look that it reads through const references.
 * PaintScrollBar makes a short-lived Painter, which takes the themed or the classic path after the
 * theme handle. Both paths paint the arrow buttons first, then either the whole track, when there
 * is no thumb, or the two page areas followed by the thumb. The rectangles of the single parts
 * come from the model, and an empty one means that the part is skipped. Pressed, Hot and Greyed
 * turn the model's pointer state into the state of a part for both paths.
 */
#include "ZeVido/zv_scroll_bar_painter.h"

#include "ZeVido/zv_arrow.h"
#include "ZeVido/zv_frames.h"
#include "ZeVido/zv_hls.h"
#include "gui/brush.h"
#include "gui/system_colors.h"
#include "gui/theme_parts.h"

#include <algorithm>

namespace zv {
namespace {

// Compares the resolved RGB values, so a system colour equals a literal colour of the same value.
bool SameColor(gui::Color a, gui::Color b) { return gui::ColorToRGB(a) == gui::ColorToRGB(b); }

gui::Color ShiftLightness(gui::Color color, int sign) {
  TZvHLS hls = RGBToHLS(color);
  // Lightness 100 becomes 125 or 75; 240 would become 300 and is clamped. Below 4 the integer
  // division gives 0, so black and near-black keep their lightness.
  hls.lightness = std::clamp(hls.lightness + sign * (hls.lightness / 4), 0, kHlsMax);
  return HLSToRGB(hls);
}

bool IsSecondary(TZvScrollBarPart part) { return part == sbpLeftSndArrow || part == sbpRightSndArrow; }
bool AtStart(TZvScrollBarPart part) { return part == sbpLeftArrow || part == sbpLeftSndArrow; }

TZvArrowDirection Direction(bool vertical, bool towardStart) {
  if (vertical) return towardStart ? TZvArrowDirection::Up : TZvArrowDirection::Down;
  return towardStart ? TZvArrowDirection::Left : TZvArrowDirection::Right;
}

class Painter {
 public:
  Painter(gui::Canvas& canvas, const TZvScrollBarModel& bar, const TZvScrollBarLook& look)
      : m_canvas(canvas), m_bar(bar), m_look(look), m_vertical(bar.Vertical()) {}

  void Paint() {
    if (m_look.theme != 0)
      PaintThemed();
    else
      PaintClassic();
  }

 private:
  // The part shows pressed: held down with the pointer still over it.
  bool Pressed(TZvScrollBarPart part) const {
    return m_bar.PressActive() && m_bar.PressedPart() == part && m_bar.HotPart() == part;
  }
  // Nothing is hot during a press, so parts the pointer crosses while another one is held do not
  // light up.
  bool Hot(TZvScrollBarPart part) const { return !m_bar.PressActive() && m_bar.Hot() && m_bar.HotPart() == part; }
  bool Greyed(TZvScrollBarPart part) const {
    // A disabled bar greys its parts whatever NoDisableButtons says; the flag matters just for an
    // enabled bar that cannot scroll that way.
    return !m_look.enabled || (!m_bar.PartCanScroll(part) && !m_bar.NoDisableButtons());
  }
  // A disabled bar counts as having no thumb, so both looks then paint the track in one piece.
  bool HasThumb() const { return m_look.enabled && m_bar.ThumbSizeInUse() > 0; }

  // Offers a part to OnDrawPart; true when default drawing goes on.
  bool Offer(const gui::Rect& rect, TZvScrollBarPart part) const {
    if (!m_bar.OwnerDraw() || !m_bar.OnDrawPart()) return true;
    // Starts as true, so a handler that leaves the flag alone keeps the default drawing.
    bool defaultDraw = true;
    m_bar.OnDrawPart()(m_canvas, rect, part, m_look.enabled, m_look.focused, Pressed(part), defaultDraw);
    return defaultDraw;
  }

  // Where a secondary button's glyph points: away from its own end, or toward it (page kind).
  bool GlyphTowardStart(TZvScrollBarPart part) const {
    bool start = AtStart(part);
    if (!IsSecondary(part)) return start;
    // On a horizontal bar sbpLeftSndArrow points left with sbkPage and right otherwise.
    return m_bar.SecondBtnKind() == sbkPage ? start : !start;
  }

  void DrawGlyph(const gui::Rect& rect, TZvScrollBarPart part, bool enabled, gui::Color color) {
    TZvArrowDirection direction = Direction(m_vertical, GlyphTowardStart(part));
    if (IsSecondary(part) && m_bar.SecondBtnKind() == sbkPage) {
      // A double arrow: two glyphs three pixels apart along the bar.
      auto shifted = [&](int by) { return m_vertical ? rect.Translated(0, by) : rect.Translated(by, 0); };
      DrawArrow(m_canvas, shifted(-2), direction, enabled, color);
      DrawArrow(m_canvas, shifted(1), direction, enabled, color);
    } else {
      DrawArrow(m_canvas, rect, direction, enabled, color);
    }
  }

  // --- Classic and flat ----------------------------------------------------------------------

  bool Dithered() const {
    bool systemFace = SameColor(gui::clScrollBar, gui::clBtnFace);
    // The dither has two separate cases: a track in the bar's own colour that asks for blending,
    // and a system-coloured track whose plain fill could not be told from the button face.
    return (m_bar.BlendBackground() && !m_bar.SystemBkColor()) || (m_bar.SystemBkColor() && systemFace);
  }

  // A held page area is tested first, so the dark colour wins over the dither. Callers pass
  // sbpNowhere for a fill that must not react to a press.
  void FillTrack(const gui::Rect& rect, TZvScrollBarPart part) {
    if (rect.IsEmpty()) return;
    if (part != sbpNowhere && m_bar.ChangeColorsOnScroll() && Pressed(part)) {
      m_canvas.FillRect(rect, ScrollBarDarkColor(m_look.color));
    } else if (Dithered()) {
      // The saver limits the brush and colours set below to this block, so later parts are not
      // painted with them.
      gui::Canvas::StateSaver saver(m_canvas);
      m_canvas.SetBrush(gui::Brush::PatternOf(m_bar.DitherPattern()));
      // The pattern takes its two colours from the canvas's text and background colours, here the
      // bar's colour and its light shade.
      m_canvas.SetTextColor(m_look.color);
      m_canvas.SetBkColor(ScrollBarLightColor(m_look.color));
      m_canvas.FillRect(rect);
    } else {
      m_canvas.FillRect(rect, m_bar.SystemBkColor() ? gui::clScrollBar : m_look.color);
    }
  }

  void PaintClassicButton(TZvScrollBarPart part) {
    gui::Rect rect = m_bar.PartRect(part);
    if (rect.IsEmpty()) return;
    // The background goes down before the part is offered, so a handler draws over a filled
    // button. Without arrow frames the button takes the track's fill and blends into it.
    if (m_bar.DrawArrowFrames())
      m_canvas.FillRect(rect, m_look.color);
    else
      FillTrack(rect, sbpNowhere);
    if (!Offer(rect, part)) return;
    bool greyed = Greyed(part);
    if (m_bar.DrawArrowFrames()) {
      // A flat bar raises a button just while it is hot, and not at all with ActiveFlat. Greyed
      // together with NoDisableButtons can only mean a disabled bar, as the flag keeps Greyed
      // false otherwise.
      bool full = !m_bar.Flat() || (Hot(part) && !m_bar.ActiveFlat() && (!greyed || m_bar.NoDisableButtons()));
      DrawBevel(m_canvas, rect, m_look.color, full, Pressed(part), m_bar.ThinFrames());
    }
    // Asks the model directly rather than Hot(part), which is false during a press, so that a
    // pressed glyph keeps its hot colour.
    gui::Color glyph = m_bar.HotPart() == part && m_bar.Hot() ? m_bar.ArrowHotTrackColor() : m_bar.ArrowColor();
    DrawGlyph(rect, part, !greyed, glyph);
  }

  void PaintClassicThumb() {
    gui::Rect rect = m_bar.PartRect(sbpThumb);
    // Unlike a button, the thumb is offered before anything of it is filled.
    if (rect.IsEmpty() || !Offer(rect, sbpThumb)) return;
    m_canvas.FillRect(rect, m_look.color);
    bool dragged = m_bar.Dragging();
    bool sunken = dragged && !m_bar.NoSunkenThumb();
    if (m_bar.DrawFrames()) {
      bool scrollable = m_bar.ThumbActive();
      // Keyboard focus also gives a flat bar's thumb the full bevel, unless ActiveFlat is on.
      bool full = (m_look.focused && !m_bar.ActiveFlat()) || !m_bar.Flat() ||
                  (Hot(sbpThumb) && !m_bar.ActiveFlat() && scrollable);
      DrawBevel(m_canvas, rect, m_look.color, full, sunken, m_bar.ThinFrames());
    }
    int length = m_vertical ? rect.Height() : rect.Width();
    if (!m_bar.DrawBars() || length <= 14) return;
    // A frame takes one pixel on each side, so the grip lines move in by one more.
    int offset = static_cast<int>(m_bar.BarOffset()) + (m_bar.DrawFrames() ? 1 : 0);
    int shift = sunken ? 1 : 0;
    int cross = m_vertical ? rect.Width() : rect.Height();
    // Keeps the lines at least 3 pixels long: with an offset of 3 the thumb must be 9 across, and
    // the line then runs from 3 to 6.
    if (cross < 2 * offset + 3) return;
    int middle = (m_vertical ? rect.top : rect.left) + length / 2 + shift;
    // Four one-pixel lines with one-pixel gaps: a vertical thumb at top 20 with height 30 has its
    // middle at 35 and lines at 32, 34, 36 and 38. A sunken thumb moves them by one pixel along
    // both axes, with its face.
    for (int d : {-3, -1, 1, 3}) {
      int at = middle + d;
      int from = offset + shift;
      int to = cross - offset + shift;
      gui::Rect line = m_vertical ? gui::Rect{rect.left + from, at, rect.left + to, at + 1}
                                  : gui::Rect{at, rect.top + from, at + 1, rect.top + to};
      m_canvas.FillRect(line, m_bar.BarColor());
    }
  }

  void PaintClassic() {
    for (TZvScrollBarPart part : {sbpLeftArrow, sbpLeftSndArrow, sbpRightSndArrow, sbpRightArrow})
      PaintClassicButton(part);
    if (HasThumb()) {
      for (TZvScrollBarPart part : {sbpLeftTop, sbpRightBottom}) {
        gui::Rect rect = m_bar.PartRect(part);
        // Passing the part itself lets FillTrack darken the page area that is held down.
        if (!rect.IsEmpty() && Offer(rect, part)) FillTrack(rect, part);
      }
      PaintClassicThumb();
    } else {
      gui::Rect track = WholeTrack();
      // The undivided track is offered as sbpRightBottom, since it has no part of its own, but is
      // filled as sbpNowhere so that it does not darken.
      if (!track.IsEmpty() && Offer(track, sbpRightBottom)) FillTrack(track, sbpNowhere);
    }
  }

  // The stretch between the two groups of buttons: with buttons of 16, one at each end and a
  // length of 100, it runs from 16 to 84. When the buttons leave no room the result is the default
  // rectangle, which the callers test with IsEmpty.
  gui::Rect WholeTrack() const {
    int bs = m_bar.ButtonSizeInUse();
    int from = bs * m_bar.StartButtons();
    int to = m_bar.BarLength() - bs * m_bar.EndButtons();
    if (to <= from) return {};
    int thickness = m_bar.BarThickness();
    return m_vertical ? gui::Rect{0, from, thickness, to} : gui::Rect{from, 0, to, thickness};
  }

  // --- Themed --------------------------------------------------------------------------------

  // Normal 1, hot 2, pressed 3, disabled 4.
  int PartState(TZvScrollBarPart part) const {
    // The order matters: a greyed part shows disabled even while it is pressed or hot.
    if (Greyed(part)) return gui::SCRBS_DISABLED;
    if (Pressed(part)) return gui::SCRBS_PRESSED;
    if (Hot(part)) return gui::SCRBS_HOT;
    return gui::SCRBS_NORMAL;
  }

  void ThemeBackground(int part, int state, const gui::Rect& rect) {
    gui::CurrentThemeProvider().DrawBackground(m_look.theme, m_canvas, part, state, rect, nullptr);
  }

  void PaintThemedButton(TZvScrollBarPart part) {
    gui::Rect rect = m_bar.PartRect(part);
    if (rect.IsEmpty() || !Offer(rect, part)) return;
    // Each arrow direction has four consecutive theme states in the order of PartState, so the
    // zero-based offset is added to the direction's normal state: a pressed up arrow is
    // ABS_UPNORMAL + 2.
    int offset = PartState(part) - 1;
    bool start = AtStart(part);
    auto arrowBase = [&](bool towardStart) {
      if (m_vertical) return towardStart ? gui::ABS_UPNORMAL : gui::ABS_DOWNNORMAL;
      return towardStart ? gui::ABS_LEFTNORMAL : gui::ABS_RIGHTNORMAL;
    };
    if (!IsSecondary(part)) {
      ThemeBackground(gui::SBP_ARROWBTN, arrowBase(start) + offset, rect);
      return;
    }
    if (!m_vertical && m_bar.SecondBtnKind() == sbkOpposite) {
      // A plain arrow button that points the other way.
      ThemeBackground(gui::SBP_ARROWBTN, arrowBase(!start) + offset, rect);
      return;
    }
    // The remaining secondary buttons, of the page kind or on a vertical bar, get a plain
    // thumb-button face with the glyph drawn over it. Adding 1 turns the offset back into the
    // PartState value.
    ThemeBackground(gui::SBP_THUMBBTNHORZ, offset + 1, rect);
    gui::Color glyph = m_bar.HotPart() == part && m_bar.Hot() ? m_bar.ArrowHotTrackColor() : m_bar.ArrowColor();
    DrawGlyph(rect, part, !Greyed(part), glyph);
  }

  void PaintThemed() {
    for (TZvScrollBarPart part : {sbpLeftArrow, sbpLeftSndArrow, sbpRightSndArrow, sbpRightArrow})
      PaintThemedButton(part);
    int lowerTrack = m_vertical ? gui::SBP_LOWERTRACKVERT : gui::SBP_LOWERTRACKHORZ;
    int upperTrack = m_vertical ? gui::SBP_UPPERTRACKVERT : gui::SBP_UPPERTRACKHORZ;
    if (!HasThumb()) {
      gui::Rect track = WholeTrack();
      // Without a thumb there is nothing to page, so the lower track's disabled state covers the
      // whole stretch.
      if (!track.IsEmpty() && Offer(track, sbpRightBottom)) ThemeBackground(lowerTrack, gui::SCRBS_DISABLED, track);
      return;
    }
    gui::Rect before = m_bar.PartRect(sbpLeftTop);
    if (!before.IsEmpty() && Offer(before, sbpLeftTop)) ThemeBackground(upperTrack, PartState(sbpLeftTop), before);
    gui::Rect after = m_bar.PartRect(sbpRightBottom);
    if (!after.IsEmpty() && Offer(after, sbpRightBottom)) ThemeBackground(lowerTrack, PartState(sbpRightBottom), after);
    gui::Rect thumb = m_bar.PartRect(sbpThumb);
    if (thumb.IsEmpty() || !Offer(thumb, sbpThumb)) return;
    // Dragging is used instead of Pressed, so the thumb stays pressed when the pointer leaves it
    // during a drag. PartState is not used either, as a thumb is drawn just on an enabled bar.
    int state = m_bar.Dragging() ? gui::SCRBS_PRESSED : Hot(sbpThumb) ? gui::SCRBS_HOT : gui::SCRBS_NORMAL;
    ThemeBackground(m_vertical ? gui::SBP_THUMBBTNVERT : gui::SBP_THUMBBTNHORZ, state, thumb);
    if (!m_bar.DrawBars()) return;
    // Preset to the whole thumb, which remains the gripper's area if the provider does not narrow
    // it.
    gui::Rect content = thumb;
    gui::ThemeProvider& provider = gui::CurrentThemeProvider();
    provider.GetBackgroundContentRect(m_look.theme, m_vertical ? gui::SBP_THUMBBTNVERT : gui::SBP_THUMBBTNHORZ, state,
                                      thumb, &content);
    ThemeBackground(m_vertical ? gui::SBP_GRIPPERVERT : gui::SBP_GRIPPERHORZ, state, content);
  }

  // The painter holds references, so the canvas, model and look must outlive it; PaintScrollBar
  // uses it within a single statement.
  gui::Canvas& m_canvas;
  const TZvScrollBarModel& m_bar;
  const TZvScrollBarLook& m_look;
  bool m_vertical;
};

}  // namespace

gui::Color ScrollBarLightColor(gui::Color color) {
  if (SameColor(color, gui::clBtnFace)) return gui::ColorToRGB(gui::clBtnHighlight);
  return ShiftLightness(color, +1);
}

gui::Color ScrollBarDarkColor(gui::Color color) {
  if (SameColor(color, gui::clBtnFace)) return gui::ColorToRGB(gui::clBtnShadow);
  return ShiftLightness(color, -1);
}

void PaintScrollBar(gui::Canvas& canvas, const TZvScrollBarModel& bar, const TZvScrollBarLook& look) {
  Painter(canvas, bar, look).Paint();
}

}  // namespace zv
