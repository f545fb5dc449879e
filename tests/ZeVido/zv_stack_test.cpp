/*
 * Checks the order of items, the changes of capacity and the errors of TZvStack, using a stack of
 * int. Push and Pop work at the top and Shift removes from the bottom, while Item counts from the
 * oldest item at 0. The capacity grows in widening steps and is halved once few enough items
 * remain.
 */
#include "ZeVido/zv_stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<int> Items(const TZvStack<int>& s) {
  std::vector<int> out;
  for (int i = 0; i < s.Count(); ++i) out.push_back(s.Item(i));
  return out;
}

TEST(ZvStackTest, PushPopIsLastInFirstOutWithItsGrowthAndHalving) {
  TZvStack<int> stack;
  std::vector<int> capacities;
  for (int i = 0; i < 100; ++i) {
    stack.Push(i);
    if (capacities.empty() || capacities.back() != stack.Capacity()) capacities.push_back(stack.Capacity());
  }
  // The steps are 4 up to 12, then 16 up to 76, then a quarter rounded down: 76 + 19 = 95 and 95 +
  // 23 = 118.
  EXPECT_THAT(capacities, ::testing::ElementsAre(4, 8, 12, 28, 44, 60, 76, 95, 118));
  EXPECT_EQ(stack.Item(0), 0);
  EXPECT_EQ(stack.Item(99), 99);
  // These 41 pops leave 59 items, exactly half of 118. Only the next one, leaving 58, halves the
  // capacity to 59.
  for (int i = 99; i >= 59; --i) EXPECT_EQ(stack.Pop(), i);
  EXPECT_EQ(stack.Capacity(), 118);  // 59 is not below 118 div 2
  EXPECT_EQ(stack.Pop(), 58);
  EXPECT_EQ(stack.Capacity(), 59);

  // Of the 58 items left, the 56 oldest go, so 56 and 57 remain.
  stack.Shift(56);
  EXPECT_EQ(Items(stack), (std::vector<int>{56, 57}));
  EXPECT_FALSE(stack.Empty());
  stack.Pop();
  stack.Pop();
  EXPECT_TRUE(stack.Empty());
}

TEST(ZvStackTest, ErrorsCarryTheirTextsAndChangeNothing) {
  TZvStack<int> empty;
  TZvStack<int> two;
  two.Push(1);
  two.Push(2);
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { empty.Pop(); }, "ZvStack is empty."},
      {[&] { empty.Shift(0); }, "ZvStack is empty."},
      {[&] { two.Shift(3); }, "Cannot shift ZvStack"},
      {[&] { two.Shift(-1); }, "Cannot shift ZvStack"},
      {[&] { two.SetCapacity(1); }, "Invalid ZvStack capacity."},
      {[&] { two.SetCapacity(134217728); }, "Invalid ZvStack capacity."},
      {[&] { two.Item(2); }, "ZvStack index out of bounds (2)"},
  };
  for (const auto& [op, text] : cases) {
    SCOPED_TRACE(text);
    try {
      op();
      ADD_FAILURE() << "no error";
    } catch (const EZvStackError& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
    // Both stacks are checked after each refused call, so an error that had already altered
    // something would be caught at the call that caused it.
    EXPECT_EQ(Items(two), (std::vector<int>{1, 2}));
    EXPECT_EQ(two.Capacity(), 4);
    EXPECT_TRUE(empty.Empty());
  }
}

}  // namespace
