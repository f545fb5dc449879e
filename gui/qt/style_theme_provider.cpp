/*
 * Draws and measures the themed parts of buttons, combo boxes, edits and scroll bars with the
 * application's QStyle and palette. Open turns a class name into a handle, and the drawing and
 * measuring calls first look that handle up with Find, answering E_HANDLE when it is not open.
 * Part and state numbers are then translated into a QStyleOption by InitOption and the Draw
 * helpers, and painted through a CanvasPainter that applies the canvas's clip and origin. Style
 * and palette are fetched anew for each use, so open handles follow a change of either.
 */
#include "gui/qt/style_theme_provider.h"

#include "gui/ascii_case.h"
#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <QStyle>
#include <QStyleOption>

#include <stdexcept>

#include "gui/draw_edge.h"
#include "gui/draw_text_flags.h"
#include "gui/qt/bitmap_painter.h"
#include "gui/qt/qt_font.h"
#include "gui/system_colors.h"
#include "gui/system_metrics.h"
#include "gui/theme_parts.h"

namespace gui {
namespace {

QStyle* Style() { return QApplication::style(); }
QPalette Palette() { return QApplication::palette(); }

QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
Rect FromQRect(const QRect& r) { return Rect::FromSize(r.x(), r.y(), r.width(), r.height()); }

Color FromQColor(const QColor& c) { return RgbColor(c.red(), c.green(), c.blue()); }

QString ToQString(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

// The four states of a normal / hot / pressed / disabled block.
struct Look {
  bool enabled = true;
  bool hot = false;
  bool pressed = false;
};

Look BlockLook(int state) {
  // States run in blocks of four. State 7 gives (7 - 1) % 4 = 2, pressed; state 8 gives 3,
  // disabled. Zero and negative states count as normal.
  int sub = state >= 1 ? (state - 1) % 4 : 0;
  return {sub != 3, sub == 1, sub == 2};
}

QStyle::State StateOf(const Look& look) {
  QStyle::State s = QStyle::State_None;
  if (look.enabled) s |= QStyle::State_Enabled;
  if (look.hot) s |= QStyle::State_MouseOver;
  // Exactly one of sunken and raised is set, as styles choose the look of a button by them.
  s |= look.pressed ? QStyle::State_Sunken : QStyle::State_Raised;
  return s;
}

// Sets the fields that all options share. It overwrites the state, so callers add further flags
// afterwards.
void InitOption(QStyleOption& option, const QRect& rect, QStyle::State state) {
  option.rect = rect;
  option.state = state;
  option.palette = Palette();
  // Styles read colours from the palette's current group; without this a disabled part would be
  // drawn in the colours of an enabled one.
  option.palette.setCurrentColorGroup(state & QStyle::State_Enabled ? QPalette::Active : QPalette::Disabled);
}

// A painter on the canvas's bitmap with its clip (and `clip`, logical, when given) and origin.
class CanvasPainter {
 public:
  // Callers draw in logical coordinates: the painter is shifted by the canvas's origin, while the
  // clip is worked out in device coordinates beforehand.
  CanvasPainter(Canvas& canvas, const Rect* clip) : m_painter(canvas.Target(), ClipOf(canvas, clip)) {
    if (m_painter.IsActive()) m_painter.Painter().translate(canvas.Origin().x, canvas.Origin().y);
  }
  bool IsActive() const { return m_painter.IsActive(); }
  QPainter& Painter() { return m_painter.Painter(); }

 private:
  static Region ClipOf(const Canvas& canvas, const Rect* clip) {
    Region r = canvas.DeviceClip();
    // With the origin at (10, 20), a clip starting at (5, 5) starts at (15, 25) on the bitmap. It
    // can narrow the canvas's own clip but not widen it.
    if (clip) r = r.Intersected(Region(clip->Translated(canvas.Origin().x, canvas.Origin().y)));
    return r;
  }
  BitmapPainter m_painter;
};

void DrawPushButton(QPainter& p, const QRect& r, int state) {
  QStyleOptionButton o;
  // Push buttons have a fifth state, defaulted, so the states are compared by name: BlockLook
  // would take it for the normal state of a second block.
  Look look{state != PBS_DISABLED, state == PBS_HOT, state == PBS_PRESSED};
  InitOption(o, r, StateOf(look));
  if (state == PBS_DEFAULTED) o.features |= QStyleOptionButton::DefaultButton;
  // The bevel is the button without its label; the label comes from a separate DrawText call.
  Style()->drawControl(QStyle::CE_PushButtonBevel, &o, &p);
}

void DrawIndicator(QPainter& p, const QRect& r, int state, bool radio) {
  QStyleOptionButton o;
  // A square in the middle of the rectangle: styles draw indicators square.
  const int side = std::min(r.width(), r.height());
  // A rectangle of 20 by 13 gives a square of 13, moved 3 pixels to the right and none down.
  InitOption(o, QRect(r.x() + (r.width() - side) / 2, r.y() + (r.height() - side) / 2, side, side), StateOf(BlockLook(state)));
  // State 6 gives block 1, checked, while BlockLook reads the same number as hot. State 0 also
  // lands in block 0, because the division cuts toward zero.
  int block = (state - 1) / 4;  // 0 unchecked, 1 checked, 2 mixed
  o.state |= block == 0 ? QStyle::State_Off : block == 1 ? QStyle::State_On : QStyle::State_NoChange;
  Style()->drawPrimitive(radio ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox, &o, &p);
}

void DrawLineEdit(QPainter& p, const QRect& r, int state) {
  QStyleOptionFrame o;
  InitOption(o, r, state == ETS_DISABLED ? QStyle::State_None : QStyle::State_Enabled);
  // Edit fields are drawn sunken in every state; the other flags are added on top.
  o.state |= QStyle::State_Sunken;
  if (state == ETS_HOT) o.state |= QStyle::State_MouseOver;
  if (state == ETS_FOCUSED) o.state |= QStyle::State_HasFocus;
  if (state == ETS_READONLY) o.state |= QStyle::State_ReadOnly;
  // Styles may leave out the frame when the line width is zero, so the style's own width is filled
  // in.
  o.lineWidth = Style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &o);
  Style()->drawPrimitive(QStyle::PE_PanelLineEdit, &o, &p);
}

void DrawDropDownButton(QPainter& p, const QRect& r, int state) {
  QStyleOptionButton o;
  Look look{state != CBXS_DISABLED, state == CBXS_HOT, state == CBXS_PRESSED};
  InitOption(o, r, StateOf(look));
  Style()->drawControl(QStyle::CE_PushButtonBevel, &o, &p);
  QStyleOption arrow;
  // A quarter of the width is left free on each side, but at least 2 pixels: a button 17 wide has
  // an inset of 4 and an arrow box 9 wide.
  int inset = std::max(2, r.width() / 4);
  // The arrow takes over the button's state, so the two look pressed or disabled together.
  InitOption(arrow, r.adjusted(inset, inset, -inset, -inset), o.state);
  Style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &p);
}

// Styles draw a scroll bar as one control. A part is cut out of a whole bar drawn off-screen,
// laid out so that the part comes out as long as the rectangle asks where the style allows it
// (arrow buttons keep the style's size and are scaled).
void DrawScrollBarPiece(QPainter& p, const QRect& r, Qt::Orientation orientation, QStyle::SubControl piece,
                        const Look& look) {
  const bool horizontal = orientation == Qt::Horizontal;
  const int thickness = horizontal ? r.height() : r.width();
  const int wanted = horizontal ? r.width() : r.height();
  // An empty rectangle has nothing to show, and the off-screen bar needs a real size.
  if (thickness <= 0 || wanted <= 0) return;
  QStyleOptionSlider o;
  // The rectangle is left empty here; each round of the loop below sets it.
  InitOption(o, QRect(), StateOf(look));
  o.orientation = orientation;
  if (horizontal) o.state |= QStyle::State_Horizontal;
  o.subControls = QStyle::SC_All;
  // Styles light up only the active part of a bar, so the hot or pressed piece has to be named.
  if (look.hot || look.pressed) o.activeSubControls = piece;
  o.singleStep = 1;
  if (piece == QStyle::SC_ScrollBarSlider) {
    o.minimum = o.maximum = 0;  // the thumb fills the whole track
  } else {
    o.minimum = 0;
    o.maximum = 100;
    o.pageStep = 10;
    // The page before the thumb fills the track with the thumb at the end, and the other way.
    o.sliderPosition = o.sliderValue = piece == QStyle::SC_ScrollBarSubPage ? 100 : 0;
  }
  const int extent = Style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // A first guess that leaves room for the arrow buttons and the thumb; the loop corrects it.
  int length = wanted + 4 * extent;
  QRect cut;
  // Each round lays out the bar, measures the piece and changes the length by the error. With an
  // extent of 16, 100 pixels wanted and two arrow buttons of 16, the first length is 164 and the
  // thumb gets 132. The length becomes 164 + 100 - 132 = 132, and the second round gives 100. The
  // rounds are limited because a style need not let a piece reach every length.
  for (int round = 0; round < 3; ++round) {
    o.rect = horizontal ? QRect(0, 0, length, thickness) : QRect(0, 0, thickness, length);
    cut = Style()->subControlRect(QStyle::CC_ScrollBar, &o, piece);
    const int got = horizontal ? cut.width() : cut.height();
    // Arrow buttons do not grow with the bar, so a longer or shorter one would not help.
    if (got == wanted || got <= 0 || piece == QStyle::SC_ScrollBarSubLine || piece == QStyle::SC_ScrollBarAddLine) break;
    length = std::max(length + wanted - got, 1);
  }
  // Some styles have no arrow buttons; such a piece is left undrawn.
  if (cut.isEmpty()) return;
  QImage bar(o.rect.size(), QImage::Format_ARGB32_Premultiplied);
  // Pixels the style does not paint stay transparent and let the canvas show through.
  bar.fill(Qt::transparent);
  {
    // The inner block ends this painter before the image is read.
    QPainter painter(&bar);
    Style()->drawComplexControl(QStyle::CC_ScrollBar, &o, &painter);
  }
  // Stretches the piece when its size differs from the rectangle.
  p.drawImage(r, bar, cut);
}

HResult DrawScrollBarPart(QPainter& p, const QRect& r, int part, int state) {
  const Look block{state != SCRBS_DISABLED, state == SCRBS_HOT, state == SCRBS_PRESSED};
  switch (part) {
    case SBP_ARROWBTN: {
      // State 6 gives direction 1, down, and BlockLook makes it hot. Down and right are the arrows
      // at the end of the bar.
      const int direction = state >= 1 ? (state - 1) / 4 : 0;  // up, down, left, right
      const bool add = direction == 1 || direction == 3;
      DrawScrollBarPiece(p, r, direction < 2 ? Qt::Vertical : Qt::Horizontal,
                         add ? QStyle::SC_ScrollBarAddLine : QStyle::SC_ScrollBarSubLine, BlockLook(state));
      return S_OK;
    }
    case SBP_THUMBBTNHORZ:
    case SBP_THUMBBTNVERT:
      DrawScrollBarPiece(p, r, part == SBP_THUMBBTNHORZ ? Qt::Horizontal : Qt::Vertical, QStyle::SC_ScrollBarSlider,
                         block);
      return S_OK;
    case SBP_LOWERTRACKHORZ:
    case SBP_UPPERTRACKHORZ:
    case SBP_LOWERTRACKVERT:
    case SBP_UPPERTRACKVERT: {
      const bool horizontal = part == SBP_LOWERTRACKHORZ || part == SBP_UPPERTRACKHORZ;
      // The upper track is drawn as the stretch after the thumb, the lower one as the stretch
      // before it.
      const bool upper = part == SBP_UPPERTRACKHORZ || part == SBP_UPPERTRACKVERT;
      DrawScrollBarPiece(p, r, horizontal ? Qt::Horizontal : Qt::Vertical,
                         upper ? QStyle::SC_ScrollBarAddPage : QStyle::SC_ScrollBarSubPage, block);
      return S_OK;
    }
    // Answered as done with nothing drawn: the style's thumb already has whatever grip the style
    // gives it.
    case SBP_GRIPPERHORZ:
    case SBP_GRIPPERVERT:
      return S_OK;
    case SBP_SIZEBOX: {
      QStyleOptionSizeGrip grip;
      InitOption(grip, r, QStyle::State_Enabled);
      // State 2 puts the grip in the left corner; every other state puts it in the right.
      grip.corner = state == 2 ? Qt::BottomLeftCorner : Qt::BottomRightCorner;
      Style()->drawControl(QStyle::CE_SizeGrip, &grip, &p);
      return S_OK;
    }
    default:
      return E_NOTIMPL;
  }
}

int QtTextFlags(unsigned flags) {
  int q = 0;
  // Centre wins over right, and right over left, when several flags are set; the next line ranks
  // the vertical ones the same way.
  q |= (flags & DT_CENTER) ? Qt::AlignHCenter : (flags & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  q |= (flags & DT_VCENTER) ? Qt::AlignVCenter : (flags & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
  if (flags & DT_SINGLELINE) q |= Qt::TextSingleLine;
  if (flags & DT_WORDBREAK) q |= Qt::TextWordWrap;
  if (flags & DT_EXPANDTABS) q |= Qt::TextExpandTabs;
  if (flags & DT_NOCLIP) q |= Qt::TextDontClip;
  // Unless DT_NOPREFIX is set, an ampersand marks the next letter and is not drawn itself.
  // DT_HIDEPREFIX still removes it but leaves out the underline.
  if (!(flags & DT_NOPREFIX)) q |= (flags & DT_HIDEPREFIX) ? Qt::TextHideMnemonic : Qt::TextShowMnemonic;
  return q;
}

// The text as drawn in a box `width` wide: single lines with an ellipsis flag are shortened.
QString Elided(const QString& text, const QFontMetrics& metrics, unsigned flags, int width) {
  if (!(flags & DT_SINGLELINE) || !(flags & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS))) return text;
  // A path is shortened in the middle, so its beginning and its file name can stay readable. This
  // wins when an end ellipsis is asked for too.
  Qt::TextElideMode mode = (flags & DT_PATH_ELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight;
  // The flags go along so that ampersands that are not drawn do not count toward the width.
  return metrics.elidedText(text, mode, width, QtTextFlags(flags));
}

}  // namespace

StyleThemeProvider::StyleThemeProvider() : StyleThemeProvider(Options()) {}

StyleThemeProvider::StyleThemeProvider(Options options) : m_options(options) {
  // The style and the palette belong to the QApplication, so the provider refuses to start without
  // one.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    throw std::logic_error("StyleThemeProvider needs a QApplication");
}

StyleThemeProvider::~StyleThemeProvider() = default;

// Leaves kind untouched when it fails, so callers must return before they use it.
bool StyleThemeProvider::Find(ThemeHandle theme, Kind& kind) const {
  auto it = m_open.find(theme);
  if (it == m_open.end()) return false;
  kind = it->second;
  return true;
}

ThemeHandle StyleThemeProvider::Open(std::u16string_view className) {
  static const std::pair<const char16_t*, Kind> kClasses[] = {
      {u"BUTTON", Kind::Button}, {u"COMBOBOX", Kind::ComboBox}, {u"EDIT", Kind::Edit}, {u"SCROLLBAR", Kind::ScrollBar}};
  for (const auto& [name, kind] : kClasses) {
    // Class names match in either case: "Button" finds the first entry.
    if (!EqualNoCase(className, name)) continue;
    // Each call makes a new handle, even for a class that is already open, so each one needs its
    // own Close.
    ThemeHandle handle = m_next++;
    m_open[handle] = kind;
    return handle;
  }
  // Zero tells the caller that the class has no theme here.
  return 0;
}

// Closing the same handle a second time answers E_HANDLE, since its entry is gone.
HResult StyleThemeProvider::Close(ThemeHandle theme) { return m_open.erase(theme) ? S_OK : E_HANDLE; }

HResult StyleThemeProvider::DrawBackground(ThemeHandle theme, Canvas& canvas, int part, int state, const Rect& rect,
                                           const Rect* clip) {
  Kind kind;
  if (!Find(theme, kind)) return E_HANDLE;
  // A part never paints outside its rectangle, whatever the style would do.
  const Rect limit = clip ? rect.Intersected(*clip) : rect;
  CanvasPainter painter(canvas, &limit);
  // No active painter means nothing is drawn, which counts as success and not as an error.
  if (!painter.IsActive()) return S_OK;
  QPainter& p = painter.Painter();
  const QRect r = ToQRect(rect);
  switch (kind) {
    case Kind::Button:
      switch (part) {
        // Part 0 stands for the control as a whole and is a plain fill in the button colour.
        case 0: p.fillRect(r, Palette().color(QPalette::Button)); return S_OK;
        case BP_PUSHBUTTON: DrawPushButton(p, r, state); return S_OK;
        case BP_RADIOBUTTON: DrawIndicator(p, r, state, true); return S_OK;
        case BP_CHECKBOX: DrawIndicator(p, r, state, false); return S_OK;
        case BP_GROUPBOX: {
          QStyleOptionFrame o;
          InitOption(o, r, state == GBS_DISABLED ? QStyle::State_None : QStyle::State_Enabled);
          o.lineWidth = 1;
          Style()->drawPrimitive(QStyle::PE_FrameGroupBox, &o, &p);
          return S_OK;
        }
        default: return E_NOTIMPL;
      }
    case Kind::ComboBox:
      if (part == 0) {
        // The body of a combo box is drawn as a normal edit field; its state is not looked at.
        DrawLineEdit(p, r, ETS_NORMAL);
        return S_OK;
      }
      if (part == CP_DROPDOWNBUTTON) {
        DrawDropDownButton(p, r, state);
        return S_OK;
      }
      return E_NOTIMPL;
    case Kind::Edit:
      if (part == 0 || part == EP_EDITTEXT) {
        DrawLineEdit(p, r, part == 0 ? ETS_NORMAL : state);
        return S_OK;
      }
      return E_NOTIMPL;
    case Kind::ScrollBar:
      return DrawScrollBarPart(p, r, part, state);
  }
  return E_NOTIMPL;
}

HResult StyleThemeProvider::DrawEdge(ThemeHandle theme, Canvas& canvas, int, int, const Rect& rect, unsigned edge,
                                     unsigned flags, Rect* contentRect) {
  Kind kind;
  if (!Find(theme, kind)) return E_HANDLE;
  const QPalette pal = Palette();
  // The edge is drawn by the layer's own routine, but with colours from Qt's palette so that it
  // matches the styled parts.
  EdgeColors colors;
  colors.light = FromQColor(pal.color(QPalette::Midlight));
  colors.highlight = FromQColor(pal.color(QPalette::Light));
  colors.shadow = FromQColor(pal.color(QPalette::Dark));
  colors.darkShadow = FromQColor(pal.color(QPalette::Shadow));
  colors.face = FromQColor(pal.color(QPalette::Button));
  colors.window = FromQColor(pal.color(QPalette::Base));
  colors.frame = FromQColor(pal.color(QPalette::WindowText));
  Rect r = rect;
  // BF_ADJUST is always added, so r shrinks to the area inside the edge even if the caller did not
  // ask for that. The gui:: is needed, as the bare name would find this method.
  if (!gui::DrawEdge(canvas, r, edge, flags | BF_ADJUST, colors)) return E_INVALIDARG;
  // Written only after success; a failed call leaves the caller's rectangle alone.
  if (contentRect) *contentRect = r;
  return S_OK;
}

HResult StyleThemeProvider::DrawText(ThemeHandle theme, Canvas& canvas, int part, int state, std::u16string_view text,
                                     unsigned textFlags, const Rect& rect) {
  Kind kind;
  if (!Find(theme, kind)) return E_HANDLE;
  // DT_NOCLIP lifts the limit to the rectangle, but the canvas's own clip still applies.
  CanvasPainter painter(canvas, (textFlags & DT_NOCLIP) ? nullptr : &rect);
  if (!painter.IsActive()) return S_OK;
  QPainter& p = painter.Painter();
  const QFont font = ToQFont(canvas.GetFont(), m_options.antialiasText);
  bool disabled = false;
  switch (kind) {
    case Kind::Button:
      // Push buttons and group boxes have their own disabled numbers. The other button parts count
      // in blocks of four, so states 4, 8 and 12 are disabled for a check box.
      disabled = part == BP_PUSHBUTTON ? state == PBS_DISABLED
                 : part == BP_GROUPBOX ? state == GBS_DISABLED
                                       : !BlockLook(state).enabled;
      break;
    case Kind::ComboBox: disabled = state == CBXS_DISABLED; break;
    case Kind::Edit: disabled = state == ETS_DISABLED; break;
    case Kind::ScrollBar: break;
  }
  const QPalette::ColorRole role = kind == Kind::Button ? QPalette::ButtonText : QPalette::Text;
  p.setRenderHint(QPainter::TextAntialiasing, m_options.antialiasText);
  p.setFont(font);
  p.setPen(Palette().color(disabled ? QPalette::Disabled : QPalette::Active, role));
  const QRect r = ToQRect(rect);
  // Shortened beforehand with the same font that draws it, because drawText adds no ellipsis
  // itself.
  const QString shown = Elided(ToQString(text), QFontMetrics(font), textFlags, r.width());
  p.drawText(r, QtTextFlags(textFlags), shown);
  // For fonts whose bold is simulated, a second pass one pixel to the right thickens the strokes.
  if (DrawsSimulatedBold(canvas.GetFont())) p.drawText(r.translated(1, 0), QtTextFlags(textFlags), shown);
  return S_OK;
}

HResult StyleThemeProvider::GetTextExtent(ThemeHandle theme, Canvas& canvas, int, int, std::u16string_view text,
                                          unsigned textFlags, const Rect* bounding, Rect* extent) {
  Kind kind;
  if (!Find(theme, kind)) return E_HANDLE;
  const QFont font = ToQFont(canvas.GetFont(), m_options.antialiasText);
  const QFontMetrics metrics(font);
  // Without a bounding rectangle the box is large enough that ordinary text is neither wrapped nor
  // shortened.
  const QRect box = bounding ? ToQRect(*bounding) : QRect(0, 0, 32767, 32767);
  // Measured from the top-left corner, as the extent is answered there.
  const int flags = (QtTextFlags(textFlags) & ~(Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask)) | Qt::AlignLeft | Qt::AlignTop;
  // The text is shortened as DrawText would do it, so the measure fits what is drawn in a box of
  // the same width.
  const QRect used = metrics.boundingRect(box, flags, Elided(ToQString(text), metrics, textFlags, box.width()));
  // Position comes from the box and only the size from the measurement, as the rectangle Qt
  // returns need not start at the box's corner.
  if (extent) *extent = Rect::FromSize(box.x(), box.y(), used.width(), used.height());
  return S_OK;
}

HResult StyleThemeProvider::GetPartSize(ThemeHandle theme, int part, int state, const Rect*, ThemeSize, Size* size) {
  Kind kind;
  if (!Find(theme, kind)) return E_HANDLE;
  QStyle* style = Style();
  Size answer;
  switch (kind) {
    case Kind::Button:
      if (part == BP_CHECKBOX)
        answer = {style->pixelMetric(QStyle::PM_IndicatorWidth), style->pixelMetric(QStyle::PM_IndicatorHeight)};
      else if (part == BP_RADIOBUTTON)
        answer = {style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth), style->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight)};
      else
        return E_NOTIMPL;
      break;
    case Kind::ComboBox: {
      if (part != CP_DROPDOWNBUTTON) return E_NOTIMPL;
      QStyleOptionComboBox o;
      // The style is asked to lay out a sample combo box of 120 by 21; only the size of its arrow
      // field is used.
      InitOption(o, QRect(0, 0, 120, 21), StateOf(Look{state != CBXS_DISABLED, false, false}));
      o.subControls = QStyle::SC_All;
      QRect arrow = style->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxArrow);
      answer = {arrow.width(), arrow.height()};
      break;
    }
    case Kind::Edit:
      return E_NOTIMPL;
    case Kind::ScrollBar: {
      const int extent = style->pixelMetric(QStyle::PM_ScrollBarExtent);
      // The shortest thumb the style allows. It is the length along the bar, while the extent is
      // the thickness across it.
      const int minimum = style->pixelMetric(QStyle::PM_ScrollBarSliderMin);
      if (part == SBP_ARROWBTN || part == SBP_SIZEBOX) answer = {extent, extent};
      else if (part == SBP_THUMBBTNHORZ) answer = {minimum, extent};
      else if (part == SBP_THUMBBTNVERT) answer = {extent, minimum};
      else return E_NOTIMPL;
      break;
    }
  }
  if (size) *size = answer;
  return S_OK;
}

HResult StyleThemeProvider::GetBackgroundContentRect(ThemeHandle theme, int part, int state, const Rect& bounds,
                                                     Rect* content) {
  Kind kind;
  if (!Find(theme, kind)) return E_HANDLE;
  // Parts without a rule below, such as check boxes, keep their full bounds as content.
  Rect inside = bounds;
  if (kind == Kind::Button && part == BP_PUSHBUTTON) {
    QStyleOptionButton o;
    InitOption(o, ToQRect(bounds), StateOf(Look{state != PBS_DISABLED, false, false}));
    inside = FromQRect(Style()->subElementRect(QStyle::SE_PushButtonContents, &o));
  } else if (kind == Kind::Edit || kind == Kind::ComboBox) {
    const int frame = Style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // The negative amount shrinks the bounds by the style's frame width.
    inside = bounds.Inflated(-frame, -frame);
  }
  if (content) *content = inside;
  return S_OK;
}

int StyleThemeProvider::GetSysSize(ThemeHandle, int metric) {
  switch (metric) {
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
      // Qt has one figure for the thickness of a scroll bar; it also serves for the length of
      // arrow buttons and thumbs.
      return Style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    case SM_CXEDGE:
    case SM_CYEDGE:
      return Style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    default:
      // Other metrics, such as the screen size, come from the layer's own table.
      return GetSystemMetrics(metric);
  }
}

Color StyleThemeProvider::GetSysColor(ThemeHandle, int colorIndex) {
  const QPalette pal = Palette();
  // Names the active group outright, so the answer does not depend on the palette's current group.
  auto active = [&](QPalette::ColorRole role) { return FromQColor(pal.color(QPalette::Active, role)); };
  switch (colorIndex) {
    case COLOR_WINDOW: return active(QPalette::Base);
    case COLOR_WINDOWTEXT: return active(QPalette::Text);
    case COLOR_BTNFACE: return active(QPalette::Button);
    case COLOR_BTNTEXT: return active(QPalette::ButtonText);
    case COLOR_BTNHIGHLIGHT: return active(QPalette::Light);
    case COLOR_3DLIGHT: return active(QPalette::Midlight);
    case COLOR_BTNSHADOW: return active(QPalette::Dark);
    case COLOR_3DDKSHADOW: return active(QPalette::Shadow);
    case COLOR_HIGHLIGHT: return active(QPalette::Highlight);
    case COLOR_HIGHLIGHTTEXT: return active(QPalette::HighlightedText);
    // The one colour taken from the disabled group, since grey text is what disabled controls
    // show.
    case COLOR_GRAYTEXT: return FromQColor(pal.color(QPalette::Disabled, QPalette::Text));
    case COLOR_INFOBK: return active(QPalette::ToolTipBase);
    case COLOR_INFOTEXT: return active(QPalette::ToolTipText);
    case COLOR_HOTLIGHT: return active(QPalette::Link);
    // Indexes without a palette role get the layer's own colour. The gui:: keeps this from calling
    // the method itself.
    default: return gui::GetSysColor(colorIndex);
  }
}

}  // namespace gui
