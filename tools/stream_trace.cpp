/*
 * Appends one timestamped text line per stream event to a file held open for the object's
 * lifetime.
 */
#include "tools/stream_trace.h"

#include <chrono>
#include <cinttypes>
#include <stdexcept>

// With glibc, "e" closes the descriptor on exec, so child programs don't inherit it.
StreamTrace::StreamTrace(const std::string& path) : m_file(std::fopen(path.c_str(), "we")) {
  if (!m_file) throw std::runtime_error("cannot create trace file " + path);
}

StreamTrace::~StreamTrace() { std::fclose(m_file); }

void StreamTrace::Note(uint32_t id, const char* event, uint64_t bytes, const DataContext* marks) {
  // Taken before the lock, so waiting doesn't shift the time; lines from different threads may
  // land slightly out of order.
  const int64_t us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const char* mark = "-";
  // A block with both flags set is logged as "end".
  if (marks && marks->streamEnd) mark = "end";
  else if (marks && marks->push) mark = "push";
  std::lock_guard<std::mutex> lock(m_mutex);
  std::fprintf(m_file, "%" PRId64 " %08X %s %" PRIu64 " %s\n", us, id, event, bytes, mark);
  // Read while the server runs: a line must not wait in the buffer.
  std::fflush(m_file);
}
