#pragma once
// The stages of one stream of the datagram protocol, both directions, built and wired as a proxy
// connection builds them, for the test peers that play either end:
//   uplink:   TcpReceiver -> Compressor -> Packetizer -> LossHandler (local to network)
//             -> a data input of the end's multiplexer; the loss handler's service messages go
//             to a second data input;
//   downlink: LossHandler (network to local) -> Depacketizer -> Decompressor -> [a stage of the
//             caller's] -> TcpSender.
// The receiver and the sender share the socket through the connector, which is either connected
// (an accepted socket) or still to connect (a socket towards a target).
//
// Also here: what one side of a stream has shown of its end on the wire, for a stream that
// lingers after its two directions ended until the peer shows it has everything.

#include "common/data_comprdecompr.h"
#include "common/data_filters.h"
#include "common/data_losshandler.h"
#include "common/data_packdepack.h"
#include "common/data_tcp_sendrecv.h"
#include "common/tcp_socket_connector.h"
#include "tools/pipeline_settings.h"

#include <cstdint>

class http_socks_parser;

struct StreamPipeline {
  RefCountPtr<TcpSocketConnector> connector;
  RefCountPtr<TcpReceiver> receiver;
  RefCountPtr<TcpSender> sender;
  RefCountPtr<Compressor> compressor;
  RefCountPtr<Decompressor> decompressor;
  RefCountPtr<Packetizer> packetizer;
  RefCountPtr<Depacketizer> depacketizer;
  RefCountPtr<LossHandler> lossHandler;
  RefCountPtr<DataConsumer> dataInput;
  RefCountPtr<DataConsumer> serviceInput;

  // Creates every stage of stream `id` in `branch` on `socket` (connected, or to connect when
  // `toConnect`), the sender's blocks from `inputPool`; the observers may be null. The two
  // multiplexer inputs are the caller's. Wires both directions; `beforeSender` (may be null) is
  // put between the decompressor and the sender, and wired to the sender.
  void Build(const RefCountPtr<DataBranch>& branch, RefCountPtr<DataBranch::TCPSocket>& socket, bool toConnect,
             uint32_t id, const PipelineSettings& settings, const DataPoolRef& inputPool,
             const RefCountPtr<DataConsumer>& dataInput, const RefCountPtr<DataConsumer>& serviceInput,
             http_socks_parser* receiverObserver, http_socks_parser* senderObserver,
             const RefCountPtr<DataFilter>& beforeSender);
  // The two halves of Build, for a stream whose socket is opened later: the stages between the
  // TCP ends and the multiplexer, wired up to the decompressor, ...
  void BuildStages(const RefCountPtr<DataBranch>& branch, uint32_t id, const PipelineSettings& settings,
                   const RefCountPtr<DataConsumer>& dataInput, const RefCountPtr<DataConsumer>& serviceInput);
  // ... and the connector, the receiver (wired to the compressor) and the sender (wired after
  // the decompressor or after `beforeSender`).
  void BuildTransport(const RefCountPtr<DataBranch>& branch, RefCountPtr<DataBranch::TCPSocket>& socket,
                      bool toConnect, uint32_t id, const PipelineSettings& settings, const DataPoolRef& inputPool,
                      http_socks_parser* receiverObserver, http_socks_parser* senderObserver,
                      const RefCountPtr<DataFilter>& beforeSender);
  // Lets go of every stage, the connector first; letting go of the two inputs takes them out of
  // the multiplexer's turns.
  void Release();
};

// What one side of a stream has shown of its end: its last packet, and then a RecvWait naming it
// (its sender has heard the acknowledgement of everything). A RecvWait from before the end that
// arrives late changes nothing.
struct StreamEndMarks {
  bool endSeen = false;
  uint16_t endSeqNum = 0;
  bool drained = false;
  void Note(uint8_t type, uint16_t seqNum);
  // A stream's last packet or a RecvWait: what a finished stream lingers for.
  static bool Matters(uint8_t type);
};

// Whether a message is one of a stream: stream data (0xF0..0xF7, `*data` set) or a loss handler's
// service message (0xF8..0xFC), at least as long as its type needs.
bool IsStreamMessage(const uint8_t* message, uint32_t length, bool* data);

// Calls f(type, body, bodyLength) for the message of a datagram, or for each item of a combined
// one; `body` is the message after its 8-byte header (the stream id first). Malformed items end
// the walk.
template <class F>
void ForEachMessage(const uint8_t* datagram, uint32_t length, F&& f) {
  if (length < 8) return;
  const uint8_t type = datagram[1];
  if (type != 0xFF) return f(type, datagram + 8, length - 8);
  for (uint32_t pos = 8; pos + 2 <= length;) {
    const uint32_t itemLength = datagram[pos + 1];
    if (pos + 2 + itemLength > length) break;
    f(datagram[pos], datagram + pos + 2, itemLength);
    pos += 2 + itemLength;
  }
}
