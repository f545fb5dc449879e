#pragma once
// Intrusive reference counting for every object of the pipeline world.
//
// RefCountBase is always a virtual base, so an object that implements several counted interfaces
// has exactly one counter. Besides plain counting it gives:
// - a registry name and a process-wide count of live objects (ObjectsCount);
// - aggregation: an Aggregated member counts on its outer object's counter, so a reference to the
//   member keeps the whole object alive;
// - ownership: a Child holds a reference on its owner for as long as it exists, and the owner
//   destroys the child (so a child's destructor may still use its owner) before dropping it.
//
// Every most-derived class constructs the virtual base itself: RefCountBase has no default
// constructor, so forgetting it is a compile error. References may be taken and dropped on any
// thread; the last Release destroys on the thread that made it.

#include <boost/smart_ptr/intrusive_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <string>

class RefCountBase {
 public:
  enum AggrType { None = 0, Aggregated = 1, Child = 2 };

  // Stand-alone object; any type but None is an assertion.
  RefCountBase(const char* name, AggrType aggrType);
  // Aggregated counts on other's counter; Child is owned (and kept alive) by other.
  RefCountBase(const char* name, AggrType aggrType, RefCountBase* other);
  virtual ~RefCountBase();

  RefCountBase(const RefCountBase&) = delete;
  RefCountBase& operator=(const RefCountBase&) = delete;

  // Inline: every hand-over in the pipeline copies a few counted pointers.
  void AddRef() { m_counted->m_refCount.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    RefCountBase* counted = m_counted;
    if (counted->m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) counted->LastReleased();
  }
  // Takes a reference only while the counter is above zero. Registries that keep plain pointers
  // use it, so that an object whose last reference is already gone is never revived.
  bool TryAddRef();

  const char* GetName() const { return m_name.c_str(); }
  // The value of the counter this object counts on (for tests and diagnostics).
  int32_t RefCount() const { return m_counted->m_refCount.load(std::memory_order_acquire); }

  static int32_t ObjectsCount();
  static void RegisterCreate(const char* name, RefCountBase* object);
  static void RegisterRelease(const char* name, RefCountBase* object);
  static void RegisterDestroy(const char* name, RefCountBase* object);

 protected:
  // Called on the owner when a child is constructed and when a child's counter reaches zero.
  virtual void ChildCreated(RefCountBase* child);
  virtual void ChildReleased(RefCountBase* child);
  void Destroy();

 private:
  void LastReleased();

  std::string m_name;
  std::atomic<int32_t> m_refCount{0};
  RefCountBase* m_counted;
  RefCountBase* m_owner;
};

// Carrier of the virtual base for classes that are counted on their own rather than through the
// pipeline bases. A bare RefCountT<T> names its object "Unknown RefCountT<>".
template <class T>
class RefCountT : public virtual RefCountBase {
 protected:
  RefCountT() : RefCountBase("Unknown RefCountT<>", None) {}
};

inline void intrusive_ptr_add_ref(RefCountBase* p) { p->AddRef(); }
inline void intrusive_ptr_release(RefCountBase* p) { p->Release(); }

template <class T>
using RefCountPtr = boost::intrusive_ptr<T>;

// A new counted reference to the object itself, for handlers that must keep it alive.
template <class T>
RefCountPtr<T> SelfPtr(T* self) {
  return RefCountPtr<T>(self);
}
