#pragma once

#include <cstdint>
#include <string>

class QuorvelMainOptions;

// The settings of one end of the datagram protocol (a client or a server), named after the
// options they stand for.
struct PipelineSettings {
  uint32_t outUdpPacketMaxSize = 1400;
  uint32_t inUdpPacketMaxSize = 1600;
  uint32_t outUdpPacketsMaxCount = 2000;
  uint32_t inUdpPacketsMaxCount = 2000;
  uint32_t outputBitrateLimit = 0;  // bits per second, 0: none
  uint32_t outputBlockExtraLength = 0;
  uint32_t bitrateMeterDurationMs = 1000;
  uint32_t bitrateMeterDiscreteMs = 10;
  uint32_t bitrateMeterAllowedBurstPackets = 5;
  bool enablePacketJoin = true;
  uint32_t maxJoinDurationMs = 300;
  uint32_t udpReceiveBufferSize = 65536;
  uint32_t udpSendBufferSize = 65536;

  int32_t compressionLevel = 9;
  int32_t compressionDictionary = 1;
  uint32_t lossHandlerBufferDurationMs = 2000;
  uint32_t lossHandlerKeepBufferMin = 20;
  uint32_t lossHandlerKeepBufferMax = 100;
  uint32_t lossHandlerRecvAckMaxCount = 30;
  uint32_t lossHandlerRecvAckMaxTimeMs = 1000;
  uint32_t lossHandlerRecvWaitMaxTimeMs = 60000;
  uint32_t lossHandlerLossReqDelayTimeMs = 100;
  uint32_t lossHandlerLossReqRepeatTimeMs = 500;
  uint32_t tcpReceiveBufferSize = 65536;
  uint32_t tcpSendBufferSize = 65536;
  uint32_t flushTimeoutMs = 300;
  uint32_t streamDataTimeoutMs = 20000;
  uint32_t nonHttpStreamDataTimeoutMs = 120000;

  // Choices of the test peers that the options do not cover.
  bool httpObservers = false;  // feed both directions to the HTTP/SOCKS observers, as the client does
  uint32_t roundTripMs = 0;    // what a login would have measured; 0 lets the loss handler use its floor
  // How long a stream whose two directions ended waits at most for the peer's acknowledgement
  // of everything it sent, and then at most for the sign that the peer has ours (see PeerStream).
  // The peer may have stopped lingering before our last packets' acknowledgements got through
  // (heavy loss in both directions), and then nothing will ever acknowledge them: the drain bound
  // stays well inside the time a run allows its streams to end in.
  uint32_t drainTimeoutMs = 10000;
  uint32_t lingerMs = 3000;

  // Every field from the options of the same names, the bit-rate limit included.
  static PipelineSettings FromOptions(const QuorvelMainOptions& options);
  // FromOptions of a Quorvel configuration file's [Options] over the defaults; a file that cannot
  // be read or holds a bad value throws std::runtime_error naming the file.
  static PipelineSettings FromConfigFile(const std::string& path);
  // The defaults changed for a fast link with a short round trip: acknowledgements leave without
  // waiting to be joined, more packets may wait for theirs (and the pools and the socket buffers
  // hold them), and compression costs less time.
  static PipelineSettings TunedForFastLink();
  // The compression level a proxy connection uses: the option when zlib knows it, else -1.
  int32_t EffectiveCompressionLevel() const;
};

