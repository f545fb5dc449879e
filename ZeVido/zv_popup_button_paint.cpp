// The popup button's look: everything is composed in an off-screen bitmap of the client's size
// and copied to the window in one step.

#include "ZeVido/zv_arrow.h"
#include "ZeVido/zv_frames.h"
#include "ZeVido/zv_popup_button.h"
#include "gui/code_page.h"
#include "gui/system_metrics.h"
#include "gui/theme_parts.h"

namespace zv {

// Pressed wins over hot, and a disabled button takes the inactive colour even with the pointer
// over it. PaintArrowPart does not use this; it picks the arrow's colour from its own states.
gui::Color TCustomZvPopupButton::MoneyFlatColor() const {
  if (Pressed()) return MoneyFlatDownColor();
  if ((!m_hot && !m_arrowHot) || m_state == bsDisabled) return MoneyFlatInactiveColor();
  return MoneyFlatActiveColor();
}

// The first match wins, so a disabled button that is also the default one reports PBS_DISABLED.
// The frame and the themed caption both ask here, which keeps them in the same state.
int TCustomZvPopupButton::ThemedButtonState() const {
  if (m_state == bsDisabled) return gui::PBS_DISABLED;
  if (Pressed()) return gui::PBS_PRESSED;
  if (m_hot || m_arrowHot) return gui::PBS_HOT;
  if ((m_default && m_drawDefaultFrame) || Focused()) return gui::PBS_DEFAULTED;
  return gui::PBS_NORMAL;
}

// The sources are tried in a fixed order: theme, transparency, image form, background picture,
// plain colour. The first that applies ends the search, so a picture has no effect on a
// transparent button.
void TCustomZvPopupButton::PaintBackgroundLayer(gui::Canvas& canvas, bool themed) {
  const gui::Rect client = ClientRect();
  if (themed) {
    PaintParentBackground(canvas);
    return;
  }
  if (Transparent()) {
    // The parent paints itself, graphic children included, into the bitmap: what shows under the
    // button is the parent's own painting, whatever window happens to cover it on the screen.
    canvas.FillRect(client, GetColor());
    PaintParentBackground(canvas, true);
    return;
  }
  if (m_imageForm && m_imageForm->Target()) {
    if (m_imageForm->Target() != this) m_imageForm->PaintControlBackground(canvas, *this, client);
    return;
  }
  // The down picture is used only if one is set; otherwise a pressed button keeps its normal
  // picture.
  const gui::Bitmap& picture = Pressed() && !m_downBackground.IsEmpty() ? m_downBackground : m_background;
  if (picture.IsEmpty()) {
    canvas.FillRect(client, GetColor());
  } else {
    canvas.StretchBlt(client, picture, {0, 0, picture.Width() - 1, picture.Height() - 1}, gui::SRCCOPY);
  }
}

void TCustomZvPopupButton::PaintThemedFrame(gui::Canvas& canvas, gui::Rect& r) {
  gui::ThemeProvider& provider = gui::CurrentThemeProvider();
  provider.DrawBackground(Theme(), canvas, gui::BP_PUSHBUTTON, 0, r, nullptr);
  const gui::Rect clip = canvas.ClipBox();
  provider.DrawBackground(Theme(), canvas, gui::BP_PUSHBUTTON, ThemedButtonState(), r, &clip);
  if (!m_useArrow) return;
  int width = GetArrowWidth();
  // A zero arrow width falls back to the theme's vertical scroll bar width.
  if (width == 0) width = provider.GetSysSize(Theme(), gui::SM_CXVSCROLL);
  // Narrowing r also tells the caller where the body ends; Paint puts the right edge back
  // afterwards.
  r.right -= width;
  // Only bsExclusive and bsArrowPressed sink the themed arrow; with bsDown it stays hot or normal.
  int state = gui::CBXS_NORMAL;
  if (m_state == bsDisabled)
    state = gui::CBXS_DISABLED;
  else if (m_state == bsExclusive || m_state == bsArrowPressed)
    state = gui::CBXS_PRESSED;
  else if (m_hot || m_arrowHot)
    state = gui::CBXS_HOT;
  provider.DrawBackground(m_arrowTheme, canvas, gui::CP_DROPDOWNBUTTON, state, {r.right, r.top, r.right + width, r.bottom},
                          nullptr);
}

void TCustomZvPopupButton::PaintClassicFrame(gui::Canvas& canvas, gui::Rect& r, gui::Color face) {
  const bool pressed = Pressed();
  // A background picture suppresses the border unless m_backgroundDrawBorder asks for it, and
  // m_showBorder off suppresses it in either case.
  const bool border = (m_background.IsEmpty() || m_backgroundDrawBorder) && m_showBorder;
  const TZvBevelColors shades = m_shadowsUseCustom
                                    ? TZvBevelColors{m_shadowHighlight, m_shadowDkShadow, GetColor(), m_shadowShadow}
                                    : BevelColorsOf(face);
  // The body must be narrowed before anything is drawn, because PaintArrowPart places the arrow
  // from r.right.
  if (m_useArrow) r.right -= GetArrowWidth();
  if (m_flat) {
    if (MoneyFlat()) {
      canvas.SetBrush(gui::Brush::SolidColor(MoneyFlatColor()));
      canvas.FrameRect(r);
    } else if ((pressed || ((m_hot || m_arrowHot) && m_state != bsDisabled) || Focused()) && border) {
      DrawBevel(canvas, r, shades, false, pressed, m_thinFrame);
    }
  } else if (border) {
    if (MoneyFlat()) {
      canvas.SetBrush(gui::Brush::SolidColor(MoneyFlatColor()));
      canvas.FrameRect(r);
    } else if (!m_oldStyled && (!(m_hot || Focused()) || pressed)) {
      // The fourth argument is what PaintArrowPart names full: false at rest and while pressed,
      // true when hot or focused but not pressed, and true throughout in the old style.
      DrawBevel(canvas, r, shades, false, pressed, m_thinFrame);
    } else {
      DrawBevel(canvas, r, shades, true, pressed, m_thinFrame);
    }
  }
  if (m_useArrow) PaintArrowPart(canvas, r, face);
}

void TCustomZvPopupButton::PaintArrowPart(gui::Canvas& canvas, const gui::Rect& r, gui::Color face) {
  gui::Rect arrow{r.right, 0, r.right + GetArrowWidth(), Height()};
  // The default frame has already moved r in by one pixel, so the arrow gives up one at top and
  // bottom too. With a client 100 wide and an arrow of 15, r.right is 84 and the arrow spans 84 to
  // 99, inside the frame.
  if (m_default && m_drawDefaultFrame) arrow = arrow.Inflated(0, -1);
  const bool border = (m_background.IsEmpty() || m_backgroundDrawBorder) && m_showBorder;
  if (border) {
    if (MoneyFlat()) {
      gui::Color color = MoneyFlatActiveColor();
      // Tested by state rather than through Pressed(): a bsExclusive button keeps its arrow in the
      // active or inactive colour.
      if (m_state == bsDown || m_state == bsArrowPressed)
        color = MoneyFlatDownColor();
      else if ((!m_hot && !m_arrowHot) || m_state == bsDisabled)
        color = MoneyFlatInactiveColor();
      canvas.SetBrush(gui::Brush::SolidColor(color));
      canvas.FrameRect(arrow);
    } else if (!m_flat || m_hot || m_arrowHot || m_state == bsExclusive || m_state == bsArrowPressed) {
      const TZvBevelColors shades =
          m_shadowsUseCustom ? TZvBevelColors{m_shadowHighlight, m_shadowDkShadow, GetColor(), m_shadowShadow}
                             : BevelColorsOf(face);
      const bool full = (m_arrowHot || m_oldStyled) && !m_thinFrame && !m_down;
      DrawBevel(canvas, arrow, shades, full, m_state == bsDown || m_state == bsArrowPressed, false);
    }
  }
  DrawArrow(canvas, arrow, TZvArrowDirection::Down, m_state != bsDisabled, GetFont().color);
}

void TCustomZvPopupButton::PaintContent(gui::Canvas& canvas, gui::Rect& r, bool themed) {
  const bool pressed = Pressed();
  gui::Point offset{0, 0};
  // Pressed content moves one pixel right and down when the button is exclusive, when its image
  // list has no separate down list, or when the glyph is an icon. A different down list shows the
  // press by its own pictures, without the shift.
  if (pressed && (m_state == bsExclusive || (m_useImageList && (!m_downImages || m_downImages == m_images)) ||
                  m_glyph.UseIcon()))
    offset = {1, 1};
  gui::ImageList* shown = m_glyph.Images();
  // The down images are lent to the glyph for this draw; the list remembered in shown goes back at
  // the end, or the next unpressed paint would still use them.
  if (pressed && m_downImages) m_glyph.SetImages(m_downImages);
  if (m_adjustSpaceForGlyph) r = r.Inflated(m_thinFrame ? -1 : -2, m_thinFrame ? -1 : -2);

  TZvButtonDrawParams params;
  params.client = r;
  params.offset = offset;
  params.caption = Caption();
  params.layout = m_layout;
  params.margin = m_margin;
  params.spacing = m_spacing;
  params.arrowWidth = m_useArrow ? GetArrowWidth() : 0;
  // Images from the disabled list already stand for the disabled look, so they are drawn as bsUp.
  params.state = (m_state == bsDisabled && m_disabledImages && m_glyph.Images() == m_disabledImages) ? bsUp : m_state;
  params.showGlyph = m_showGlyph;
  params.showText = m_showText;
  params.multiLine = m_multiLine;
  // Set whenever something other than the plain colour may lie under the content, so that the draw
  // does not cover it.
  params.transparent = Transparent() || themed || !m_background.IsEmpty() || m_imageForm != nullptr;
  params.alphaBlended = m_alphaBlended;
  params.background = GetColor();
  params.alignment = m_alignment;
  params.textDrawType = TextDrawType();
  // The theme takes over the text only while the font is the parent's; a font set on the button
  // itself is kept.
  if (themed && ParentFont()) {
    params.theme = Theme();
    params.themePart = gui::BP_PUSHBUTTON;
    params.themeState = ThemedButtonState();
  }
  // Refreshed on every paint, so a changed font or link style needs no other update. The params
  // borrow the pointer and m_html keeps ownership.
  if (m_html) {
    const gui::Font& font = GetFont();
    TZvHTMLData& data = m_html->Data();
    data.TextColor = font.color;
    data.BackColor = gui::clNone;
    data.TextStyle = font.style;
    data.FontHeight = font.height;
    data.FontName = gui::WideToAnsi(font.name);
    data.FontCharset = font.charset;
    data.LinkColor = m_linkColor;
    data.LinkStyle = m_linkStyle;
    params.html = m_html.get();
  }
  m_textRect = m_glyph.Draw(canvas, params);
  if (m_glyph.Images() != shown) m_glyph.SetImages(shown);
}

void TCustomZvPopupButton::Paint() {
  const gui::Rect client = ClientRect();
  if (client.IsEmpty()) return;
  // Set after the early return for an empty client, so that path cannot leave the flag on.
  m_painting = true;
  m_buffer.SetSize(client.Width(), client.Height());
  gui::Canvas canvas(m_buffer);
  const bool themed = IsThemeApplied();

  // The disabled state follows Enabled and the parent here, at paint time. On re-enabling, a
  // button held down in a group returns to bsExclusive, any other to bsUp.
  if (!Enabled() || ParentDisabled()) {
    SetState(bsDisabled);
    m_tracking = false;
  } else if (m_state == bsDisabled) {
    SetState(m_down && m_groupIndex != 0 ? bsExclusive : bsUp);
  }
  canvas.SetFont(GetFont());
  gui::Rect r = client;
  const gui::Color face = m_shadowFollowsColor ? GetColor() : gui::clBtnFace;

  PaintBackgroundLayer(canvas, themed);
  if (!themed && ((m_default && m_drawDefaultFrame) || (Focused() && m_drawFocusFrame))) {
    gui::Color frame = m_oldStyled ? gui::cl3DDkShadow : gui::clBtnShadow;
    if (MoneyFlat()) frame = MoneyFlatColor();
    canvas.SetBrush(gui::Brush::SolidColor(frame));
    canvas.FrameRect(r);
    r = r.Inflated(-1, -1);
  }
  // Both frame painters cut the arrow off r.right. The content needs the full width again, since
  // it receives the arrow width separately.
  const int fullRight = r.right;
  // Without an arrow theme even a themed button gets the classic frame, over the parent's
  // background.
  if (themed && m_arrowTheme)
    PaintThemedFrame(canvas, r);
  else
    PaintClassicFrame(canvas, r, face);
  r.right = fullRight;
  canvas.SetFont(GetFont());
  PaintContent(canvas, r, themed);

  if (Focused() && m_showFocus) {
    gui::Rect focus = r;
    if (m_useArrow) focus.right -= GetArrowWidth();
    focus = focus.Inflated(-2, -2);
    canvas.SetTextColor(gui::clBlack);
    canvas.SetBkColor(gui::clWhite);
    canvas.DrawFocusRect(focus);
  }
  GetCanvas().Draw(0, 0, m_buffer);
  m_painting = false;
}

}  // namespace zv
