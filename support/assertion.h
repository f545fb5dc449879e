#pragma once
// Assertions that stay active in the released program.
//
// BOOST_ENABLE_ASSERT_HANDLER is defined project-wide, so every BOOST_ASSERT (ours and those in
// Boost headers) ends in boost::assertion_failed. The handler appends a report (time, message,
// stack trace) to the stack-trace log once its path is set, and then throws std::runtime_error
// whose text is "expression|function()|file:line". It never aborts.
//
// Checks on destructor paths must not throw (a throw there ends the process without a word):
// they use QV_ASSERT_NOTHROW, which writes the same report and goes on.

#include <boost/assert.hpp>
#include <boost/current_function.hpp>

#include <string>

// Sets the full path of the stack-trace log; empty (the start value) writes no report.
void SetStackLogPath(const std::string& path);
std::string GetStackLogPath();

// The one-line message of a failed assertion: "expr|function()|file:line".
std::string FormatAssertionMessage(const char* expr, const char* function, const char* file, long line);

// Writes the report of a failed assertion (when the path is set) and returns its message.
// Never throws.
std::string ReportAssertion(const char* expr, const char* function, const char* file, long line) noexcept;

#define QV_ASSERT_NOTHROW(expr) \
  ((expr) ? (void)0 : (void)::ReportAssertion(#expr, BOOST_CURRENT_FUNCTION, __FILE__, __LINE__))
