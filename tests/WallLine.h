// A report's wall line names the threads that happened to start before the wall went up (the
// video library's loader, on a slow machine): two runs of one game agree on everything else.
#pragma once

#include <string>

namespace vztest {

inline std::string WithoutThreadsOutsideTheWall(std::string report) {
  const size_t said = report.find(" started before it stay");
  const size_t open = said == std::string::npos ? said : report.rfind(" (", said);
  const size_t close = said == std::string::npos ? said : report.find(')', said);
  if (open != std::string::npos && close != std::string::npos) report.erase(open, close + 1 - open);
  return report;
}

}  // namespace vztest
