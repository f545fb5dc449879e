#pragma once
// One TCP stream of a test peer end (a mirrored client or the test server), built like the
// client's proxy connection on the stages of StreamPipeline, in a child branch of the end's main
// branch named "StreamDataBranch" with the stream id.
//
// The stream collects the ends of its components as completions: 1 when the uplink ended (the
// receiver), 2 when the downlink ended (the sender), 3 (both at once) when it is closed (the
// connector's inactivity time-out, or Close). Once both directions ended by themselves it waits,
// at most the drain time-out, until the peer has acknowledged every packet it sent, so that a
// stream that ends under loss does not take its last packets with it. Then it lingers, at most
// the linger time, until the peer shows that it has our acknowledgement of its last packet (its
// RecvWait naming that packet: a sender sends one once nothing is left unacknowledged) and our
// own RecvWait for our last packet has left through the output filter: a shutdown drops the
// messages still waiting in the service channel or the multiplexer, and a peer whose
// acknowledgement was lost needs an answer to its re-sends. Then, or at once on 3, OnEnded tells
// the end, which takes the stream out of its registry and calls Finish.
//
// A stream that ends early resets its TCP client (the sender's socket resets on any close before
// the stream's end was written): at once when the peer broke it off (the loss handler's break
// completion, 5), and when the sender's write or the receiver's read failed (the client has gone
// or reset the connection) once the BreakRequest that the error sets off has left through the
// output filter, so that the peer lets go of its side too (at most the linger time).

#include "common/completion.h"
#include "common/data_filters.h"
#include "common/data_losshandler.h"
#include "tools/stream_pipeline.h"

#include <cstdint>
#include <mutex>
#include <string>

class PeerStream : public CompleteHandler {
 public:
  // Completion cookies.
  enum : uint32_t {
    kReceiverFinished = 1,
    kSenderFinished = 2,
    kClosed = 3,
    kDrained = 4,
    kBroken = 5,
    kPeerLetGo = 6,
  };

  ~PeerStream() override;

  // The socket an acceptor fills (an accepted stream) or a connector connects.
  const RefCountPtr<DataBranch::TCPSocket>& GetSocket() const { return m_socket; }
  uint32_t GetId() const { return m_id; }

  // The loss handler's network-to-local direction and its service input (null once finished).
  RefCountPtr<DataConsumer> GetDataConsumer();
  RefCountPtr<DataConsumer> GetServiceConsumer();
  // "<id>: bits <finish bits>, In[...] Out[...]" for a failure message.
  std::string Describe();
  // The end tells the messages of this stream that carry a sequence number and matter to the
  // linger (last packets and RecvWaits): those its solver routed here, and those of ours that
  // its output filter let go.
  void NoteIncoming(uint8_t type, uint16_t seqNum);
  void NoteOutgoing(uint8_t type, uint16_t seqNum);
  // Ends the stream at once (cookie 3), from any thread.
  void Close();
  // The peer has let go of the stream (it broke it off, or answered our late messages as about
  // a stream it does not know): a stream whose two directions had ended by themselves ends now
  // as such, only without the acknowledgements it still waited for; any other is closed as by
  // Close. From any thread.
  void PeerLetGo();

  void Complete(const boost::system::error_code& result, uint32_t cookie) override;
  DataBranch* Branch() override { return m_branch.get(); }
  // A look at the linger.
  void OnTimer(uint32_t cookie);

  // The tear-down, called on the worker by the end once the stream left the registry: shuts the
  // branch down and lets go of every stage. Returns the loss handler's statistics. A second call
  // does nothing and returns zeros.
  virtual LossHandler::Statistics Finish();

 protected:
  PeerStream(const char* name, const RefCountPtr<DataBranch>& parent, uint32_t id, uint32_t roundTripMs,
             uint32_t drainTimeoutMs, uint32_t lingerMs);

  // Called once when the stream ended: `closed` when not by its two directions, `drained` false
  // when it went with packets the peer never acknowledged.
  virtual void OnEnded(bool closed, bool drained) = 0;
  // Gives the receiver, the sender and the connector their finish completions, the loss handler
  // its break completion, and the receiver the probe that keeps a held stream from idling.
  void SetFinishCompletions();

  const uint32_t m_id;
  RefCountPtr<DataBranch> m_branch;
  RefCountPtr<DataBranch::TCPSocket> m_socket;
  StreamPipeline m_pipe;

 private:
  const uint32_t m_drainTimeoutMs;
  const uint32_t m_lingerMs;
  RefCountPtr<DataBranch::Timer> m_lingerTimer;

  std::mutex m_mutex;
  uint32_t m_finishBits = 0;
  bool m_bDrainWait = false;
  bool m_bDrained = true;  // false when the drain wait timed out
  bool m_bLingering = false;  // the drain wait is over
  uint32_t m_lingerStart = 0;
  StreamEndMarks m_incoming;
  StreamEndMarks m_outgoing;
  bool m_bBreaking = false;  // ended early: waits for its BreakRequest to leave
  bool m_bBreakSent = false;
  bool m_bGone = false;  // handed to the end for its tear-down
};
