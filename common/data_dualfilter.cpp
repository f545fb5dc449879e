/*
 * Routes the calls of two one-way filters into one owner, so that a derived class handles both
 * directions with shared state. A call enters an inner filter, which picks the owner's slot by its
 * fixed direction flag and passes its own consumer along. The default Alloc and MaxPacketLength
 * slots ask that consumer, while posts, completions and timer expiries are left to the derived
 * class. Both inner filters are made in the constructor and live as long as the owner.
 */
#include "common/data_dualfilter.h"

DualFilter::DualFilter(const char* name, const RefCountPtr<DataBranch>& branch)
    : RefCountBase(name, Child, branch.get()) {
  BOOST_ASSERT(branch.get());
  const std::string base(name ? name : "");
  m_out2InFilter.reset(new Out2InFilterClass(base + "-Out2InFilter", branch.get(), this));
  m_in2OutFilter.reset(new In2OutFilterClass(base + "-In2OutFilter", branch.get(), this));
}

// Defined here because the unique_ptr members need the complete inner filter classes to delete
// them, and the class body in the header only declares those.
DualFilter::~DualFilter() = default;

RefCountPtr<DualFilter::Out2InFilterClass> DualFilter::Out2InFilter() {
  return RefCountPtr<Out2InFilterClass>(m_out2InFilter.get());
}

RefCountPtr<DualFilter::In2OutFilterClass> DualFilter::In2OutFilter() {
  return RefCountPtr<In2OutFilterClass>(m_in2OutFilter.get());
}

RefCountPtr<CompleteHandler> DualFilter::Out2InCompleteHandler() {
  return RefCountPtr<CompleteHandler>(m_out2InFilter.get());
}

RefCountPtr<CompleteHandler> DualFilter::In2OutCompleteHandler() {
  return RefCountPtr<CompleteHandler>(m_in2OutFilter.get());
}

// Both inner filters were built with the same branch, so either one can answer.
DataBranch* DualFilter::GetBranch() const { return m_out2InFilter->GetBranch(); }

void DualFilter::OnShutdown() {
  // Each filter is checked on its own, as the branch may already have shut down one or both as its
  // nodes.
  if (!m_out2InFilter->IsNodeShutdown()) m_out2InFilter->OnShutdown();
  if (!m_in2OutFilter->IsNodeShutdown()) m_in2OutFilter->OnShutdown();
}

memblockref_t<DataContext> DualFilter::Out2In_Alloc(RefCountPtr<DataConsumer> pConsumer, uint32_t tag) {
  return pConsumer->Alloc(tag);
}

uint32_t DualFilter::Out2In_MaxPacketLength(RefCountPtr<DataConsumer> pConsumer) {
  return pConsumer->MaxPacketLength();
}

memblockref_t<DataContext> DualFilter::In2Out_Alloc(RefCountPtr<DataConsumer> pConsumer, uint32_t tag) {
  return pConsumer->Alloc(tag);
}

uint32_t DualFilter::In2Out_MaxPacketLength(RefCountPtr<DataConsumer> pConsumer) {
  return pConsumer->MaxPacketLength();
}

DualFilter::InnerFilter::InnerFilter(const std::string& name, DataBranch* branch, DualFilter* owner, bool out2In)
    : RefCountBase(name.c_str(), Aggregated, owner),
      DataBranch::Node(branch),
      DataFilter(branch),
      m_owner(owner),
      m_bOut2In(out2In) {}

memblockref_t<DataContext> DualFilter::InnerFilter::Alloc(uint32_t tag) {
  BOOST_ASSERT(pConsumer != 0);
  // The consumer goes by value: the slot holds its own reference, which stays valid even if this
  // filter's pConsumer is dropped during the call.
  return m_bOut2In ? m_owner->Out2In_Alloc(pConsumer, tag) : m_owner->In2Out_Alloc(pConsumer, tag);
}

uint32_t DualFilter::InnerFilter::MaxPacketLength() {
  BOOST_ASSERT(pConsumer != 0);
  return m_bOut2In ? m_owner->Out2In_MaxPacketLength(pConsumer) : m_owner->In2Out_MaxPacketLength(pConsumer);
}

// Block and completion are moved on and nothing is kept here, so the owner's slot becomes
// responsible for both.
void DualFilter::InnerFilter::Post(memblockref_t<DataContext> block, Completion completion) {
  BOOST_ASSERT(pConsumer != 0);
  if (m_bOut2In)
    m_owner->Out2In_Post(pConsumer, std::move(block), std::move(completion));
  else
    m_owner->In2Out_Post(pConsumer, std::move(block), std::move(completion));
}

void DualFilter::InnerFilter::Complete(const boost::system::error_code& result, uint32_t cookie) {
  BOOST_ASSERT(pConsumer != 0);
  if (m_bOut2In)
    m_owner->Out2In_Complete(pConsumer, result, cookie);
  else
    m_owner->In2Out_Complete(pConsumer, result, cookie);
}

void DualFilter::InnerFilter::OnTimer(uint32_t cookie) {
  BOOST_ASSERT(pConsumer != 0);
  if (m_bOut2In)
    m_owner->Out2In_OnTimer(pConsumer, cookie);
  else
    m_owner->In2Out_OnTimer(pConsumer, cookie);
}

// As the most derived class, this one initialises the virtual bases RefCountBase and Node; the
// same initialisers in InnerFilter are skipped, so both places must agree.
DualFilter::Out2InFilterClass::Out2InFilterClass(const std::string& name, DataBranch* branch, DualFilter* owner)
    : RefCountBase(name.c_str(), Aggregated, owner),
      DataBranch::Node(branch),
      InnerFilter(name, branch, owner, true) {}

DualFilter::In2OutFilterClass::In2OutFilterClass(const std::string& name, DataBranch* branch, DualFilter* owner)
    : RefCountBase(name.c_str(), Aggregated, owner),
      DataBranch::Node(branch),
      InnerFilter(name, branch, owner, false) {}
