#pragma once
// The local caching web proxy (squid) that browsers reach on the LocalCache endpoint and that
// forwards what its cache cannot answer to Quorvel's LocalQuorvel listener. LocalProxy writes the
// proxy's configuration file from a template, initialises its cache once, starts it when the
// client starts and stops it when the client stops. It talks to the program only through files
// (template, configuration, pid file) and processes.
//
// Parameters (Options.LocalProxyRunParam, ...InitParam, ...KillParam) are split into words
// before the variables are replaced in each word, so a program directory with blanks stays one
// argument. The variables, replaced in this order:
//   %QUORVEL_DIR%               the program's directory (absolute; see SetProgramPath)
//   %LOCAL_PROXY_LISTEN_IP%     Options.LocalCacheAddr
//   %LOCAL_PROXY_LISTEN_PORT%   Options.LocalCachePort
//   %QUORVEL_LISTEN_IP%         Options.LocalQuorvelAddr
//   %QUORVEL_LISTEN_PORT%       the LocalQuorvel listener's port as bound (SetQuorvelPort): the
//                               system's choice when Options.LocalQuorvelPort is 0
//   %LOCAL_PROXY_NAME%          a name of the program directory and the user running Quorvel,
//                               letters and digits ("quorvel1000x3fa2c1d4e5f6"), which squid takes
//                               as its service name (-n) and names its shared memory after
//
// A proxy left running by an earlier run is stopped at the first Start. Before ending a process
// that the pid file names, LocalProxy checks that it runs the configured program: a stale pid file
// whose number now belongs to another process only gets deleted. From Start to Stop the instance
// holds an exclusive lock on "<pid file>.lock", so a second Quorvel never stops the first one's
// proxy. Every wait is bounded (Limits); a process that outlives its bound is ended with SIGTERM,
// then SIGKILL, and an error line.
//
// Called from one thread (the run hook's); Start and Stop block it while they wait.

#include "platform/file_lock.h"
#include "platform/process.h"
#include "quorvel/options.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class LocalProxy {
 public:
  using Words = std::vector<std::string>;

  struct Limits {
    int initWaitMs = 60000;         // the init process (squid -z)
    int killCommandWaitMs = 30000;  // the process of the kill parameters
    int exitWaitMs = 10000;         // the proxy, after its kill command ended
    int unknownPidSleepMs = 5000;   // after the kill command, when no pid is known
    platform::TerminateLimits terminate;
  };

  explicit LocalProxy(const QuorvelMainOptions& options = Options);
  // Stops the proxy (Stop).
  ~LocalProxy();
  LocalProxy(const LocalProxy&) = delete;
  LocalProxy& operator=(const LocalProxy&) = delete;

  // main's argv[0], from which %QUORVEL_DIR% is taken: its directory, made absolute against the
  // initial working directory; the directory of /proc/self/exe when it has no directory part;
  // the initial working directory when there is none. Set before the first Prepare.
  static void SetProgramPath(const char* argv0);
  static bool IsSupported();

  // Where the proxy is to listen (the LocalCache endpoint, as a client reaches it). When set,
  // Start refuses to start the proxy while another program answers there.
  void SetCacheEndpoint(const boost::asio::ip::tcp::endpoint& endpoint) { m_cacheEndpoint = endpoint; }
  // The port the LocalQuorvel listener was bound to, in place of Options.LocalQuorvelPort (a 0
  // there lets the system choose). Set before the first Prepare.
  void SetQuorvelPort(uint16_t port) { m_quorvelPort = port; }
  // Fills the variables and the three parameter word lists, once.
  void Prepare();
  // Replaces, for each variable in order, every occurrence of its name in text by its value.
  void ExpandVariables(std::string& text) const;
  // Starts the configured program with the parameters. false when it could not be started, or
  // when waitMs is given and it did not end within waitMs (it is then terminated); each with an
  // error line naming `description`.
  bool RunProcess(const Words& parameters, const char* description, std::optional<int> waitMs,
                  pid_t* started = nullptr);

  // Stops a proxy left running, writes the configuration, initialises the cache when the
  // init-test path is missing, starts the proxy. false when disabled or when any step failed.
  bool Start();
  // Stops the proxy this instance started, or one left running by an earlier run. false when
  // there was nothing to stop or another instance manages the proxy.
  bool Stop();
  // After Start: waits until the proxy takes connections on `endpoint` (its listening port), at
  // most `timeoutMs`. false, with an error line, when it did not, or its process ended first; the
  // line then carries the proxy's own reason, its log's FATAL lines of this start.
  bool WaitUntilListening(const boost::asio::ip::tcp::endpoint& endpoint, int timeoutMs);

  void SetLimits(const Limits& limits) { m_limits = limits; }
  const Words& RunParameters() const { return m_runParam; }
  const Words& InitParameters() const { return m_initParam; }
  const Words& KillParameters() const { return m_killParam; }

 private:
  bool WriteConfig();
  void StopProcess();
  // Reads the pid file: -1 when none is configured, 0 when it is missing or unusable.
  pid_t ReadPidFile();
  void TerminateByPid(pid_t pid);
  bool TakeLock();
  void ReleaseLock();

  const QuorvelMainOptions& m_options;
  std::optional<uint16_t> m_quorvelPort;
  std::optional<boost::asio::ip::tcp::endpoint> m_cacheEndpoint;
  // The proxy's own log (its configuration's cache_log) and its size when the proxy started.
  std::string m_proxyLog;
  uintmax_t m_proxyLogStart = 0;
  bool m_prepared = false;
  Words m_runParam;
  Words m_initParam;
  Words m_killParam;
  std::vector<std::string> m_varNames;
  std::vector<std::string> m_varValues;
  bool m_started = false;
  // The main process this instance started; stopped through it while its pid file is missing
  // (a Stop right after Start, before the proxy wrote the file).
  pid_t m_mainPid = -1;
  // A proxy of an earlier run may still be running.
  bool m_leftover = true;
  Limits m_limits;
  // On "<pid file>.lock" from Start to Stop.
  platform::FileLock m_lock;
};
