#pragma once
// Stack traces for the assertion report.
//
// A walk writes its counter and date ("N: MM/DD/YY HH:MM:SS"), then one line per frame that has
// source line information, innermost first: "N: file(line) +0 bytes (function)". The byte
// distance inside the line is not known on this platform and is always +0. Walks of two threads
// are serialised; each walk takes the next value of a process-wide counter.

#include <boost/stacktrace/stacktrace_fwd.hpp>

#include <cstdio>

// Writes a trace of `frames` to `out`, ending with two line breaks, and flushes it.
void WriteStackTrace(const boost::stacktrace::stacktrace& frames, std::FILE* out);
