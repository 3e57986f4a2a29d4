// A folder of its own for one test: made under /tmp, the current folder while the test runs
// (the runtime writes its error log beside itself), removed afterwards.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vztest {

class ScratchFolder {
 public:
  // False when no folder could be made or entered.
  bool Enter(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    path_ = pattern;
    std::error_code ec;
    previous_ = std::filesystem::current_path(ec);
    std::filesystem::current_path(path_, ec);
    return !ec;
  }
  void Leave() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
    path_.clear();
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

}  // namespace vztest
