/*
 * Chains the stages of a stream by giving each one its consumer, so that what enters at one end is
 * handed on to the other. BuildStages creates and links the middle stages; BuildTransport then
 * attaches the TCP ends to them and has to run second, because it reads the compressor and
 * decompressor members. The loss handler takes part in both directions and has a third outlet for
 * its own messages. Apart from the chain, IsStreamMessage judges a raw message by type and length,
 * and StreamEndMarks follows a stream's end from packet types and sequence numbers.
 */
#include "tools/stream_pipeline.h"

#include "common/data_comprdecompr.h"
#include "common/data_header.h"
#include "common/data_losshandler.h"
#include "common/loss_service_messages.h"
#include "common/data_packdepack.h"
#include "common/data_tcp_sendrecv.h"
#include "common/tcp_socket_connector.h"

void StreamPipeline::Build(const RefCountPtr<DataBranch>& branch, RefCountPtr<DataBranch::TCPSocket>& socket,
                           bool toConnect, uint32_t id, const PipelineSettings& settings,
                           const DataPoolRef& inputPool, const RefCountPtr<DataConsumer>& data,
                           const RefCountPtr<DataConsumer>& service, http_socks_parser* receiverObserver,
                           http_socks_parser* senderObserver, const RefCountPtr<DataFilter>& beforeSender) {
  BuildStages(branch, id, settings, data, service);
  BuildTransport(branch, socket, toConnect, id, settings, inputPool, receiverObserver, senderObserver, beforeSender);
}

void StreamPipeline::BuildStages(const RefCountPtr<DataBranch>& branch, uint32_t id, const PipelineSettings& s,
                                 const RefCountPtr<DataConsumer>& data, const RefCountPtr<DataConsumer>& service) {
  dataInput = data;
  serviceInput = service;
  compressor = Compressor::Create("Compressor", branch, s.EffectiveCompressionLevel(), s.compressionDictionary);
  decompressor = Decompressor::Create("Decompressor", branch);
  packetizer = Packetizer::Create("Packetizer", branch);
  depacketizer = Depacketizer::Create("Depacketizer", branch);
  lossHandler = LossHandler::Create("LossHandler", branch, id, s.lossHandlerBufferDurationMs,
                                    s.lossHandlerKeepBufferMin, s.lossHandlerKeepBufferMax,
                                    s.lossHandlerRecvAckMaxCount, s.lossHandlerRecvAckMaxTimeMs,
                                    s.lossHandlerRecvWaitMaxTimeMs, s.lossHandlerLossReqDelayTimeMs,
                                    s.lossHandlerLossReqRepeatTimeMs);
  compressor->SetConsumer(packetizer);
  packetizer->SetConsumer(lossHandler->In2OutFilter());
  lossHandler->In2OutFilter()->SetConsumer(dataInput);
  lossHandler->ServiceFilter()->SetConsumer(serviceInput);
  lossHandler->Out2InFilter()->SetConsumer(depacketizer);
  // The downlink stops here for now: the decompressor has no consumer until BuildTransport gives
  // it one.
  depacketizer->SetConsumer(decompressor);
}

void StreamPipeline::BuildTransport(const RefCountPtr<DataBranch>& branch, RefCountPtr<DataBranch::TCPSocket>& socket,
                                    bool toConnect, uint32_t id, const PipelineSettings& s,
                                    const DataPoolRef& inputPool, http_socks_parser* receiverObserver,
                                    http_socks_parser* senderObserver, const RefCountPtr<DataFilter>& beforeSender) {
  DataContext context;
  context.streamId = id;
  // Created before the receiver and the sender, since both are handed this same connector.
  connector = toConnect ? TcpSocketConnector::CreateToConnect("TcpConnector", branch, socket)
                        : TcpSocketConnector::CreateConnected("TcpConnector", branch, socket);
  receiver = TcpReceiver::Create("TcpRecv", branch, socket, connector, context, receiverObserver, s.flushTimeoutMs,
                                 s.streamDataTimeoutMs, s.nonHttpStreamDataTimeoutMs, nullptr);
  sender = TcpSender::Create("TcpSend", branch, socket, connector, inputPool, s.inUdpPacketMaxSize, senderObserver,
                             nullptr);
  receiver->SetConsumer(compressor);
  if (beforeSender) {
    // Without a decompressor the caller's filter is still wired to the sender, but nothing here
    // feeds it.
    if (decompressor) decompressor->SetConsumer(beforeSender);
    beforeSender->SetConsumer(sender);
  } else if (decompressor) {
    decompressor->SetConsumer(sender);
  }
}

// Drops this struct's references only; a stage that is still referenced elsewhere lives on. The
// members are null afterwards, so BuildStages has to run again before another BuildTransport.
void StreamPipeline::Release() {
  connector.reset();
  receiver.reset();
  sender.reset();
  compressor.reset();
  decompressor.reset();
  packetizer.reset();
  depacketizer.reset();
  lossHandler.reset();
  dataInput.reset();
  serviceInput.reset();
}

// The order of calls matters. If the last data packet has number 7, a RecvWait for 6 is ignored
// and one for 7 sets drained; a RecvWait for 7 noted before that packet leaves no trace. Nothing
// here clears either flag again.
void StreamEndMarks::Note(uint8_t type, uint16_t seqNum) {
  if (IS_PACKET_TYPE_STREAM_DATA(type) && (type & kStreamDataLastBit)) {
    endSeen = true;
    endSeqNum = seqNum;
  } else if (type == kTypeRecvWait && endSeen && seqNum == endSeqNum) {
    // The RecvWait follows the acknowledgement of the last packet, which follows its delivery:
    // the last packet is always seen first.
    drained = true;
  }
}

// Keeps no state, so it accepts a RecvWait with whatever number; matching it to the end is left to
// Note.
bool StreamEndMarks::Matters(uint8_t type) {
  return (IS_PACKET_TYPE_STREAM_DATA(type) && (type & kStreamDataLastBit)) || type == kTypeRecvWait;
}

// The result has to be checked before `*data` is used: a message shorter than the base header
// leaves it unwritten, and a stream data message that is too short sets it to true yet returns
// false.
bool IsStreamMessage(const uint8_t* message, uint32_t length, bool* data) {
  if (length < BaseHeader::size()) return false;
  const uint8_t type = message[1];
  // Stays 0 for a type that matches no branch below, which makes the result false however long the
  // message is.
  uint32_t minimum = 0;
  *data = IS_PACKET_TYPE_STREAM_DATA(type);
  if (*data) {
    minimum = kStreamDataHeaderLength;
  } else if (type == kTypeRecvAck || type == kTypeRecvWait) {
    minimum = kSeqServiceLength;
  } else if (type == kTypeLossRequest || type == kTypeBreakRequest || type == kTypeBreakResponse) {
    minimum = kServiceHeaderLength;
  }
  return minimum != 0 && length >= minimum;
}
