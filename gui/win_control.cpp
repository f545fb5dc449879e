/*
 * Keeps a control's children, window, frame, focus order and painting in step with one another.
 * Property setters store a value and perform a message on the control, and Dispatch turns messages
 * into the virtual hooks, into repaints or into notices to the children. A window here is the
 * m_handle flag plus, for a parentless control, a TopLevelWindow that collects damage for
 * everything below it. Painting goes down the tree through PaintTree and PaintSelf and comes back
 * to the control as paint messages. A child's window must go while the child is still linked to
 * its parent, because focus and damage are found through the parent chain.
 */
#include "gui/win_control.h"

#include <algorithm>
#include <stdexcept>

#include "gui/application.h"
#include "gui/canvas.h"
#include "gui/draw_edge.h"
#include "gui/top_level_window.h"

namespace gui {
namespace {

// The region is in device coordinates, so the origin is zeroed while it is set and put back
// afterwards. Callers can therefore use it whatever origin the canvas has.
void SetDeviceClip(Canvas& canvas, const Region& region) {
  Point origin = canvas.Origin();
  canvas.SetOrigin({0, 0});
  canvas.SetClipRegion(region);
  canvas.SetOrigin(origin);
}

// Keeps the order of the remaining entries, which is stacking or focus order. An absent pointer
// changes nothing.
template <class T>
void EraseFrom(std::vector<T*>& list, const Control* c) {
  list.erase(std::remove(list.begin(), list.end(), c), list.end());
}

}  // namespace

WinControl::WinControl(Component* owner) : Control(owner) {}

// Subclass parts are already gone here, so virtual calls made from this body reach this class's
// versions and not the overrides.
WinControl::~WinControl() {
  Destroying();
  // Owned components go first. The loops after it deal with children that are still attached,
  // which are only unparented and not deleted.
  DestroyComponents();
  while (!m_windowed.empty()) m_windowed.back()->SetParent(nullptr);
  while (!m_graphic.empty()) m_graphic.back()->SetParent(nullptr);
  // With a parent, unparenting also tears the window down through RemoveChild. A parentless
  // control has to do that itself.
  if (Parent())
    SetParent(nullptr);
  else
    DestroyHandle();
}

// --- Children ------------------------------------------------------------------------------------

Control* WinControl::Controls(int index) const {
  if (index < 0) return nullptr;
  if (index < static_cast<int>(m_graphic.size())) return m_graphic[index];
  // Indexes past the graphic children are rebased onto the windowed ones: with 2 graphic and 3
  // windowed children, index 3 becomes m_windowed[1], while index 5 becomes 3 and gives nullptr.
  index -= static_cast<int>(m_graphic.size());
  return index < static_cast<int>(m_windowed.size()) ? m_windowed[index] : nullptr;
}

bool WinControl::ContainsControl(const Control* control) const {
  // The walk starts at the control itself, so a control contains itself. A null argument gives
  // false.
  for (const Control* c = control; c; c = c->Parent())
    if (c == this) return true;
  return false;
}

Control* WinControl::ControlAtPos(Point p, bool allowDisabled, bool allowWinControls) const {
  if (allowWinControls) {
    // The last entry of each list is the top-most, hence the reverse walk. Windowed children are
    // tried first because they lie above all graphic ones.
    for (auto it = m_windowed.rbegin(); it != m_windowed.rend(); ++it) {
      WinControl* c = *it;
      if (c->Visible() && (allowDisabled || c->Enabled()) && c->BoundsRect().Contains(p)) return c;
    }
  }
  for (auto it = m_graphic.rbegin(); it != m_graphic.rend(); ++it) {
    Control* c = *it;
    if (!c->Visible() || !(allowDisabled || c->Enabled()) || !c->BoundsRect().Contains(p)) continue;
    Message hit(CM_HITTEST);
    // The hit test gets the point in the child's own coordinates: x 14 over a child whose Left is
    // 10 is passed as 4. A result of 0 lets the search go on to the child below.
    hit.pos = {p.x - c->Left(), p.y - c->Top()};
    if (c->Perform(hit) != 0) return c;
  }
  return nullptr;
}

void WinControl::Broadcast(Message& message) {
  // Works on a copy, since a child's handler may add, remove or restack children. A child moved to
  // another parent meanwhile is skipped.
  std::vector<Control*> children(m_graphic.begin(), m_graphic.end());
  children.insert(children.end(), m_windowed.begin(), m_windowed.end());
  for (Control* c : children) {
    if (!ContainsControl(c) || c->Parent() != this) continue;
    // The same message object goes to each child in turn, so what one child changes in it is seen
    // by the next.
    c->Perform(message);
    if (message.result != 0) return;
  }
}

// Unlike Broadcast, this sends a separate message to each child and ignores the results, so no
// child can stop the round.
void WinControl::NotifyControls(unsigned msg) {
  std::vector<Control*> children(m_graphic.begin(), m_graphic.end());
  children.insert(children.end(), m_windowed.begin(), m_windowed.end());
  for (Control* c : children)
    if (c->Parent() == this) c->Perform(msg);
}

// CM_CONTROLLISTCHANGE goes out before the child is linked and CM_CONTROLCHANGE after it is fully
// in place. RemoveChild sends the two in the opposite order.
void WinControl::InsertChild(Control* child) {
  Message listChange(CM_CONTROLLISTCHANGE, 1);
  listChange.sender = child;
  Perform(listChange);
  child->m_parent = this;
  WinControl* windowed = dynamic_cast<WinControl*>(child);
  if (windowed) {
    // Appending puts the child on top of its kind and last in the focus order. From then on the
    // two lists are reordered independently.
    m_windowed.push_back(windowed);
    m_tabList.push_back(windowed);
  } else {
    m_graphic.push_back(child);
  }
  // The parent messages have to follow the assignment of m_parent, because a handler such as the
  // one for CM_PARENTCTL3DCHANGED reads the new parent's value.
  child->Perform(CM_PARENTCOLORCHANGED);
  child->Perform(CM_PARENTFONTCHANGED);
  child->Perform(CM_PARENTSHOWHINTCHANGED);
  if (windowed) {
    windowed->Perform(CM_PARENTCTL3DCHANGED);
    // If this control has no window yet, the child's is made later, when CreateHandle walks the
    // windowed children.
    if (m_handle) windowed->CreateHandle();
  }
  Message change(CM_CONTROLCHANGE, 1);
  change.sender = child;
  Perform(change);
}

void WinControl::RemoveChild(Control* child) {
  Message change(CM_CONTROLCHANGE, 0);
  change.sender = child;
  Perform(change);
  if (WinControl* windowed = dynamic_cast<WinControl*>(child)) {
    // The focus is dropped while the child is still linked, because ContainsControl climbs from
    // the focused control through its parents.
    if (TopLevelWindow* w = Window()) {
      if (w->FocusedControl() && windowed->ContainsControl(w->FocusedControl())) w->SetFocusedControl(nullptr);
    }
    // Must come before m_parent is cleared: DestroyHandle uses the parent to repaint the area the
    // window leaves.
    windowed->DestroyHandle();
    EraseFrom(m_windowed, child);
    EraseFrom(m_tabList, child);
  } else {
    EraseFrom(m_graphic, child);
  }
  child->m_parent = nullptr;
  Message listChange(CM_CONTROLLISTCHANGE, 0);
  listChange.sender = child;
  Perform(listChange);
}

// Changes only the stacking list. The focus order in m_tabList stays as it was.
void WinControl::Restack(Control* child, bool toFront) {
  auto move = [&](auto& list) {
    auto it = std::find(list.begin(), list.end(), child);
    if (it == list.end()) return;
    auto value = *it;
    list.erase(it);
    if (toFront)
      list.push_back(value);
    else
      list.insert(list.begin(), value);
  };
  if (dynamic_cast<WinControl*>(child)) {
    move(m_windowed);
    WinControl* w = static_cast<WinControl*>(child);
    // The area is invalidated through this control, so that siblings which gain or lose cover
    // there are repainted along with the child.
    Rect b = w->BoundsRect();
    InvalidateRect(&b, true);
  } else {
    move(m_graphic);
    child->Invalidate();
  }
}

// --- The window ----------------------------------------------------------------------------------

void WinControl::HandleNeeded() {
  if (m_handle) return;
  if (WinControl* parent = Parent()) {
    parent->HandleNeeded();
    // The parent's CreateHandle also makes its children's windows, so this one often exists by
    // now.
    if (!m_handle) CreateHandle();
  } else {
    CreateHandle();
  }
}

// Reads the current properties and must not change the control: GetFrameInsets also calls it, just
// to measure, when there is no window.
void WinControl::CreateParams(WindowParams& params) {
  params.caption = Text();
  params.style = (Parent() ? WS_CHILD : WS_POPUP) | WS_CLIPSIBLINGS;
  if (ControlStyle() & csAcceptsControls) params.style |= WS_CLIPCHILDREN;
  if (!Enabled()) params.style |= WS_DISABLED;
  if (m_tabStop) params.style |= WS_TABSTOP;
  if (Visible()) params.style |= WS_VISIBLE;
  params.exStyle = 0;
  params.classStyle = (ControlStyle() & csDoubleClicks) ? CS_DBLCLKS : 0;
  params.x = Left();
  params.y = Top();
  params.width = Width();
  params.height = Height();
}

void WinControl::CreateWnd() {
  // Starts from fresh parameters, so nothing from an earlier window carries over.
  m_params = WindowParams();
  CreateParams(m_params);
  m_handle = true;
  // During RecreateWnd the old TopLevelWindow is still there and is used again.
  if (!Parent() && !m_topLevel) m_topLevel = std::make_unique<TopLevelWindow>(*this);
}

void WinControl::DestroyWnd() {
  m_handle = false;
  // Keeping the object while recreating spares the top-level window from being closed and replaced
  // just because its style changed.
  if (!m_recreating) m_topLevel.reset();
}

void WinControl::CreateHandle() {
  if (m_handle) return;
  SetControlState(csCreating);
  CreateWnd();
  ClearControlState(csCreating);
  // Sent once the window exists but before the children's windows do.
  Perform(WM_CREATE);
  // A child that got its window during WM_CREATE, for example by being inserted there, is left
  // alone by the early return.
  for (WinControl* child : std::vector<WinControl*>(m_windowed))
    if (child->Parent() == this) child->CreateHandle();
  if (m_topLevel) {
    m_topLevel->InvalidateAll();
  } else if (Parent() && Visible()) {
    Rect b = BoundsRect();
    Parent()->InvalidateRect(&b, true);
  }
}

void WinControl::DestroyHandle() {
  if (!m_handle) return;
  // Children lose their windows first, top-most first, while this window still exists and can take
  // the damage they report.
  for (auto it = m_windowed.rbegin(); it != m_windowed.rend(); ++it) (*it)->DestroyHandle();
  Application& app = Application::Current();
  if (app.GetCaret().Owner() == this) app.GetCaret().Destroy();
  // A parentless control skips this step, but each child has already cleared a focus that lay
  // inside it.
  if (Parent()) {
    TopLevelWindow* w = Window();
    if (w && w->FocusedControl() && ContainsControl(w->FocusedControl())) w->SetFocusedControl(nullptr);
  }
  SetControlState(csDestroyingHandle);
  Perform(WM_DESTROY);
  DestroyWnd();
  ClearControlState(csDestroyingHandle);
  // Repaints what the vanished window covered. This relies on the parent link still being there.
  if (Parent() && Visible()) {
    Rect b = BoundsRect();
    Parent()->InvalidateRect(&b, true);
  }
}

void WinControl::RecreateWnd() {
  if (!m_handle) return;
  TopLevelWindow* w = Window();
  // Remembered because tearing down the children's windows clears the focus; it is given back at
  // the end if that control can still take it.
  WinControl* focused = w ? w->FocusedControl() : nullptr;
  bool focusInside = focused && ContainsControl(focused);
  // Set around both calls so that DestroyWnd keeps the TopLevelWindow and CreateWnd finds it.
  m_recreating = true;
  DestroyHandle();
  CreateHandle();
  m_recreating = false;
  if (m_topLevel) {
    m_topLevel->ParamsChanged();
    m_topLevel->Show(Visible());
  }
  w = Window();
  if (w && focusInside && focused->CanFocus()) w->SetFocusedControl(focused);
}

// --- Frame ---------------------------------------------------------------------------------------

FrameInsets WinControl::GetFrameInsets() const {
  // With a window, the styles it was made with count, so a changed style shows in the insets only
  // after RecreateWnd. Without one, CreateParams is asked what it would make.
  WindowParams params = m_params;
  if (!m_handle) {
    params = WindowParams();
    const_cast<WinControl*>(this)->CreateParams(params);
  }
  // For example WS_BORDER and WS_EX_CLIENTEDGE give 1 + 2 = 3, two bevel cuts of width 1 add 2 and
  // a border width of 4 makes 9 per side. A control 100 wide then has a client 82 wide. Leaving
  // out beLeft lowers the left side alone to 7.
  int ring = 0;
  if (params.style & WS_BORDER) ring += 1;
  if (params.exStyle & WS_EX_CLIENTEDGE) ring += 2;
  if (params.exStyle & WS_EX_STATICEDGE) ring += 1;
  FrameInsets in{ring, ring, ring, ring};
  if (m_bevelKind != bkNone) {
    // bvSpace takes up its width like a drawn cut, although PaintDefaultFrame draws nothing for
    // it.
    int edge = (m_bevelInner != bvNone ? m_bevelWidth : 0) + (m_bevelOuter != bvNone ? m_bevelWidth : 0);
    if (m_bevelEdges & beLeft) in.left += edge;
    if (m_bevelEdges & beTop) in.top += edge;
    if (m_bevelEdges & beRight) in.right += edge;
    if (m_bevelEdges & beBottom) in.bottom += edge;
  }
  in.left += m_borderWidth;
  in.top += m_borderWidth;
  in.right += m_borderWidth;
  in.bottom += m_borderWidth;
  return in;
}

Rect WinControl::ClientRect() const {
  FrameInsets in = GetFrameInsets();
  // Client coordinates start at 0, 0 inside the frame. A frame larger than the control gives an
  // empty client, never a negative size.
  return {0, 0, std::max(0, Width() - in.left - in.right), std::max(0, Height() - in.top - in.bottom)};
}

Point WinControl::ClientOffsetInParent() const {
  FrameInsets in = GetFrameInsets();
  return {Left() + in.left, Top() + in.top};
}

// A changed frame alters the client size while the bounds stay the same, so WM_SIZE is sent here
// to let the control lay itself out again.
void WinControl::FrameChanged() {
  RedrawFrame(true);
  Perform(WM_SIZE, SIZE_RESTORED);
}

void WinControl::SetBorderWidth(int width) {
  width = std::max(0, width);
  if (width == m_borderWidth) return;
  m_borderWidth = width;
  FrameChanged();
}

void WinControl::SetBevelKind(BevelKind kind) {
  if (kind == m_bevelKind) return;
  m_bevelKind = kind;
  FrameChanged();
}

void WinControl::SetBevelInner(BevelCut cut) {
  if (cut == m_bevelInner) return;
  m_bevelInner = cut;
  FrameChanged();
}

void WinControl::SetBevelOuter(BevelCut cut) {
  if (cut == m_bevelOuter) return;
  m_bevelOuter = cut;
  FrameChanged();
}

void WinControl::SetBevelWidth(int width) {
  width = std::max(1, width);
  if (width == m_bevelWidth) return;
  m_bevelWidth = width;
  FrameChanged();
}

void WinControl::SetBevelEdges(BevelEdges edges) {
  // Drops bits that are not edges, as PaintDefaultFrame passes this value straight on as DrawEdge
  // flags.
  edges &= kAllBevelEdges;
  if (edges == m_bevelEdges) return;
  m_bevelEdges = edges;
  FrameChanged();
}

void WinControl::SetCtl3D(bool value) {
  // Setting the value directly stops following the parent, even when the value is the same.
  m_parentCtl3D = false;
  if (value == m_ctl3D) return;
  m_ctl3D = value;
  Perform(CM_CTL3DCHANGED);
}

void WinControl::SetParentCtl3D(bool value) {
  if (value == m_parentCtl3D) return;
  m_parentCtl3D = value;
  // Starting to follow takes over the parent's value at once. Ceasing to follow keeps the present
  // one.
  if (value && Parent()) Perform(CM_PARENTCTL3DCHANGED);
}

void WinControl::RedrawFrame(bool client) {
  TopLevelWindow* w = Window();
  if (!w || !m_handle || !Showing()) return;
  Region damage = Region(w->WindowRectOf(*this)).Intersected(w->VisibleRegionOf(*this, false));
  // Without `client` the client rectangle is cut out, so only the ring around it is repainted.
  if (!client) damage = damage.Subtracted(Region(w->ClientRectOf(*this)));
  w->Invalidate(damage, true);
}

void WinControl::PaintDefaultFrame(Canvas& canvas) {
  Rect r{0, 0, Width(), Height()};
  // Fills the whole window, so the clip has to keep it off the client, as PaintSelf does. The fill
  // is also what shows as the border width.
  canvas.FillRect(r, GetColor());
  const WindowParams& params = m_params;
  if (params.style & WS_BORDER) {
    canvas.SetBrush(Brush::SolidColor(clWindowFrame));
    canvas.FrameRect(r);
    // The rectangle shrinks past each part as it is drawn, here by hand and below through
    // BF_ADJUST, so the order of these steps must match the nesting of the frame.
    r = r.Inflated(-1, -1);
  }
  if (params.exStyle & WS_EX_CLIENTEDGE) DrawEdge(canvas, r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  if (params.exStyle & WS_EX_STATICEDGE) DrawEdge(canvas, r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  if (m_bevelKind != bkNone) {
    // Both tables are indexed by BevelCut, so their entries must stay in the order of that enum.
    static constexpr unsigned kInner[] = {0, BDR_SUNKENINNER, BDR_RAISEDINNER, 0};
    static constexpr unsigned kOuter[] = {0, BDR_SUNKENOUTER, BDR_RAISEDOUTER, 0};
    unsigned flags = m_bevelEdges;
    if (m_bevelKind == bkSoft) flags |= BF_SOFT;
    if (m_bevelKind == bkFlat) flags |= BF_FLAT;
    if (!m_ctl3D) flags |= BF_MONO;
    DrawEdge(canvas, r, kInner[m_bevelInner] | kOuter[m_bevelOuter], flags);
  }
}

// --- Focus ---------------------------------------------------------------------------------------

void WinControl::SetTabStop(bool value) {
  if (value == m_tabStop) return;
  m_tabStop = value;
  Perform(CM_TABSTOPCHANGED);
}

int WinControl::TabOrder() const {
  if (!Parent()) return -1;
  const auto& list = Parent()->m_tabList;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void WinControl::SetTabOrder(int order) {
  if (!Parent()) return;
  auto& list = Parent()->m_tabList;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  // Removing first makes the index count the other siblings. Moving A to 2 in A B C D leaves B C D
  // and then gives B C A D; an order of 9 is clamped to 3, the end.
  list.erase(it);
  order = std::clamp(order, 0, static_cast<int>(list.size()));
  list.insert(list.begin() + order, this);
}

bool WinControl::CanFocus() const {
  const Control* c = this;
  if (!Parent()) return Visible() && Enabled();
  // The loop stops before the parentless root and does not test it, so a control can be given the
  // focus while its form is still hidden or disabled.
  while (c->Parent()) {
    if (!c->Visible() || !c->Enabled()) return false;
    c = c->Parent();
  }
  return true;
}

bool WinControl::Focused() const {
  TopLevelWindow* w = Window();
  return w && w->Active() && w->FocusedControl() == this;
}

void WinControl::SetFocus() {
  if (!CanFocus()) throw std::runtime_error("Cannot focus a disabled or invisible window");
  WinControl* root = this;
  while (root->Parent()) root = root->Parent();
  // Makes the windows of the whole tree, so the focus can be set before the form is first shown.
  root->HandleNeeded();
  TopLevelWindow* w = root->OwnWindow();
  if (!w) return;
  // For the root itself nullptr is passed: no child holds the focus then.
  w->SetFocusedControl(this == root ? nullptr : this);
  if (!w->Active() && root->Showing() && w->TakesActivation() && w->Host()) w->Host()->Activate();
}

// Appends without clearing the list, and each control comes just before its own descendants.
void WinControl::GetTabOrderList(std::vector<WinControl*>& list) const {
  for (WinControl* c : m_tabList) {
    list.push_back(c);
    c->GetTabOrderList(list);
  }
}

WinControl* WinControl::FindNextControl(WinControl* current, bool forward, bool checkTabStop, bool checkParent) const {
  std::vector<WinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  int n = static_cast<int>(list.size());
  auto found = std::find(list.begin(), list.end(), current);
  // A `current` outside the list starts one step short of the wanted end: with 3 entries, forward
  // starts at 2 and first tries 0, backward starts at 0 and first tries 2.
  int start = found == list.end() ? (forward ? n - 1 : 0) : static_cast<int>(found - list.begin());
  int i = start;
  // The starting entry is tried last, so `current` itself is returned when it is the sole match.
  // SelectNext reports that as no move.
  do {
    if (forward) {
      if (++i == n) i = 0;
    } else {
      if (i == 0) i = n;
      --i;
    }
    WinControl* c = list[i];
    if (c->CanFocus() && (!checkTabStop || c->TabStop()) && (!checkParent || c->Parent() == this)) return c;
  } while (i != start);
  return nullptr;
}

bool WinControl::SelectNext(WinControl* current, bool forward, bool checkTabStop) {
  WinControl* next = FindNextControl(current, forward, checkTabStop, false);
  if (!next || next == current) return false;
  next->SetFocus();
  return true;
}

void WinControl::SelectFirst() {
  // A null `current` is never in the list, so the search begins at its first entry.
  if (WinControl* first = FindNextControl(nullptr, true, true, false)) first->SetFocus();
}

// --- Painting ------------------------------------------------------------------------------------

void WinControl::Invalidate() {
  // An opaque control asks for no erasing, so its paint handler has to cover the whole damaged
  // area.
  if (Visible()) InvalidateRect(nullptr, !(ControlStyle() & csOpaque));
}

void WinControl::InvalidateRect(const Rect* rect, bool erase) {
  TopLevelWindow* w = Window();
  if (!w || !m_handle || !Showing()) return;
  Rect client = w->ClientRectOf(*this);
  // Moves the rectangle from client to top-level window coordinates and cuts it to the client, so
  // this call can't damage the frame.
  Rect r = rect ? rect->Translated(client.left, client.top).Intersected(client) : client;
  if (r.IsEmpty()) return;
  w->Invalidate(Region(r).Intersected(w->VisibleRegionOf(*this, false)), erase);
}

void WinControl::InvalidateClientRect(const Rect& rect, bool erase) { InvalidateRect(&rect, erase); }

void WinControl::BoundsChanged(const Rect& oldBounds) {
  if (!Parent()) {
    if (m_topLevel) m_topLevel->UpdateGeometry();
    return;
  }
  if (!Visible()) return;
  // Both places need painting: the old one shows what was underneath, the new one shows the
  // control.
  Parent()->InvalidateRect(&oldBounds, true);
  Rect now = BoundsRect();
  Parent()->InvalidateRect(&now, true);
}

void WinControl::PaintTo(Canvas& canvas, int x, int y) {
  Point origin = canvas.Origin();
  Region area = canvas.DeviceClip();
  // The clip serves as both the paint and the erase area, so every background is painted too.
  PaintTree(canvas, {origin.x + x, origin.y + y}, area, area);
}

void WinControl::PaintTree(Canvas& canvas, Point origin, const Region& area, const Region& erase) {
  Region visible = area.Intersected(Region(Rect::FromSize(origin.x, origin.y, Width(), Height())));
  if (visible.IsEmpty()) return;
  FrameInsets in = GetFrameInsets();
  Rect client = ClientRect().Translated(origin.x + in.left, origin.y + in.top);
  Region clientArea = visible.Intersected(Region(client));
  std::vector<WinControl*> kids;
  for (WinControl* c : m_windowed)
    if (c->Visible()) kids.push_back(c);
  Region own = visible;
  // All visible windowed children are cut out of this control's own area, so it never paints
  // beneath them.
  for (WinControl* c : kids)
    own = own.Subtracted(Region(Rect::FromSize(client.left + c->Left(), client.top + c->Top(), c->Width(), c->Height())));
  PaintSelf(canvas, origin, own, erase.Intersected(own));
  for (size_t i = 0; i < kids.size(); ++i) {
    Region childArea = clientArea;
    // Each child loses the parts covered by siblings later in the list. Of three children, the
    // first is cut by two rectangles and the last by none.
    for (size_t j = i + 1; j < kids.size(); ++j)
      childArea = childArea.Subtracted(Region(Rect::FromSize(client.left + kids[j]->Left(), client.top + kids[j]->Top(),
                                                             kids[j]->Width(), kids[j]->Height())));
    // Paint handlers run during this loop, so a child may have been moved to another parent since
    // the list was made.
    if (kids[i]->Parent() == this)
      kids[i]->PaintTree(canvas, {client.left + kids[i]->Left(), client.top + kids[i]->Top()}, childArea, erase);
  }
}

// Paints in three passes, frame, background and client, each with its own clip and saved canvas
// state, so a handler's canvas settings don't leak into the next pass.
void WinControl::PaintSelf(Canvas& canvas, Point origin, const Region& own, const Region& erase) {
  if (own.IsEmpty()) return;
  FrameInsets in = GetFrameInsets();
  Rect client = ClientRect().Translated(origin.x + in.left, origin.y + in.top);
  Application& app = Application::Current();
  Region frame = own.Subtracted(Region(client));
  if (!frame.IsEmpty()) {
    Canvas::StateSaver save(canvas);
    canvas.SetOrigin({0, 0});
    SetDeviceClip(canvas, frame);
    // The frame is painted with 0, 0 at the window's corner, the other two passes with it at the
    // client's corner.
    canvas.SetOrigin(origin);
    app.Guard([&] {
      Message m(WM_NCPAINT);
      m.canvas = &canvas;
      Perform(m);
    });
  }
  Region inside = own.Intersected(Region(client));
  if (inside.IsEmpty()) return;
  // The background is erased just where the damage asked for it. The rest of `inside` goes
  // directly to WM_PAINT.
  Region eraseInside = erase.Intersected(inside);
  if (!eraseInside.IsEmpty()) {
    Canvas::StateSaver save(canvas);
    canvas.SetOrigin({0, 0});
    SetDeviceClip(canvas, eraseInside);
    canvas.SetOrigin(client.TopLeft());
    app.Guard([&] {
      Message m(WM_ERASEBKGND);
      m.canvas = &canvas;
      Perform(m);
    });
  }
  Canvas::StateSaver save(canvas);
  canvas.SetOrigin({0, 0});
  SetDeviceClip(canvas, inside);
  canvas.SetOrigin(client.TopLeft());
  app.Guard([&] {
    Message m(WM_PAINT);
    m.canvas = &canvas;
    Perform(m);
  });
}

void WinControl::PaintWindow(Canvas&) {}

void WinControl::PaintControls(Canvas& canvas) {
  Rect clip = canvas.ClipBox();
  // Painted from a copy, bottom to top, so that later children draw over earlier ones.
  for (Control* c : std::vector<Control*>(m_graphic)) {
    if (c->Parent() != this || !c->Visible() || !c->BoundsRect().Intersects(clip)) continue;
    if (c->ControlState() & csPaintCopy) continue;
    Canvas::StateSaver save(canvas);
    // The origin must move before the clip is cut, since the clip rectangle is given in the
    // child's coordinates.
    canvas.MoveOrigin(c->Left(), c->Top());
    canvas.IntersectClipRect({0, 0, c->Width(), c->Height()});
    Message m(WM_PAINT);
    m.canvas = &canvas;
    c->Perform(m);
  }
}

WindowCanvas WinControl::GetDC(bool frame) {
  TopLevelWindow* w = Window();
  if (!w || !m_handle) {
    WindowCanvas dc(nullptr);
    dc->SetFont(GetFont());
    return dc;
  }
  WindowCanvas dc(w);
  Region clip = w->VisibleRegionOf(*this, true);
  if (!frame) clip = clip.Intersected(Region(w->ClientRectOf(*this)));
  // The visible region is in top-level window coordinates, so it is applied independently of the
  // origin, which is set next.
  SetDeviceClip(*dc, clip);
  dc->SetOrigin(frame ? w->WindowRectOf(*this).TopLeft() : w->ClientRectOf(*this).TopLeft());
  dc->SetFont(GetFont());
  return dc;
}

void WinControl::SetImeCompositionRect(const Rect& rect) {
  m_imeRect = rect;
  TopLevelWindow* w = Window();
  // The input method is told at once only if this control has the focus. Otherwise the rectangle
  // is just stored.
  if (w && w->FocusedControl() == this && w->Host()) w->Host()->InputMethodChanged();
}

// --- Messages ------------------------------------------------------------------------------------

void WinControl::SetParent(WinControl* parent) {
  if (parent == Parent()) return;
  // A parentless control gives up its own top-level window before it becomes a child. Otherwise
  // m_handle would stay set and CreateHandle would return early under the new parent.
  if (!Parent() && m_topLevel) DestroyHandle();
  Control::SetParent(parent);
}

void WinControl::SetVisible(bool visible) {
  if (visible == Visible()) return;
  if (!visible) {
    // The focus leaves before the control is hidden, so that no hidden child keeps receiving keys.
    TopLevelWindow* w = Window();
    if (w && Parent() && w->FocusedControl() && ContainsControl(w->FocusedControl())) w->SetFocusedControl(nullptr);
  }
  Control::SetVisible(visible);
  if (!Parent()) {
    // Showing a parentless control makes its window on first use; hiding it keeps the window.
    if (visible) HandleNeeded();
    if (m_topLevel) m_topLevel->Show(visible);
  } else if (visible) {
    Rect b = BoundsRect();
    Parent()->InvalidateRect(&b, true);
  }
}

bool WinControl::Showing() const {
  // Every control on the way up must be visible, but just the root's window is checked.
  if (Parent()) return Visible() && Parent()->Showing();
  return Visible() && m_handle;
}

void WinControl::Dispatch(Message& m) {
  switch (m.msg) {
    case WM_KEYDOWN: {
      // The handler gets a copy by reference and the result is written back, so whoever sent the
      // message sees a changed key.
      int key = m.key;
      KeyDown(key, m.shift);
      m.key = key;
      return;
    }
    case WM_KEYUP: {
      int key = m.key;
      KeyUp(key, m.shift);
      m.key = key;
      return;
    }
    case WM_CHAR: {
      char16_t key = static_cast<char16_t>(m.key);
      KeyPress(key);
      m.key = key;
      return;
    }
    case CM_ENTER:
      DoEnter();
      return;
    case CM_EXIT:
      DoExit();
      return;
    case CM_DIALOGKEY:
    case CM_DIALOGCHAR:
    case CM_FOCUSCHANGED:
      Broadcast(m);
      return;
    case WM_PAINT:
      if (m.canvas) {
        PaintWindow(*m.canvas);
        PaintControls(*m.canvas);
      }
      return;
    case WM_ERASEBKGND:
      if (m.canvas) m.canvas->FillRect(m.canvas->ClipBox(), GetColor());
      // Reported as erased even when the message carries no canvas.
      m.result = 1;
      return;
    case WM_NCPAINT:
      if (m.canvas) PaintDefaultFrame(*m.canvas);
      return;
    case WM_NCHITTEST:
      m.result = HTCLIENT;
      return;
    case CM_COLORCHANGED:
      Invalidate();
      NotifyControls(CM_PARENTCOLORCHANGED);
      return;
    case CM_FONTCHANGED:
      Invalidate();
      NotifyControls(CM_PARENTFONTCHANGED);
      return;
    case CM_SHOWHINTCHANGED:
      NotifyControls(CM_PARENTSHOWHINTCHANGED);
      return;
    case CM_CTL3DCHANGED:
      RedrawFrame(true);
      NotifyControls(CM_PARENTCTL3DCHANGED);
      return;
    case CM_PARENTCTL3DCHANGED:
      if (m_parentCtl3D && Parent()) {
        SetCtl3D(Parent()->Ctl3D());
        // SetCtl3D has just cleared the flag, so it is set again. Without this the control would
        // follow its parent only once.
        m_parentCtl3D = true;
      }
      return;
    case CM_SYSCOLORCHANGE:
      RedrawFrame(true);
      NotifyControls(CM_SYSCOLORCHANGE);
      return;
    case CM_ENABLEDCHANGED: {
      TopLevelWindow* w = Window();
      // A disabled control can't keep the focus, nor can anything inside it.
      if (!Enabled() && w && Parent() && w->FocusedControl() && ContainsControl(w->FocusedControl()))
        w->SetFocusedControl(nullptr);
      Perform(WM_ENABLE, Enabled() ? 1 : 0);
      RedrawFrame(true);
      return;
    }
    case CM_TEXTCHANGED:
      Invalidate();
      if (m_topLevel) m_topLevel->UpdateTitle();
      return;
    default:
      Control::Dispatch(m);
      return;
  }
}

void WinControl::DefaultHandler(Message& m) { Control::DefaultHandler(m); }

// The event is fired from here, so an override that doesn't call this version silences it. The
// same holds for the other key hooks and for DoEnter and DoExit.
void WinControl::KeyDown(int& key, ShiftState shift) {
  if (m_onKeyDown) m_onKeyDown(key, shift);
}

void WinControl::KeyUp(int& key, ShiftState shift) {
  if (m_onKeyUp) m_onKeyUp(key, shift);
}

void WinControl::KeyPress(char16_t& key) {
  if (m_onKeyPress) m_onKeyPress(key);
}

void WinControl::DoEnter() {
  if (m_onEnter) m_onEnter();
}

void WinControl::DoExit() {
  if (m_onExit) m_onExit();
}

void WinControl::Notification(Component* component, Operation operation) {
  Control::Notification(component, operation);
}

}  // namespace gui
