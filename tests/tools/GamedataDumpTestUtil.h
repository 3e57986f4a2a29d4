// Shared by the gamedata-dump tests: a game folder of each test's own, files written into it and
// the tool run on it as the user runs it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "RunCommand.h"

namespace dumptest {

inline void Write(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<std::streamsize>(bytes.size()));
}

// What gamedata-dump printed on standard output; *status gets its exit status.
inline std::string RunDump(const std::string& args, int* status) {
  return tooltest::RunCommand(std::string(GAMEDATA_DUMP_PATH) + " " + args + " 2>/dev/null", status);
}

// A fresh game folder under /tmp for every test, removed after it.
class GameFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Make("vz-dump"));
    game_ = temp_.path();
  }
  void TearDown() override { temp_.Remove(); }
  vztest::TempFolder temp_;
  std::filesystem::path game_;
};

}  // namespace dumptest
