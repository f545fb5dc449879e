/*
 * Shows one top-level window of the layer as a QWidget and carries calls both ways. The layer's
 * calls change the widget, and Qt's events go back through the Host methods of m_window. m_placing
 * and m_hiding are raised while the host itself moves or hides the widget, so that the events Qt
 * sends meanwhile are not reported as the user's doing. m_inputEnabled gates mouse moves, buttons,
 * wheel, keys and committed text. Painting brings the window's back buffer up to date, copies the
 * damaged area to the screen and inverts the caret there.
 */
#include "gui/qt/qt_window_host.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethod>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "gui/qt/bitmap_painter.h"
#include "gui/qt/qt_font.h"
#include "gui/qt/qt_virtual_key.h"
#include "gui/top_level_window.h"
#include "gui/win_control.h"

namespace gui {
namespace {

Qt::CursorShape QtShape(CursorShape shape) {
  switch (shape) {
    case CursorShape::Arrow: return Qt::ArrowCursor;
    case CursorShape::Blank: return Qt::BlankCursor;
    case CursorShape::Cross: return Qt::CrossCursor;
    case CursorShape::IBeam: return Qt::IBeamCursor;
    case CursorShape::SizeNESW: return Qt::SizeBDiagCursor;
    case CursorShape::SizeNS: return Qt::SizeVerCursor;
    case CursorShape::SizeNWSE: return Qt::SizeFDiagCursor;
    case CursorShape::SizeWE: return Qt::SizeHorCursor;
    case CursorShape::SizeAll: return Qt::SizeAllCursor;
    case CursorShape::UpArrow: return Qt::UpArrowCursor;
    case CursorShape::Wait: return Qt::WaitCursor;
    case CursorShape::Busy: return Qt::BusyCursor;
    case CursorShape::Forbidden: return Qt::ForbiddenCursor;
    case CursorShape::Help: return Qt::WhatsThisCursor;
    case CursorShape::PointingHand: return Qt::PointingHandCursor;
    case CursorShape::SplitH: return Qt::SplitHCursor;
    case CursorShape::SplitV: return Qt::SplitVCursor;
  }
  return Qt::ArrowCursor;
}

Qt::WindowFlags FlagsOf(const TopLevelWindow& window) {
  const WindowParams& p = window.Root().Params();
  Qt::WindowFlags flags;
  switch (window.Kind()) {
    case WindowKind::Framed:
      // CustomizeWindowHint switches off Qt's default title bar buttons, so that the style bits
      // below decide which ones appear.
      flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
      if (p.style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
      if (p.style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
      if (p.style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
      if (p.exStyle & WS_EX_TOOLWINDOW) flags |= Qt::Tool;
      break;
    case WindowKind::Frameless:
      flags = Qt::Window | Qt::FramelessWindowHint;
      break;
    case WindowKind::ToolTip:
      flags = Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
      break;
    case WindowKind::Popup:
      flags = Qt::Popup | Qt::FramelessWindowHint;
      break;
  }
  if (p.exStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

// The cast cuts the fraction off: 12.8 becomes 12.
Point PointOf(const QPointF& p) { return {static_cast<int>(p.x()), static_cast<int>(p.y())}; }

}  // namespace

// The base class already needs the window's kind and root parameters, so both must be set before
// the host is made.
QtWindowHost::QtWindowHost(TopLevelWindow& window) : QWidget(nullptr, FlagsOf(window)), m_window(window) {
  // Qt erases nothing before a paint, because paintEvent copies the back buffer over the damaged
  // area; erasing first could flicker.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_InputMethodEnabled);
  // Keeps Qt from merging several key presses into one event, so each reaches HostKeyDown by
  // itself.
  setAttribute(Qt::WA_KeyCompression, false);
  // The host is handed out in a unique_ptr, so Qt must not delete it as well when it closes.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Without tracking, Qt reports moves only while a button is held.
  setMouseTracking(true);
  if (window.TakesActivation()) {
    setFocusPolicy(Qt::StrongFocus);
  } else {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
  }
  const WindowParams& p = window.Root().Params();
  m_fixedSize = window.Kind() == WindowKind::Framed && !(p.style & WS_THICKFRAME);
  m_keepInside = window.Kind() == WindowKind::Framed;
}

QtWindowHost::~QtWindowHost() = default;

bool QtWindowHost::Takes() const { return m_inputEnabled; }

// --- WindowHost ----------------------------------------------------------------------------------

QMargins QtWindowHost::FrameMargins() const {
  if (QWindow* w = windowHandle(); w && isVisible()) {
    const QMargins own = w->frameMargins();
    // Zero margins mean that the desktop has not framed the window yet or draws no frame; the
    // layer's own figures are used then.
    if (!own.isNull()) return own;
  }
  const FrameInsets in = m_window.Root().GetFrameInsets();
  return QMargins(in.left, in.top, in.right, in.bottom);
}

QRect QtWindowHost::InsideWorkArea(const QRect& surface) const {
  // The screen under the window's centre counts. A centre off every screen falls back to the
  // widget's screen, and with no screen the rectangle is returned unchanged.
  QScreen* screen = QGuiApplication::screenAt(surface.center());
  if (!screen) screen = this->screen();
  if (!screen) return surface;
  const QRect area = screen->availableGeometry();
  const QRect outer = surface.marginsAdded(FrameMargins());
  int dx = 0, dy = 0;
  // Right and bottom are corrected first, left and top last, so those win when the window is too
  // large. In an area from 0 to 999, a window at 900 that is 200 wide ends at 1099 and moves by
  // -100. One at 50 that is 1200 wide would move by -250 to -200, so dx becomes -50 and its left
  // edge lands on 0.
  if (outer.right() > area.right()) dx = area.right() - outer.right();
  if (outer.left() + dx < area.left()) dx = area.left() - outer.left();
  if (outer.bottom() > area.bottom()) dy = area.bottom() - outer.bottom();
  if (outer.top() + dy < area.top()) dy = area.top() - outer.top();
  return surface.translated(dx, dy);
}

void QtWindowHost::SetGeometry(const Rect& r) {
  m_placing = true;
  // An empty rectangle still gives a surface of one pixel by one.
  QRect target(r.left, r.top, std::max(1, r.Width()), std::max(1, r.Height()));
  if (m_keepInside) target = InsideWorkArea(target);
  // Set before the geometry: the old fixed size would otherwise hold setGeometry to the former
  // width and height.
  if (m_fixedSize) setFixedSize(target.size());
  setGeometry(target);
  m_placing = false;
  // moveEvent is silent while m_placing is set, so a position corrected here has to be reported by
  // hand.
  if (target.topLeft() != QPoint(r.left, r.top)) m_window.HostMoved({target.x(), target.y()});
}

void QtWindowHost::KeepInsideWorkArea() {
  const QRect now = geometry();
  const QRect inside = InsideWorkArea(now);
  if (inside == now) return;
  m_placing = true;
  // move() counts from the frame's corner but geometry() from the client area's, so the difference
  // is applied to pos(). A client area going from 1000 to 960 takes a frame at 996 to 956.
  move(pos() + (inside.topLeft() - now.topLeft()));
  m_placing = false;
  m_window.HostMoved({inside.x(), inside.y()});
}

void QtWindowHost::SetVisible(bool visible) {
  if (visible) {
    // Each show of a framed window asks for one check against the real frame, made after the next
    // paint.
    m_framePending = m_keepInside;
    show();
    // A window that takes no activation is not brought to the front by it, so it is raised
    // explicitly.
    if (!m_window.TakesActivation()) raise();
  } else {
    // Lets hideEvent tell this hide from a popup that Qt closes.
    m_hiding = true;
    hide();
    m_hiding = false;
  }
}

void QtWindowHost::SetTitle(const std::u16string& title) { setWindowTitle(QString::fromStdU16String(title)); }

// update() queues the paint and Qt may merge several requests; the drawing happens later in
// paintEvent.
void QtWindowHost::Present(const Rect& r) { update(QRect(r.left, r.top, r.Width(), r.Height())); }

void QtWindowHost::SetCursorShape(CursorShape shape) { setCursor(QtShape(shape)); }

void QtWindowHost::SetMask(const Region* region) {
  if (region)
    setMask(ToQRegion(*region));
  else
    clearMask();
}

void QtWindowHost::StartSystemMove() {
  // There is no window handle until the native window exists; the call does nothing before that.
  if (QWindow* w = windowHandle()) w->startSystemMove();
}

void QtWindowHost::Activate() {
  raise();
  activateWindow();
}

void QtWindowHost::Minimize() { showMinimized(); }

void QtWindowHost::Restore() {
  showNormal();
  raise();
  activateWindow();
}

bool QtWindowHost::IsMinimized() const { return isMinimized(); }

void QtWindowHost::InputMethodChanged() {
  // Makes Qt ask inputMethodQuery again for these three values; it matters only for the widget
  // that has the focus.
  if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImFont | Qt::ImEnabled);
}

// --- Events --------------------------------------------------------------------------------------

bool QtWindowHost::event(QEvent* e) {
  // Shortcuts never take a key from the window: every key is the controls'.
  if (e->type() == QEvent::ShortcutOverride) {
    // Once this is accepted, Qt delivers the same key as an ordinary press, which arrives in
    // keyPressEvent.
    e->accept();
    return true;
  }
  return QWidget::event(e);
}

// Returning false stops Qt from using Tab to change focus, so Tab reaches keyPressEvent like other
// keys.
bool QtWindowHost::focusNextPrevChild(bool) { return false; }

void QtWindowHost::paintEvent(QPaintEvent* e) {
  if (m_framePending) {
    // The first paint comes once the desktop has framed and mapped the window: its frame is
    // known now. Moved after the paint, not inside it.
    m_framePending = false;
    // Tied to this object, so the call is dropped if the host is destroyed first.
    QTimer::singleShot(0, this, [this] { KeepInsideWorkArea(); });
  }
  // Must come before the copy, or the screen would get the pixels from before the latest changes.
  m_window.PaintDirty();
  Bitmap& buffer = m_window.BackBuffer();
  if (buffer.IsEmpty()) return;
  // The image wraps the buffer's memory without copying it, so the buffer must stay as it is until
  // the paint ends. Rows are packed at four bytes a pixel: 300 pixels take 1200 bytes.
  QImage image(reinterpret_cast<const uchar*>(buffer.Data()), buffer.Width(), buffer.Height(), buffer.Width() * 4,
               QImage::Format_RGB32);
  QPainter painter(this);
  QRect area = e->rect().intersected(image.rect());
  painter.drawImage(area.topLeft(), image, area);
  Rect caret = m_window.CaretRect();
  QRect caretArea = QRect(caret.left, caret.top, caret.Width(), caret.Height()).intersected(area);
  if (!caretArea.isEmpty()) {
    // The inversion is done on a copy and the back buffer never holds the caret, so a repaint
    // without it restores the pixels. A colour of 0x102030 turns into 0xEFDFCF.
    QImage inverted = image.copy(caretArea);
    inverted.invertPixels(QImage::InvertRgb);
    painter.drawImage(caretArea.topLeft(), inverted);
  }
}

void QtWindowHost::HandleButton(QMouseEvent* e, MouseAction action) {
  gui::MouseButton button;
  switch (e->button()) {
    case Qt::LeftButton: button = mbLeft; break;
    case Qt::RightButton: button = mbRight; break;
    case Qt::MiddleButton: button = mbMiddle; break;
    // Further buttons, such as the side buttons of a mouse, are dropped.
    default: return;
  }
  if (!m_inputEnabled) return;
  m_window.HostMouseButton(action, button, ShiftStateOf(e->modifiers(), e->buttons()),
                           PointOf(e->position()));
}

void QtWindowHost::mousePressEvent(QMouseEvent* e) { HandleButton(e, MouseAction::Press); }

void QtWindowHost::mouseReleaseEvent(QMouseEvent* e) { HandleButton(e, MouseAction::Release); }

void QtWindowHost::mouseDoubleClickEvent(QMouseEvent* e) {
  // Qt sends this in place of the second press, so a double click arrives as press, release,
  // double click, release.
  HandleButton(e, MouseAction::DoubleClick);
}

void QtWindowHost::mouseMoveEvent(QMouseEvent* e) {
  if (!m_inputEnabled) return;
  m_window.HostMouseMove(ShiftStateOf(e->modifiers(), e->buttons()), PointOf(e->position()));
}

void QtWindowHost::wheelEvent(QWheelEvent* e) {
  if (!m_inputEnabled) return;
  int delta = e->angleDelta().y();
  // A purely horizontal scroll has no vertical part and is left unaccepted.
  if (delta == 0) return;
  m_window.HostMouseWheel(ShiftStateOf(e->modifiers(), e->buttons()), delta, PointOf(e->position()));
  e->accept();
}

// Reported even while input is disabled, unlike moves and buttons.
void QtWindowHost::leaveEvent(QEvent*) { m_window.HostMouseLeave(); }

void QtWindowHost::keyPressEvent(QKeyEvent* e) {
  if (!m_inputEnabled) return;
  ShiftState shift = ShiftStateOf(e->modifiers());
  m_window.HostKeyDown(VirtualKeyOf(*e), shift, e->isAutoRepeat(), e->text().toStdU16String());
  e->accept();
}

void QtWindowHost::keyReleaseEvent(QKeyEvent* e) {
  // A held key makes Qt send repeated releases as well as presses. Dropping those releases gives
  // the window many key downs and a single key up.
  if (!m_inputEnabled || e->isAutoRepeat()) return;
  m_window.HostKeyUp(VirtualKeyOf(*e), ShiftStateOf(e->modifiers()));
  e->accept();
}

void QtWindowHost::inputMethodEvent(QInputMethodEvent* e) {
  // Only committed text is passed on; text still being composed is not.
  if (m_inputEnabled && !e->commitString().isEmpty()) m_window.HostInputMethodText(e->commitString().toStdU16String());
  e->accept();
}

QVariant QtWindowHost::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImCursorRectangle: {
      Rect r = m_window.InputMethodRect();
      return QRect(r.left, r.top, r.Width(), r.Height());
    }
    case Qt::ImFont:
      if (WinControl* focused = m_window.FocusedControl()) return ToQFont(focused->ImeFont(), true);
      return QWidget::inputMethodQuery(query);
    default:
      return QWidget::inputMethodQuery(query);
  }
}

void QtWindowHost::closeEvent(QCloseEvent* e) {
  // The form decides: it hides, ends the program or stays.
  e->ignore();
  // The event is refused by now, so Qt itself does not hide the widget.
  m_window.HostCloseRequested();
}

void QtWindowHost::moveEvent(QMoveEvent*) {
  if (m_placing) return;
  // The client area's corner on the screen, the same measure that SetGeometry takes, not the
  // corner of the frame.
  QPoint p = mapToGlobal(QPoint(0, 0));
  m_window.HostMoved({p.x(), p.y()});
}

void QtWindowHost::resizeEvent(QResizeEvent* e) {
  if (m_placing) return;
  m_window.HostResized({e->size().width(), e->size().height()});
}

void QtWindowHost::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange) {
    if (m_window.TakesActivation()) m_window.HostActivated(isActiveWindow());
  } else if (e->type() == QEvent::WindowStateChange) {
    m_window.HostMinimized(isMinimized());
  }
  QWidget::changeEvent(e);
}

void QtWindowHost::hideEvent(QHideEvent* e) {
  // A drop-down that Qt closes (a click outside it) tells its control.
  if (!m_hiding && m_window.Kind() == WindowKind::Popup && !e->spontaneous()) m_window.HostPopupClosed();
  QWidget::hideEvent(e);
}

}  // namespace gui
