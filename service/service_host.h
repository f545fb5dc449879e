#pragma once
// The process entry of the program: service mode or command mode, and the service commands.
//
// Service mode is chosen by the marker variable QUORVEL_SERVICE_MODE=1 that the installed unit
// sets (it is removed from the environment at once, so children do not inherit it). The service
// takes a lock per service name (a second instance of the same name is refused), tells the
// service manager over $NOTIFY_SOCKET when it runs ("READY=1") and when a stop begins
// ("STOPPING=1"), and turns SIGTERM (and the other console signals) into the stop control. Its exit
// code is 1 when the run callback failed, so the manager shows the unit as failed.
//
// Command mode: no argument runs the application; otherwise argv[1] is a switch ('-' or '/', any
// case): -? -h -help --help, -V -version --version, -install, -installmanual, -uninstall, -start,
// -stop, -restart, -app, each with an optional service name ("-k stop" is taken before the host).
// Messages go to standard output.
//
// The host knows nothing of the application: it runs the four callbacks registered with
// SetServiceCallbacks. The process must block the console signals (platform::BlockConsoleSignals)
// before any thread exists; the host takes them on a thread of its own.

using ServiceCallback = int (*)(int argc, char** argv);
using ServiceStopCallback = void (*)();

void SetServiceCallbacks(ServiceCallback init, ServiceCallback run, ServiceCallback exit, ServiceStopCallback stop);

// Everything main does after the "-k" hook; returns the process exit code.
int ServiceHostMain(int argc, char** argv);

// printf-style, at most 4096 bytes (longer text is cut): standard error in service mode (the
// journal keeps a service's standard error), else standard output.
void ServicePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether the process runs as a service (else in command mode, in a terminal or under a program).
bool RunningAsService();

// "<name> version 0.5.0.26" on standard output, with the current service name.
void PrintVersion();
// The version line and the usage page, with the program's file name.
void PrintUsage();
