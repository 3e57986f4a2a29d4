// Helpers of the game-data tests: a scratch folder that is the current folder while a test runs,
// the end-process handler that records instead of ending, and small file helpers.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DataReader.h"
#include "Globals.h"
#include "RuntimeSystem.h"

namespace datatest {

inline int g_endCalls = 0;
inline int g_lastExitCode = -1;
inline void RecordEnd(int code) {
  ++g_endCalls;
  g_lastExitCode = code;
}

inline void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(p.parent_path().empty() ? "." : p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::filesystem::path& p, const std::string& text) {
  WriteFile(p, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test runs in a fresh folder with fresh runtime globals; the end of the process is
// recorded instead of carried out.
class DataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vz-data-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = std::filesystem::path(pattern);
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    RtSys_SetDisplayLanguage(0);
    Runtime_ConstructGlobals();
    Data_ResetReaders();
    Data_SetEndProcessHandler(RecordEnd);
    RtSys_ClearShownMessageBoxes();
    g_endCalls = 0;
    g_lastExitCode = -1;
  }
  void TearDown() override {
    Data_SetEndProcessHandler(nullptr);
    Runtime_DestroyGlobals();
    Data_ResetReaders();
    RtSys_SetDisplayLanguage(0);
    std::filesystem::current_path(oldCwd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
  std::filesystem::path oldCwd_;
};

}  // namespace datatest
