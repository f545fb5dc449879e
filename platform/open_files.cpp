#include "platform/open_files.h"

#include <sys/resource.h>

namespace platform {

uint32_t RaiseOpenFilesLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return UINT32_MAX;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // The kernel refuses more than its nr_open even below an unlimited hard limit: then the soft
    // limit stays where it was.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > UINT32_MAX) return UINT32_MAX;
  return uint32_t(limit.rlim_cur);
}

}  // namespace platform
