#pragma once
// Inside gui/qt only: one QWidget per top-level window of the layer. It shows the window's back
// buffer (painted first where damaged) with the caret inverted over it, and turns Qt's events
// into the window's input: mouse, wheel, keys as virtual keys with their text, input-method
// commits, activation, closing, moving, resizing and minimising.
//
// Framed windows are ordinary top-level windows (fixed size unless the style makes them
// sizeable, a maximise button only when the style asks for one); wherever the program places one
// or changes its size, and once the desktop has framed it after it shows, its frame is kept inside
// the work area of its screen (moved up or left as far as it would reach past it; a window larger
// than the work area keeps its title bar inside). Tool tips are Qt::ToolTip and drop-downs
// Qt::Popup windows, both shown without activation.

#include <QWidget>

#include "gui/top_level_window.h"
#include "gui/window_host.h"

namespace gui {

class QtWindowHost : public QWidget, public WindowHost {
 public:
  explicit QtWindowHost(TopLevelWindow& window);
  ~QtWindowHost() override;

  void SetGeometry(const Rect& surfaceOnScreen) override;
  void SetVisible(bool visible) override;
  void SetTitle(const std::u16string& title) override;
  void Present(const Rect& surfaceRect) override;
  void SetCursorShape(CursorShape shape) override;
  void SetMask(const Region* region) override;
  void StartSystemMove() override;
  void Activate() override;
  void Minimize() override;
  void Restore() override;
  bool IsMinimized() const override;
  void InputMethodChanged() override;
  void SetInputEnabled(bool enabled) override { m_inputEnabled = enabled; }

  TopLevelWindow& Window() const { return m_window; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void HandleButton(QMouseEvent* event, MouseAction action);
  bool Takes() const;
  // The frame the desktop draws around the client area: its own once it has framed the window,
  // else the one the layer counts.
  QMargins FrameMargins() const;
  QRect InsideWorkArea(const QRect& surface) const;
  // Moves the window inside the work area when it is not; tells the layer.
  void KeepInsideWorkArea();

  TopLevelWindow& m_window;
  bool m_inputEnabled = true;
  bool m_hiding = false;
  bool m_placing = false;
  bool m_fixedSize = false;
  bool m_keepInside = false;
  // Shown, and not yet checked with the desktop's own frame.
  bool m_framePending = false;
};

}  // namespace gui
