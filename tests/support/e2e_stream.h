#pragma once
// One TCP stream of an E2eEnd, built like the client's proxy connection.
//
// The stream owns a child branch of the end's main branch, named "StreamDataBranch" with the
// stream id, and wires in it
//   uplink:   TcpReceiver -> Compressor -> Packetizer -> LossHandler (local to network)
//             -> a data input of the end's multiplexer; the loss handler's service messages go
//             to a second data input;
//   downlink: the end's solver hands the stream's data datagrams to the loss handler (network to
//             local) and its service datagrams to the loss handler's service input;
//             LossHandler -> Depacketizer -> Decompressor -> TcpSender.
//
// The stream collects the ends of its components as completions: 1 from the receiver, 2 from
// the sender, 3 (both at once) from the connector's inactivity time-out. A stream that ends
// early resets its TCP client (the sender's socket resets on any close before the stream's end
// was written): at once when the peer broke it off (the loss handler's break completion), and
// when the sender's write failed (the client has gone) once the BreakRequest that the error
// sets off has left through the output filter, so that the peer lets go of its side too (at
// most the end's linger time). Once both
// directions ended by themselves it waits, at most the end's drain time-out, until the peer has
// acknowledged every packet it sent, so that a stream that ends under loss does not take its last
// packets with it. Then it lingers, at most the end's linger time, until the peer shows that it
// has our acknowledgement of its last packet (its RecvWait naming that packet: a sender sends one
// once nothing is left unacknowledged) and our own RecvWait for our last packet has left through
// the output filter: a shutdown drops the messages still waiting in the service channel or the
// multiplexer, and a peer whose acknowledgement was lost needs an answer to its re-sends. Then,
// or at once on 3, the end takes it out of its registry and it shuts down.

#include "common/completion.h"
#include "common/data_filters.h"
#include "common/data_losshandler.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class E2eEnd;
class TcpSocketConnector;
class TcpReceiver;
class TcpSender;
class Compressor;
class Decompressor;
class Packetizer;
class Depacketizer;
class http_socks_parser;

class E2eStream : public CompleteHandler {
 public:
  // Completion cookies.
  enum : uint32_t { kReceiverFinished = 1, kSenderFinished = 2, kClosed = 3, kDrained = 4, kBroken = 5 };

  // A stream of `end` with `id`, in a branch of its own; nothing runs before Start.
  static RefCountPtr<E2eStream> Create(E2eEnd* end, uint32_t id);
  ~E2eStream() override;

  // The socket an acceptor fills (an accepted stream).
  const RefCountPtr<DataBranch::TCPSocket>& GetSocket() const { return m_socket; }
  uint32_t GetId() const { return m_id; }

  // Builds and starts the pipeline on the worker: on the accepted socket, or, with a target,
  // connecting to it first.
  void Start(const std::optional<boost::asio::ip::tcp::endpoint>& target);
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

  void Complete(const boost::system::error_code& result, uint32_t cookie) override;
  DataBranch* Branch() override { return m_branch.get(); }
  // A look at the linger.
  void OnTimer(uint32_t cookie);

  // The tear-down, called on the worker by the end once the stream left the registry: shuts the
  // branch down and lets go of every stage. Returns the loss handler's statistics. A second call
  // does nothing and returns zeros.
  LossHandler::Statistics Finish();

 private:
  E2eStream(E2eEnd* end, uint32_t id);

  E2eEnd* m_end;
  const uint32_t m_id;
  RefCountPtr<DataBranch> m_branch;
  RefCountPtr<DataBranch::TCPSocket> m_socket;
  std::unique_ptr<http_socks_parser> m_recvObserver;
  std::unique_ptr<http_socks_parser> m_sendObserver;
  RefCountPtr<TcpSocketConnector> m_connector;
  RefCountPtr<TcpReceiver> m_receiver;
  RefCountPtr<TcpSender> m_sender;
  RefCountPtr<Compressor> m_compressor;
  RefCountPtr<Decompressor> m_decompressor;
  RefCountPtr<Packetizer> m_packetizer;
  RefCountPtr<Depacketizer> m_depacketizer;
  RefCountPtr<LossHandler> m_lossHandler;
  RefCountPtr<DataConsumer> m_dataInput;
  RefCountPtr<DataConsumer> m_serviceInput;

  RefCountPtr<DataBranch::Timer> m_lingerTimer;

  std::mutex m_mutex;
  uint32_t m_finishBits = 0;
  bool m_bDrainWait = false;
  bool m_bDrained = true;  // false when the drain wait timed out
  uint32_t m_lingerStart = 0;
  // What one side has shown of its end: its last packet, and a RecvWait naming it (its sender
  // has heard the acknowledgement of everything). A RecvWait from before the end that arrives
  // late changes nothing.
  struct EndMarks {
    bool endSeen = false;
    uint16_t endSeqNum = 0;
    bool drained = false;
    void Note(uint8_t type, uint16_t seqNum);
  };
  EndMarks m_incoming;
  EndMarks m_outgoing;
  bool m_bBreaking = false;    // ended early: waits for its BreakRequest to leave
  bool m_bBreakSent = false;
  bool m_bGone = false;  // handed to the end for its tear-down
};
