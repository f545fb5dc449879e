#include "platform/systemd_service_backend.h"

#include "platform/command_runner.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr const char* kServiceExists = "The specified service already exists.";
constexpr const char* kServiceMissing = "The specified service does not exist as an installed service.";
constexpr const char* kNotBooted = "System has not been booted with systemd as init system (PID 1)";

std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// systemd refuses to run a program whose path holds a quote, a backslash or a control character,
// whatever the escaping.
bool IsRunnablePath(const std::string& path) {
  for (const char c : path) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '\'' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

// One word of a command line in a unit file: double-quoted, with '%' written so that systemd does
// not take it as a specifier, and in arguments (not in the program's path) '$' so that it does not
// take it as a variable. Quotes, backslashes and control characters never get here.
std::string QuoteExecWord(const std::string& word, bool isProgram) {
  std::string quoted = "\"";
  for (const char c : word) {
    if (c == '%')
      quoted += "%%";
    else if (c == '$' && !isProgram)
      quoted += "$$";
    else
      quoted += c;
  }
  return quoted + "\"";
}

std::string TrimLineEnds(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

const char* const kInvalidServiceNameReason =
    "Invalid service name: 1 to 200 letters, digits and the characters ':_.@-' are allowed";

namespace {
// The name becomes a file name and a systemctl argument: nothing else is done with a bad one.
bool CheckName(const std::string& name, std::string& reason) {
  if (IsValidServiceName(name)) return true;
  reason = kInvalidServiceNameReason;
  return false;
}
}  // namespace

bool IsValidServiceName(const std::string& name) {
  if (name.empty() || name.size() > 200 || name == "." || name == "..") return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' ||
                    c == '_' || c == '.' || c == '@' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string SystemdUnitText(const std::string& name, const std::string& program) {
  return "[Unit]\n"
         "Description=Quorvel service '" + name + "'\n"
         "Wants=network-online.target\n"
         "After=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=notify\n"
         "ExecStart=" + QuoteExecWord(program, true) + " " + QuoteExecWord(name, false) + "\n"
         "Environment=QUORVEL_SERVICE_MODE=1\n"
         // SIGTERM to the main process only: it stops its caching proxy itself, and systemd
         // sweeps whatever is left after that.
         "KillMode=mixed\n"
         "TimeoutStopSec=60\n"
         "RuntimeDirectory=quorvel-" + name + "\n"
         // No PrivateDevices=: a private /dev/shm would hide the signal queue from "-k stop".
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

SystemdServiceBackend::SystemdServiceBackend()
    : m_unitDir(EnvOr("QUORVEL_UNIT_DIR", "/etc/systemd/system")),
      m_systemctl(EnvOr("QUORVEL_SYSTEMCTL", "systemctl")),
      m_bRequireBooted(std::getenv("QUORVEL_SYSTEMCTL") == nullptr) {}

std::string SystemdServiceBackend::UnitPath(const std::string& name) const {
  return m_unitDir + "/" + name + ".service";
}

bool SystemdServiceBackend::Systemctl(const std::vector<std::string>& args, std::string* out, std::string& reason) {
  std::vector<std::string> argv = {m_systemctl};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string err;
  const int rc = RunCommand(argv, out, &err);
  if (rc == 0) return true;
  reason = TrimLineEnds(err);
  if (reason.empty()) reason = "systemctl " + args.front() + " ended with code " + std::to_string(rc);
  return false;
}

bool SystemdServiceBackend::OpenManager(std::string& reason) {
  struct stat st{};
  if (m_bRequireBooted && (lstat("/run/systemd/system", &st) != 0 || !S_ISDIR(st.st_mode))) {
    reason = kNotBooted;
    return false;
  }
  if (access(m_unitDir.c_str(), W_OK) != 0) {
    reason = std::string(std::strerror(errno)) + ": " + m_unitDir;
    return false;
  }
  return true;
}

bool SystemdServiceBackend::Create(const std::string& name, const std::string& program, ServiceStartType startType,
                                   std::string& reason) {
  if (!CheckName(name, reason)) return false;
  if (!IsRunnablePath(program)) {
    reason = "systemd can not run a program whose path holds a quote, a backslash or a control character: " +
             program;
    return false;
  }
  const std::string path = UnitPath(name);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    reason = errno == EEXIST ? kServiceExists : std::string(std::strerror(errno)) + ": " + path;
    return false;
  }
  const bool written = WriteAll(fd, SystemdUnitText(name, program));
  const int writeError = errno;
  if (close(fd) != 0 || !written) {
    reason = std::string(std::strerror(written ? errno : writeError)) + ": " + path;
    unlink(path.c_str());
    return false;
  }
  // A service that cannot be made known (or enabled) is not left half installed.
  if (!Systemctl({"daemon-reload"}, nullptr, reason) ||
      (startType == kStartAutomatic && !Systemctl({"enable", name + ".service"}, nullptr, reason))) {
    unlink(path.c_str());
    std::string ignored;
    Systemctl({"daemon-reload"}, nullptr, ignored);
    return false;
  }
  return true;
}

bool SystemdServiceBackend::Open(const std::string& name, std::string& reason) {
  if (!CheckName(name, reason)) return false;
  std::string out;
  if (!Systemctl({"show", "-p", "LoadState", "--value", name + ".service"}, &out, reason)) return false;
  out = TrimLineEnds(out);
  if (out == "not-found" || out.empty()) {
    reason = kServiceMissing;
    return false;
  }
  return true;
}

bool SystemdServiceBackend::Delete(const std::string& name, std::string& reason) {
  if (!CheckName(name, reason)) return false;
  std::string ignored;
  Systemctl({"disable", name + ".service"}, nullptr, ignored);
  const std::string path = UnitPath(name);
  if (unlink(path.c_str()) != 0) {
    reason = errno == ENOENT ? kServiceMissing : std::string(std::strerror(errno)) + ": " + path;
    return false;
  }
  return Systemctl({"daemon-reload"}, nullptr, reason);
}

bool SystemdServiceBackend::Start(const std::string& name, std::string& reason) {
  return CheckName(name, reason) && Systemctl({"start", name + ".service"}, nullptr, reason);
}

bool SystemdServiceBackend::Stop(const std::string& name, std::string& reason) {
  return CheckName(name, reason) && Systemctl({"stop", name + ".service"}, nullptr, reason);
}

int SystemdServiceBackend::QueryState(const std::string& name, std::string& reason) {
  if (!CheckName(name, reason)) return kServiceUnknown;
  std::string out;
  // is-active ends with a non-zero code for every state but active; its answer is what counts.
  std::string ignored;
  std::vector<std::string> argv = {m_systemctl, "is-active", name + ".service"};
  const int rc = RunCommand(argv, &out, &ignored);
  out = TrimLineEnds(out);
  if (out == "active" || out == "reloading") return kServiceRunning;
  if (out == "activating") return kServiceStartPending;
  if (out == "deactivating") return kServiceStopPending;
  if (out == "inactive" || out == "failed") return kServiceStopped;
  reason = TrimLineEnds(ignored);
  if (reason.empty()) reason = "systemctl is-active ended with code " + std::to_string(rc);
  return kServiceUnknown;
}

}  // namespace platform
