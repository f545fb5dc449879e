#pragma once
// One object that filters both directions of one stream with shared state.
//
// The pipeline wires every producer and consumer singly, so a DualFilter owns two inner filters,
// one per direction:
//   In2Out: local to network (from the stream's packetizer towards the multiplexer);
//   Out2In: network to local (from the demultiplexer towards the depacketizer).
// Each inner filter is a complete DataFilter, CompleteHandler and branch node; the stages around
// it see an ordinary filter. The stage in front of a direction is wired to the inner filter as its
// consumer, and the inner filter is wired (SetConsumer) to that direction's next stage.
//
// Every call an inner filter receives (Alloc, MaxPacketLength, Post, Complete, OnTimer) first
// asserts "pConsumer != 0" and then goes to the owner's virtual slot of its direction, with a
// copy of the inner filter's own consumer as first argument. A derived class thus implements
// both directions in one place:
//   - Alloc / MaxPacketLength default to the consumer's answers;
//   - Post must be overridden;
//   - Complete and OnTimer do nothing by default.
//
// Completions: a derived class that posts a block downstream builds its Completion from
// Out2InCompleteHandler() / In2OutCompleteHandler() with cookie 0; the consumer's completion then
// comes back to Out2In_Complete / In2Out_Complete.
// Timers: start a branch timer with an inner filter as target (DataBranch::Timer::Start(ms,
// Out2InFilter(), cookie)); an expiry reaches Out2In_OnTimer / In2Out_OnTimer.
//
// Lifetime: the dual filter is a Child of its branch; the inner filters are Aggregated on it, so a
// reference to either inner filter keeps the whole object alive. At branch shutdown each inner
// filter drops its consumer like any filter; a call that still reaches it afterwards fails the
// assertion.
//
// Concurrency: every call comes from handlers of the branch, which serialises them; the dual
// filter takes no lock. A derived class that shares state with other threads locks it itself.
//
// A derived class constructs the virtual base itself, as every pipeline class does:
//   LossHandler(const char* name, const RefCountPtr<DataBranch>& branch, ...)
//       : RefCountBase(name, Child, branch.get()), DualFilter(name, branch) {}
// and its Create ends with `return AdoptNode(new LossHandler(...))`.

#include "common/completion.h"
#include "common/data_filters.h"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <memory>
#include <string>

class DualFilter : public RefCountT<DualFilter> {
 public:
  class InnerFilter;
  class Out2InFilterClass;
  class In2OutFilterClass;

  // The inner filter of a direction, to wire the stages around it.
  RefCountPtr<Out2InFilterClass> Out2InFilter();
  RefCountPtr<In2OutFilterClass> In2OutFilter();
  // The inner filter of a direction as the handler of completions the derived class asks for.
  RefCountPtr<CompleteHandler> Out2InCompleteHandler();
  RefCountPtr<CompleteHandler> In2OutCompleteHandler();

  // The branch both inner filters belong to.
  DataBranch* GetBranch() const;
  // Shuts both inner filters down as the branch's shutdown does (each at most once). AdoptNode
  // calls it for a dual filter created after its branch already shut its nodes down.
  void OnShutdown();

 protected:
  // Builds the inner filters name + "-Out2InFilter" and name + "-In2OutFilter" in `branch`.
  DualFilter(const char* name, const RefCountPtr<DataBranch>& branch);
  ~DualFilter() override;

  // Network to local.
  virtual memblockref_t<DataContext> Out2In_Alloc(RefCountPtr<DataConsumer> pConsumer, uint32_t tag);
  virtual uint32_t Out2In_MaxPacketLength(RefCountPtr<DataConsumer> pConsumer);
  virtual void Out2In_Post(RefCountPtr<DataConsumer> pConsumer, memblockref_t<DataContext> block,
                           Completion completion) = 0;
  virtual void Out2In_Complete(RefCountPtr<DataConsumer> pConsumer, const boost::system::error_code& result,
                               uint32_t cookie) {}
  virtual void Out2In_OnTimer(RefCountPtr<DataConsumer> pConsumer, uint32_t cookie) {}

  // Local to network.
  virtual memblockref_t<DataContext> In2Out_Alloc(RefCountPtr<DataConsumer> pConsumer, uint32_t tag);
  virtual uint32_t In2Out_MaxPacketLength(RefCountPtr<DataConsumer> pConsumer);
  virtual void In2Out_Post(RefCountPtr<DataConsumer> pConsumer, memblockref_t<DataContext> block,
                           Completion completion) = 0;
  virtual void In2Out_Complete(RefCountPtr<DataConsumer> pConsumer, const boost::system::error_code& result,
                               uint32_t cookie) {}
  virtual void In2Out_OnTimer(RefCountPtr<DataConsumer> pConsumer, uint32_t cookie) {}

 private:
  std::unique_ptr<Out2InFilterClass> m_out2InFilter;
  std::unique_ptr<In2OutFilterClass> m_in2OutFilter;
};

// What the two inner filters share: the forwarding to the owner's slots of one direction.
class DualFilter::InnerFilter : public DataFilter, public CompleteHandler {
 public:
  memblockref_t<DataContext> Alloc(uint32_t tag) override;
  uint32_t MaxPacketLength() override;
  void Post(memblockref_t<DataContext> block, Completion completion) override;
  void Complete(const boost::system::error_code& result, uint32_t cookie) override;
  DataBranch* Branch() override { return m_branch; }
  // Target of the derived class's branch timers.
  void OnTimer(uint32_t cookie);

 protected:
  InnerFilter(const std::string& name, DataBranch* branch, DualFilter* owner, bool out2In);

 private:
  DualFilter* m_owner;
  bool m_bOut2In;
};

class DualFilter::Out2InFilterClass : public DualFilter::InnerFilter {
 private:
  friend class DualFilter;
  Out2InFilterClass(const std::string& name, DataBranch* branch, DualFilter* owner);
};

class DualFilter::In2OutFilterClass : public DualFilter::InnerFilter {
 private:
  friend class DualFilter;
  In2OutFilterClass(const std::string& name, DataBranch* branch, DualFilter* owner);
};
