/*
 * Builds the settings of one protocol end from parsed options, from a configuration file, or from
 * constants for a fast link. The file route fills an options object and hands it to the field copy
 * of the options route, so the two agree. What a builder does not assign keeps the struct's
 * default, and the compression level is stored as given and bounded when it is read.
 */
#include "tools/pipeline_settings.h"

#include "quorvel/options.h"

#include <stdexcept>

// httpObservers, roundTripMs, drainTimeoutMs and lingerMs have no option and keep their defaults
// here; a field added for a new option needs its own line.
PipelineSettings PipelineSettings::FromOptions(const QuorvelMainOptions& o) {
  PipelineSettings s;
  s.outUdpPacketMaxSize = o.OutUdpPacketMaxSize;
  s.inUdpPacketMaxSize = o.InUdpPacketMaxSize;
  s.outUdpPacketsMaxCount = o.OutUdpPacketsMaxCount;
  s.inUdpPacketsMaxCount = o.InUdpPacketsMaxCount;
  s.outputBitrateLimit = o.OutputBitrateLimit;
  s.outputBlockExtraLength = o.OutputBlockExtraLength;
  s.bitrateMeterDurationMs = o.BitrateMeterDurationMs;
  s.bitrateMeterDiscreteMs = o.BitrateMeterDiscreteMs;
  s.bitrateMeterAllowedBurstPackets = o.BitrateMeterAllowedBurstPackets;
  s.enablePacketJoin = o.EnablePacketJoin;
  s.maxJoinDurationMs = o.MaxJoinDurationMs;
  s.udpReceiveBufferSize = o.UDPReceiveBufferSize;
  s.udpSendBufferSize = o.UDPSendBufferSize;
  s.compressionLevel = o.CompressionLevel;
  s.compressionDictionary = o.CompressionDictionary;
  s.lossHandlerBufferDurationMs = o.LossHandlerBufferDurationMs;
  s.lossHandlerKeepBufferMin = o.LossHandlerKeepBufferMin;
  s.lossHandlerKeepBufferMax = o.LossHandlerKeepBufferMax;
  s.lossHandlerRecvAckMaxCount = o.LossHandlerRecvAckMaxCount;
  s.lossHandlerRecvAckMaxTimeMs = o.LossHandlerRecvAckMaxTimeMs;
  s.lossHandlerRecvWaitMaxTimeMs = o.LossHandlerRecvWaitMaxTimeMs;
  s.lossHandlerLossReqDelayTimeMs = o.LossHandlerLossReqDelayTimeMs;
  s.lossHandlerLossReqRepeatTimeMs = o.LossHandlerLossReqRepeatTimeMs;
  s.tcpReceiveBufferSize = o.TCPReceiveBufferSize;
  s.tcpSendBufferSize = o.TCPSendBufferSize;
  s.flushTimeoutMs = o.FlushTimeoutMs;
  s.streamDataTimeoutMs = o.StreamDataTimeoutMs;
  s.nonHttpStreamDataTimeoutMs = o.NonHTTPStreamDataTimeoutMs;
  return s;
}

PipelineSettings PipelineSettings::TunedForFastLink() {
  PipelineSettings s;
  s.maxJoinDurationMs = 0;
  // A receiver holds up to twice the window out of order (within an eighth of its pool).
  s.lossHandlerKeepBufferMin = 100;
  s.lossHandlerKeepBufferMax = 250;
  // Twice the window of 250 is 500, inside an eighth of this pool (8000 / 8 = 1000); a window
  // above 500 would need larger pools.
  s.outUdpPacketsMaxCount = 8000;
  s.inUdpPacketsMaxCount = 8000;
  // Room for a whole window of every stream: a burst the worker cannot read at once is lost.
  s.udpReceiveBufferSize = 2 << 20;
  s.udpSendBufferSize = 2 << 20;
  s.compressionLevel = 1;
  return s;
}

// 0 and 9 pass unchanged, while 10 or -2 becomes -1, zlib's own default level.
int32_t PipelineSettings::EffectiveCompressionLevel() const {
  return (compressionLevel >= -1 && compressionLevel <= 9) ? compressionLevel : -1;
}


PipelineSettings PipelineSettings::FromConfigFile(const std::string& path) {
  QuorvelMainOptions file;
  file.SetConfigFile(path);
  bool read = false;
  try {
    read = file.ParseConfigFile();
  } catch (const std::exception& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
  // A false result carries no exception text, so it gets a message of its own.
  if (!read) throw std::runtime_error("cannot read " + path);
  return FromOptions(file);
}
