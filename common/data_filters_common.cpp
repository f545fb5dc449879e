/*
 * Runs the two stage bases as state machines under a mutex. In DataFilterImpl, Post stores the
 * input and calls Step, which posts one output, arms the retry timer or ends the input; Complete
 * and OnTimer lead back into Step, so progress lives in members between handlers. DataBufferImpl
 * leaves that pacing to the derived stage and keeps just the input's completion and a processing
 * flag.
 */
#include "common/data_filters_common.h"

namespace {
// Hands `output` to `consumer` as a separate handler of `branch`, or, with no consumer, completes
// it at once with success as if it had been consumed.
void PostOutput(DataBranch* branch, const RefCountPtr<DataConsumer>& consumer, memblockref_t<DataContext> output,
                const Completion& completion) {
  if (consumer) {
    branch->Post([consumer, output = std::move(output), completion] {
      DataProducer::StaticPost(consumer, output, completion);
    });
  } else {
    completion.post(boost::system::error_code());
  }
}
}  // namespace

DataFilterImpl::DataFilterImpl(DataBranch* branch)
    : RefCountBase("DataFilterImpl", Child, branch), DataBranch::Node(branch), DataFilter(branch) {}

void DataFilterImpl::Post(memblockref_t<DataContext> input, Completion inputCompletion) {
  BOOST_ASSERT(input);
  BOOST_ASSERT(inputCompletion);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  BOOST_ASSERT(!m_bProcessing);
  BOOST_ASSERT(!m_inputBlock);
  BOOST_ASSERT(!m_inputCompletion);
  m_bProcessing = true;
  m_inputBlock = std::move(input);
  m_inputCompletion = std::move(inputCompletion);
  m_lastError = boost::system::error_code();
  BeginInput(m_inputBlock);
  Step();
}

void DataFilterImpl::Complete(const boost::system::error_code& result, uint32_t) {
  // A success never clears an earlier failure: results A, success, B report B, while A, success
  // report A.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Recorded under the lock: completions may come from another branch's handlers.
  if (result) m_lastError = result;
  BOOST_ASSERT(m_bProcessing);
  BOOST_ASSERT(m_inputCompletion);
  Step();
}

memblockref_t<DataContext> DataFilterImpl::AllocOutput(uint32_t tag) {
  memblockref_t<DataContext> block = Alloc(tag);
  if (!block) m_bStarved = true;
  return block;
}

void DataFilterImpl::Step() {
  memblockref_t<DataContext> output;
  // Cleared before each attempt, so a null allocation in an earlier step cannot turn the normal
  // end of an input into a retry.
  m_bStarved = false;
  Filter(m_inputBlock, output);
  if (output) {
    PostOutput(m_branch, pConsumer, std::move(output), Completion(SelfPtr(this), 0));
    return;
  }
  if (m_bStarved) {
    // The input is not used up: blocks come back as later stages and the peer finish with them.
    if (!m_retryTimer) m_retryTimer = m_branch->CreateTimer();
    m_retryTimer->Start(kAllocRetryMs, SelfPtr(this), 0);
    return;
  }
  // The block may be null by now, since Filter can move it out, as the default does.
  EndInput(m_inputBlock);
  const Completion completion = m_inputCompletion;
  const boost::system::error_code error = m_lastError;
  BOOST_ASSERT(m_bProcessing);
  BOOST_ASSERT(m_inputCompletion);
  m_inputBlock.reset();
  m_inputCompletion.reset();
  m_lastError = boost::system::error_code();
  // Posted with m_mutex still held: a producer reacting on another thread waits in Post until
  // m_bProcessing is false, as its assert demands.
  completion.post(error);
  m_bProcessing = false;
}

void DataFilterImpl::OnTimer(uint32_t) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_bProcessing || !m_inputCompletion) return;  // shut down meanwhile
  Step();
}

// The first call moves the block out; the second, after that output completes, finds null and
// yields nothing, which ends the input.
void DataFilterImpl::Filter(memblockref_t<DataContext>& input, memblockref_t<DataContext>& output) {
  if (input) {
    output = std::move(input);
    input.reset();
  }
}

void DataFilterImpl::OnShutdown() {
  DataFilter::OnShutdown();
  // With no completion stored, a retry timer that still fires returns from OnTimer without
  // stepping.
  m_inputCompletion.reset();
  // The held input goes back to its pool now rather than when the object dies.
  m_inputBlock.reset();
}

DataBufferImpl::DataBufferImpl(DataBranch* branch)
    : RefCountBase("DataBufferImpl", Child, branch), DataBranch::Node(branch), DataFilter(branch) {}

void DataBufferImpl::Post(memblockref_t<DataContext> input, Completion inputCompletion) {
  BOOST_ASSERT(input);
  BOOST_ASSERT(inputCompletion);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // m_bProcessing is not asserted here, because SendInputComplete(false, ...) lets the next input
  // arrive while it is still true.
  BOOST_ASSERT(!m_inputCompletion);
  m_bProcessing = true;
  // Stored before Input runs, since Input may call SendInputComplete before returning.
  m_inputCompletion = std::move(inputCompletion);
  Input(input);
}

void DataBufferImpl::Complete(const boost::system::error_code& result, uint32_t) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  BOOST_ASSERT(m_bProcessing);
  ReceiveOutputComplete(result);
}

void DataBufferImpl::Output(memblockref_t<DataContext>& block) {
  // Input already runs under this lock when it calls Output, so the mutex must be recursive.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  PostOutput(m_branch, pConsumer, block, Completion(SelfPtr(this), 0));
}

void DataBufferImpl::SendInputComplete(bool finished, const boost::system::error_code& result) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  BOOST_ASSERT(m_bProcessing);
  BOOST_ASSERT(m_inputCompletion);
  const Completion completion = m_inputCompletion;
  m_inputCompletion.reset();
  completion.post(result);
  // Left true when unfinished, so that Complete accepts results of outputs still to come.
  if (finished) m_bProcessing = false;
}

void DataBufferImpl::OnShutdown() {
  DataFilter::OnShutdown();
  m_inputCompletion.reset();
}
