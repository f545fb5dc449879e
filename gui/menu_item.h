#pragma once
// An item of a popup menu: a caption with an optional accelerator ("&Выход": Alt+В, or В while
// the menu is open; "&&" is a literal '&'; "-" alone is a separator line), enabled, visible and
// checked states, a click handler, and items of its own (a submenu). Items are components owned
// by the item (or menu) they were added to.

#include <string>
#include <vector>

#include "gui/component.h"
#include "gui/control.h"

namespace gui {

class MenuItem : public Component {
 public:
  explicit MenuItem(Component* owner = nullptr);
  ~MenuItem() override;

  const std::u16string& Caption() const { return m_caption; }
  void SetCaption(const std::u16string& caption) { m_caption = caption; }
  bool IsLine() const { return m_caption == u"-"; }
  bool Enabled() const { return m_enabled; }
  void SetEnabled(bool value) { m_enabled = value; }
  bool Visible() const { return m_visible; }
  void SetVisible(bool value) { m_visible = value; }
  bool Checked() const { return m_checked; }
  void SetChecked(bool value) { m_checked = value; }
  bool Default() const { return m_default; }
  void SetDefault(bool value) { m_default = value; }
  // A number of the application's own (the command a menu reports for this item).
  int Command() const { return m_command; }
  void SetCommand(int command) { m_command = command; }
  int Tag() const { return m_tag; }
  void SetTag(int tag) { m_tag = tag; }

  // Sub-items, in order. Add takes ownership; Remove gives it back.
  int Count() const { return static_cast<int>(m_items.size()); }
  MenuItem* Items(int index) const;
  void Add(MenuItem* item);
  void Insert(int index, MenuItem* item);
  void Remove(MenuItem* item);
  MenuItem* Parent() const { return m_parent; }
  // The item (here or below) with this command, or nullptr.
  MenuItem* FindCommand(int command);

  void SetOnClick(NotifyEvent handler) { m_onClick = std::move(handler); }
  // Runs OnClick when enabled.
  virtual void Click();

 protected:
  void Notification(Component* component, Operation operation) override;

 private:
  std::u16string m_caption;
  bool m_enabled = true;
  bool m_visible = true;
  bool m_checked = false;
  bool m_default = false;
  int m_command = 0;
  int m_tag = 0;
  std::vector<MenuItem*> m_items;
  MenuItem* m_parent = nullptr;
  NotifyEvent m_onClick;
};

}  // namespace gui
