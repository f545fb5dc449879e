/*
 * Prints an already captured trace to a stdio stream, holding one lock from header to flush so
 * that the lines of concurrent walks do not mix. Each line carries the walk's number, which ties
 * it to its header.
 */
#include "support/stack_trace.h"

#include <boost/stacktrace.hpp>

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>

namespace {
std::mutex g_walkLock;
std::atomic<unsigned long> g_walkCounter{0};
}  // namespace

void WriteStackTrace(const boost::stacktrace::stacktrace& frames, std::FILE* out) {
  std::lock_guard<std::mutex> lock(g_walkLock);
  // Taken under the lock, so numbers rise in output order; the first walk is 1.
  const unsigned long walk = ++g_walkCounter;

  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16] = "", time[16] = "";
  std::strftime(date, sizeof date, "%m/%d/%y", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  std::fprintf(out, "%lu: %s %s\n", walk, date, time);

  // An empty trace still gets its header and closing line breaks; the loop below then does
  // nothing.
  if (frames.empty()) {
    std::fprintf(out, "%lu: Stackwalker not initialized (or was not able to initialize)!\n", walk);
  }
  for (const boost::stacktrace::frame& f : frames) {
    if (f.address() == nullptr) {
      std::fprintf(out, "%lu: (-nosymbols- PC == 0)\n", walk);
      continue;
    }
    // Frames without line information (system libraries) give no line.
    const std::size_t line = f.source_line();
    if (line == 0) continue;
    const std::string file = f.source_file();
    if (file.empty()) continue;
    const std::string name = f.name();
    std::fprintf(out, "%lu: %s(%lu) %+ld bytes (%s)\n", walk, file.c_str(), static_cast<unsigned long>(line), 0L,
                 name.c_str());
  }
  std::fputs("\n\n", out);
  std::fflush(out);
}
