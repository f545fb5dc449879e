#include "platform/console_signals.h"
#include "service/run_hook.h"
#include "service/service_host.h"
#include "service/signal_queue.h"

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the blocked mask.
  platform::BlockConsoleSignals();
  int exitCode = 0;
  if (!ProcessSignalOption(argc, argv, &exitCode)) return exitCode;
  SetServiceCallbacks(AppInit, AppRun, AppExit, AppStop);
  return ServiceHostMain(argc, argv);
}
