// Benchmarks that measure a whole program run start it as a process of its own: this runs one and
// collects what it writes to one of its outputs (standard output or error); the other output goes
// nowhere.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

struct BenchRun {
  bool ok = false;  // started and ended with status 0
  std::string output;
};

// `captureFd`: 1 for standard output, 2 for standard error.
inline BenchRun Bench_RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                                 int captureFd) {
  BenchRun run;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], captureFd);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, captureFd == 1 ? 2 : 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> a = args, e = environment;
  std::vector<char*> argv, envp;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return run;
  }
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0;) run.output.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// This process's environment, as a list.
inline std::vector<std::string> Bench_Environment() {
  extern char** environ;
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) out.push_back(*e);
  return out;
}
