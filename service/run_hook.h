#pragma once
// The application as the service host runs it: four callbacks and the "-k" hook.
//
// AppInit prepares the signal queue of the configuration file AppRun will load (see
// signal_queue.h); AppExit does nothing.
// AppRun loads the configuration, opens the log, starts the client (see app_client.h) and waits
// in 100 ms steps until AppStop is called or a stop signal arrives through the signal queue, then
// stops the client. Exit codes: 42 after a stop signal from the queue, 0 after any other stop,
// 1 when the configuration or the client's start failed (the error is logged as "Error: %s" and
// written to standard error as "Error: " and the message).

int AppInit(int argc, char** argv);
int AppRun(int argc, char** argv);
int AppExit(int argc, char** argv);
// Asks AppRun to stop; safe on any thread.
void AppStop();

constexpr int kExitStopSignalled = 42;
constexpr int kExitFailed = 1;

constexpr unsigned kVersion[4] = {0, 5, 0, 26};
