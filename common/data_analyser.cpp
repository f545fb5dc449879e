/*
 * Runs a hold-and-release cycle over one block list, m_blocks. Input appends to it and either
 * answers the post at once or leaves that post open and starts a release. A release alternates
 * between DoPostNextBufferedBlocks, which pops one block, and ReceiveOutputComplete, which queues
 * the next round or answers the open post. m_bInOutputPost stays set from the queueing of a round
 * until the consumer's answer.
 */
#include "common/data_analyser.h"

#include "support/logfile.h"

#include <boost/asio/error.hpp>

namespace {
const boost::system::error_code kOverflow = make_error_code(boost::asio::error::no_buffer_space);
}

RefCountPtr<DataAnalyser> DataAnalyser::Create(const char* name, const RefCountPtr<DataBranch>& branch,
                                               unsigned long maxHeldBlocks) {
  BOOST_ASSERT(branch.get());
  return AdoptNode(new DataAnalyser(name, branch.get(), ClampToU32(maxHeldBlocks)));
}

DataAnalyser::DataAnalyser(const char* name, DataBranch* branch, uint32_t maxHeldBlocks)
    : RefCountBase(name, Child, branch),
      DataBranch::Node(branch),
      DataBufferImpl(branch),
      m_maxHeldBlocks(maxHeldBlocks ? maxHeldBlocks : 1) {}

void DataAnalyser::SetAgent(Agent* agent, unsigned long cookie) {
  // Input calls the agent under this lock, so once a null agent is set, no other thread is still
  // inside the old one.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_agent = agent;
  m_cookie = cookie;
}

void DataAnalyser::Input(memblockref_t<DataContext>& block) {
  // A producer cannot post during a release: its completion is sent only when the release ends.
  BOOST_ASSERT(!m_bInOutputPost);
  if (m_bOverflowed) {
    block.reset();
    SendInputComplete(true, kOverflow);
    return;
  }
  m_blocks.push_back(block);
  block.reset();
  bool release = true;
  if (m_agent) m_agent->OnAnalyse(m_blocks, release, m_cookie);
  if (release) {
    StartPostNextBufferedBlocks();
    return;
  }
  // The count includes the block just added: with a limit of 64, the 65th undecided block ends the
  // stream.
  if (m_blocks.count() > m_maxHeldBlocks) {
    g_logfile.Format(LOG_LEVEL_BASIC, "%1%[%2$08X]: no decision after %3% blocks, stream dropped", GetName(),
                     m_branch->GetId(), m_blocks.count());
    m_bOverflowed = true;
    m_blocks.clear();
    SendInputComplete(true, kOverflow);
    return;
  }
  SendInputComplete(m_blocks.empty(), boost::system::error_code());
}

void DataAnalyser::StartPostNextBufferedBlocks() {
  BOOST_ASSERT(!m_bInOutputPost);
  m_bInOutputPost = true;
  // The captured reference keeps the analyser alive until the handler has run.
  m_branch->Post([self = SelfPtr(this)] { self->DoPostNextBufferedBlocks(); });
}

void DataAnalyser::DoPostNextBufferedBlocks() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  BOOST_ASSERT(m_bInOutputPost);
  if (m_blocks.empty()) {
    m_bInOutputPost = false;
    SendInputComplete(true, boost::system::error_code());
    return;
  }
  memblockref_t<DataContext> block = m_blocks.pop_front();
  Output(block);
}

void DataAnalyser::ReceiveOutputComplete(const boost::system::error_code& result) {
  BOOST_ASSERT(m_bInOutputPost);
  // Cleared before anything else, since both the next round and the producer's next Input assert
  // that it is false.
  m_bInOutputPost = false;
  if (result) {
    m_blocks.clear();
    SendInputComplete(true, result);
  } else if (m_blocks.empty()) {
    SendInputComplete(true, result);
  } else {
    StartPostNextBufferedBlocks();
  }
}

void DataAnalyser::OnShutdown() {
  DataBufferImpl::OnShutdown();
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // A release cut short here does not resume, because the closed branch gate refuses its queued
  // handler.
  m_blocks.clear();
}
