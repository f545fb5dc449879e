#pragma once
// Helpers for tests on real loopback sockets: polling a driver until something happened, the
// outside programs the tests talk to (curl, the Python peers of tools/proxy_peer.py), and a TCP
// relay built from the stream transports.
//
// Each accepted connection gets its own branch with the two halves a proxy connection has: the
// client's socket read by a TcpReceiver (request-side observer) and written by a TcpSender
// (response-side observer), the upstream socket connected by a TcpSocketConnector and served by
// a receiver and a sender without observers. The client's bytes go upstream and back unchanged.
// A connection ends, and its branch shuts down, when its four halves finished or its connector
// fired (inactivity).

#include "common/data_branch.h"
#include "common/io_service.h"
#include "tests/support/io_driver.h"

#include <boost/asio/ip/tcp.hpp>

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Checks `done` every millisecond, running nothing, until it holds (true) or `timeoutMs` of real
// time passed (false). For handlers that run on a worker thread.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000);
// Runs the driver's handlers until `done` holds (true) or `timeoutMs` of real time passed
// (false). For sockets, whose events come in real time even while the tick clock is frozen.
bool PollUntil(IoDriver& io, const std::function<bool()>& done, int timeoutMs = 5000);
// Runs the driver's handlers for `ms` of real time.
void PollFor(IoDriver& io, int ms);

// A loopback port that was free a moment ago and has no listener: connects to it are refused.
uint16_t ClosedLoopbackPort();

// Whether a listener could bind 127.0.0.1:port now (no one listens there, nor holds it bound).
bool LoopbackPortFree(uint16_t port);

// The source tree: QV_SOURCE_DIR when set (CTest sets it), else found from this file's path.
std::string SourceDir();

// A program started by a test with its standard output readable (or discarded, for a program
// that talks a lot and is only watched from outside); ended (by its own pid) when the object goes.
class ChildProcess {
 public:
  enum Output { ReadOutput, DiscardOutput };
  explicit ChildProcess(const std::vector<std::string>& argv, Output output = ReadOutput);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of its output without the line end; empty after `timeoutMs` or at its end.
  std::string ReadLine(int timeoutMs);
  // -1 when it could not be started.
  pid_t pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  std::string m_buffer;
};

// The processes whose command line holds `text` (a test's temporary directory, say).
std::vector<pid_t> ProcessesNaming(const std::string& text);

// Runs a program to its end; returns its exit code (-1 when it could not run) and its output.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// tools/proxy_peer.py in one of its modes ("origin" with a folder, or "proxy"), on a free port.
class PythonPeer {
 public:
  PythonPeer(const std::string& mode, const std::string& folder = std::string());
  uint16_t port() const { return m_port; }
  boost::asio::ip::tcp::endpoint endpoint() const;

 private:
  ChildProcess m_process;
  uint16_t m_port = 0;
};

struct RelayOptions {
  boost::asio::ip::tcp::endpoint upstream;
  // Port mapping: the stream opens with a SOCKS4 request for this target.
  bool portMapping = false;
  boost::asio::ip::tcp::endpoint portMappingTarget;
  std::string userId;
  // Dump files "<dumpPrefix>-<id as %08X>-recv.dmp" and so on, kept at the end; none when empty.
  std::string dumpPrefix;
  unsigned long flushTimeoutMs = 300;
  unsigned long httpTimeoutMs = 20000;
  unsigned long nonHttpTimeoutMs = 120000;
};

class RelayHarness {
 public:
  // Connection ids (branch ids and stream ids) count up from here.
  static constexpr uint32_t kFirstId = 0x5E1A0000;

  explicit RelayHarness(const RelayOptions& options);
  // Stops accepting, shuts down connections still open and stops the worker.
  ~RelayHarness();
  RelayHarness(const RelayHarness&) = delete;
  RelayHarness& operator=(const RelayHarness&) = delete;

  uint16_t port() const { return m_port; }
  // Waits until `count` connections have ended.
  bool WaitEnded(size_t count, int timeoutMs = 10000);
  size_t Ended();

  class Connection;

 private:
  void Accept();
  void ConnectionEnded();

  RelayOptions m_options;
  IoService m_service;
  RefCountPtr<DataBranch> m_root;
  boost::asio::ip::tcp::acceptor m_acceptor;
  uint16_t m_port = 0;
  uint32_t m_nextId = kFirstId;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<RefCountPtr<Connection>> m_connections;
  size_t m_ended = 0;
};
