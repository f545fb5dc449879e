/*
 * Measures the texts a form shows and reports those that do not fit as plain strings. A Checker
 * walks the control tree from the form down, turning positions into window coordinates and
 * narrowing the area left to the children on the way. Each kind of control is measured in its own
 * manner, and Add gathers the boxes in one list. The overlap check needs that list complete, so it
 * runs after the whole walk. TextsFit wraps the strings in a gtest assertion.
 */
#include "tests/frontend/window/text_fit.h"

#include <sstream>

#include "ZeVido/zv_edit.h"
#include "gui/bitmap.h"
#include "gui/button.h"
#include "gui/canvas.h"
#include "gui/check_box.h"
#include "gui/code_page.h"
#include "gui/combo_box.h"
#include "gui/custom_label.h"
#include "gui/draw_text.h"
#include "gui/draw_text_flags.h"
#include "gui/group_box.h"
#include "gui/image.h"
#include "gui/panel.h"
#include "gui/text_engine.h"
#include "ZeVido/zv_popup_button.h"

namespace tessaly::test {
namespace {

// The drawing code's own figures: a check box's box and the gap before its caption, a group
// caption's indent, a button's focus frame inset, an edit's text margin.
constexpr int kCheckBoxBox = 13;
constexpr int kCheckBoxGap = 4;
constexpr int kGroupIndent = 8;
constexpr int kButtonInset = 4;
constexpr int kEditMargin = 1;

struct Box {
  const gui::Control* control;
  gui::Rect rect;  // window coordinates
};

std::string Utf8(std::u16string_view text) { return gui::WideToAnsi(text, gui::CodePage::Utf8); }

std::string Describe(const gui::Rect& r) {
  std::ostringstream out;
  out << '(' << r.left << ',' << r.top << ',' << r.Width() << ',' << r.Height() << ')';
  return out.str();
}

int WidthOf(std::u16string_view text, const gui::Font& font) { return gui::CurrentTextEngine().Width(text, font); }

int LineHeight(const gui::Font& font) { return gui::CurrentTextEngine().Metrics(font).height; }

// The text as the layout measures it: `width` 0 for one line per line break, else broken into
// words at that width.
gui::Size Measured(std::u16string_view text, const gui::Font& font, unsigned flags, int width = 0) {
  // DT_CALCRECT only computes the rectangle and paints nothing, so a single pixel is enough to
  // carry the font.
  gui::Bitmap scratch(1, 1);
  gui::Canvas canvas(scratch);
  canvas.SetFont(font);
  gui::Rect r{0, 0, width, 0};
  gui::DrawText(canvas, text, r, flags | gui::DT_CALCRECT);
  return r.GetSize();
}

// Made for one Run: boxes and faults pile up in the members and are not cleared between calls.
class Checker {
 public:
  explicit Checker(const gui::CustomForm& form) : m_form(form) {}

  std::vector<std::string> Run() {
    const gui::Rect client{0, 0, m_form.ClientWidth(), m_form.ClientHeight()};
    for (int i = 0; i < m_form.ControlCount(); ++i) Visit(*m_form.Controls(i), {0, 0}, client);
    // Starting j after i tests each pair once and never a box against itself; the fault goes under
    // the control visited first. Boxes from different containers are compared too.
    for (size_t i = 0; i < m_boxes.size(); ++i)
      for (size_t j = i + 1; j < m_boxes.size(); ++j)
        if (m_boxes[i].rect.Intersects(m_boxes[j].rect))
          Fault(*m_boxes[i].control, "its text box " + Describe(m_boxes[i].rect) + " overlaps " +
                                         m_boxes[j].control->Name() + "'s " + Describe(m_boxes[j].rect));
    return m_faults;
  }

 private:
  void Fault(const gui::Control& c, const std::string& what) { m_faults.push_back(c.Name() + ": " + what); }

  // `origin`: where the parent's client area starts in the window; `room`: the part of the
  // window the parent shows its children in.
  void Visit(const gui::Control& c, gui::Point origin, const gui::Rect& room) {
    if (!c.Visible()) return;
    const gui::Rect bounds = gui::Rect::FromSize(origin.x + c.Left(), origin.y + c.Top(), c.Width(), c.Height());
    const gui::Rect window{0, 0, m_form.ClientWidth(), m_form.ClientHeight()};
    // Only the top edge decides: in a window 200 high a control at 200 is skipped, one at 199 is
    // checked. A control too far to the right is not skipped here.
    if (bounds.top >= window.bottom) return;  // below the window's height: not shown

    if (auto* parent = dynamic_cast<const gui::WinControl*>(&c); parent && Container(c)) {
      const gui::FrameInsets in = parent->GetFrameInsets();
      const gui::Point inner{bounds.left + in.left, bounds.top + in.top};
      // Intersecting with the room handed down holds a child to every ancestor's client area, not
      // just to its parent's.
      const gui::Rect clientRoom = parent->ClientRect().Translated(inner.x, inner.y).Intersected(room);
      // The caption sits at the group's outer top edge, so it gets the parent's room; the group's
      // own client area serves its children only.
      if (auto* group = dynamic_cast<const gui::GroupBox*>(&c)) Caption(*group, bounds, room);
      for (int i = 0; i < parent->ControlCount(); ++i) Visit(*parent->Controls(i), inner, clientRoom);
      return;
    }
    // Leaving before Add keeps the picture out of the overlap check.
    if (dynamic_cast<const gui::Image*>(&c)) return;  // a picture, under the texts over it
    if (auto* label = dynamic_cast<const gui::CustomLabel*>(&c)) return Label(*label, bounds, room);
    if (auto* check = dynamic_cast<const gui::CheckBox*>(&c)) return CheckBox(*check, bounds, room);
    Control(c, bounds, room);
  }

  // Controls whose children are laid out inside them; only a group's caption is text of its own.
  static bool Container(const gui::Control& c) {
    return dynamic_cast<const gui::GroupBox*>(&c) || dynamic_cast<const gui::Panel*>(&c);
  }

  // Records the box even when it leaves the room, so one misplaced control can yield both this
  // fault and an overlap.
  void Add(const gui::Control& c, const gui::Rect& box, const gui::Rect& room) {
    if (!room.Contains(box)) Fault(c, "its text box " + Describe(box) + " leaves its parent's room " + Describe(room));
    m_boxes.push_back({&c, box});
  }

  void Caption(const gui::GroupBox& group, const gui::Rect& bounds, const gui::Rect& room) {
    if (group.Text().empty()) return;
    const gui::Font& font = group.GetFont();
    const int width = WidthOf(group.Text(), font);
    // The indent is kept free on both sides: a group 100 wide takes a caption of up to 84, while
    // 85 gives 93 > 92.
    if (kGroupIndent + width > group.Width() - kGroupIndent)
      Fault(group, "its caption is " + std::to_string(width) + " wide in a group of " + std::to_string(group.Width()));
    Add(group, gui::Rect::FromSize(bounds.left + kGroupIndent, bounds.top, width, LineHeight(font)), room);
  }

  void Label(const gui::CustomLabel& label, const gui::Rect& bounds, const gui::Rect& room) {
    if (label.Text().empty()) return;
    // With accelerators off an ampersand is ordinary text and takes up width, hence DT_NOPREFIX;
    // otherwise it is a marker that must not be counted.
    const unsigned flags = gui::DT_EXPANDTABS | (label.WordWrap() ? gui::DT_WORDBREAK : 0u) |
                           (label.ShowAccelChar() ? 0u : gui::DT_NOPREFIX);
    const gui::Size text = Measured(label.Text(), label.GetFont(), flags, label.WordWrap() ? label.Width() : 0);
    const gui::Rect box = gui::Rect::FromSize(bounds.left, bounds.top, text.width, text.height);
    if (!bounds.Contains(box))
      Fault(label, "its text " + Describe(box) + " is cut by its bounds " + Describe(bounds));
    // The text's extent is recorded, not the label's bounds: the empty part of a wide label may
    // lie over a neighbour.
    Add(label, box, room);
  }

  // A caption 40 wide needs 13 + 4 + 40 = 57. In a control 50 wide that is a fault, and the
  // recorded box stops at 50, so the overflow does not also show up as an overlap.
  void CheckBox(const gui::CheckBox& check, const gui::Rect& bounds, const gui::Rect& room) {
    const int width = WidthOf(gui::StripPrefixes(check.Text()), check.GetFont());
    const int needed = kCheckBoxBox + kCheckBoxGap + width;
    if (needed > check.Width())
      Fault(check, "box and caption need " + std::to_string(needed) + " of its " + std::to_string(check.Width()));
    Add(check, gui::Rect::FromSize(bounds.left, bounds.top, std::min(needed, check.Width()), bounds.Height()), room);
  }

  // Takes whatever Visit has not dealt with. The full bounds are recorded even for an empty text,
  // because the control itself covers that area.
  void Control(const gui::Control& c, const gui::Rect& bounds, const gui::Rect& room) {
    for (const auto& [text, available] : TextsAndRoom(c)) {
      const int width = WidthOf(text, c.GetFont());
      if (width > available)
        Fault(c, "\"" + Utf8(text) + "\" is " + std::to_string(width) + " wide, its room " + std::to_string(available));
    }
    Add(c, bounds, room);
  }

  // The texts a control shows and the width each may take.
  static std::vector<std::pair<std::u16string, int>> TextsAndRoom(const gui::Control& c) {
    auto& control = const_cast<gui::Control&>(c);
    if (auto* combo = dynamic_cast<gui::CustomComboBox*>(&control)) {
      const int room = combo->EditPart().ClientWidth() - 2 * kEditMargin;
      std::vector<std::pair<std::u16string, int>> texts{{combo->Text(), room}};
      // The current text is already first in the list; skipping an equal item keeps it from being
      // reported twice.
      for (const std::u16string& item : combo->Items().Strings())
        if (item != combo->Text()) texts.emplace_back(item, room);
      return texts;
    }
    if (dynamic_cast<gui::Button*>(&control) || dynamic_cast<zv::TCustomZvPopupButton*>(&control))
      return {{gui::StripPrefixes(c.Text()), c.Width() - 2 * kButtonInset}};
    if (auto* editor = dynamic_cast<zv::TCustomZvEdit*>(&control)) {
      std::u16string shown = editor->Text();
      if (!editor->PasswordChar().empty()) {
        std::u16string masked;
        // Repeats the mask once per UTF-16 unit, so the width checked is that of the masked text,
        // not the hidden one.
        for (size_t i = 0; i < shown.size(); ++i) masked += editor->PasswordChar();
        shown = masked;
      }
      return {{shown, c.ClientWidth() - 2 * kEditMargin}};
    }
    return {{c.Text(), c.ClientWidth() - 2 * kEditMargin}};
  }

  const gui::CustomForm& m_form;
  std::vector<Box> m_boxes;
  std::vector<std::string> m_faults;
};

}  // namespace

std::vector<std::string> TextFitFaults(const gui::CustomForm& form) { return Checker(form).Run(); }

::testing::AssertionResult TextsFit(const gui::CustomForm& form) {
  const std::vector<std::string> faults = TextFitFaults(form);
  if (faults.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult result = ::testing::AssertionFailure();
  result << "texts that do not fit in " << form.Name() << ":";
  for (const std::string& fault : faults) result << "\n  " << fault;
  return result;
}

}  // namespace tessaly::test
