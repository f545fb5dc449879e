#include "quorvel/local_proxy.h"

#include "platform/program_path.h"
#include "support/logfile.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <charconv>
#include <climits>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include <unistd.h>


namespace {

// main's argv[0]; empty until SetProgramPath.
std::string g_programPath;

std::string ProgramDirectory() {
  const auto program = platform::AbsoluteProgramPath(g_programPath.c_str());
  if (program.empty()) return platform::InitialDirectory().string();
  return program.lexically_normal().parent_path().string();
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// "1234", with blanks or a CR after it; anything else (signs included) is not a process id.
std::optional<pid_t> ParsePid(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  if (line.empty()) return std::nullopt;
  long value = 0;
  const char* end = line.data() + line.size();
  const auto [ptr, ec] = std::from_chars(line.data(), end, value);
  if (ec != std::errc() || ptr != end || value < 0 || value > INT_MAX || line[0] == '-') return std::nullopt;
  return static_cast<pid_t>(value);
}

// squid names its shared memory segments (/dev/shm/NAME-cf__metadata.shm, ...) after its service
// name, "squid" unless told otherwise, and a squid cannot replace the segments of another user.
// A name of the program directory and the user keeps apart a second user's squid, a second
// folder's, and what a run as root left. squid takes letters and digits only, at most 32.
std::string ProxyServiceName(const std::string& dir) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const unsigned char c : dir) hash = (hash ^ c) * 1099511628211ull;
  // Every byte of the folder's name reaches every digit kept (FNV alone leaves folders that differ
  // in their last letter differing in one digit).
  hash = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9ull;
  hash = (hash ^ (hash >> 27)) * 0x94d049bb133111ebull;
  hash ^= hash >> 31;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return "quorvel" + std::to_string(geteuid()) + "x" + std::string(hex, 12);
}

// The file the proxy logs to, as its configuration names it (squid's cache_log); empty when the
// configuration names none.
std::string ProxyLogPath(const std::string& config) {
  std::ifstream in(config, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string directive, path;
    if (words >> directive >> path && directive == "cache_log") return path;
  }
  return {};
}

bool Answers(const boost::asio::ip::tcp::endpoint& endpoint) {
  boost::asio::io_context context;
  boost::asio::ip::tcp::socket probe(context);
  boost::system::error_code error;
  probe.connect(endpoint, error);
  return !error;
}

uintmax_t FileSize(const std::string& path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// What the proxy gave as its reason to end: the lines of its log from `offset` on that say
// "FATAL", without their time stamps, joined.
std::string ProxyFatalLines(const std::string& log, uintmax_t offset) {
  std::ifstream in(log, std::ios::binary);
  if (!in.is_open()) return {};
  in.seekg(static_cast<std::streamoff>(offset));
  std::string reason, line;
  while (std::getline(in, line)) {
    const size_t fatal = line.find("FATAL");
    if (fatal == std::string::npos) continue;
    // One line of ours: squid indents some of its text with TABs.
    std::string text;
    for (const char c : line.substr(fatal)) {
      const char blank = c == '\t' || c == '\r' ? ' ' : c;
      if (blank != ' ' || (!text.empty() && text.back() != ' ')) text += blank;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!reason.empty()) reason += "; ";
    reason += text;
  }
  return reason;
}

}  // namespace

LocalProxy::LocalProxy(const QuorvelMainOptions& options) : m_options(options) {}

LocalProxy::~LocalProxy() {
  Stop();
  ReleaseLock();
}

void LocalProxy::SetProgramPath(const char* argv0) { g_programPath = argv0 ? argv0 : ""; }

bool LocalProxy::IsSupported() { return platform::ProcessesSupported(); }

void LocalProxy::Prepare() {
  if (m_prepared) return;
  const std::string dir = ProgramDirectory();
  if (dir.find_first_of(" \t") != std::string::npos)
    g_logfile.Format(LOG_LEVEL_BASIC,
                     "Warning: program directory %1% contains blanks, which local proxy configuration lines can not hold",
                     dir);
  m_varNames = {"%QUORVEL_DIR%", "%LOCAL_PROXY_LISTEN_IP%", "%LOCAL_PROXY_LISTEN_PORT%", "%QUORVEL_LISTEN_IP%",
                "%QUORVEL_LISTEN_PORT%", "%LOCAL_PROXY_NAME%"};
  m_varValues = {dir, m_options.LocalCacheAddr, std::to_string(m_options.LocalCachePort),
                 m_options.LocalQuorvelAddr, std::to_string(m_quorvelPort ? *m_quorvelPort : m_options.LocalQuorvelPort),
                 ProxyServiceName(dir)};
  const auto words = [this](const std::string& text) {
    Words result = platform::SplitCommandWords(text);
    for (auto& w : result) ExpandVariables(w);
    return result;
  };
  m_runParam = words(m_options.LocalProxyRunParam);
  m_initParam = words(m_options.LocalProxyInitParam);
  m_killParam = words(m_options.LocalProxyKillParam);
  m_prepared = true;
}

void LocalProxy::ExpandVariables(std::string& text) const {
  for (size_t i = 0; i < m_varNames.size(); ++i) {
    const std::string& name = m_varNames[i];
    const std::string& value = m_varValues[i];
    for (size_t pos = text.find(name); pos != std::string::npos; pos = text.find(name, pos + value.size()))
      text.replace(pos, name.size(), value);
  }
}

bool LocalProxy::RunProcess(const Words& parameters, const char* description, std::optional<int> waitMs,
                            pid_t* started) {
  pid_t pid = -1;
  if (!platform::StartProcess(m_options.LocalProxyExe.GetPath(), parameters, pid)) {
    g_logfile.Format(LOG_LEVEL_BASIC, "Error: can not start %1%", description);
    return false;
  }
  if (started) *started = pid;
  if (!waitMs || platform::WaitForProcess(pid, *waitMs)) return true;
  platform::TerminateProcessById(pid, m_limits.terminate);
  g_logfile.Format(LOG_LEVEL_BASIC, "Error: %1% did not end within %2% ms and was terminated", description, *waitMs);
  return false;
}

bool LocalProxy::Start() {
  if (!m_options.EnableLocalProxy) return false;
  Prepare();
  if (!TakeLock()) {
    // The proxy belongs to the other instance; there is nothing here to stop later either.
    m_started = m_leftover = false;
    return false;
  }
  if (m_started || m_leftover) {
    m_started = m_leftover = false;
    StopProcess();
  }
  if (!WriteConfig()) {
    ReleaseLock();
    return false;
  }
  const std::string initTest = m_options.LocalProxyInitTest.GetPath();
  if (!initTest.empty() && !Exists(initTest)) {
    if (!RunProcess(m_initParam, "local proxy init process", m_limits.initWaitMs)) {
      ReleaseLock();
      return false;
    }
    g_logfile.Write(LOG_LEVEL_VERBOSE, "Local proxy init process is executed");
  }
  // The proxy would not get its port, and the one that answers there would take the browsers'
  // requests (another user's proxy, with another account behind it).
  if (m_cacheEndpoint && Answers(*m_cacheEndpoint)) {
    g_logfile.Format(LOG_LEVEL_BASIC, "Error: local proxy port %1% is taken by another program", *m_cacheEndpoint);
    ReleaseLock();
    return false;
  }
  m_proxyLog = ProxyLogPath(m_options.LocalProxyCfg.GetPath());
  m_proxyLogStart = m_proxyLog.empty() ? 0 : FileSize(m_proxyLog);
  if (!RunProcess(m_runParam, "local proxy main process", std::nullopt, &m_mainPid)) {
    ReleaseLock();
    return false;
  }
  g_logfile.Write(LOG_LEVEL_VERBOSE, "Local proxy main process is started");
  m_started = true;
  return true;
}

bool LocalProxy::WaitUntilListening(const boost::asio::ip::tcp::endpoint& endpoint, int timeoutMs) {
  constexpr int kPollMs = 20;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Looked at before the port: a proxy that ended never answers, whoever else does.
    const bool ended = m_mainPid > 0 && !platform::IsProcessRunning(m_mainPid);
    if (ended) {
      const std::string reason = m_proxyLog.empty() ? std::string() : ProxyFatalLines(m_proxyLog, m_proxyLogStart);
      g_logfile.Format(LOG_LEVEL_BASIC, "Error: local proxy ended before it answered on %1%%2%", endpoint,
                       reason.empty() ? std::string() : ": " + reason);
      return false;
    }
    if (Answers(endpoint)) return true;
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  g_logfile.Format(LOG_LEVEL_BASIC, "Error: local proxy does not answer on %1% within %2% ms", endpoint,
                   timeoutMs);
  return false;
}

bool LocalProxy::Stop() {
  if (!m_started && !m_leftover) return false;
  m_started = m_leftover = false;
  Prepare();
  if (!TakeLock()) return false;
  StopProcess();
  ReleaseLock();
  return true;
}

bool LocalProxy::WriteConfig() {
  const std::string templ = m_options.LocalProxyCfgTemplate.GetPath();
  const std::string config = m_options.LocalProxyCfg.GetPath();
  if (templ.empty() || config.empty()) return true;
  if (!Exists(templ)) {
    g_logfile.Format(LOG_LEVEL_BASIC, "Error: can not find local proxy config template file %1%", templ);
    return false;
  }
  if (Exists(config)) {
    std::error_code ec;
    std::filesystem::remove(config, ec);
    if (Exists(config)) {
      g_logfile.Format(LOG_LEVEL_BASIC, "Error: can not delete local proxy config file %1%", config);
      return false;
    }
  }
  std::ifstream in(templ, std::ios::binary);
  if (!in.is_open()) {
    g_logfile.Format(LOG_LEVEL_BASIC, "Error: can not open local proxy config template file %1% for reading", templ);
    return false;
  }
  std::ofstream out(config, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) {
    g_logfile.Format(LOG_LEVEL_BASIC, "Error: can not open local proxy config file %1% for writing", config);
    return false;
  }
  // Read until end-of-file is seen: a template ending in a line end gives one more, empty line.
  while (!in.eof()) {
    std::string line;
    std::getline(in, line);
    if (in.fail() && !in.eof()) {
      // Not a file that reads (a directory): stop rather than loop on the same failure.
      g_logfile.Format(LOG_LEVEL_BASIC, "Error: can not open local proxy config template file %1% for reading",
                       templ);
      return false;
    }
    if (!line.empty() && line[0] != '#') ExpandVariables(line);
    out << line << '\n';
  }
  return true;
}

pid_t LocalProxy::ReadPidFile() {
  const std::string path = m_options.LocalProxyPIDFile.GetPath();
  if (path.empty()) return -1;
  if (!Exists(path)) return 0;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    g_logfile.Format(LOG_LEVEL_BASIC, "Error: can not open local proxy pid file %1% for reading", path);
    return 0;
  }
  std::string line;
  std::getline(in, line);
  const auto pid = ParsePid(line);
  if (!pid) {
    g_logfile.Format(LOG_LEVEL_BASIC, "Error: can not parse local proxy pid file %1%", path);
    return 0;
  }
  return *pid;
}

void LocalProxy::StopProcess() {
  pid_t pid = ReadPidFile();
  if (pid == 0 && platform::IsProcessRunning(m_mainPid)) pid = m_mainPid;
  m_mainPid = -1;
  bool act = pid == -1 || (pid >= 1 && platform::IsProcessRunning(pid));
  const std::string exe = m_options.LocalProxyExe.GetPath();
  if (act && pid >= 1 && !platform::ProcessRunsProgram(pid, exe)) {
    // The number was reused by another process after the proxy ended without removing its file.
    g_logfile.Format(LOG_LEVEL_BASIC,
                     "Warning: local proxy pid file %1% names process %2%, which does not run %3%; it is left alone",
                     m_options.LocalProxyPIDFile.GetPath(), pid, exe);
    act = false;
  }
  if (act) {
    if (!m_killParam.empty()) {
      if (RunProcess(m_killParam, "local proxy signal process", m_limits.killCommandWaitMs)) {
        if (pid < 1) {
          std::this_thread::sleep_for(std::chrono::milliseconds(m_limits.unknownPidSleepMs));
          g_logfile.Write(LOG_LEVEL_VERBOSE, "Local proxy process is terminated");
        } else if (platform::WaitForProcess(pid, m_limits.exitWaitMs)) {
          g_logfile.Write(LOG_LEVEL_VERBOSE, "Local proxy process is terminated");
        } else {
          g_logfile.Format(LOG_LEVEL_BASIC,
                           "Error: local proxy process did not end within %1% ms after the kill parameters",
                           m_limits.exitWaitMs);
          TerminateByPid(pid);
        }
      } else {
        g_logfile.Write(LOG_LEVEL_BASIC, "Error: can not terminate local proxy process by kill parameters");
        if (pid >= 1) TerminateByPid(pid);
      }
    } else if (pid < 1) {
      g_logfile.Write(LOG_LEVEL_BASIC,
                      "Error: can not kill local proxy process - unknown pid and no kill parameter configured");
    } else {
      TerminateByPid(pid);
    }
  }
  const std::string pidFile = m_options.LocalProxyPIDFile.GetPath();
  if (!pidFile.empty() && Exists(pidFile)) {
    std::error_code ec;
    if (!std::filesystem::remove(pidFile, ec))
      g_logfile.Format(LOG_LEVEL_BASIC, "Error: can not delete local proxy pid file %1%", pidFile);
  }
}

void LocalProxy::TerminateByPid(pid_t pid) {
  if (platform::TerminateProcessById(pid, m_limits.terminate))
    g_logfile.Write(LOG_LEVEL_VERBOSE, "Local proxy process is killed");
  else
    g_logfile.Write(LOG_LEVEL_BASIC, "Error: can not kill local proxy process by pid");
}

bool LocalProxy::TakeLock() {
  if (m_lock.IsLocked()) return true;
  const std::string pidFile = m_options.LocalProxyPIDFile.GetPath();
  if (pidFile.empty()) return true;
  std::string error;
  switch (m_lock.TryLock(pidFile + ".lock", &error)) {
    case platform::FileLock::Locked:
      return true;
    case platform::FileLock::Busy:
      g_logfile.Write(LOG_LEVEL_BASIC, "Error: local proxy is managed by another running instance");
      return false;
    case platform::FileLock::Failed:
      break;
  }
  // Without its directory the proxy cannot write a pid file either, so no instance can find and
  // stop another's proxy through it: go on without the lock. Where that directory does not exist
  // at all (no proxy was ever laid out beside the program, as with the proxy disabled) there is
  // nothing to report.
  if (Exists(std::filesystem::path(pidFile).parent_path().string()))
    g_logfile.Format(LOG_LEVEL_BASIC, "Error: can not lock local proxy pid file (%1%)", error);
  return true;
}

void LocalProxy::ReleaseLock() {
  // The lock file stays: removing it would let a third instance lock a new file while a second
  // one still holds the old.
  m_lock.Unlock();
}
