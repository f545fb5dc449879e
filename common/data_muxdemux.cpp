#include "common/data_muxdemux.h"

#include <algorithm>
#include <utility>

// ---- Multiplexer::BaseInput ----

Multiplexer::BaseInput::BaseInput(Multiplexer* multiplexer, DataBranch* branch)
    : RefCountBase("Multiplexer::BaseInput", None),
      DataBranch::Node(branch),
      DataConsumer(branch),
      m_multiplexer(multiplexer) {}

memblockref_t<DataContext> Multiplexer::BaseInput::Alloc(uint32_t tag) { return m_multiplexer->Alloc(this, tag); }

uint32_t Multiplexer::BaseInput::MaxPacketLength() { return m_multiplexer->MaxPacketLength(this); }

void Multiplexer::BaseInput::Post(memblockref_t<DataContext> block, Completion completion) {
  m_multiplexer->Post(this, std::move(block), std::move(completion));
}

void Multiplexer::BaseInput::OnShutdown() {
  DataConsumer::OnShutdown();
  std::vector<Parked> dropped;
  std::lock_guard<std::mutex> lock(m_multiplexer->m_mutex);
  m_multiplexer->TakeParked(this, dropped);
  // `dropped` goes after the lock: a completion may hold the last reference to its producer.
}

Multiplexer::CtlInput::CtlInput(Multiplexer* multiplexer, DataBranch* branch, const std::string& name)
    : RefCountBase(name.c_str(), Aggregated, multiplexer),
      DataBranch::Node(branch),
      BaseInput(multiplexer, branch) {}

Multiplexer::DataInput::DataInput(Multiplexer* multiplexer, DataBranch* branch, const std::string& name)
    : RefCountBase(name.c_str(), Child, multiplexer),
      DataBranch::Node(branch),
      BaseInput(multiplexer, branch) {
  std::lock_guard<std::mutex> lock(multiplexer->m_mutex);
  multiplexer->m_dataInputs.push_back(this);
}

Multiplexer::DataInput::~DataInput() {
  Multiplexer* multiplexer = m_multiplexer;
  std::lock_guard<std::mutex> lock(multiplexer->m_mutex);
  auto it = std::find(multiplexer->m_dataInputs.begin(), multiplexer->m_dataInputs.end(), this);
  if (it == multiplexer->m_dataInputs.end()) return;
  if (m_bRepair) --multiplexer->m_parkedRepairs;
  // The inputs after it move up one place: the turn must stay with the input that was next, or
  // that input waits a whole round more.
  if (uint32_t(it - multiplexer->m_dataInputs.begin()) < multiplexer->m_nextDataInput) --multiplexer->m_nextDataInput;
  multiplexer->m_dataInputs.erase(it);
}

// ---- Multiplexer ----

RefCountPtr<Multiplexer> Multiplexer::Create(const char* name, const RefCountPtr<DataBranch>& branch) {
  BOOST_ASSERT(branch.get());
  return AdoptNode(new Multiplexer(name, branch.get()));
}

Multiplexer::Multiplexer(const char* name, DataBranch* branch)
    : RefCountBase(name, Child, branch),
      DataBranch::Node(branch),
      DataProducer(branch),
      m_ctlInput(this, branch, std::string(name ? name : "") + "-CtlInput") {}

RefCountPtr<DataConsumer> Multiplexer::GetCtlInput() { return RefCountPtr<DataConsumer>(&m_ctlInput); }

RefCountPtr<DataConsumer> Multiplexer::CreateDataInput() {
  return AdoptNode(new DataInput(this, m_branch, std::string(GetName()) + "-DataInput"));
}

void Multiplexer::SetDataEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bDataEnabled = enabled;
  SchedulePostStep();
}

void Multiplexer::ResetDataInputs() {
  std::vector<Parked> dropped;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (DataInput* input : m_dataInputs) TakeParked(input, dropped);
  SchedulePostStep();
}

void Multiplexer::SetConsumer(const RefCountPtr<DataConsumer>& consumer) {
  RefCountPtr<DataConsumer> previous = consumer;
  std::lock_guard<std::mutex> lock(m_mutex);
  pConsumer.swap(previous);
}

RefCountPtr<DataConsumer> Multiplexer::Consumer() {
  std::lock_guard<std::mutex> lock(m_mutex);
  BOOST_ASSERT(pConsumer != 0);
  return pConsumer;
}

memblockref_t<DataContext> Multiplexer::Alloc(BaseInput*, uint32_t tag) {
  // Outside the mutex: the consumer's Alloc may wait for a free block.
  return Consumer()->Alloc(tag);
}

uint32_t Multiplexer::MaxPacketLength(BaseInput*) {
  return Consumer()->MaxPacketLength();
}

void Multiplexer::Post(BaseInput* pInput, memblockref_t<DataContext> block, Completion completion) {
  BOOST_ASSERT(block);
  BOOST_ASSERT(completion);
  std::lock_guard<std::mutex> lock(m_mutex);
  BOOST_ASSERT(!pInput->m_block);
  BOOST_ASSERT(!pInput->m_completion);
  // Only data inputs take turns; the control input goes first anyway.
  pInput->m_bRepair = pInput != &m_ctlInput && block.context().repair;
  if (pInput->m_bRepair) ++m_parkedRepairs;
  // An input that waited (for its window, or for data), or a new one, keeps at most kMaxLagBytes
  // of what it is behind.
  if (m_servedLevel > kMaxLagBytes) pInput->m_served = std::max(pInput->m_served, m_servedLevel - kMaxLagBytes);
  pInput->m_block = std::move(block);
  pInput->m_completion = std::move(completion);
  SchedulePostStep();
}

void Multiplexer::SchedulePostStep() {
  if (m_bStepQueued) return;
  m_bStepQueued = true;
  m_branch->Post([self = SelfPtr(this)] { self->PostStep(); });
}

void Multiplexer::PostStep() {
  memblockref_t<DataContext> block;
  RefCountPtr<DataConsumer> consumer;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStepQueued = false;
    if (m_outputCompletion) return;  // a block is with the consumer; its completion steps again

    BaseInput* chosen = nullptr;
    if (m_ctlInput.m_block) {
      chosen = &m_ctlInput;
    } else if (m_bDataEnabled) {
      chosen = NextDataInput();
    }
    if (!chosen) return;
    BOOST_ASSERT(pConsumer != 0);
    if (chosen->m_bRepair) {
      --m_parkedRepairs;
    } else if (chosen != &m_ctlInput) {
      m_servedLevel = std::max(m_servedLevel, chosen->m_served);
      chosen->m_served += chosen->m_block.get_total_length();
    }
    chosen->m_bRepair = false;
    block = std::move(chosen->m_block);
    m_outputCompletion = std::move(chosen->m_completion);
    chosen->m_block.reset();
    chosen->m_completion.reset();
    consumer = pConsumer;
  }
  // Straight from this handler: the step is already a handler of its own.
  consumer->Post(std::move(block), Completion(SelfPtr(this), 0));
}

Multiplexer::DataInput* Multiplexer::NextDataInput() {
  const uint32_t count = uint32_t(m_dataInputs.size());
  const uint32_t start = std::min(m_nextDataInput, count);
  // From the input after the one served last to the end, then from the start up to it. An input
  // served out of turn for a re-send keeps the turn where it was.
  if (m_parkedRepairs != 0) {
    for (uint32_t n = 0; n < count; ++n) {
      DataInput* input = m_dataInputs[(start + n) % count];
      if (input->m_block && input->m_bRepair) return input;
    }
  }
  DataInput* chosen = nullptr;
  uint32_t chosenIndex = 0;
  for (uint32_t n = 0; n < count; ++n) {
    const uint32_t index = (start + n) % count;
    DataInput* input = m_dataInputs[index];
    if (!input->m_block || (chosen && input->m_served >= chosen->m_served)) continue;
    chosen = input;
    chosenIndex = index;
  }
  if (chosen) m_nextDataInput = (chosenIndex + 1 < count) ? chosenIndex + 1 : 0;
  return chosen;
}

void Multiplexer::Complete(const boost::system::error_code& result, uint32_t) {
  Completion served;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    served = std::move(m_outputCompletion);
    m_outputCompletion.reset();
    SchedulePostStep();
  }
  if (served) served.post(result);
}

void Multiplexer::TakeParked(BaseInput* input, std::vector<Parked>& dropped) {
  if (input->m_bRepair) --m_parkedRepairs;
  input->m_bRepair = false;
  if (!input->m_block && !input->m_completion) return;
  dropped.push_back(Parked{std::move(input->m_block), std::move(input->m_completion)});
  input->m_block.reset();
  input->m_completion.reset();
}

void Multiplexer::OnShutdown() {
  DataProducer::OnShutdown();
  std::vector<Parked> dropped;
  Completion served;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ctlInput.DataBranch::Node::OnShutdown();
  TakeParked(&m_ctlInput, dropped);
  for (DataInput* input : m_dataInputs) {
    input->DataBranch::Node::OnShutdown();
    TakeParked(input, dropped);
  }
  // The served producer's completion is dropped as well: shutdown posts no completion.
  served = std::move(m_outputCompletion);
  m_outputCompletion.reset();
}

// ---- Demultiplexer ----

RefCountPtr<Demultiplexer> Demultiplexer::Create(const char* name, const RefCountPtr<DataBranch>& branch,
                                                 memblockspoolref_t<DataContext> pool, unsigned long blockSize) {
  BOOST_ASSERT(branch.get());
  return AdoptNode(new Demultiplexer(name, branch.get(), std::move(pool), ClampToU32(blockSize)));
}

Demultiplexer::Demultiplexer(const char* name, DataBranch* branch, memblockspoolref_t<DataContext> pool,
                             uint32_t blockSize)
    : RefCountBase(name, Child, branch),
      DataBranch::Node(branch),
      DataConsumer(branch),
      m_pool(std::move(pool)),
      m_blockSize(blockSize) {
  if (m_pool.get()) m_pool->SetReserve(ReceiveReserve(m_pool->GetCount()));
}

void Demultiplexer::SetSolver(const RefCountPtr<Solver>& solver) {
  RefCountPtr<Solver> previous = solver;
  std::lock_guard<std::mutex> lock(m_solverMutex);
  m_solver.swap(previous);
}

memblockref_t<DataContext> Demultiplexer::Alloc(uint32_t tag) {
  // Never waits here: both callers (the UDP receiver and the splitter) run on the worker thread,
  // which is also the only thread that gives blocks back, so a blocking wait would never end.
  // They wait on their retry timers instead and lose nothing meanwhile. The pool's reserve is
  // theirs.
  return m_pool->TryAlloc(tag, true);
}

void Demultiplexer::Post(memblockref_t<DataContext> block, Completion completion) {
  BOOST_ASSERT(block);
  BOOST_ASSERT(completion);
  RefCountPtr<Solver> solver;
  {
    std::lock_guard<std::mutex> lock(m_solverMutex);
    solver = m_solver;
  }
  if (!solver) return;

  if (RefCountPtr<DataConsumer> consumer = solver->Solve(block)) {
    // The consumer usually lives in a stream's branch, which may have shut down since the solver
    // found it. Entering it must not throw here: the producer's completion would never run and the
    // UDP receiver would wait for it for ever, stopping every datagram from the server.
    DataBranch::BranchLock lock(consumer->GetBranch(), std::nothrow);
    if (lock.entered()) {
      consumer->Post(std::move(block), std::move(completion));
      return;
    }
  }
  // Routed nowhere, or into a branch that is gone: dropped.
  completion.post(boost::system::error_code());
}

void Demultiplexer::OnShutdown() {
  DataConsumer::OnShutdown();
  SetSolver(nullptr);
}
