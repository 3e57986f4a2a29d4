// The SHA-256 of a byte string as the system's own tool gives it: the reference the program's
// digests are held to.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

#include "TempFolder.h"

namespace vztest {

// The digest in lower-case hex; "" when the tool did not run.
inline std::string SystemSha256(const std::string& bytes) {
  TempFolder t("vz-sha");
  std::ofstream(t / "in", std::ios::binary) << bytes;
  FILE* pipe = popen(("sha256sum < '" + (t / "in").string() + "'").c_str(), "r");
  if (!pipe) return std::string();
  char line[128] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  return got ? std::string(line).substr(0, 64) : std::string();
}

}  // namespace vztest
