#pragma once
// The console's command set: the TerminalHandler the client hands to its console server.
//
// Every command is one line and every reply ends in "\r\n"; commands are case-insensitive and
// have short forms (help lists them). The client's state is read through ConsoleModel, so the
// commands are tested without sockets or a running client.
//
// A line that only repeats the last one ("!") is replaced by the connection's "LastCommand"
// before it runs; every line that ran (an unknown command or one answered with an error too) is
// stored there, a line that did not parse is not.
//
// Stream ids: the listing prints them as 8 hex digits, and closestream takes them that way, with
// a "0x" prefix, or in decimal (see ParseStreamId).
//
// Runs on the I/O worker, one call at a time per console connection.

#include "common/data_filters.h"
#include "common/traffic_counter.h"
#include "quorvel/terminal_handler.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One accelerated stream as the listing shows it.
struct ConsoleStream {
  uint32_t id = 0;
  uint32_t finishState = 0;  // 0 active, 1 receive side ended, 2 send side ended, 3 both
  uint64_t uploadBytes = 0;  // taken in by the stream's compressor
  uint32_t uploadPercent = 0;
  uint64_t downloadBytes = 0;  // given out by its decompressor
  uint32_t downloadPercent = 0;
  std::string lastRequest;
};

// The client's traffic counters; none is null.
struct ConsoleCounters {
  const TrafficCounter* udpIn;
  const TrafficCounter* udpOut;
  const TrafficCounter* tcpIn;
  const TrafficCounter* tcpOut;
  const TrafficCounter* nonCachedIn;
  const TrafficCounter* nonCachedOut;
};

// What the console reads and does in the client.
class ConsoleModel {
 public:
  virtual ~ConsoleModel() = default;
  // The pools of received and of sent datagrams.
  virtual DataPoolRef GetInputPool() = 0;
  virtual DataPoolRef GetOutputPool() = 0;
  // The accelerated streams in ascending id order, read under the registry's lock.
  virtual std::vector<ConsoleStream> ListStreams() = 0;
  // Asks stream `id` to close; false when no such stream is registered.
  virtual bool CloseStream(uint32_t id) = 0;
  // Closes every stream and every browser tunnel.
  virtual void CloseAllStreams() = 0;
  // The count of live counted objects.
  virtual int32_t ObjectsAlive() = 0;
  // The six traffic counters.
  virtual ConsoleCounters GetCounters() = 0;
};

class ConsoleCommands : public TerminalHandler {
 public:
  // `model` must outlive this object.
  explicit ConsoleCommands(ConsoleModel& model) : m_model(model) {}

  // ">" without a line end.
  bool GetPrompt(std::string& prompt, bool& close, TerminalVariables& vars) override;
  // false only for an empty line (no reply, no prompt).
  bool ProcessCommand(const char* line, std::string& reply, bool& close, TerminalVariables& vars) override;

  // A stream id as typed: "0x" or "0X" and 1 to 8 hex digits; exactly 8 hex digits (the
  // listing's form); other hex digits with at least one letter; otherwise decimal digits up to
  // 4294967295. Nothing else (no sign, no blank).
  static std::optional<uint32_t> ParseStreamId(const std::string& word);

  static const char* const kGeneralHelp;

 private:
  void Run(const std::vector<std::string>& words, const std::string& command, std::string& reply, bool& close);
  std::string Pools();
  std::string StreamsList(bool shortLines);
  std::string DataCounts();

  ConsoleModel& m_model;
};
