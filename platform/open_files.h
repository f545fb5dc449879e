#pragma once
// The process's limit on open descriptors (RLIMIT_NOFILE).

#include <cstdint>

namespace platform {

// Raises the soft limit to the hard one (a service manager or a shell usually starts a program at
// 1,024 with a far higher hard limit) and returns the soft limit in force afterwards; an
// unlimited one is given as UINT32_MAX, as is one that does not fit.
uint32_t RaiseOpenFilesLimit();

}  // namespace platform
