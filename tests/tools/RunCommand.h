// Runs a tool as the user runs it, through the shell, and gives what it printed.
#pragma once

#include <sys/wait.h>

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

struct ToolResult {
  int status;  // the exit code; -1 when the tool did not start or end normally
  std::string out;  // standard output and standard error
};

inline ToolResult RunTool(const std::string& tool, const std::string& args) {
  int st = -1;
  ToolResult r{-1, RunCommand(tool + " " + args + " 2>&1", &st)};
  r.status = st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace tooltest
