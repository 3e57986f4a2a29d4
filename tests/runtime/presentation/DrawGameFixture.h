// The runtime's drawing tests: the media library started headless on its software renderer, a
// game folder with a "Data/" folder to put image files in, the runtime's globals built, and the
// error reports recorded instead of shown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Globals.h"
#include "RoDudUzi.h"
#include "RoVirozeru.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "RuntimeSystem.h"
#include "shell/FunctionKeys.h"
#include "shell/GameInput.h"
#include "SystemInfo.h"
#include "VzBase.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzWindow.h"
#include "interpreter/ErrorReport.h"
#include "shell/App.h"
#include "shell/GameIni.h"
#include "shell/Save.h"
#include "shell/DebugLog.h"
#include "shell/FrameCounter.h"
#include "shell/Download.h"
#include "presentation/SystemState.h"
#include "presentation/SoundManager.h"
#include "presentation/ScreenEffects.h"
#include "presentation/GameMask.h"
#include "presentation/TextCodes.h"

namespace drawtest {

// The list outlives each test, being a static shared by every includer of this inline function, so
// SetUp clears it.
inline std::vector<std::string>& Reports() {
  static std::vector<std::string> reports;
  return reports;
}

// Static because SetUp hands out its address: the table must still exist after SetUp returns.
// `s{}` leaves every service not named below zeroed.
inline const ErrorReport_Services& RecordingServices() {
  static ErrorReport_Services services = [] {
    ErrorReport_Services s{};
    s.updateDebugWindow = [] { Reports().push_back(SystemInfo.lastErrorText); };
    // Each poll marks the decide key as pressed, so code that waits for that key goes on without a
    // player.
    s.pollInput = [] { Game_InputState.decidePressed = true; };
    return s;
  }();
  return services;
}

// SetUp prepares the folder and the globals but not the library: a test that draws calls
// StartLibrary itself, with the size it wants, before Pixel, Clear, Width or Height, which all
// read through screen_.
class DrawGame : public ::testing::Test {
 protected:
  // The screen the library draws to, in display pixels.
  void StartLibrary(int width, int height) {
    // Ends an earlier start, so one test may call StartLibrary again with another size. A failed
    // ASSERT below leaves only this function; the test body carries on unless it checks for the
    // failure.
    EndLibrary();
    VuZor::Window_ResetState();
    VuZor::Window_ChangeWindowMode(1);
    VuZor::Graphics_ResetModuleState();
    VuZor::Base_SetCharFormat(65001);
    ASSERT_EQ(VuZor::Graphics_SetScreenMode(width, height, 32, 0), 0);
    ASSERT_EQ(VuZor::System_Init(), 0);
    // Set before the screen check, so that TearDown still ends the library when that check fails.
    started_ = true;
    screen_ = VuZor::Graphics_GetSoftScreenImage();
    ASSERT_NE(screen_, nullptr);
    VuZor::Graphics_SetDrawTarget(-2);
  }
  void EndLibrary() {
    if (!started_) return;
    VuZor::System_End();
    VuZor::Window_ResetState();
    VuZor::Graphics_ResetModuleState();
    started_ = false;
  }

  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    folder_ = std::string(buf) + "/game-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clears what a run that stopped before its TearDown may have left.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ + "/Data");
    // The folders as the tests before left them, given back at the end: the file layer's roots
    // follow them, and a removed game folder left as a root refuses every later test's files.
    beforeGame_ = Game_FolderPath;
    beforeData_ = Data_FolderPath;
    beforeWrite_ = App_WriteFolderPath;
    Runtime_ConstructGlobals();
    Game_FolderPath = folder_ + "/";
    // The closing slash matters: WriteFile appends the name directly, so "pic/a.png" becomes
    // ".../Data/pic/a.png".
    Data_FolderPath = Game_FolderPath + "Data/";
    RtSys_SetDisplayLanguage(1);
    ErrorReport_SetServices(&RecordingServices());
    Reports().clear();
    SystemInfo.sceneState = 1;
  }
  void TearDown() override {
    EndLibrary();
    ErrorReport_SetServices(nullptr);
    Runtime_DestroyGlobals();
    Game_FolderPath = beforeGame_;
    Data_FolderPath = beforeData_;
    App_WriteFolderPath = beforeWrite_;
    std::filesystem::remove_all(folder_);
  }

  void WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = Data_FolderPath + name;
    // The name may hold subfolders; they are made first, since ofstream creates none.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  void CopyFixture(const std::string& fixture, const std::string& name) {
    std::ifstream in(std::string(VZ_TEST_DATA) + "/mapdraw/" + fixture, std::ios::binary);
    ASSERT_TRUE(in) << fixture;
    WriteFile(name, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }

  // The pitch counts bytes and x counts 32-bit pixels: with a pitch of 2560, pixel (3, 2) lies at
  // byte 2 * 2560 + 3 * 4 = 5132. The mask drops the top byte, so compare with 0xRRGGBB values.
  // Coordinates are not checked.
  uint32_t Pixel(int x, int y) const {
    return reinterpret_cast<const uint32_t*>(screen_->pixels + static_cast<ptrdiff_t>(y) * screen_->store->pitch)[x] &
           0xFFFFFF;
  }
  void Clear(uint32_t rgb = 0) {
    for (int y = 0; y < screen_->height; ++y)
      for (int x = 0; x < screen_->width; ++x)
        reinterpret_cast<uint32_t*>(screen_->pixels + static_cast<ptrdiff_t>(y) * screen_->store->pitch)[x] = rgb;
  }
  int Width() const { return screen_->width; }
  int Height() const { return screen_->height; }

  std::string folder_;
  std::string beforeGame_, beforeData_, beforeWrite_;
  bool started_ = false;
  // Belongs to the library and is never freed here; use it only between StartLibrary and
  // EndLibrary.
  VuZor::MEMIMG* screen_ = nullptr;
};

}  // namespace drawtest
