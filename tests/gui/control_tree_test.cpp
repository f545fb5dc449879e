// The control tree: parent-following colour and font, enabling, frames and client rectangles.

#include <gtest/gtest.h>

#include "gui/custom_control.h"
#include "gui/custom_form.h"
#include "gui/graphic_control.h"
#include "tests/gui/support/headless_app.h"

namespace gui {
namespace {

using ControlTreeTest = testing::HeadlessAppTest;

TEST_F(ControlTreeTest, ChildrenFollowTheirParentsColourAndFontUntilGivenTheirOwn) {
  Form form;
  auto* panel = new CustomControl(&form);
  panel->SetParent(&form);
  auto* label = new GraphicControl(&form);
  label->SetParent(panel);
  auto* own = new GraphicControl(&form);
  // Setting a colour ends following, so the SetParent below leaves it red.
  own->SetColor(clRed);  // its own colour before it has a parent
  own->SetParent(panel);

  // The colour travels two levels, from form to panel to label, and passes by the control that has
  // its own.
  form.SetColor(clYellow);
  EXPECT_EQ(panel->GetColor(), clYellow);
  EXPECT_EQ(label->GetColor(), clYellow);
  EXPECT_EQ(own->GetColor(), clRed);

  // Only the height differs in this copy; the whole font is then set on the form and reaches the
  // label through the panel.
  Font big = form.GetFont();
  big.height = -20;
  form.SetFont(big);
  EXPECT_EQ(label->GetFont().height, -20);

  label->SetColor(clBlue);  // an own colour ends following
  EXPECT_FALSE(label->ParentColor());
  form.SetColor(clLime);
  EXPECT_EQ(label->GetColor(), clBlue);
  label->SetParentColor(true);  // following again takes the parent's at once
  EXPECT_EQ(label->GetColor(), clLime);
  EXPECT_TRUE(label->ParentColor());

  // Moving under another parent takes that parent's colour.
  auto* other = new CustomControl(&form);
  other->SetParent(&form);
  other->SetColor(clAqua);
  // The label takes the new colour because it went back to following above.
  label->SetParent(other);
  EXPECT_EQ(label->GetColor(), clAqua);
}

TEST_F(ControlTreeTest, ADisabledParentDisablesWhatIsInsideButNotItsState) {
  Form form;
  auto* group = new CustomControl(&form);
  group->SetParent(&form);
  auto* edit = new CustomControl(&form);
  edit->SetParent(group);
  edit->SetTabStop(true);
  form.Show();
  edit->SetFocus();
  // The later check that focus was lost means nothing unless the control had it, so a failure here
  // ends the test.
  ASSERT_TRUE(edit->Focused());

  // Enabled() reports the control's own flag and stays true; ParentDisabled() reflects the group,
  // and CanFocus() needs both to allow it.
  group->SetEnabled(false);
  EXPECT_TRUE(edit->Enabled());
  EXPECT_TRUE(edit->ParentDisabled());
  EXPECT_FALSE(edit->CanFocus());
  EXPECT_FALSE(edit->Focused()) << "the focus leaves a control that cannot keep it";
  EXPECT_THROW(edit->SetFocus(), std::runtime_error);
  group->SetEnabled(true);
  EXPECT_FALSE(edit->ParentDisabled());
  // Enabling the group makes focus possible again, and the test then asks for it explicitly.
  EXPECT_NO_THROW(edit->SetFocus());
}

// A control whose window style is chosen by the test.
class Framed : public CustomControl {
 public:
  explicit Framed(Component* owner, unsigned style, unsigned exStyle) : CustomControl(owner), m_style(style), m_ex(exStyle) {}

 protected:
  void CreateParams(WindowParams& p) override {
    // The base fills the parameters first, and the test's bits are then added with OR, so a case
    // can add styles but not remove any.
    CustomControl::CreateParams(p);
    p.style |= m_style;
    p.exStyle |= m_ex;
  }

 private:
  unsigned m_style;
  unsigned m_ex;
};

// Insets are listed left, top, right, bottom, and the sources add up. In the last row the static
// edge gives 1 and the border width 3, so each side has 4, and the single bevel ring on the top
// edge makes that side 5. With bkNone the ring styles count for nothing, while bvSpace still takes
// a pixel.
TEST_F(ControlTreeTest, TheFrameComesFromBorderStylesBevelsAndBorderWidth) {
  struct Case {
    const char* what;
    unsigned style, exStyle;
    BevelKind kind;
    BevelCut inner, outer;
    BevelEdges edges;
    int borderWidth;
    FrameInsets expected;
  };
  const Case cases[] = {
      {"none", 0, 0, bkNone, bvRaised, bvLowered, kAllBevelEdges, 0, {0, 0, 0, 0}},
      {"border", WS_BORDER, 0, bkNone, bvRaised, bvLowered, kAllBevelEdges, 0, {1, 1, 1, 1}},
      {"client edge", 0, WS_EX_CLIENTEDGE, bkNone, bvRaised, bvLowered, kAllBevelEdges, 0, {2, 2, 2, 2}},
      {"border and client edge", WS_BORDER, WS_EX_CLIENTEDGE, bkNone, bvRaised, bvLowered, kAllBevelEdges, 0, {3, 3, 3, 3}},
      {"two-ring bevel on left and bottom", 0, 0, bkTile, bvRaised, bvLowered, beLeft | beBottom, 0, {2, 0, 0, 2}},
      {"one-ring bevel", 0, 0, bkFlat, bvNone, bvRaised, kAllBevelEdges, 0, {1, 1, 1, 1}},
      {"bevel of a space only", 0, 0, bkSoft, bvSpace, bvNone, kAllBevelEdges, 0, {1, 1, 1, 1}},
      {"static edge, bevel and border width", 0, WS_EX_STATICEDGE, bkTile, bvRaised, bvNone, beTop, 3, {4, 5, 4, 4}},
  };
  Form form;
  for (const Case& c : cases) {
    // The form owns the control and deletes it, so those of earlier rows remain its children until
    // the test ends.
    auto* control = new Framed(&form, c.style, c.exStyle);
    control->SetParent(&form);
    control->SetBounds(10, 20, 50, 40);
    control->SetBevelKind(c.kind);
    control->SetBevelInner(c.inner);
    control->SetBevelOuter(c.outer);
    control->SetBevelEdges(c.edges);
    control->SetBorderWidth(c.borderWidth);
    FrameInsets in = control->GetFrameInsets();
    EXPECT_EQ(in, c.expected) << c.what;
    // Client coordinates start at 0,0 inside the frame. For the last row the client is 50 - 8 = 42
    // by 40 - 9 = 31, and its origin lies at 10 + 4 = 14, 20 + 5 = 25 in the parent.
    EXPECT_EQ(control->ClientRect(), (Rect{0, 0, 50 - in.left - in.right, 40 - in.top - in.bottom})) << c.what;
    EXPECT_EQ(control->ClientToParent({0, 0}), (Point{10 + in.left, 20 + in.top})) << c.what;
  }
}

TEST_F(ControlTreeTest, AFramedFormIsItsClientAreaPlusTheDesktopFrame) {
  Form form;
  form.SetBorderStyle(bsSingle);
  form.SetBounds(100, 50, 410, 190);
  // The desktop frame takes 410 - 402 = 8 pixels of width and 190 - 156 = 34 of height.
  // SetClientSize adds the same amounts back: 300 + 8 and 200 + 34.
  EXPECT_EQ(form.ClientRect(), (Rect{0, 0, 402, 156}));
  form.SetClientSize(300, 200);
  EXPECT_EQ(form.Width(), 308);
  EXPECT_EQ(form.Height(), 234);
  form.Show();
  HeadlessWindowHost& host = HostOf(form);
  // The host covers the client area only: 4 pixels in from the left and 30 down from the top of
  // the form's bounds. The child's origin below builds on this, 104 + 5 and 80 + 6.
  EXPECT_EQ(host.Geometry(), (Rect::FromSize(104, 80, 300, 200)));
  auto* child = new CustomControl(&form);
  child->SetParent(&form);
  child->SetBounds(5, 6, 10, 10);
  EXPECT_EQ(child->ClientOrigin(), (Point{109, 86}));

  form.SetBorderStyle(bsNone);
  // Dropping the border keeps the outer 308 x 234 and lets the client area grow into the frame's
  // place.
  EXPECT_EQ(form.ClientRect(), (Rect{0, 0, 308, 234}));
  // The host is looked up again, so the check doesn't rely on the reference taken before the
  // border changed.
  EXPECT_EQ(HostOf(form).Geometry(), (Rect::FromSize(100, 50, 308, 234)));
  EXPECT_TRUE(HostOf(form).Visible()) << "a new border keeps the form on the screen";
}

}  // namespace
}  // namespace gui
