#pragma once
// A stage that holds the first blocks of a stream until an agent has decided where it goes.
//
// Every posted block is buffered and the agent is asked whether the buffered blocks may flow on.
// While it says no, the post completes at once with success and the blocks stay. Once it says
// yes (or when no agent is set), the buffered blocks go to the consumer in order, one at a time,
// each through its own queued handler; the post that triggered the release completes after the
// last of them was accepted, with the consumer's result. A consumer error ends the release: the
// remaining blocks are dropped and the producer gets that error.
//
// The analyser holds at most a fixed number of blocks undecided. A block beyond that which the
// agent does not release ends the stream: the held blocks are dropped, the post completes with
// no_buffer_space, and so does every later post (the stream would miss its first bytes). A stream
// whose agent never decides therefore cannot empty the block pool.
//
// The browser-facing tunnel puts one ("TcpInAnalyser") between the browser's receiver and the
// upstream sender and acts as the agent. Everything runs inside handlers of the branch, under the
// analyser's lock. Blocks are linked, never copied.

#include "common/data_filters_common.h"
#include "common/memblock_list.h"

#include <cstdint>

class DataAnalyser : public DataBufferImpl {
 public:
  // Who decides. Not counted: the agent sets null before it goes away.
  class Agent {
   public:
    // Called after each block arrives, inside the analyser's lock, with the buffered blocks
    // (oldest first; not to be changed). `release` comes in true; set it false to keep holding.
    // Must not post into the same analyser.
    virtual void OnAnalyse(const memblocklist_t<DataContext>& blocks, bool& release, unsigned long cookie) = 0;

   protected:
    virtual ~Agent() = default;
  };

  static constexpr unsigned long kDefaultMaxHeldBlocks = 64;

  // `maxHeldBlocks` is the most blocks held while the agent has not decided (0 counts as 1).
  static RefCountPtr<DataAnalyser> Create(const char* name, const RefCountPtr<DataBranch>& branch,
                                          unsigned long maxHeldBlocks = kDefaultMaxHeldBlocks);

  // Sets the agent and the cookie it gets back. Blocks already held are not looked at again: the
  // agent is next asked when the next block arrives.
  void SetAgent(Agent* agent, unsigned long cookie);

  // Unlinks the consumer, drops the held input completion unposted and gives the buffered blocks
  // back to their pool.
  void OnShutdown() override;

 protected:
  void Input(memblockref_t<DataContext>& block) override;
  void ReceiveOutputComplete(const boost::system::error_code& result) override;

 private:
  DataAnalyser(const char* name, DataBranch* branch, uint32_t maxHeldBlocks);

  // Queues DoPostNextBufferedBlocks on the branch.
  void StartPostNextBufferedBlocks();
  // The handler that hands the oldest buffered block to the consumer, or ends the release.
  void DoPostNextBufferedBlocks();

  Agent* m_agent = nullptr;
  unsigned long m_cookie = 0;
  memblocklist_t<DataContext> m_blocks{0};
  bool m_bInOutputPost = false;
  const uint32_t m_maxHeldBlocks;
  bool m_bOverflowed = false;
};
