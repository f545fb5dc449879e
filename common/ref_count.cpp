#include "common/ref_count.h"

#include "support/assertion.h"

namespace {
std::atomic<int32_t> g_objectsCount{0};
}

RefCountBase::RefCountBase(const char* name, AggrType aggrType) : m_name(name ? name : "") {
  BOOST_ASSERT(aggrType == None);
  m_counted = this;
  m_owner = this;
  RegisterCreate(m_name.c_str(), this);
  m_owner->ChildCreated(this);
}

RefCountBase::RefCountBase(const char* name, AggrType aggrType, RefCountBase* other) : m_name(name ? name : "") {
  // Without the other object an Aggregated member would count on nothing and a Child would have
  // no owner to destroy it.
  BOOST_ASSERT(aggrType == None || other != 0);
  m_counted = (aggrType == Aggregated) ? other->m_counted : this;
  m_owner = (aggrType == Child) ? other : this;
  RegisterCreate(m_name.c_str(), this);
  m_owner->ChildCreated(this);
}

RefCountBase::~RefCountBase() { RegisterDestroy(m_name.c_str(), this); }

void RefCountBase::LastReleased() { m_owner->ChildReleased(this); }

bool RefCountBase::TryAddRef() {
  std::atomic<int32_t>& counter = m_counted->m_refCount;
  int32_t current = counter.load(std::memory_order_acquire);
  while (current > 0) {
    if (counter.compare_exchange_weak(current, current + 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

int32_t RefCountBase::ObjectsCount() { return g_objectsCount.load(std::memory_order_acquire); }

void RefCountBase::RegisterCreate(const char*, RefCountBase*) { g_objectsCount.fetch_add(1, std::memory_order_acq_rel); }

void RefCountBase::RegisterRelease(const char*, RefCountBase*) {}

void RefCountBase::RegisterDestroy(const char*, RefCountBase*) {
  const int32_t now = g_objectsCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  // Reached from destructors: report, never throw. The value this decrement left is the one
  // judged, not a later read that another thread's create may already have raised.
  if (now < 0) ReportAssertion("g_objectsCount >= 0", BOOST_CURRENT_FUNCTION, __FILE__, __LINE__);
}

void RefCountBase::ChildCreated(RefCountBase* child) {
  if (child && child != this) AddRef();
}

void RefCountBase::ChildReleased(RefCountBase* child) {
  if (!child) return;
  if (child == this) {
    Destroy();
    return;
  }
  child->Destroy();
  Release();
}

void RefCountBase::Destroy() {
  RegisterRelease(m_name.c_str(), this);
  delete this;
}
