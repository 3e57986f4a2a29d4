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
#include "TempFolder.h"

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

// What a read error's box ends with once its text went to the error log (in the test's folder).
inline const std::string kLogNote = "\n（エラーログ: Game_ErrorLog.txt）";

inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test runs in a fresh folder with fresh runtime globals; the end of the process is
// recorded instead of carried out.
class DataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Make("vz-data-test") && folder_.Enter());
    dir_ = folder_.path();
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
    folder_.Remove();
  }
  vztest::TempFolder folder_;
  std::filesystem::path dir_;
};

}  // namespace datatest
