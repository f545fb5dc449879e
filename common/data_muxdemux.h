#pragma once
// The multiplexer and the demultiplexer of the one datagram path to the server.
//
// Multiplexer: merges one control input and any number of data inputs into one output. Each
// input parks at most one block (its producer waits for the completion before posting again).
// One block at a time goes to the consumer; whenever the consumer finishes one, the next is
// chosen: the control input first, whether data is enabled or not, then, only while data is
// enabled, the data input that has been served the fewest bytes, and among equals the next in
// turn after the input served last. An input that waits for its producer (a stream held by its
// window, or with nothing to send) falls behind and is then served first until it has caught up,
// but by at most kMaxLagBytes: a stream stalled behind a lost packet, or one that started a little
// later, still ends with the others, while one that wakes after a long idle spell (or a new one
// beside long transfers) goes first for no more than that and does not shut out the streams that
// kept going. A block marked as a loss handler's re-send
// (DataContext::repair) goes before the other data inputs' blocks and counts for nobody: the peer
// holds back every byte of its stream behind the lost one, and a stream that lost more packets
// must not fall behind for it. The consumer's result goes unchanged to the producer of the served
// input.
// Wake-ups are coalesced: at most one step is queued on the branch, and a step never runs inside
// Post, Complete, SetDataEnabled or ResetDataInputs.
//
// The data inputs are posted to from the streams' branches, so the multiplexer serialises
// everything with its own mutex and calls into its consumer only after releasing it.
//
// Demultiplexer: for every datagram posted to it asks its Solver which consumer the datagram
// belongs to and hands it over, inside that consumer's branch gate, with the producer's own
// completion. A datagram routed nowhere, or to a consumer whose branch has shut down, is dropped
// and completed with success, so that the receiving side always goes on.

#include "common/data_filters.h"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class Multiplexer : public DataProducer, public CompleteHandler {
 public:
  // The common part of both kinds of input: one parked block and its producer's completion.
  class BaseInput : public DataConsumer {
   public:
    // The multiplexer's consumer's (asserted present).
    memblockref_t<DataContext> Alloc(uint32_t tag) override;
    uint32_t MaxPacketLength() override;
    // Parks the block; posting again before the completion ran is an assertion.
    void Post(memblockref_t<DataContext> block, Completion completion) override;
    // Releases the parked block and its completion without posting it.
    void OnShutdown() override;

   protected:
    BaseInput(Multiplexer* multiplexer, DataBranch* branch);

   private:
    friend class Multiplexer;
    Multiplexer* m_multiplexer;
    memblockref_t<DataContext> m_block;
    Completion m_completion;
    // The parked block is a loss handler's re-send.
    bool m_bRepair = false;
    // Bytes of new data served from this input (data inputs only), raised when it parks a block
    // to within kMaxLagBytes of the multiplexer's level (a new input starts at 0).
    uint64_t m_served = 0;
  };

  // The control input: part of the multiplexer, counted on the multiplexer's counter.
  class CtlInput : public BaseInput {
   private:
    friend class Multiplexer;
    CtlInput(Multiplexer* multiplexer, DataBranch* branch, const std::string& name);
  };

  // A data input: a node of the multiplexer's branch, owned by the multiplexer (it keeps the
  // multiplexer alive). It takes part in the turns from its creation to its destruction.
  class DataInput : public BaseInput {
   public:
    ~DataInput() override;

   private:
    friend class Multiplexer;
    DataInput(Multiplexer* multiplexer, DataBranch* branch, const std::string& name);
  };

  static RefCountPtr<Multiplexer> Create(const char* name, const RefCountPtr<DataBranch>& branch);
  // How far an input may be behind the others and still catch up: the share of a stream held a
  // second or two by its window on a link of a few Mbit/s; a fifth of a second of a 10 Mbit/s
  // link for a stream that wakes after an idle spell or a new one.
  static constexpr uint64_t kMaxLagBytes = 256 * 1024;

  // The control input; the login protocol handler posts into it.
  RefCountPtr<DataConsumer> GetCtlInput();
  // A new data input, named after the multiplexer with "-DataInput".
  RefCountPtr<DataConsumer> CreateDataInput();
  // Serves (or holds back) the data inputs; the control input is served either way.
  void SetDataEnabled(bool enabled);
  // Drops the block parked on every data input without posting its completion: the producers
  // concerned hear nothing and must be closed by the caller. The control input is untouched.
  void ResetDataInputs();

  void SetConsumer(const RefCountPtr<DataConsumer>& consumer) override;
  // The consumer is done with the block in flight.
  void Complete(const boost::system::error_code& result, uint32_t cookie) override;
  DataBranch* Branch() override { return m_branch; }
  // Unlinks the consumer and drops every parked block and completion unposted.
  void OnShutdown() override;

  // Called by the inputs only.
  memblockref_t<DataContext> Alloc(BaseInput* input, uint32_t tag);
  uint32_t MaxPacketLength(BaseInput* input);
  void Post(BaseInput* input, memblockref_t<DataContext> block, Completion completion);

 private:
  struct Parked {
    memblockref_t<DataContext> block;
    Completion completion;
  };

  Multiplexer(const char* name, DataBranch* branch);

  RefCountPtr<DataConsumer> Consumer();
  // With m_mutex held: moves the parked block of `input` into `dropped`.
  void TakeParked(BaseInput* input, std::vector<Parked>& dropped);
  // With m_mutex held: the data input served next, or null when none has a block. A re-send
  // goes first (the first one from the turn on): the bytes behind it wait for it at the peer.
  // Otherwise the one served least, the first from the turn on among equals.
  DataInput* NextDataInput();
  // With m_mutex held: queues one PostStep unless one is queued already.
  void SchedulePostStep();
  void PostStep();

  // Not recursive: nothing that may drop the last reference to an input (a completion, a
  // consumer) is ever released while it is held.
  std::mutex m_mutex;
  bool m_bDataEnabled = false;
  CtlInput m_ctlInput;
  std::vector<DataInput*> m_dataInputs;
  uint32_t m_nextDataInput = 0;
  // Data inputs whose parked block is a re-send.
  uint32_t m_parkedRepairs = 0;
  // The level of the turns: what the data input chosen last had been served before its block.
  uint64_t m_servedLevel = 0;
  Completion m_outputCompletion;
  bool m_bStepQueued = false;
};

class Demultiplexer : public DataConsumer {
 public:
  // Where each incoming datagram goes; the client object implements it.
  class Solver : public RefCountT<Solver> {
   public:
    // The consumer of this datagram, or null to drop it. May set the block's offset and context.
    virtual RefCountPtr<DataConsumer> Solve(memblockref_t<DataContext> block) = 0;

   protected:
    Solver() : RefCountBase("Demultiplexer::Solver", None) {}
  };

  // Blocks are allocated from `pool`, `blockSize` being the largest datagram accepted. The
  // datagrams read into them are what keeps the session and every stream alive, so the
  // demultiplexer keeps the pool's last ReceiveReserve blocks for itself (memblockspool_t's
  // reserve): however many TCP connections hold blocks of the pool, the server's datagrams,
  // above all its login replies, find one.
  static RefCountPtr<Demultiplexer> Create(const char* name, const RefCountPtr<DataBranch>& branch,
                                           memblockspoolref_t<DataContext> pool, unsigned long blockSize);
  // A thirty-second of a pool of `count` blocks (none for fewer than 32).
  static constexpr uint32_t ReceiveReserve(uint32_t count) { return count / 32; }

  // Set once while the pipeline is built, cleared at shutdown.
  void SetSolver(const RefCountPtr<Solver>& solver);

  // A block of the pool, or null while the pool is empty: the UDP receiver and the splitter then
  // ask again a little later, holding what they have (the splitter its combined datagram).
  memblockref_t<DataContext> Alloc(uint32_t tag) override;
  uint32_t MaxPacketLength() override { return m_blockSize; }
  // Routes one datagram. Without a solver (after shutdown) the block is dropped unanswered.
  void Post(memblockref_t<DataContext> block, Completion completion) override;
  // Clears the solver, which breaks the cycle with the client object.
  void OnShutdown() override;

 private:
  Demultiplexer(const char* name, DataBranch* branch, memblockspoolref_t<DataContext> pool, uint32_t blockSize);

  memblockspoolref_t<DataContext> m_pool;
  uint32_t m_blockSize;
  std::mutex m_solverMutex;  // guards only the pointer, never held during Solve
  RefCountPtr<Solver> m_solver;
};
