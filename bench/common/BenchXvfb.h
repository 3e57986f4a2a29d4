// Benchmarks of `Game` in a real window run themselves once more on an X server of their own, with
// the tests' script (tests/xvfb/run-on-xvfb.sh), where its Xvfb is installed.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

// Xvfb on the search path.
inline bool Bench_XvfbInstalled() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((std::filesystem::path(dir) / "Xvfb").c_str(), X_OK) == 0) return true;
  return false;
}

// Starts this program again under `script` (which starts the server and sets DISPLAY), once: the
// environment variable `marker` tells the second run. Returns whether this run has that server;
// the first run does not return when it could start the second.
inline bool Bench_OnOwnXServer(int argc, char** argv, const char* script, const char* marker) {
  if (!std::getenv(marker) && Bench_XvfbInstalled()) {
    setenv(marker, "1", 1);
    std::error_code error;
    std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    std::vector<char*> again = {const_cast<char*>(script), self.data()};
    for (int i = 1; i < argc; ++i) again.push_back(argv[i]);
    again.push_back(nullptr);
    execv(script, again.data());
    std::fprintf(stderr, "cannot start %s: the runs in a window are skipped\n", script);
  }
  return std::getenv(marker) && std::getenv("DISPLAY");
}
