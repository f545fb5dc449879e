// The mouse through a form: targets, capture, clicks, hovering, cursors and dragging the window.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/custom_control.h"
#include "gui/custom_form.h"
#include "gui/graphic_control.h"
#include "tests/gui/support/headless_app.h"

namespace gui {
namespace {

using MouseTest = testing::HeadlessAppTest;
using Log = std::vector<std::string>;

// Coordinates may be negative: a control that holds the capture also hears of points left of or
// above its client.
std::string Where(const Message& m) { return "(" + std::to_string(m.pos.x) + "," + std::to_string(m.pos.y) + ")"; }

// Logs the mouse messages a control gets, with their client coordinates.
template <class Base>
class MouseProbe : public Base {
 public:
  // The form owns the probe, while `parent` decides where it lies. Bounds are left, top, right,
  // bottom in the parent's client coordinates, so {10, 10, 110, 90} is 100 wide and 80 high.
  MouseProbe(Form& form, WinControl* parent, std::string name, Rect bounds, Log& log) : Base(&form), m_log(log) {
    this->SetName(name);
    this->SetParent(parent);
    this->SetBoundsRect(bounds);
    // The click is logged from the event and not from a message, so the line appears only when the
    // control itself decides that a press and release made a click.
    this->SetOnClick([this] { m_log.push_back(this->Name() + " click"); });
  }

 protected:
  void WndProc(Message& m) override {
    static const std::pair<unsigned, const char*> kNames[] = {
        {WM_LBUTTONDOWN, "down"},         {WM_LBUTTONUP, "up"},      {WM_LBUTTONDBLCLK, "double"},
        {WM_RBUTTONDOWN, "right down"},  {WM_MOUSEMOVE, "move"},     {WM_CAPTURECHANGED, "capture lost"},
        {CM_MOUSEENTER, "enter"},         {CM_MOUSELEAVE, "leave"},  {WM_MOUSEWHEEL, "wheel"},
    };
    for (auto [id, name] : kNames)
      if (m.msg == id) {
        std::string line = this->Name() + " " + name;
        // Enter, leave and the loss of the capture are logged by name alone, as the expected logs
        // below show.
        if (IsMouseMessage(id)) line += " " + Where(m);
        m_log.push_back(line);
      }
    // The line is logged before the base class acts, so whatever the handling sets off, such as a
    // lost capture or a click, follows its cause in the log.
    Base::WndProc(m);
  }

 private:
  Log& m_log;
};

TEST_F(MouseTest, PressesGoToTheDeepestEnabledControlUnderThePointer) {
  Log log;
  Form form;
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 200, 100);
  // On the form the panel covers 10..110 x 10..90, its label 15..55 x 15..35 and the disabled
  // control 60..100 x 15..35.
  auto* panel = new MouseProbe<CustomControl>(form, &form, "panel", {10, 10, 110, 90}, log);
  auto* label = new MouseProbe<GraphicControl>(form, panel, "label", {5, 5, 45, 25}, log);
  auto* off = new MouseProbe<CustomControl>(form, panel, "off", {50, 5, 90, 25}, log);
  off->SetEnabled(false);
  form.Show();
  for (Point p : {Point{15, 15}, Point{60, 20}, Point{150, 50}}) {
    form.Window()->HostMouseButton(MouseAction::Press, mbRight, ssRight, p);
    // kNames has no entry for the right button going up, so releases leave no line in the log.
    form.Window()->HostMouseButton(MouseAction::Release, mbRight, 0, p);
  }
  // The label at panel (5, 5) is at form (15, 15); the disabled control passes its press to the
  // panel; the form's own area reaches nobody that logs.
  EXPECT_EQ(log, (Log{"label right down (0,0)", "panel right down (50,10)"}));
  (void)label;
}

TEST_F(MouseTest, ACapturingControlFollowsThePointerOutsideAndClicksOnlyOnAReleaseInside) {
  Log log;
  Form form;
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 200, 100);
  auto* button = new MouseProbe<CustomControl>(form, &form, "button", {10, 10, 60, 40}, log);
  auto* other = new MouseProbe<CustomControl>(form, &form, "other", {100, 10, 150, 40}, log);
  form.Show();
  Press(*button, {5, 5});
  EXPECT_EQ(app.CaptureControl(), button);
  // Client (120, 5) of the button is form (130, 15), inside the 100..150 x 10..40 of `other`.
  Move(*button, {120, 5}, ssLeft);  // over `other`, but the capture holds
  // Still outside the button, so the capture ends without a click.
  Release(*button, {120, 5});
  EXPECT_EQ(app.CaptureControl(), nullptr);
  Click(*button, {1, 1});
  // Hovering follows the pointer even while the capture holds: `other` is entered during the drag
  // and left only when the pointer comes back to the button. On a release the capture goes before
  // the click is raised, so a click handler runs without it.
  EXPECT_EQ(log, (Log{"button down (5,5)", "other enter", "button move (120,5)", "button up (120,5)",
                      "button capture lost", "other leave", "button enter", "button move (1,1)", "button down (1,1)",
                      "button up (1,1)", "button capture lost", "button click"}));
  (void)other;
}

TEST_F(MouseTest, LosingTheCaptureIsToldAndEndsTheClick) {
  Log log;
  Form form;
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 200, 100);
  auto* button = new MouseProbe<CustomControl>(form, &form, "button", {10, 10, 60, 40}, log);
  auto* other = new MouseProbe<CustomControl>(form, &form, "other", {100, 10, 150, 40}, log);
  form.Show();
  Press(*button, {5, 5});
  app.SetCaptureControl(other);  // a menu, a drag, another control takes it
  // Form point (15, 15) less the origin (100, 10) of `other` gives the (-85, 5) in its log.
  Release(*button, {5, 5});      // the release goes to the new capture
  app.SetCaptureControl(nullptr);
  Press(*button, {5, 5});
  form.Window()->HostActivated(false);  // so does the window losing the activation
  EXPECT_EQ(app.CaptureControl(), nullptr);
  // The pointer is over the button, so it still gets the release, but the press was forgotten
  // along with the capture and no click follows.
  Release(*button, {5, 5});
  EXPECT_EQ(log, (Log{"button down (5,5)", "button capture lost", "other up (-85,5)", "other capture lost",
                      "button down (5,5)", "button capture lost", "button up (5,5)"}));
}

TEST_F(MouseTest, DoubleClicksReachOnlyControlsThatTakeThem) {
  Log log;
  Form form;
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 200, 100);
  auto* takes = new MouseProbe<CustomControl>(form, &form, "takes", {0, 0, 50, 50}, log);
  auto* plain = new MouseProbe<CustomControl>(form, &form, "plain", {100, 0, 150, 50}, log);
  // Without this style the second press of a double click arrives as an ordinary press, logged as
  // "down".
  plain->SetControlStyle(plain->ControlStyle() & ~csDoubleClicks);
  form.Show();
  for (Control* c : {static_cast<Control*>(takes), static_cast<Control*>(plain)}) {
    // The host reports points of the window's surface, so the control's client point is converted
    // first. A double click captures like a press, and the release after it still clicks.
    c->Window()->HostMouseButton(MouseAction::DoubleClick, mbLeft, ssLeft, SurfacePoint(*c, {1, 1}));
    Release(*c, {1, 1});
  }
  EXPECT_EQ(log, (Log{"takes double (1,1)", "takes up (1,1)", "takes capture lost", "takes click", "plain down (1,1)",
                      "plain up (1,1)", "plain capture lost", "plain click"}));
}

// A form that is dragged by its empty area, as the widget library's image form does it.
class DraggedForm : public Form {
 protected:
  void WndProc(Message& m) override {
    // The form answers first and its hit code is then replaced; in the other order the form's own
    // answer would win.
    Form::WndProc(m);
    if (m.msg == WM_NCHITTEST) m.result = HTCAPTION;
  }
};

TEST_F(MouseTest, CaptionHitsMoveTheWindowAndCursorsFollowThePointer) {
  Log log;
  DraggedForm form;
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 200, 100);
  auto* edit = new MouseProbe<CustomControl>(form, &form, "edit", {10, 10, 60, 40}, log);
  edit->SetCursor(crIBeam);
  auto* link = new MouseProbe<GraphicControl>(form, &form, "link", {100, 10, 150, 40}, log);
  // Registered before the link uses it, so that the number 1458 stands for a shape when the
  // pointer arrives.
  RegisterCursor(1458, CursorShape::PointingHand);
  link->SetCursor(1458);
  form.Show();
  HeadlessWindowHost& host = HostOf(form);
  // Below both children, so the form itself is hit, answers HTCAPTION and hands the drag to the
  // system.
  Press(form, {150, 80});
  EXPECT_EQ(host.SystemMoves(), 1);
  Press(*edit, {1, 1});
  EXPECT_EQ(host.SystemMoves(), 1) << "a child is no caption";
  Release(*edit, {1, 1});
  struct Case {
    Point at;
    CursorShape shape;
  };
  // The points lie in the edit (10..60), in the link (100..150) and on the bare form. The link has
  // no window of its own, so its parent's window must pick the cursor for it.
  for (Case c : {Case{{20, 20}, CursorShape::IBeam}, Case{{120, 20}, CursorShape::PointingHand}, Case{{180, 90}, CursorShape::Arrow}}) {
    form.Window()->HostMouseMove(0, c.at);
    EXPECT_EQ(host.Cursor(), c.shape) << c.at.x;
  }
}

TEST_F(MouseTest, TheControlUnderAScreenPointIsFoundInTheTopMostWindow) {
  Log log;
  Form form;
  form.SetBorderStyle(bsNone);
  form.SetBounds(100, 100, 200, 100);
  // On the screen the edit covers 110..160 x 110..140 and the label 200..250 x 110..140.
  auto* edit = new MouseProbe<CustomControl>(form, &form, "edit", {10, 10, 60, 40}, log);
  auto* label = new MouseProbe<GraphicControl>(form, &form, "label", {100, 10, 150, 40}, log);
  form.Show();
  Form tip;  // a second window over the form, the active one
  tip.SetBorderStyle(bsNone);
  // Covers 110..130 x 105..125 on the screen, so (115, 115) lies in both this window and the edit
  // below, and the upper window must win. (145, 115) is past its right side and finds the edit.
  tip.SetBounds(110, 105, 20, 20);
  tip.Show();
  EXPECT_EQ(app.FindControlAt({115, 115}), &tip);
  EXPECT_EQ(app.FindControlAt({145, 115}), edit);
  EXPECT_EQ(app.FindControlAt({205, 115}), label);
  EXPECT_EQ(app.FindControlAt({250, 180}), &form);
  // The form ends at 300 on the right, so no window lies at 350.
  EXPECT_EQ(app.FindControlAt({350, 115}), nullptr);
}

}  // namespace
}  // namespace gui
