// The editor's undo memory: its bound, its lock and the order it gives actions back in.

#include "ZeVido/zv_action_list.h"
#include "ZeVido/zv_errors.h"

#include <gtest/gtest.h>

namespace {

// Action i starts at offset i, so a popped action's Start.Offset tells which one it was.
void Record(TZvActionList& list, int n) {
  for (int i = 0; i < n; ++i) list.AddAction(akInsert, {0, i}, u"x", {0, i + 1});
}

TEST(ActionList, KeepsTheNewestWithinMaxLevel) {
  TZvActionList list;
  list.SetMaxLevel(3);
  // Offsets 0 to 3 go into room for three: 0, the oldest, is dropped, and the rest pop newest
  // first.
  Record(list, 4);
  EXPECT_EQ(list.Count(), 3);
  for (int expected : {3, 2, 1}) EXPECT_EQ(list.PopAction()->Start.Offset, expected);
  EXPECT_FALSE(list.CanUndo());
  try {
    list.PopAction();
    FAIL();
  } catch (const EZvStackError& e) {
    EXPECT_STREQ(e.what(), "ZvStack is empty.");
  }

  TZvActionList unbounded;
  Record(unbounded, 5);
  // Lowering the bound trims a filled list at once, keeping offsets 3 and 4.
  unbounded.SetMaxLevel(2);
  EXPECT_EQ(unbounded.Count(), 2);
  EXPECT_EQ(unbounded.PopAction()->Start.Offset, 4);
  EXPECT_EQ(unbounded.PopAction()->Start.Offset, 3);
  // Zero means no bound.
  unbounded.SetMaxLevel(0);
  Record(unbounded, 40);
  EXPECT_EQ(unbounded.Count(), 40);
  unbounded.Clear();
  EXPECT_FALSE(unbounded.CanUndo());
}

TEST(ActionList, RecordsNothingWhileLocked) {
  TZvActionList list;
  // An unmatched Unlock must not be remembered, or it would cancel the Lock that follows and the
  // two records would get in.
  list.Unlock();
  list.Lock();
  Record(list, 2);
  EXPECT_FALSE(list.CanUndo());
  list.Unlock();
  list.Unlock();
  EXPECT_FALSE(list.Locked());
  list.AddAction(akDeleteBack, {1, 2}, u"\r\n", {3, 4});
  ASSERT_TRUE(list.CanUndo());
  auto action = list.PopAction();
  EXPECT_EQ(action->Kind, akDeleteBack);
  EXPECT_EQ(action->Text, u"\r\n");
  EXPECT_EQ(action->End, (TZvParaPos{3, 4}));
}

}  // namespace
