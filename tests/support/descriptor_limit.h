#pragma once
// Lowers the soft descriptor limit of the test process for its lifetime so that exactly `free`
// more descriptors can be made (new descriptors take the lowest free numbers), and puts the
// limit back after. What runs under it must not need descriptors of its own: a child process, a
// log file read.

#include <fcntl.h>
#include <sys/resource.h>

#include <filesystem>
#include <set>
#include <string>

class DescriptorLimit {
 public:
  explicit DescriptorLimit(int free) {
    getrlimit(RLIMIT_NOFILE, &m_saved);
    std::set<int> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      open.insert(std::stoi(entry.path().filename().string()));
    }
    // The listing's own descriptor is closed again by now.
    std::erase_if(open, [](int fd) { return fcntl(fd, F_GETFD) == -1; });
    // Stop right after the `free`-th free number.
    rlim_t limit = 0;
    for (int freeBelow = 0; freeBelow < free; ++limit) {
      if (!open.count(int(limit))) ++freeBelow;
    }
    rlimit lowered = m_saved;
    lowered.rlim_cur = limit;
    m_ok = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;
  bool ok() const { return m_ok; }

 private:
  rlimit m_saved{};
  bool m_ok = false;
};
