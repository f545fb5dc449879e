#include "service/run_hook.h"

#include "quorvel/options.h"
#include "quorvel/session_events.h"
#include "service/app_client.h"
#include "service/signal_queue.h"
#include "service/quorvel_app_client.h"
#include "service/service_host.h"
#include "service/stop_event.h"
#include "support/assertion.h"
#include "support/logfile.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

AppClientFactory& Factory() {
  static AppClientFactory factory = CreateQuorvelAppClient;
  return factory;
}

}  // namespace

void SetAppClientFactory(AppClientFactory factory) {
  Factory() = factory ? std::move(factory) : AppClientFactory(CreateQuorvelAppClient);
}

// Only a process that goes on to run the application gets here, so only such a process may
// re-create the signal queue: the one named after the configuration file AppRun will load.
int AppInit(int argc, char** argv) {
  PrepareSignalQueue(MainConfigFileName(argc, argv));
  return 0;
}

// The instance's signal queue goes with it, in either mode and whatever ended the run.
int AppExit(int, char**) {
  ReleaseSignalQueue();
  return 0;
}

void AppStop() { StopEvent::Set(true); }

int AppRun(int argc, char** argv) {
  bool stopSignalled = false;
  std::unique_ptr<AppClient> client;
  bool startEntered = false;
  bool stopEntered = false;
  try {
    LoadMainOptions(argc, argv);
    Options.ThreadsCount = 1;
    SetStackLogPath(Options.LogFile.GetDir() + "/quorvel-stack.log");
    g_logfile.SetDailyRotation(Options.LogRotation, Options.LogKeepLastFiles);
    g_logfile.SetMilliseconds(true);
    g_logfile.SetMaxLevel(Options.LogLevel);
    g_logfile.Open(Options.LogFile.GetPath().c_str());
    // In a terminal a failing login shows at once; a service's lines stay in its log.
    SessionEvents::SetTerminal(RunningAsService() ? nullptr : stderr);
    g_logfile.Write(LOG_LEVEL_BASIC, std::string(58, '-'));
    g_logfile.Format(LOG_LEVEL_BASIC, "Quorvel version %1%.%2%.%3%.%4%", kVersion[0], kVersion[1], kVersion[2],
                     kVersion[3]);

    client = Factory()();
    startEntered = true;
    client->Start();
    while (!StopEvent::Wait(100)) {
      if (ReceiveSignal() == SIGNAL_STOP) {
        stopSignalled = true;
        AppStop();
      }
    }
    stopEntered = true;
    client->Stop();
    client.reset();
    return stopSignalled ? kExitStopSignalled : 0;
  } catch (const std::exception& e) {
    g_logfile.Format(LOG_LEVEL_BASIC, "Error: %1%", e.what());
    std::fprintf(stderr, "Error: %s\n", e.what());
    std::fflush(stderr);
    StopEvent::Set(true);
    // A client that failed half way through Start is taken down, so no thread, port or child
    // process outlives the run.
    if (startEntered && !stopEntered && client) {
      try {
        client->Stop();
      } catch (const std::exception& stopError) {
        g_logfile.Format(LOG_LEVEL_BASIC, "Error: %1%", stopError.what());
      }
    }
    client.reset();
    return stopSignalled ? kExitStopSignalled : kExitFailed;
  }
}
