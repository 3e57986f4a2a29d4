// Runs a tool as the user runs it, through the shell, and gives what it printed.
#pragma once

#include <cstdio>
#include <string>

namespace tooltest {

// Standard output of the command; *status gets the wait status, -1 when it could not start.
inline std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

}  // namespace tooltest
