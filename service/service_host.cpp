/*
 * Decides between service mode and command mode, and in both takes the application through the
 * init, run and exit callbacks. While the main thread is inside the run callback, a signal thread
 * turns console signals into a call of the stop callback, which is how a run is asked to end.
 * Service mode adds the instance lock and the state notices around that path. The install, start
 * and stop commands instead go through CServiceManager over one shared backend and print their
 * outcome. Callbacks, service name and mode are plain globals without a lock, so they must be
 * settled before the signal thread starts.
 */
#include "service/service_host.h"

#include "platform/console_signals.h"
#include "platform/file_lock.h"
#include "platform/module_path.h"
#include "platform/service_notify.h"
#include "platform/systemd_service_backend.h"
#include "service/run_hook.h"
#include "service/service_manager.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <strings.h>

namespace {

constexpr const char* kServiceModeMarker = "QUORVEL_SERVICE_MODE";
constexpr unsigned kControlStop = 1;

// Replaced by argv[1] in service mode and by argv[2] in command mode. It appears in messages and
// the version line, and also names the instance lock and the service that a command acts on.
std::string g_serviceName = "Quorvel";
bool g_bRunningAsService = false;
// Each callback may stay null: a missing init or run then counts as having returned 0, and a
// missing exit or stop is skipped.
ServiceCallback g_init = nullptr;
ServiceCallback g_run = nullptr;
ServiceCallback g_exit = nullptr;
ServiceStopCallback g_stop = nullptr;
// Held for the process's life once service mode runs.
platform::FileLock g_instanceLock;
// argv[0] of the service points into it.
std::string g_modulePath;

// Reports come from the service's main thread and from the signal thread. The service manager
// learns of a state only through the notices of ReportStatus (wait hints and checkpoints have no
// counterpart there), so the state itself is not kept.
struct ServiceStatus {
  // Held across the notice as well as the check of `registered`, so reports from the two threads
  // go out one after the other.
  std::mutex mutex;
  bool registered = false;
} g_status;

// Built on first use by a service command; running the application, in either mode, never creates
// it.
std::unique_ptr<platform::ServiceBackend>& Backend() {
  static std::unique_ptr<platform::ServiceBackend> backend = std::make_unique<platform::SystemdServiceBackend>();
  return backend;
}

// The result may point into `reason`, so the string must outlive the use of the pointer.
const char* ReasonText(const std::string& reason) { return reason.empty() ? "Unknown error\n" : reason.c_str(); }

// Host messages are formatted into 4096 bytes; a longer one is cut.
void VPrintTo(std::FILE* out, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
void VPrintTo(std::FILE* out, const char* format, va_list args) {
  // The text is completed here and written with one fputs; at most 4095 characters fit beside the
  // closing NUL. The flush makes a message visible at once even when the stream is redirected to a
  // file.
  char buffer[4096];
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  std::fputs(buffer, out);
  std::fflush(out);
}

// Standard error stands in for the debugger output, in both modes: the journal keeps it.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintTo(stderr, format, args);
  va_end(args);
}

// The text is passed as an argument and not as the format, so a percent sign in it is printed as
// it stands.
void LogServiceError(const char* text) { DebugPrint("[%s service] Error: %s\n", g_serviceName.c_str(), text); }

void LogServiceError(const char* text, const std::string& reason) {
  DebugPrint("[%s service] Error: %s - %s\n", g_serviceName.c_str(), text, ReasonText(reason));
}

// Fails for any state until ServiceMain has set `registered`. Running and stop-pending have a
// notice; another state, such as stopped, succeeds without sending anything.
bool ReportStatus(int state, std::string& reason) {
  std::lock_guard<std::mutex> lock(g_status.mutex);
  if (!g_status.registered) {
    reason = "The service control handler is not registered";
    return false;
  }
  const char* notice = nullptr;
  if (state == platform::kServiceRunning) notice = "READY=1";
  if (state == platform::kServiceStopPending) notice = "STOPPING=1";
  if (notice && !platform::NotifyServiceManager(notice)) {
    reason = std::string("Can not notify the service manager at ") + std::getenv("NOTIFY_SOCKET");
    return false;
  }
  return true;
}

// A failed report is logged and otherwise ignored: losing contact with the service manager does
// not end the service.
void Report(int state) {
  std::string reason;
  if (!ReportStatus(state, reason)) LogServiceError("ReportStatus failed", reason);
}

// Stop is the one control that reaches a service here (from SIGTERM and the other console
// signals); the service manager reads every other state from the process itself.
void ServiceCtrlHandler(unsigned control) {
  if (control != kControlStop) return;
  // Reported before the stop callback, because that call lets the main thread finish the run and
  // the process could be gone before a later notice was sent.
  Report(platform::kServiceStopPending);
  if (g_stop) g_stop();
}

// A log-off is no reason for a service to stop.
void ServiceConsoleCtrlHandler(int code) {
  if (code == platform::kCtrlC || code == platform::kCtrlBreak || code == platform::kCtrlClose ||
      code == platform::kCtrlShutdown)
    ServiceCtrlHandler(kControlStop);
}

// Here a log-off does end the run, and no state is reported, since only ServiceMain registers for
// reports.
void ConsoleCtrlHandler(int code) {
  if (code == platform::kCtrlC || code == platform::kCtrlBreak || code == platform::kCtrlClose ||
      code == platform::kCtrlLogoff || code == platform::kCtrlShutdown) {
    if (g_stop) g_stop();
  }
}

bool IsServiceMode() {
  // The comparison has to come before unsetenv, which may invalidate the pointer. As the marker is
  // removed, a second call would return false; the answer is kept in g_bRunningAsService.
  const char* marker = std::getenv(kServiceModeMarker);
  const bool service = marker && std::strcmp(marker, "1") == 0;
  unsetenv(kServiceModeMarker);
  return service;
}

bool CheckSingleInstance(const std::string& name, std::string& reason) {
  // The name becomes part of a file name below, so it is checked before the path is built.
  if (!platform::IsValidServiceName(name)) {
    reason = platform::kInvalidServiceNameReason;
    return false;
  }
  // With RUNTIME_DIRECTORY=/run/q and the name "Quorvel" the lock is /run/q/Quorvel.lock; with the
  // variable unset or empty it is /run/lock/quorvel-Quorvel.lock.
  const char* runtimeDir = std::getenv("RUNTIME_DIRECTORY");
  const std::string path = runtimeDir && *runtimeDir ? std::string(runtimeDir) + "/" + name + ".lock"
                                                     : "/run/lock/quorvel-" + name + ".lock";
  std::string error;
  // The lock object is global, so a lock obtained here stays held after the function returns.
  switch (g_instanceLock.TryLock(path, &error)) {
    case platform::FileLock::Locked:
      return true;
    case platform::FileLock::Busy:
      reason = "Multiple running service instances are not allowed";
      return false;
    case platform::FileLock::Failed:
      reason = error;
      return false;
  }
  return false;
}

// Runs the application as the service; returns the process exit code.
int ServiceMain(int argc, char** argv) {
  std::string error;
  g_modulePath = platform::ModulePath(&error);
  // When the module path cannot be found, argv[0] keeps the value the process was started with.
  // g_modulePath must not change after this, as argv[0] points at its characters.
  if (!g_modulePath.empty()) argv[0] = g_modulePath.data();
  {
    // Must precede the signal thread: a stop signal could arrive at once, and its report would be
    // refused while `registered` is false.
    std::lock_guard<std::mutex> lock(g_status.mutex);
    g_status.registered = true;
  }
  platform::ConsoleSignalThread signals(ServiceConsoleCtrlHandler);
  // A failed init ends the service here, without calling run or exit.
  if (g_init && g_init(argc, argv) != 0) {
    LogServiceError("Service initialization failed\n");
    Report(platform::kServiceStopped);
    return 1;
  }
  // Sent before run, because run returns only when the application has ended. A failure inside run
  // therefore shows in the exit code, after the ready notice.
  Report(platform::kServiceRunning);
  const int result = g_run ? g_run(argc, argv) : 0;
  // Called whatever run returned, so what init prepared is released after a failed run too.
  if (g_exit) g_exit(argc, argv);
  // A stop through the signal queue is as clean as one through the service manager.
  const int exitCode = (result == 0 || result == kExitStopSignalled) ? 0 : 1;
  Report(platform::kServiceStopped);
  return exitCode;
}

// Returns run's code unchanged, so a stop through the signal queue ends the process with 42 here,
// where ServiceMain turns it into 0. A nonzero init result becomes the exit code, with run and
// exit skipped.
int RunAsApplication(int argc, char** argv) {
  platform::ConsoleSignalThread signals(ConsoleCtrlHandler);
  if (g_init) {
    const int result = g_init(argc, argv);
    if (result != 0) return result;
  }
  const int result = g_run ? g_run(argc, argv) : 0;
  if (g_exit) g_exit(argc, argv);
  return result;
}

bool InstallService(const std::string& name, const std::string& program, platform::ServiceStartType startType) {
  CServiceManager manager(*Backend());
  if (!manager.IsValid()) {
    std::printf("Error: can not open service manager\nReason: %s\n", ReasonText(manager.LastError()));
    return false;
  }
  CService service;
  if (!manager.CreateService(name, program, startType, service)) {
    std::printf("Error: can not create service %s\nReason: %s\n", name.c_str(), ReasonText(manager.LastError()));
    return false;
  }
  return true;
}

// Prints its own error, so callers just return false. `service` is usable only after true, and it
// works through the backend given to `manager`.
bool OpenInstalledService(const std::string& name, CServiceManager& manager, CService& service) {
  if (!manager.IsValid()) {
    std::printf("Error: can not open service manager\nReason: %s\n", ReasonText(manager.LastError()));
    return false;
  }
  if (!manager.OpenService(name, service)) {
    std::printf("Error: can not open service %s\nReason: %s\n", name.c_str(), ReasonText(manager.LastError()));
    return false;
  }
  return true;
}

// Returns false in every case, so callers can put it after || to print the reason and fail in one
// expression.
bool ServiceFailed(const char* action, const std::string& name, const CService& service) {
  std::printf("Error: can not %s service %s\nReason: %s\n", action, name.c_str(), ReasonText(service.LastError()));
  return false;
}

bool UninstallService(const std::string& name) {
  CServiceManager manager(*Backend());
  CService service;
  if (!OpenInstalledService(name, manager, service)) return false;
  return service.Delete() || ServiceFailed("delete", name, service);
}

bool StartInstalledService(const std::string& name) {
  CServiceManager manager(*Backend());
  CService service;
  if (!OpenInstalledService(name, manager, service)) return false;
  // A start that is already complete skips the wait; one still pending succeeds only if the wait
  // ends well. Whichever step fails leaves its reason in `service` for ServiceFailed.
  return (service.Start() && (!service.IsPending() || service.WaitWhilePending())) ||
         ServiceFailed("start", name, service);
}

bool StopInstalledService(const std::string& name) {
  CServiceManager manager(*Backend());
  CService service;
  if (!OpenInstalledService(name, manager, service)) return false;
  // Stopping a stopped service counts as success, which lets "-restart" start one that was not
  // running. An unreadable state is not taken as stopped and goes on to Stop.
  if (service.CurrentState() == platform::kServiceStopped) return true;
  return (service.Stop() && (!service.IsPending() || service.WaitWhilePending())) ||
         ServiceFailed("stop", name, service);
}

int Install(platform::ServiceStartType startType) {
  const char* name = g_serviceName.c_str();
  std::printf("Installing service '%s'...\n", name);
  std::string error;
  const std::string program = platform::ModulePath(&error);
  if (program.empty()) {
    std::printf("Error: can not find service '%s' executable module path\nReason: %s\n", name, ReasonText(error));
    return 1;
  }
  if (!InstallService(g_serviceName, program, startType)) return 1;
  std::printf("Service '%s' is installed\n", name);
  return 0;
}

// "<Doing> service '<name>'...", the command, then "Service '<name>' is <done>".
int ServiceCommand(const char* doing, bool (*command)(const std::string&), const char* done) {
  std::printf("%s service '%s'...\n", doing, g_serviceName.c_str());
  // The command has already printed its error when it returns false, so nothing is added here.
  if (!command(g_serviceName)) return 1;
  std::printf("Service '%s' is %s\n", g_serviceName.c_str(), done);
  return 0;
}

int Uninstall() { return ServiceCommand("Uninstalling", UninstallService, "uninstalled"); }
int Start() { return ServiceCommand("Starting", StartInstalledService, "started"); }
int Stop() { return ServiceCommand("Stopping", StopInstalledService, "stopped"); }

int RunApp(int argc, char** argv) {
  PrintVersion();
  std::printf("Press Ctrl-C or Ctrl-Break to exit\n");
  // The run blocks until the application ends; without the flush these lines could sit in the
  // buffer that long when output is redirected.
  std::fflush(stdout);
  return RunAsApplication(argc, argv);
}

int BadCommandLine() {
  std::printf("\nBad command line!\n");
  PrintUsage();
  return 1;
}

int CommandMain(int argc, char** argv) {
  if (argc < 2) return RunApp(argc, argv);
  // An empty argument has NUL as its first character and so is refused here too, before argv[1] +
  // 1 is formed.
  if (argv[1][0] != '-' && argv[1][0] != '/') return BadCommandLine();
  // Taken before the switch is examined, so every command below, and the version line of the usage
  // page, use the given name.
  if (argc >= 3) g_serviceName = argv[2];
  const char* verb = argv[1] + 1;
  // Help and version are matched only when they stand alone: "-help x" passes this block, matches
  // no command and ends as a bad command line. The double-dash forms are compared with the whole
  // argument, because `verb` still has one dash for them.
  if (argc == 2) {
    if (strcasecmp(verb, "?") == 0 || strcasecmp(verb, "h") == 0 || strcasecmp(verb, "help") == 0 ||
        strcasecmp(argv[1], "--help") == 0) {
      PrintUsage();
      return 0;
    }
    if (strcasecmp(argv[1], "--version") == 0 || strcasecmp(verb, "version") == 0 || strcasecmp(verb, "v") == 0) {
      PrintVersion();
      return 0;
    }
  }
  // One switch and one name make argc 3; "-start a b" makes 4 and is refused before anything is
  // done.
  if (argc > 3) return BadCommandLine();
  if (strcasecmp(verb, "install") == 0) return Install(platform::kStartAutomatic);
  if (strcasecmp(verb, "installmanual") == 0) return Install(platform::kStartOnDemand);
  if (strcasecmp(verb, "uninstall") == 0) return Uninstall();
  if (strcasecmp(verb, "start") == 0) return Start();
  if (strcasecmp(verb, "stop") == 0) return Stop();
  // The start is attempted only after a successful stop; a failed stop gives 1.
  if (strcasecmp(verb, "restart") == 0) return Stop() != 0 ? 1 : Start();
  if (strcasecmp(verb, "app") == 0) return RunApp(argc, argv);
  return BadCommandLine();
}

}  // namespace

// Must be called before ServiceHostMain, since the signal thread reads g_stop without a lock.
void SetServiceCallbacks(ServiceCallback init, ServiceCallback run, ServiceCallback exit, ServiceStopCallback stop) {
  g_init = init;
  g_run = run;
  g_exit = exit;
  g_stop = stop;
}

void ServicePrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Follows the mode flag, so text printed before ServiceHostMain has set it goes to standard
  // output.
  VPrintTo(g_bRunningAsService ? stderr : stdout, format, args);
  va_end(args);
}

bool RunningAsService() { return g_bRunningAsService; }

void PrintVersion() {
  std::printf("%s version %u.%u.%u.%u\n", g_serviceName.c_str(), kVersion[0], kVersion[1], kVersion[2], kVersion[3]);
}

void PrintUsage() {
  PrintVersion();
  const std::string program = platform::FileNameOf(platform::ModulePath());
  // The format below holds 14 places for the program name and gets 14 arguments; a new usage line
  // needs one more `p`.
  const char* p = program.c_str();
  std::printf(
      "\nUsage:  %s -?                              or\n"
      "        %s -h                              or\n"
      "        %s -help                           to show this help page\n"
      "        %s -V                              or\n"
      "        %s --version                       to show the version\n\n"
      "        %s                                 to run as application\n\n"
      "        %s -install [service-name]         to install service (automatic start)\n"
      "        %s -installmanual [service-name]   to install service (manual start)\n"
      "        %s -uninstall [service-name]       to uninstall service\n"
      "        %s -start [service-name]           to start installed service\n"
      "        %s -stop [service-name]            to stop installed service\n"
      "        %s -restart [service-name]         to restart installed service\n"
      "        %s -app                            to run as application\n"
      "        %s -k stop                         to stop the running instance of this program\n\n",
      p, p, p, p, p, p, p, p, p, p, p, p, p, p);
}

int ServiceHostMain(int argc, char** argv) {
  // The console treats bytes from 0x80 up as blanks, so a missing locale changes nothing.
  std::setlocale(LC_CTYPE, "ru_RU.CP1251");
  if (IsServiceMode()) {
    // Set before the lock is tried, so that a refusal is already printed to standard error.
    g_bRunningAsService = true;
    // In service mode the first argument is the service name itself; no switches are read.
    if (argc >= 2) g_serviceName = argv[1];
    std::string reason;
    if (!CheckSingleInstance(g_serviceName, reason)) {
      ServicePrint("Error: can not start service '%s'\nReason: %s\n", g_serviceName.c_str(), reason.c_str());
      return 1;
    }
    return ServiceMain(argc, argv);
  }
  const int code = CommandMain(argc, argv);
  std::fflush(stdout);
  return code;
}
