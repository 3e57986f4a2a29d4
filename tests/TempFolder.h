// A temporary folder of a test's or a benchmark's own, made under the system's temporary folder
// ($TMPDIR, else /tmp) and removed with everything in it when the object goes: at the end of a
// test, also when it fails. Entered, it is the current folder until it goes.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vztest {

// The environment variable that names the folder a test program runs in (its own temporary folder,
// or one it entered for all its tests), for a death-test child, which starts again in the folder
// the program was started in, to join.
constexpr const char* kJoinedFolder = "VZ_TEST_PRIVATE_FOLDER";

class TempFolder {
 public:
  TempFolder() = default;
  // Made at once; empty() tells whether it could be.
  explicit TempFolder(const std::string& prefix) { Make(prefix); }
  ~TempFolder() {
    if (keep_ && keep_()) path_.clear();
    Remove();
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The system's temporary folder.
  static std::filesystem::path Base() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : base;
  }

  // A new folder "prefix-XXXXXX" in the temporary folder or another (any folder made before is
  // removed first); false when none could be made.
  bool Make(const std::string& prefix, const std::filesystem::path& in = Base()) {
    Remove();
    std::string pattern = (in / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return false;
    path_ = pattern;
    return true;
  }
  // Makes the folder the current one; the one before comes back when it goes. False on a failure.
  bool Enter() {
    if (path_.empty()) return false;
    std::error_code ec;
    if (previous_.empty()) previous_ = std::filesystem::current_path(ec);
    std::filesystem::current_path(path_, ec);
    return !ec;
  }
  // Leaves the folder in place when it goes while the condition holds (a test's HasFailure: then
  // the failure message names it, and its test program keeps its own temporary folder too).
  void KeepWhen(bool (*condition)()) { keep_ = condition; }
  // Removes the folder and everything in it now, after leaving it if it was entered.
  void Remove() {
    std::error_code ec;
    if (!previous_.empty()) std::filesystem::current_path(previous_, ec);
    previous_.clear();
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    path_.clear();
  }

  bool empty() const { return path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  std::string string() const { return path_.string(); }
  // A path inside the folder.
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
  bool (*keep_)() = nullptr;
};

// An environment variable set (or, with a null value, unset) while the object lives; the value
// before comes back when it goes. TMPDIR set to a TempFolder keeps the library's temporary files there.
class EnvSet {
 public:
  EnvSet(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old, had_ = true;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~EnvSet() { had_ ? setenv(name_.c_str(), old_.c_str(), 1) : unsetenv(name_.c_str()); }
  EnvSet(const EnvSet&) = delete;
  EnvSet& operator=(const EnvSet&) = delete;

 private:
  std::string name_, old_;
  bool had_ = false;
};

}  // namespace vztest
