#pragma once
// Two reusable consumer sides of the pipeline contract.
//
// DataFilterImpl turns one input block into zero or more output blocks by repeated calls of
// Filter, strictly one output at a time: output k+1 is asked for only after output k completed.
// When Filter gives nothing more, the input's completion is posted with the last error any
// output reported.
//
// DataBufferImpl hands each input to Input; the stage emits blocks with Output on its own
// schedule, hears of each output's completion in ReceiveOutputComplete and releases its input
// with SendInputComplete, possibly before it has finished with it. The base keeps no count of
// outstanding outputs: a derived stage keeps one outstanding output per consumer itself.
//
// Outputs and completions are always posted, never called, so no stage re-enters itself through
// its consumer. Each stage's recursive mutex guards Post, Complete, Output and
// SendInputComplete; Alloc, MaxPacketLength and OnShutdown take no lock.

#include "common/data_filters.h"

#include <mutex>

class DataFilterImpl : public DataFilter, public CompleteHandler {
 public:
  void Post(memblockref_t<DataContext> input, Completion inputCompletion) override;
  void Complete(const boost::system::error_code& result, uint32_t cookie) override;
  DataBranch* Branch() override { return m_branch; }
  // Unlinks the consumer and drops the stored input and its completion without posting it.
  void OnShutdown() override;
  // The retry of a step that found no free block.
  void OnTimer(uint32_t cookie);

 protected:
  explicit DataFilterImpl(DataBranch* branch);

  // For Filter: a block of the consumer's pool, or null when the pool is empty. After a null,
  // Filter returns without output and without consuming anything; the same step is tried again
  // kAllocRetryMs later instead of ending the input.
  memblockref_t<DataContext> AllocOutput(uint32_t tag);

  // Produces the next output of `input` (null when the input is used up). The default passes
  // the input through once.
  virtual void Filter(memblockref_t<DataContext>& input, memblockref_t<DataContext>& output);
  virtual void BeginInput(memblockref_t<DataContext>& input) {}
  virtual void EndInput(memblockref_t<DataContext>& input) {}

  std::recursive_mutex m_mutex;
  bool m_bProcessing = false;
  memblockref_t<DataContext> m_inputBlock;
  Completion m_inputCompletion;
  boost::system::error_code m_lastError;

 private:
  void Step();  // with m_mutex held

  bool m_bStarved = false;  // the current step found no free block
  RefCountPtr<DataBranch::Timer> m_retryTimer;
};

class DataBufferImpl : public DataFilter, public CompleteHandler {
 public:
  void Post(memblockref_t<DataContext> input, Completion inputCompletion) override;
  void Complete(const boost::system::error_code& result, uint32_t cookie) override;
  DataBranch* Branch() override { return m_branch; }
  // Unlinks the consumer and drops the stored input completion without posting it.
  void OnShutdown() override;

 protected:
  explicit DataBufferImpl(DataBranch* branch);

  // A new input; the default outputs it unchanged.
  virtual void Input(memblockref_t<DataContext>& input) { Output(input); }
  // An output completed; the default releases the input with that result.
  virtual void ReceiveOutputComplete(const boost::system::error_code& result) { SendInputComplete(true, result); }

  // Posts `block` to the consumer (or completes it at once with success when there is none).
  void Output(memblockref_t<DataContext>& block);
  // Posts the stored input completion; with finished false the stage keeps working on the input
  // while its producer may already post the next one.
  void SendInputComplete(bool finished, const boost::system::error_code& result);

  std::recursive_mutex m_mutex;
  bool m_bProcessing = false;
  Completion m_inputCompletion;
};
