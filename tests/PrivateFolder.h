// Runs a test program in a temporary folder of its own, removed when the tests end, so what the
// library writes beside itself ("Log.txt") never lands where the program was started (a source
// tree, say). A death-test child, which the framework starts again in the original folder, joins
// its parent's folder instead of making one.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TempFolder.h"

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
    ASSERT_TRUE(folder_.Make(prefix_));
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    setenv(kVariable, folder_.path().c_str(), 1);
  }

  void TearDown() override {
    if (!folder_.empty() && chdir("/") == 0) folder_.Remove();
  }

 private:
  static constexpr const char* kVariable = "VZ_TEST_PRIVATE_FOLDER";
  std::string prefix_;
  TempFolder folder_;
};

// At namespace scope in a test file: const auto* const g_folder = vztest::UsePrivateFolder("name");
inline ::testing::Environment* UsePrivateFolder(const char* prefix) {
  return ::testing::AddGlobalTestEnvironment(new PrivateFolder(prefix));
}

}  // namespace vztest
