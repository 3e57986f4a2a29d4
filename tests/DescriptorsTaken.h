// Runs code while the process has no file descriptor left to open: the limit lowered to what is
// open now and the rest taken, both given back afterwards.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace vztest {

// False when the limit could not be lowered (`run` then does not run).
template <class Run>
bool WithoutDescriptors(Run run) {
  struct rlimit saved;
  if (getrlimit(RLIMIT_NOFILE, &saved) != 0) return false;
  const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe < 0) return false;
  struct rlimit low = saved;
  low.rlim_cur = rlim_t(probe) + 8;
  if (setrlimit(RLIMIT_NOFILE, &low) != 0) {
    close(probe);
    return false;
  }
  std::vector<int> taken{probe};
  for (int fd; (fd = dup(probe)) >= 0;) taken.push_back(fd);
  run();
  for (int fd : taken) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
  return true;
}

}  // namespace vztest
