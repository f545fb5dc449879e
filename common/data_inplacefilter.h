#pragma once
// A stage that lets a callback look at, edit or drop every block on its way through.
//
// Each block reaches the consumer unchanged in position and size, after the attached
// PacketsFilter has edited its bytes and context in place; no second block is allocated. A block
// the callback refuses is dropped and its post completes with success. Without a callback every
// block is dropped.
//
// The client's "OutputFilter" sits in front of the UDP sender; its callback, the login protocol
// handler, stamps the session key and the server's endpoint on every outgoing datagram.

#include "common/data_filters_common.h"

class InPlaceFilter : public DataFilterImpl {
 public:
  // The per-block callback.
  class PacketsFilter : public RefCountT<PacketsFilter> {
   public:
    // Called for every block, inside the filter's lock, with a reference to the block itself:
    // edit payload and context in place; true lets the block go on, false drops it. Must not post
    // into the same filter.
    virtual bool ProcessPacket(memblockref_t<DataContext> block) = 0;

   protected:
    PacketsFilter() : RefCountBase("InPlaceFilter::PacketsFilter", None) {}
  };

  static RefCountPtr<InPlaceFilter> Create(const char* name, const RefCountPtr<DataBranch>& branch);

  // Attaches the callback, or detaches it with null; the filter holds a counted reference.
  void SetPacketsFilter(const RefCountPtr<PacketsFilter>& packetsFilter);

  // Does the filter shutdown, then detaches the callback (which breaks the cycle with the login
  // protocol handler).
  void OnShutdown() override;

 protected:
  void Filter(memblockref_t<DataContext>& input, memblockref_t<DataContext>& output) override;

 private:
  InPlaceFilter(const char* name, DataBranch* branch);

  RefCountPtr<PacketsFilter> m_packetsFilter;
};
