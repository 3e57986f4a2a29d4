// Runs a test program's tests in a temporary folder of their own inside the program's, removed when
// the tests end. A death-test child has joined its parent's folder already (the test main) and
// makes none.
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
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) return;
    ASSERT_TRUE(folder_.Make(prefix_));
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    setenv(kJoinedFolder, folder_.path().c_str(), 1);
  }

  void TearDown() override {
    if (!folder_.empty() && chdir("/") == 0) folder_.Remove();
  }

 private:
  std::string prefix_;
  TempFolder folder_;
};

// At namespace scope in a test file: const auto* const g_folder = vztest::UsePrivateFolder("name");
inline ::testing::Environment* UsePrivateFolder(const char* prefix) {
  return ::testing::AddGlobalTestEnvironment(new PrivateFolder(prefix));
}

}  // namespace vztest
