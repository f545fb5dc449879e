/*
 * Follows reference-counted objects from creation to destruction and checks both their counts and
 * the order in which they go. An object stands alone, is a child that holds a reference on its
 * owner, or is a member that shares the count of its outer object. Destructors log their names in
 * a global list, which the fixture clears before each test. Afterwards it compares the global
 * object count with the one taken at the start, so a leak fails the test that caused it.
 */
#include "common/ref_count.h"
#include "tests/support/stack_log_path.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> g_destroyed;

// Records its destruction and checks that its owner still exists at that moment.
class Probe : public virtual RefCountBase {
 public:
  // Only a Child remembers its owner. The cast has to be dynamic because RefCountBase is a virtual
  // base.
  Probe(const char* name, AggrType type, RefCountBase* other = nullptr)
      : RefCountBase(name, type, other), m_owner(type == Child ? dynamic_cast<Probe*>(other) : nullptr) {}
  ~Probe() override {
    if (m_owner) {
      EXPECT_EQ(m_owner->m_alive, 0xA11E) << GetName() << " outlived its owner";
    }
    m_alive = 0;
    g_destroyed.push_back(GetName());
  }
  int m_alive = 0xA11E;

 private:
  Probe* m_owner;
};

// RefCountBase is a virtual base, so Outer must initialise it itself; the initialiser in Probe is
// ignored here. The member is destroyed before the Probe base, which is why "member" is logged
// first.
class Outer : public Probe {
 public:
  Outer() : RefCountBase("outer", None), Probe("outer", None), member("member", Aggregated, this) {}
  Probe member;
};

class RefCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_destroyed.clear();
    baseline = RefCountBase::ObjectsCount();
  }
  void TearDown() override { EXPECT_EQ(RefCountBase::ObjectsCount(), baseline); }
  int32_t baseline = 0;
};

}  // namespace

TEST_F(RefCountTest, NoneObjectDestroysItselfOnce) {
  {
    RefCountPtr<Probe> p(new Probe("solo", RefCountBase::None));
    EXPECT_EQ(RefCountBase::ObjectsCount(), baseline + 1);
    RefCountPtr<Probe> copy = p;
    EXPECT_EQ(p->RefCount(), 2);
  }
  EXPECT_EQ(g_destroyed, std::vector<std::string>{"solo"});
}

TEST_F(RefCountTest, ChildIsDestroyedWhileOwnerLivesThenOwnerCountDrops) {
  RefCountPtr<Probe> parent(new Probe("parent", RefCountBase::None));
  RefCountPtr<Probe> child(new Probe("child", RefCountBase::Child, parent.get()));
  EXPECT_EQ(parent->RefCount(), 2);  // the child's reference on its owner
  child.reset();
  EXPECT_EQ(g_destroyed, std::vector<std::string>{"child"});
  EXPECT_EQ(parent->RefCount(), 1);
}

TEST_F(RefCountTest, OwnerGoesRightAfterItsLastChild) {
  RefCountPtr<Probe> parent(new Probe("parent", RefCountBase::None));
  RefCountPtr<Probe> child(new Probe("child", RefCountBase::Child, parent.get()));
  RefCountPtr<Probe> grandchild(new Probe("grandchild", RefCountBase::Child, child.get()));
  // The parent lives on through the child's reference, and the child through the grandchild's.
  // Releasing the grandchild then brings down all three in turn.
  parent.reset();
  child.reset();
  EXPECT_TRUE(g_destroyed.empty());
  grandchild.reset();
  EXPECT_EQ(g_destroyed, (std::vector<std::string>{"grandchild", "child", "parent"}));
}

TEST_F(RefCountTest, AggregatedMemberKeepsOuterAlive) {
  Outer* outer = new Outer;
  // Taken through the member, yet it is the outer object's count that becomes 1.
  RefCountPtr<Probe> member(&outer->member);
  EXPECT_EQ(RefCountBase::ObjectsCount(), baseline + 2);  // the member counts as an object
  EXPECT_EQ(outer->RefCount(), 1);
  {
    RefCountPtr<Outer> o(outer);
    // A pointer to either object raises the one shared count.
    EXPECT_EQ(outer->member.RefCount(), 2);
  }
  EXPECT_TRUE(g_destroyed.empty());
  member.reset();
  EXPECT_EQ(g_destroyed, (std::vector<std::string>{"member", "outer"}));
}

TEST_F(RefCountTest, PointerOperationsKeepCounterConsistent) {
  RefCountPtr<Probe> p(new Probe("p", RefCountBase::None));
  p = p;  // self-assignment
  EXPECT_EQ(p->RefCount(), 1);
  RefCountPtr<RefCountBase> base = p;  // converting copy
  EXPECT_EQ(p->RefCount(), 2);
  RefCountPtr<Probe> raw(p.get(), false);  // adopts a reference that was never taken...
  p->AddRef();                             // ...so take it by hand
  EXPECT_EQ(p->RefCount(), 3);
  raw.reset();
  base.reset();
  RefCountPtr<Probe> null;
  null.reset();  // a null pointer never reaches the hooks
  EXPECT_EQ(p->RefCount(), 1);
}

TEST_F(RefCountTest, TryAddRefRefusesAnObjectWithNoReference) {
  Probe* p = new Probe("p", RefCountBase::None);
  // A new object starts at zero references, and TryAddRef will not take the first one; the
  // RefCountPtr below does.
  EXPECT_FALSE(p->TryAddRef());
  RefCountPtr<Probe> held(p);
  EXPECT_TRUE(p->TryAddRef());
  // Gives back the reference taken by TryAddRef, so that `held` owns the last one.
  p->Release();
}

TEST_F(RefCountTest, WrongTypeWithoutOwnerIsAnAssertion) {
  struct Bad : RefCountBase {
    explicit Bad(AggrType t) : RefCountBase("bad", t) {}
  };
  struct Orphan : RefCountBase {
    Orphan() : RefCountBase("orphan", Child, nullptr) {}
  };
  try {
    // Without an owner argument only None is accepted, so the constructor throws and FAIL is not
    // reached.
    Bad b(RefCountBase::Child);
    FAIL();
  } catch (const std::runtime_error& e) {
    // Searching backwards from position 0 makes this a prefix test.
    EXPECT_EQ(std::string(e.what()).rfind("aggrType == None|", 0), 0u) << e.what();
  }
  EXPECT_THROW(Orphan o, std::runtime_error);
}

TEST_F(RefCountTest, CountsAreExactUnderConcurrentUse) {
  RefCountPtr<Probe> p(new Probe("shared", RefCountBase::None));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // Each copy adds a reference and drops it at once. `p` keeps its own, so the count cannot
      // reach zero, and a lost update would leave it different from 1.
      for (int i = 0; i < 20000; ++i) RefCountPtr<Probe> copy = p;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(p->RefCount(), 1);
}

TEST_F(RefCountTest, CountBelowZeroIsReportedAndDoesNotThrow) {
  // More destructions than creations: the check runs on destructor paths, so it reports and goes on.
  TempDir dir;
  // Declared after `dir`, so it is destroyed before the directory that holds its file.
  StackLogPath path(dir.File("quorvel-stack.log"));
  const int32_t live = RefCountBase::ObjectsCount();
  // Runs live + 1 times, which takes the count from `live` to -1.
  for (int32_t i = 0; i <= live; ++i) EXPECT_NO_THROW(RefCountBase::RegisterDestroy("extra", nullptr));
  // Restores the count, which TearDown compares with the baseline.
  for (int32_t i = 0; i <= live; ++i) RefCountBase::RegisterCreate("extra", nullptr);
  EXPECT_THAT(ReadFileText(dir.File("quorvel-stack.log")), ::testing::HasSubstr("\ng_objectsCount >= 0|"));
}
