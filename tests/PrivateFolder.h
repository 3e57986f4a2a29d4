// Runs a test program in a folder of its own under /tmp, removed when the tests end, so what the
// library writes beside itself ("Log.txt") never lands where the program was started (a source
// tree, say). A death-test child, which the framework starts again in the original folder, joins
// its parent's folder instead of making one.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vztest {

class PrivateFolder : public ::testing::Environment {
 public:
  explicit PrivateFolder(const char* prefix) : prefix_(prefix) {}

  void SetUp() override {
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) {
      const char* parent = std::getenv(kVariable);
      if (parent) {
        ASSERT_EQ(chdir(parent), 0);
      }
      return;
    }
    std::string pattern = "/tmp/" + prefix_ + "-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    setenv(kVariable, folder_.c_str(), 1);
    ASSERT_EQ(chdir(folder_.c_str()), 0);
  }

  void TearDown() override {
    if (folder_.empty()) return;
    if (chdir("/") == 0) std::filesystem::remove_all(folder_);
  }

 private:
  static constexpr const char* kVariable = "VZ_TEST_PRIVATE_FOLDER";
  std::string prefix_;
  std::string folder_;
};

// At namespace scope in a test file: const auto* const g_folder = vztest::UsePrivateFolder("name");
inline ::testing::Environment* UsePrivateFolder(const char* prefix) {
  return ::testing::AddGlobalTestEnvironment(new PrivateFolder(prefix));
}

}  // namespace vztest
