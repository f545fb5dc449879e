#pragma once
// Stop requests between processes: "quorvel -k stop" posts a code into a named message queue
// that the running instance polls.
//
// Each instance has a queue of its own, named after the configuration file it loads: the prefix
// "QuorvelSignals_CB157509B3A34DFDAB31333E9D2AB18F", '_' and a hash of the file's canonical
// path. "-k stop" works out the configuration file the same way as a run would (the program's
// path with ".ini"), so it reaches the instance started beside the same file and no other: two
// instances with their own configurations on one machine never stop each other.
//
// A queue holds up to 100 messages of one u32 code in host byte order. Only the process that
// will run the application and holds the queue's lock file re-creates the queue (which discards
// stale signals and a queue left locked by a killed process); every other process uses the
// existing one, so a "-h" or a service command run beside an instance never cuts it off. The
// lock also tells a sender whether any instance is there to receive. Sending and receiving never
// wait.
//
// The queue and its lock file (in /dev/shm) last as long as their instance: its stop takes both
// away. What a killed instance left goes with the next instance's stop, or with a "-k stop" that
// finds no instance.

#include <cstdint>
#include <string>

constexpr uint32_t SIGNAL_STOP = 1;
constexpr const char* kSignalQueueName = "QuorvelSignals_CB157509B3A34DFDAB31333E9D2AB18F";

// The queue's name for the instance that loads `configFile`.
std::string SignalQueueName(const std::string& configFile);

// Called by the instance that will run, before it polls: takes the lock of the queue of
// `configFile` when it is free and then re-creates the queue; otherwise opens the existing one.
void PrepareSignalQueue(const std::string& configFile);

// The next code in the prepared queue, or 0 when there is none (or no queue was prepared).
uint32_t ReceiveSignal();

// Called by the instance once it stopped: when it holds the queue's lock, the queue and the lock
// file go; another instance's stay.
void ReleaseSignalQueue();

// Posts `code` to the instance that runs with `configFile`. false with a reason when no instance
// holds that queue (what a killed one left is then taken away), the queue cannot be opened, or it
// is full.
bool SendSignal(const std::string& configFile, uint32_t code, std::string* reason = nullptr);

// Handles every "-k" switch of the command line ('-' or '/', then 'k' or 'K', nothing more):
// the next argument must be the signal name "stop" (exactly), which is then sent to the instance
// of this program's configuration file. Messages go to standard output. Returns false when there
// was at least one such switch; *exitCode is then 0 when every switch sent its signal, else 1.
// true (and *exitCode untouched) otherwise.
bool ProcessSignalOption(int argc, char** argv, int* exitCode);
