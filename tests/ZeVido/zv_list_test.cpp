/*
 * Exercises TZvList through its public calls: growth and shrinking of the capacity, freeing of
 * owned items, index errors and ordering. Tracked items append their name to a shared log when
 * destroyed, so a test reads from that log what was freed and in which order. Names turns the
 * list's contents into strings, with "-" for a null slot, so that a whole list can be compared at
 * once. The log has to outlive both the items and an owning list, which is why the tests declare
 * it first.
 */
#include "ZeVido/zv_list.h"

#include "ZeVido/zv_errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// An item that writes its name into a shared log when it is freed.
class Tracked : public TZvObject {
 public:
  Tracked(std::string name, std::vector<std::string>* freed) : name(std::move(name)), m_freed(freed) {}
  ~Tracked() override { m_freed->push_back(name); }
  std::string name;

 private:
  std::vector<std::string>* m_freed;
};

// The cast is unchecked, so a non-null item passed here must be a Tracked.
std::string NameOf(TZvObject* o) { return o ? static_cast<Tracked*>(o)->name : "-"; }

std::vector<std::string> Names(TZvList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(NameOf(list.Get(i)));
  return out;
}

// Growth adds 2 * count + 1, at most 1280: 4 + 9 = 13, 364 + 729 = 1093, then 1093 + 1280 = 2373
// because 2187 exceeds the limit.
TEST(ZvListTest, CapacityGrowsByTwiceTheCountPlusOneUpTo1280AndHalvesAfterDeletes) {
  TZvList list;
  std::vector<int> capacities;
  for (int i = 0; i < 3000; ++i) {
    // Samples the capacity just before the Add that must grow it; the empty list is skipped.
    if (list.Count() == list.Capacity() && list.Count() > 0) capacities.push_back(list.Capacity());
    list.Add(nullptr);
  }
  // 3000 items never fill the last capacity, 3653, so the loop cannot record it.
  capacities.push_back(list.Capacity());
  EXPECT_THAT(capacities, ::testing::ElementsAre(1, 4, 13, 40, 121, 364, 1093, 2373, 3653));

  TZvList small;
  for (int i = 0; i < 13; ++i) small.Add(nullptr);
  small.Delete(0);  // 12 of 13: no change
  EXPECT_EQ(small.Capacity(), 13);
  while (small.Count() > 6) small.Delete(0);
  EXPECT_EQ(small.Capacity(), 13);  // 6 is not below 13 div 2
  // Five items are below 13 div 2 = 6, so the capacity drops to 6.
  small.Delete(0);
  EXPECT_EQ(small.Capacity(), 6);
}

// Every way an owned item leaves the list frees it exactly once (the sanitizer catches a second
// free); OnItemDelete sees it while it is still in the list.
TEST(ZvListTest, OwnedItemsAreFreedOnceByEveryWayOut) {
  struct Case {
    const char* what;
    std::function<void(TZvList&, std::vector<Tracked*>&)> op;
    std::vector<std::string> freed;
    std::vector<std::string> left;
    // Putting the same item back notifies without freeing, so the two logs differ there.
    std::vector<std::string> notified = {};  // when it differs from freed
  };
  std::vector<std::string> freed;
  // The order in freed matters: SetCount drops items from the tail (d, c), while DeleteSpan and
  // Clear go forward.
  const std::vector<Case> cases = {
      {"Delete", [](TZvList& l, auto&) { l.Delete(1); }, {"b"}, {"a", "c", "d"}},
      {"Remove", [](TZvList& l, auto& it) { EXPECT_EQ(l.Remove(it[2]), 2); }, {"c"}, {"a", "b", "d"}},
      {"Remove absent", [](TZvList& l, auto&) { EXPECT_EQ(l.Remove(nullptr), -1); }, {}, {"a", "b", "c", "d"}},
      {"DeleteSpan", [](TZvList& l, auto&) { l.DeleteSpan(1, 2); }, {"b", "c"}, {"a", "d"}},
      {"Clear", [](TZvList& l, auto&) { l.Clear(); }, {"a", "b", "c", "d"}, {}},
      {"Put other", [&freed](TZvList& l, auto&) { l.Put(0, new Tracked("x", &freed)); }, {"a"}, {"x", "b", "c", "d"}},
      {"Put same", [](TZvList& l, auto& it) { l.Put(3, it[3]); }, {}, {"a", "b", "c", "d"}, {"d"}},
      {"SetCount", [](TZvList& l, auto&) { l.SetCount(2); }, {"d", "c"}, {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freed.clear();
    std::vector<std::string> notified;
    {
      // The inner scope ends the list's life before the leftovers are compared.
      TZvList list;
      list.FreeOnDelete = true;
      std::vector<Tracked*> items;
      for (const char* n : {"a", "b", "c", "d"}) items.push_back(new Tracked(n, &freed));
      for (Tracked* t : items) list.Add(t);
      list.OnItemDelete = [&](TZvList& l, TZvObject* item) {
        EXPECT_GE(l.IndexOf(item), 0);
        // The newest log entry must not be this item, which proves that the notification precedes
        // the free.
        EXPECT_TRUE(freed.empty() || freed.back() != NameOf(item));
        notified.push_back(NameOf(item));
      };
      c.op(list, items);
      EXPECT_EQ(freed, c.freed);
      EXPECT_EQ(Names(list), c.left);
      // Detached so that notified holds only what the operation itself caused, whatever the
      // destructor does.
      list.OnItemDelete = nullptr;
      freed.clear();
    }
    // The list's end frees what was left.
    std::vector<std::string> left = c.left;
    // Sorting leaves the destructor's freeing order unspecified, yet a duplicate or missing name
    // still fails.
    std::sort(freed.begin(), freed.end());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(freed, left);
    // An empty notified stands for "same as freed", so a case cannot express a free without a
    // notification.
    std::vector<std::string> expectNotified = c.notified.empty() ? c.freed : c.notified;
    std::sort(notified.begin(), notified.end());
    std::sort(expectNotified.begin(), expectNotified.end());
    EXPECT_EQ(notified, expectNotified);
  }
}

TEST(ZvListTest, ANonOwningListFreesNothing) {
  std::vector<std::string> freed;
  // These live on the stack, so a list that deleted them would be an error in itself.
  Tracked a("a", &freed), b("b", &freed);
  {
    TZvList list;
    list.Add(&a);
    list.Add(&b);
    // Now b fills both slots, and the span delete below removes the same pointer twice.
    list.Put(0, &b);
    list.DeleteSpan(0, 1);
    list.Add(&a);
  }
  EXPECT_TRUE(freed.empty());
}

TEST(ZvListTest, BadIndicesRaiseTheListErrorAndChangeNothing) {
  std::vector<std::string> freed;
  TZvList list;
  list.FreeOnDelete = true;
  list.Add(new Tracked("a", &freed));
  list.Add(new Tracked("b", &freed));
  // Each operation is paired with the index its message must report: for a span that is the bad
  // end, for Exchange the bad one of the two. Insert fails at 3 because 2, the count, is still a
  // valid place to append.
  const std::vector<std::pair<std::function<void()>, int>> cases = {
      {[&] { list.Get(2); }, 2},
      {[&] { list.Get(-1); }, -1},
      {[&] { list.Put(5, nullptr); }, 5},
      {[&] { list.Delete(2); }, 2},
      {[&] { list.DeleteSpan(0, 2); }, 2},
      {[&] { list.DeleteSpan(1, 0); }, 0},
      {[&] { list.Insert(3, nullptr); }, 3},
      {[&] { list.Exchange(0, 7); }, 7},
      {[&] { list.SetCount(-1); }, -1},
      {[&] { list.SetCapacity(1); }, 1},
      {[&] { list.SetCapacity(TZvList::kMaxCapacity + 1); }, TZvList::kMaxCapacity + 1},
  };
  for (const auto& [op, index] : cases) {
    SCOPED_TRACE(index);
    try {
      op();
      ADD_FAILURE() << "no error";
    } catch (const EZvListError& e) {
      EXPECT_EQ(std::string(e.what()), "List index [" + std::to_string(index) + "] out of bounds...");
    }
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b"}));
    // Two Adds took the capacity from 0 to 1 to 4, and a failed call must leave it there.
    EXPECT_EQ(list.Capacity(), 4);
  }
  EXPECT_TRUE(freed.empty());
}

TEST(ZvListTest, InsertExchangeLastAndAssignKeepReferencesInOrder) {
  std::vector<std::string> freed;
  Tracked a("a", &freed), b("b", &freed), c("c", &freed);
  TZvList list;
  EXPECT_EQ(list.Last(), nullptr);
  EXPECT_EQ(list.Add(&a), 0);
  list.Insert(0, &b);
  list.Insert(2, &c);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"b", "a", "c"}));
  list.Exchange(0, 2);
  EXPECT_EQ(list.Last(), &b);
  // Growing the count pads the list with null items.
  list.SetCount(5);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"c", "a", "b", "-", "-"}));

  TZvList copy;
  // Gives copy an old item, which Assign must replace rather than keep in front.
  copy.Add(&a);
  copy.Assign(list);
  EXPECT_EQ(Names(copy), Names(list));
  EXPECT_EQ(copy.Capacity(), list.Capacity());
}

}  // namespace
