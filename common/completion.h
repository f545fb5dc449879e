#pragma once
// The callback that travels with every posted block.
//
// A producer hands a block to its consumer together with a Completion; the consumer posts the
// completion exactly once when it is done with the block, with success or the error it met.
// Posting always goes through the I/O service as a separate handler inside the handler's branch
// gate: a completion never runs inside the call that posts it.

#include "common/ref_count.h"

#include <boost/system/error_code.hpp>

#include <cstdint>

class DataBranch;

// Receives completions of the blocks its object posted.
class CompleteHandler : public RefCountT<CompleteHandler> {
 public:
  // The consumer is done with a block this object posted; `cookie` tells outputs apart.
  virtual void Complete(const boost::system::error_code& result, uint32_t cookie) = 0;
  // The branch on whose service and inside whose gate the completion runs; null drops it.
  virtual DataBranch* Branch() = 0;

 protected:
  CompleteHandler() : RefCountBase("CompleteHandler", None) {}
};

class Completion {
 public:
  Completion() = default;
  Completion(const RefCountPtr<CompleteHandler>& handler, uint32_t cookie) : completeHandler(handler), cookie(cookie) {}

  explicit operator bool() const { return completeHandler != nullptr; }
  bool operator!() const { return completeHandler == nullptr; }
  void reset() {
    completeHandler.reset();
    cookie = 0;
  }

  // Queues the call of the handler's Complete with `result`. An empty completion is an
  // assertion; a handler without a branch loses the completion.
  void post(const boost::system::error_code& result) const;

  static void StaticCall(const boost::system::error_code& result, const RefCountPtr<CompleteHandler>& completeHandler,
                         uint32_t cookie);

  RefCountPtr<CompleteHandler> completeHandler;
  uint32_t cookie = 0;
};
