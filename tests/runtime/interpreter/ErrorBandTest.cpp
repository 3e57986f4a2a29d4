// The error band as the media library draws it, on the software renderer headless and on the
// Direct3D 11 and 9 back ends of the hardware device headless on EGL: a damaged file's report in a
// game folder of ordinary length keeps every row of its text inside the band, none drawn over
// another. Each picture is written as "band-<renderer>.png" into the folder VZ_TEST_PICTURES
// names, to be looked at.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DataReader.h"
#include "ErrorReport.h"
#include "Globals.h"
#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "RuntimeSystem.h"
#include "SystemInfo.h"
#include "ToolScreen.h"
#include "VzBase.h"
#include "VzBaseImage.h"
#include "VzFont.h"
#include "VzWindowPublic.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzWindow.h"
#include "runtime/interpreter/ScratchFolder.h"
#include "shell/App.h"
#include "shell/GameInput.h"
#include "vzplat/Audio.h"
#include "vzplat/Gpu.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// The back screen when the report presents it: for each pixel the least of its three colour
// bytes (the text is white, the band dark green, the screen black, in whatever order a
// renderer stores its channels) and whether any is lit.
struct Picture {
  std::vector<uint8_t> least, any;
  bool taken = false;
};
Picture* g_picture = nullptr;
std::string g_pngPath;  // empty: none written

void Capture() {
  VuZor::BASEIMAGE view{};
  ASSERT_TRUE(Tool_ViewBackScreen(&view));
  ASSERT_EQ(view.Width, kWidth);
  ASSERT_EQ(view.Height, kHeight);
  ASSERT_EQ(view.Format.BytesPerPixel, 4);
  Picture& p = *g_picture;
  p.least.assign(size_t{kWidth} * kHeight, 0);
  p.any.assign(size_t{kWidth} * kHeight, 0);
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(view.Pixels) + static_cast<ptrdiff_t>(y) * view.Pitch;
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* px = row + 4 * x;
      p.least[size_t(y) * kWidth + x] = std::min({px[0], px[1], px[2]});
      p.any[size_t(y) * kWidth + x] = std::max({px[0], px[1], px[2]});
    }
  }
  if (!g_pngPath.empty()) {
    EXPECT_TRUE(Tool_WriteImagePng(g_pngPath, view));
  }
  Tool_ReleaseBackScreen();
  p.taken = true;
}

void Acknowledge() { Game_InputState.decidePressed = true; }

class ErrorBand : public ::testing::TestWithParam<int> {  // the back end: 0 software, 2 d3d11, 1 d3d9
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Enter("vz-band"));
    vzplat::AudioFormat device{2, 48000, 16, 16, false};
    vzplat::Audio_UseNullOutput(&device);
    VuZor::Window_ChangeWindowMode(1);
    VuZor::Window_SetAlwaysRunFlag(1);
    const int api = GetParam();
    if (api) vzplat::Gpu_SetHeadless(true);
    else VuZor::Graphics_SetHardwareWanted(0);
    if (api == 1) VuZor::GraphicsHw_SetUseDirect3D11(0);
    VuZor::Base_SetCharFormat(65001);
    ASSERT_EQ(VuZor::Graphics_SetScreenMode(kWidth, kHeight, 32, 60), 0);
    ASSERT_EQ(VuZor::System_Init(), 0);
    started_ = true;
    if (api) {
      ASSERT_EQ(VuZor::Graphics_GetApiType(), api) << "the back end did not start on EGL";
    }
    VuZor::Graphics_SetDrawTarget(-2);
    Runtime_ConstructGlobals();
    RtSys_SetDisplayLanguage(1);
    SystemInfo.sceneState = 1;
    App_ScreenWidth = kWidth;
    App_ScreenHeight = kHeight;
    App_ScreenScale = 1;
  }
  void TearDown() override {
    ErrorReport_SetServices(nullptr);
    if (started_) {
      Runtime_DestroyGlobals();
      VuZor::System_End();
    }
    VuZor::Window_ResetState();
    VuZor::Graphics_ResetModuleState();
    vzplat::Gpu_SetHeadless(false);
    g_picture = nullptr;
    folder_.Leave();
  }
  bool started_ = false;
  vztest::ScratchFolder folder_;
};

const char* Name(int api) { return api == 2 ? "d3d11" : api == 1 ? "d3d9" : "software"; }

TEST_P(ErrorBand, ADamagedFilesLongPathsStayInsideTheBandRowByRow) {
  const std::string folder = "/home/player/Downloads/The Meadow Collectors Edition v1.2/";
  const std::string file = folder + "Data/BasicData/TileSetData.dat";
  Game_FolderPath = folder;
  VuZor::Graphics_SetBlendMode(0, 255);
  VuZor::Graphics_DrawBox(0, 0, kWidth, kHeight, 0, 1);

  Picture picture;
  g_picture = &picture;
  const char* pictures = std::getenv("VZ_TEST_PICTURES");
  g_pngPath = pictures ? std::string(pictures) + "/band-" + Name(GetParam()) + ".png" : std::string();
  ErrorReport_UseScreenServices();
  ErrorReport_Services services = *ErrorReport_GetServices();
  services.present = Capture;
  services.pollInput = Acknowledge;
  services.flushSaves = nullptr;
  services.updateDebugWindow = nullptr;
  services.handleFunctionKeys = nullptr;
  services.waitMilliseconds = nullptr;
  ErrorReport_SetServices(&services);
  App_ShowErrorMessage(true, Data_DamagedFileMessage(file, file + ".broken"), "", "");
  ASSERT_TRUE(picture.taken);

  // The band: the rows lit at its right edge, where no text reaches.
  int top = -1, bottom = -1;
  for (int y = 0; y < kHeight; ++y)
    if (picture.any[size_t(y) * kWidth + kWidth - 1]) {
      if (top < 0) top = y;
      bottom = y + 1;
    }
  EXPECT_EQ(top, 192);
  EXPECT_GE(bottom, 288);
  // Text: white ink. Every lit pixel lies inside the band, and the text keeps its margins.
  std::vector<int> inkRows;
  int outside = 0;
  for (int y = 0; y < kHeight; ++y) {
    bool ink = false;
    for (int x = 0; x < kWidth; ++x) {
      const size_t at = size_t(y) * kWidth + x;
      const bool inBand = y >= top && y < bottom;
      if (picture.any[at] && !inBand && ++outside <= 5) ADD_FAILURE() << "lit outside the band at " << x << "," << y;
      if (picture.least[at] < 64) continue;
      ink = true;
      if ((x < 8 || x >= kWidth - 8) && ++outside <= 5) ADD_FAILURE() << "text in the margin at " << x << "," << y;
    }
    if (ink) inkRows.push_back(y);
  }
  EXPECT_EQ(outside, 0);
  // The rows of text: runs of inked pixel rows with blank rows between. Three rows at least
  // (the file, "It was renamed" and the rest of the new name), each no taller than one line of
  // the font: two rows drawn over each other would make one run of nearly twice that.
  ASSERT_FALSE(inkRows.empty());
  VuZor::Font_SetDefaultSize(11);  // the report's size, which it leaves for the game's own
  const int line = VuZor::Font_GetLineAdvance(VuZor::FONT_DEFAULT_HANDLE);
  ASSERT_GT(line, 0);
  std::vector<std::pair<int, int>> runs;
  for (int y : inkRows) {
    if (!runs.empty() && runs.back().second == y) runs.back().second = y + 1;
    else runs.push_back({y, y + 1});
  }
  EXPECT_GE(runs.size(), 3u);
  for (const auto& run : runs) EXPECT_LE(run.second - run.first, line) << "rows " << run.first << "-" << run.second;
  EXPECT_GE(runs.front().first, top + 4);
  EXPECT_LE(runs.back().second, bottom - 4);
}

INSTANTIATE_TEST_SUITE_P(Renderers, ErrorBand, ::testing::Values(0, 2, 1),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(Name(info.param)); });

}  // namespace
