#include "common/data_inplacefilter.h"

RefCountPtr<InPlaceFilter> InPlaceFilter::Create(const char* name, const RefCountPtr<DataBranch>& branch) {
  BOOST_ASSERT(branch.get());
  return AdoptNode(new InPlaceFilter(name, branch.get()));
}

InPlaceFilter::InPlaceFilter(const char* name, DataBranch* branch)
    : RefCountBase(name, Child, branch), DataBranch::Node(branch), DataFilterImpl(branch) {}

void InPlaceFilter::SetPacketsFilter(const RefCountPtr<PacketsFilter>& packetsFilter) {
  RefCountPtr<PacketsFilter> previous;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    previous = std::move(m_packetsFilter);
    m_packetsFilter = packetsFilter;
  }
  // The old callback may hold the last reference to a large object; let it go outside the lock.
}

void InPlaceFilter::Filter(memblockref_t<DataContext>& input, memblockref_t<DataContext>& output) {
  if (!input) return;
  if (m_packetsFilter && m_packetsFilter->ProcessPacket(input)) {
    output = std::move(input);
  }
  // A refused block (or any block with no callback attached) is dropped; the framework completes
  // its post with success.
  input.reset();
}

void InPlaceFilter::OnShutdown() {
  DataFilterImpl::OnShutdown();
  SetPacketsFilter(nullptr);
}
