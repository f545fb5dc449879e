/*
 * Hands a finished block's result to its handler as a queued call on the handler's branch.
 */
#include "common/completion.h"

#include "common/data_branch.h"

void Completion::post(const boost::system::error_code& result) const {
  BOOST_ASSERT(completeHandler != 0);
  DataBranch* branch = completeHandler->Branch();
  if (!branch) return;
  // Captures copies, since this Completion may be reset or destroyed before the call runs; the
  // copied pointer holds a reference to the handler.
  branch->Post([result, handler = completeHandler, cookie = cookie] { StaticCall(result, handler, cookie); });
}

void Completion::StaticCall(const boost::system::error_code& result, const RefCountPtr<CompleteHandler>& completeHandler,
                            uint32_t cookie) {
  BOOST_ASSERT(completeHandler != 0);
  completeHandler->Complete(result, cookie);
}
