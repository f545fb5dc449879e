#pragma once
// The context that travels with every pipeline block: what the bytes are, where they come from and
// go to, the stream they belong to and the per-packet state of the loss handler.

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstdint>

struct DataContext {
  enum Type : uint32_t { DGram = 0, Stream = 1 };

  Type type = DGram;
  boost::asio::ip::address srcAddress;
  uint16_t srcPort = 0;
  boost::asio::ip::address dstAddress;
  uint16_t dstPort = 0;
  bool push = false;         // send without waiting for more data
  bool streamStart = false;  // first block of a TCP stream
  bool streamEnd = false;    // last block of a stream: ends it in every later stage
  bool streamBroken = false; // with streamEnd: the stream broke off (a read error), it did not end
  uint32_t streamId = 0;
  uint16_t seqNum = 0;
  uint16_t gapLength = 0;    // receiving side: sequence numbers missing just before this packet
  uint32_t recvTime = 0;
  uint32_t lossReqTime = 0;
  uint8_t lossReqCount = 0;  // receiving side: loss requests sent for that gap (at most 255)
  bool sent = false;         // sending side: has left our stages since last queued
  uint32_t sentTime = 0;     // sending side: when it left (its hand-over completed)
  bool repair = false;       // sending side: on its way again (a re-send), ahead of new data
  uint32_t serial = 0;       // distinct per allocation, from one process-wide counter

  // Every field cleared, then the next serial number. Called by every allocation.
  void Reset();
  // Every field of `other` but the serial, which stays that of this block's allocation.
  void AssignKeepingSerial(const DataContext& other);
  // OR of push, streamStart, streamEnd and streamBroken, for stages that merge several blocks
  // into one.
  void MergeFlags(const DataContext& other);
  // Datagram received on `socket`: no source yet, destination = the socket's local endpoint.
  void SetFromUdpSocket(const boost::asio::ip::udp::socket& socket);
  // Stream bytes of `socket`: source = its remote end, destination = its local end.
  void SetFromTcpSocket(const boost::asio::ip::tcp::socket& socket);
};
