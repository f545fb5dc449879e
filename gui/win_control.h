#pragma once
// A control with a window of its own: it holds child controls, takes the keyboard focus, has a
// frame around its client area and paints through the window procedure. All windows of one
// top-level window share that window's back buffer (TopLevelWindow); this class is where a
// window's painting, focus order and dialog keys live.
//
// The window: a windowed control has one while it sits, through its parents, in a parentless
// windowed control that has one (a form, a hint window, a drop-down list); HandleNeeded makes
// the top-level one. CreateWnd and DestroyWnd run when the window comes and goes (CreateParams
// first says what to make), RecreateWnd runs both, and HandleAllocated tells whether one exists.
// Without a window a control measures, but paints nowhere.
//
// The frame ("non-client" area): FrameInsets per side, from the window's border style
// (WS_BORDER 1, WS_EX_CLIENTEDGE 2, WS_EX_STATICEDGE 1), the bevels (BevelKind, BevelInner,
// BevelOuter, BevelWidth, BevelEdges) and BorderWidth, outermost first; the client rectangle is
// what is left. WM_NCPAINT paints the frame; its default draws exactly those parts. Subclasses
// that want another frame override FrameInsets and handle WM_NCPAINT.
//
// Painting a window (TopLevelWindow does it for what was invalidated): WM_NCPAINT for the damaged
// part of the frame, WM_ERASEBKGND (when the damage asked for erasing) and WM_PAINT for the
// damaged part of the client. The canvas is clipped to the damage, minus the windows of visible
// children and of siblings above; the default WM_PAINT calls PaintWindow and then paints the
// graphic children (PaintControls). The default WM_ERASEBKGND fills with the control's colour.
//
// Keys (routed by the top-level window to the focused control): WM_KEYDOWN, WM_CHAR and
// WM_KEYUP run KeyDown, KeyPress and KeyUp (and their events). CM_DIALOGKEY, CM_DIALOGCHAR and
// CM_FOCUSCHANGED are passed on to the children by default (Broadcast), so a form's dialog keys
// reach every control.
//
// GUI thread only.

#include <functional>
#include <memory>
#include <vector>

#include "gui/control.h"
#include "gui/region.h"
#include "gui/window_canvas.h"
#include "gui/window_params.h"

namespace gui {

class Canvas;

struct FrameInsets {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const FrameInsets&, const FrameInsets&) = default;
};

enum BevelKind { bkNone, bkTile, bkSoft, bkFlat };
enum BevelCut { bvNone, bvLowered, bvRaised, bvSpace };
using BevelEdges = unsigned;
enum BevelEdge : unsigned { beLeft = 1, beTop = 2, beRight = 4, beBottom = 8 };
constexpr BevelEdges kAllBevelEdges = beLeft | beTop | beRight | beBottom;

using KeyEvent = std::function<void(int& key, ShiftState shift)>;
using KeyPressEvent = std::function<void(char16_t& key)>;

class WinControl : public Control {
 public:
  explicit WinControl(Component* owner = nullptr);
  ~WinControl() override;

  // --- Children ------------------------------------------------------------------------------

  // Graphic children first, then windowed ones, each kind bottom to top (the toolkit's order).
  int ControlCount() const { return static_cast<int>(m_graphic.size() + m_windowed.size()); }
  Control* Controls(int index) const;
  const std::vector<Control*>& GraphicChildren() const { return m_graphic; }
  const std::vector<WinControl*>& WindowedChildren() const { return m_windowed; }
  bool ContainsControl(const Control* control) const;
  // The top-most child under a client point: windowed children only with allowWinControls,
  // disabled ones only with allowDisabled; a graphic child must also answer CM_HITTEST.
  Control* ControlAtPos(Point clientPos, bool allowDisabled, bool allowWinControls = false) const;
  // Sends the message to each child in order until one answers it (result not 0).
  void Broadcast(Message& message);
  // Sends the message to every child.
  void NotifyControls(unsigned msg);

  // --- The window ----------------------------------------------------------------------------

  bool HandleAllocated() const { return m_handle; }
  // Makes the window (and the parents' ones) when the control can have one.
  void HandleNeeded();
  void RecreateWnd();
  // The style of the current window (what CreateParams said when it was made).
  const WindowParams& Params() const { return m_params; }
  // The top-level window of a parentless control (nullptr otherwise or while it has none).
  TopLevelWindow* OwnWindow() const { return m_topLevel.get(); }

  // --- Frame ---------------------------------------------------------------------------------

  virtual FrameInsets GetFrameInsets() const;
  Rect ClientRect() const override;
  Point ClientOffsetInParent() const override;
  int BorderWidth() const { return m_borderWidth; }
  void SetBorderWidth(int width);
  BevelKind GetBevelKind() const { return m_bevelKind; }
  void SetBevelKind(BevelKind kind);
  BevelCut BevelInner() const { return m_bevelInner; }
  void SetBevelInner(BevelCut cut);
  BevelCut BevelOuter() const { return m_bevelOuter; }
  void SetBevelOuter(BevelCut cut);
  int BevelWidth() const { return m_bevelWidth; }
  void SetBevelWidth(int width);
  BevelEdges GetBevelEdges() const { return m_bevelEdges; }
  void SetBevelEdges(BevelEdges edges);
  bool Ctl3D() const { return m_ctl3D; }
  void SetCtl3D(bool value);
  bool ParentCtl3D() const { return m_parentCtl3D; }
  void SetParentCtl3D(bool value);
  // Repaints the frame (and, with `client`, the client) of the window.
  void RedrawFrame(bool client = false);

  // --- Focus ---------------------------------------------------------------------------------

  bool TabStop() const { return m_tabStop; }
  void SetTabStop(bool value);
  // The position among the parent's windowed children in the focus order.
  int TabOrder() const;
  void SetTabOrder(int order);
  // Visible and enabled, and so are all parents, up to a form.
  virtual bool CanFocus() const;
  // Holds the keyboard focus of an active window.
  bool Focused() const;
  // Moves the focus here (activating the window); throws std::runtime_error "Cannot focus a
  // disabled or invisible window" when the control cannot take it.
  virtual void SetFocus();
  // The windowed descendants in focus order: each parent before its children, children by
  // TabOrder.
  void GetTabOrderList(std::vector<WinControl*>& list) const;
  // The next (or previous) control after `current` in this control's focus order that can take
  // the focus, with TabStop set when checkTabStop, and a direct child when checkParent; wraps
  // around; nullptr when none.
  WinControl* FindNextControl(WinControl* current, bool forward, bool checkTabStop, bool checkParent) const;
  // Focuses FindNextControl (without checkParent); true when the focus moved.
  bool SelectNext(WinControl* current, bool forward, bool checkTabStop);
  // Focuses the first control of the focus order that takes it.
  void SelectFirst();

  // --- Painting ------------------------------------------------------------------------------

  void Invalidate() override;
  // Schedules a repaint of `rect` (client coordinates; nullptr: the whole client).
  void InvalidateRect(const Rect* rect, bool erase);
  // Paints the control, frame, children and all, onto `canvas` with its window's top-left at
  // (x, y), clipped by the canvas's clip.
  void PaintTo(Canvas& canvas, int x, int y);
  // A canvas on the window's pixels (client area, or the whole window with `frame`), clipped to
  // what of the control shows; what is drawn on it is shown when it goes. Without a window it
  // draws into a scratch bitmap.
  WindowCanvas GetDC(bool frame = false);

  // The rectangle the input method shows its composition at (client coordinates; empty: at the
  // caret), and the font it uses.
  void SetImeCompositionRect(const Rect& rect);
  const Rect& ImeCompositionRect() const { return m_imeRect; }
  void SetImeFont(const gui::Font& font) { m_imeFont = font; }
  const gui::Font& ImeFont() const { return m_imeFont; }

  // --- Events --------------------------------------------------------------------------------

  void SetOnKeyDown(KeyEvent handler) { m_onKeyDown = std::move(handler); }
  void SetOnKeyUp(KeyEvent handler) { m_onKeyUp = std::move(handler); }
  void SetOnKeyPress(KeyPressEvent handler) { m_onKeyPress = std::move(handler); }
  void SetOnEnter(NotifyEvent handler) { m_onEnter = std::move(handler); }
  void SetOnExit(NotifyEvent handler) { m_onExit = std::move(handler); }

  void SetParent(WinControl* parent) override;
  void SetVisible(bool visible) override;
  bool Showing() const override;

 protected:
  virtual void CreateParams(WindowParams& params);
  virtual void CreateWnd();
  virtual void DestroyWnd();

  virtual void KeyDown(int& key, ShiftState shift);
  virtual void KeyUp(int& key, ShiftState shift);
  virtual void KeyPress(char16_t& key);
  virtual void DoEnter();
  virtual void DoExit();

  // Paints the client area (WM_PAINT, before the graphic children); nothing here.
  virtual void PaintWindow(Canvas& canvas);
  // Paints the visible graphic children that meet the canvas's clip.
  void PaintControls(Canvas& canvas);
  // The default frame: border, bevels and border width.
  void PaintDefaultFrame(Canvas& canvas);

  void Dispatch(Message& message) override;
  void DefaultHandler(Message& message) override;
  void InvalidateClientRect(const Rect& rect, bool erase) override;
  void BoundsChanged(const Rect& oldBounds) override;
  void Notification(Component* component, Operation operation) override;

 private:
  friend class Control;
  friend class TopLevelWindow;
  void InsertChild(Control* child);
  void RemoveChild(Control* child);
  // Moves a child to the top (or bottom) of its kind.
  void Restack(Control* child, bool toFront);
  void PaintTree(Canvas& canvas, Point windowOrigin, const Region& area, const Region& erase);
  void PaintSelf(Canvas& canvas, Point windowOrigin, const Region& own, const Region& erase);
  void CreateHandle();
  void DestroyHandle();
  void FrameChanged();

  std::vector<Control*> m_graphic;
  std::vector<WinControl*> m_windowed;
  std::vector<WinControl*> m_tabList;
  bool m_handle = false;
  bool m_recreating = false;
  WindowParams m_params;
  std::unique_ptr<TopLevelWindow> m_topLevel;

  int m_borderWidth = 0;
  BevelKind m_bevelKind = bkNone;
  BevelCut m_bevelInner = bvRaised;
  BevelCut m_bevelOuter = bvLowered;
  int m_bevelWidth = 1;
  BevelEdges m_bevelEdges = kAllBevelEdges;
  bool m_ctl3D = true;
  bool m_parentCtl3D = true;
  bool m_tabStop = false;
  Rect m_imeRect;
  gui::Font m_imeFont;

  KeyEvent m_onKeyDown;
  KeyEvent m_onKeyUp;
  KeyPressEvent m_onKeyPress;
  NotifyEvent m_onEnter;
  NotifyEvent m_onExit;
};

}  // namespace gui
