#include "platform/console_signals.h"
#include "quorvel/local_proxy.h"
#include "service/run_hook.h"
#include "service/service_host.h"
#include "service/signal_queue.h"

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the blocked mask.
  platform::BlockConsoleSignals();
  int exitCode = 0;
  if (!ProcessSignalOption(argc, argv, &exitCode)) return exitCode;
  // The caching proxy's files are found beside the program.
  LocalProxy::SetProgramPath(argc > 0 ? argv[0] : nullptr);
  SetServiceCallbacks(AppInit, AppRun, AppExit, AppStop);
  return ServiceHostMain(argc, argv);
}
