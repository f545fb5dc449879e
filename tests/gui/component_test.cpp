/*
 * Checks component ownership, removal notices and nested loading by having probes write events
 * into one log, whose exact order is then compared. Probes write to it even while being destroyed,
 * so each test declares the log before them.
 */
#include "gui/component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gui {
namespace {

// Records what it is told, into a log shared by a test's components.
class Probe : public Component {
 public:
  Probe(Component* owner, std::string name, std::vector<std::string>& log) : Component(owner), m_log(log) {
    SetName(name);
  }
  ~Probe() override { m_log.push_back("delete " + Name()); }
  // A pointer to a component this one doesn't own; the removal notice resets it before it can
  // dangle.
  Component* kept = nullptr;

 protected:
  void Loaded() override {
    // The suffix would show up in the log if Reading() were still true here; the loading test
    // expects it to be gone by then.
    m_log.push_back("loaded " + Name() + (Reading() ? " reading" : ""));
    Component::Loaded();
  }
  void Notification(Component* c, Operation op) override {
    // The notice arrives from the base destructor, after ~Probe has logged the deletion, and the
    // name is still readable then.
    Component::Notification(c, op);
    if (op == opRemove && c == kept) {
      m_log.push_back(Name() + " forgets " + c->Name());
      kept = nullptr;
    }
  }

 private:
  std::vector<std::string>& m_log;
};

TEST(ComponentTest, OwnerDeletesNewestFirstAndEveryoneInterestedForgetsTheGoneOne) {
  std::vector<std::string> log;
  auto* owner = new Probe(nullptr, "form", log);
  auto* menu = new Probe(owner, "menu", log);
  auto* button = new Probe(owner, "button", log);
  button->kept = menu;  // a sibling: told through the owner
  Probe outsider(nullptr, "outsider", log);
  outsider.kept = button;  // elsewhere: told because it asked
  button->FreeNotification(&outsider);

  // The lookup ignores case.
  EXPECT_EQ(owner->FindComponent("BUTTON"), button);
  delete menu;
  EXPECT_EQ(button->kept, nullptr);
  EXPECT_EQ(owner->ComponentCount(), 1);
  // Button goes with its owner, so its pointer must not be followed after this.
  delete owner;
  EXPECT_EQ(outsider.kept, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"delete menu", "button forgets menu", "delete form", "delete button",
                                           "outsider forgets button"}));
}

TEST(ComponentTest, LoadingBracketMarksEveryComponentAndCallsLoadedOnceInOrder) {
  std::vector<std::string> log;
  Probe form(nullptr, "form", log);
  auto* early = new Probe(&form, "early", log);
  form.BeginLoad();
  auto* late = new Probe(&form, "late", log);  // made while loading: loading too
  EXPECT_TRUE(early->Loading());
  EXPECT_TRUE(late->Loading() && late->Reading());
  form.BeginLoad();
  form.EndLoad();  // inner bracket: nothing yet
  EXPECT_TRUE(log.empty());
  form.EndLoad();
  // The owner comes first, then its components in order of creation.
  EXPECT_EQ(log, (std::vector<std::string>{"loaded form", "loaded early", "loaded late"}));
  EXPECT_FALSE(form.Loading() || early->Loading() || late->Loading());
  form.EndLoad();  // unbalanced: ignored
  EXPECT_EQ(log.size(), 3u);
}

}  // namespace
}  // namespace gui
