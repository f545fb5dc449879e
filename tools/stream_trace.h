#pragma once
// A benchmark's record of when the test server's streams met their targets: one line per event,
//   <microseconds since the Unix epoch> <stream id, 8 hex digits> <event> <bytes> <marks>
// with the events "open" (the stream's first packet came), "connect" (its proxy request was
// complete and the target is being connected), "connected", "up" (a block written to the
// target), "down" (a block read from the target, or an empty one that pushes what waits:
// the receiver's flush) and the marks "push" and "end" of a block ("-" for none). bench/waterfall.py
// puts it beside the other programs' times. Lines are written whole, one write each, from any
// thread.

#include "common/data_context.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

class StreamTrace {
 public:
  // Creates (truncates) the file; throws std::runtime_error when it cannot.
  explicit StreamTrace(const std::string& path);
  ~StreamTrace();
  StreamTrace(const StreamTrace&) = delete;
  StreamTrace& operator=(const StreamTrace&) = delete;

  void Note(uint32_t id, const char* event, uint64_t bytes = 0, const DataContext* marks = nullptr);

 private:
  std::mutex m_mutex;
  std::FILE* m_file = nullptr;
};
