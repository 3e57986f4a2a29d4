// The display list built from the platform's displays: records, modes (unique, 16 bits and up, in
// the system's order), the chosen display and the refresh-rate query.
#include "Windows/VzGraphicsHwDisplay.h"

#include "RoVirozeruScreen.h"

#include "PrivateFolder.h"
#include "VzWinAPI.h"

#include "vzplat/WinUser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace VuZor;

namespace VuZor {
static bool operator==(const DISPLAY_MODE& a, const DISPLAY_MODE& b) {
  return a.Width == b.Width && a.Height == b.Height && a.ColorBitDepth == b.ColorBitDepth &&
         a.RefreshRate == b.RefreshRate;
}
}  // namespace VuZor

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzdisplaytest");

namespace {

std::string LogText() {
  std::ifstream in("Log.txt", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WinAPI_LoadOnFirstUse();
    GraphicsHw_FreeDisplayInfo();
    GraphicsDisplay = GRAPHICS_DISPLAY_STATE{};
  }
  void TearDown() override {
    GraphicsHw_FreeDisplayInfo();
    GraphicsDisplay = GRAPHICS_DISPLAY_STATE{};
    Graphics_ResetModuleState();
    vzplat::Window_SetTestDisplays({});
    vzplat::SetCursorPos(0, 0);
  }
  // A 1920 x 1080 primary display and a 1280 x 1024 one to its right at 144 DPI.
  static std::vector<vzplat::TestDisplay> TwoDisplays() {
    vzplat::TestDisplay a;
    a.bounds = RECT{0, 0, 1920, 1080};
    a.modes = {{640, 480, 8, 60},     {640, 480, 16, 60},  {640, 480, 32, 60}, {640, 480, 32, 75},
               {640, 480, 32, 60},    {1920, 1080, 32, 60}, {800, 600, 32, 60}};
    vzplat::TestDisplay b;
    b.bounds = RECT{1920, 0, 3200, 1024};
    b.bitsPerPixel = 16;
    b.refreshRate = 75;
    b.dpi = 144;
    b.modes = {{1280, 1024, 16, 75}};
    return {a, b};
  }
};

TEST_F(DisplayTest, RecordsAndModesOfEveryDisplay) {
  vzplat::Window_SetTestDisplays(TwoDisplays());
  ASSERT_EQ(Graphics_GetDisplayCount(), 2);
  EXPECT_EQ(GraphicsDisplay.primaryIndex, 0);

  DISPLAY_INFO d{};
  ASSERT_EQ(Graphics_GetDisplayInfo(1, &d), 0);
  EXPECT_EQ(d.IsPrimary, 0);
  EXPECT_NE(d.Monitor, nullptr);
  EXPECT_EQ(d.DesktopRect.left, 1920);
  EXPECT_EQ(d.DesktopRect.right, 3200);
  EXPECT_EQ(d.Width, 1280);
  EXPECT_EQ(d.Height, 1024);
  EXPECT_EQ(d.DesktopWidth, 1280);
  EXPECT_EQ(d.ColorBits, 16);
  EXPECT_EQ(d.RefreshRate, 75);
  EXPECT_EQ(d.DpiX, 144);
  EXPECT_EQ(d.DpiY, 144);
  EXPECT_EQ(std::u16string(d.DeviceName), u"\\\\.\\DISPLAY2");
  EXPECT_EQ(Graphics_GetDisplayInfo(2, &d), -1);

  // The same size at two rates is two modes; a repeated mode is listed once; 8-bit modes never.
  const std::vector<DISPLAY_MODE> expected = {
      {640, 480, 16, 60}, {640, 480, 32, 60}, {640, 480, 32, 75}, {1920, 1080, 32, 60}, {800, 600, 32, 60}};
  ASSERT_EQ(Graphics_GetDisplayModeCount(0), static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    DISPLAY_MODE m{};
    EXPECT_EQ(Graphics_GetDisplayModeInfo(&m, static_cast<int>(i), 0), &m);
    EXPECT_EQ(m, expected[i]) << i;
  }
  EXPECT_EQ(Graphics_GetDisplayModeCount(1), 1);

  // Out of range: -1 in every field, and -1 counts.
  const DISPLAY_MODE none{-1, -1, -1, -1};
  for (auto [mode, display] : {std::pair{-1, 0}, {5, 0}, {0, 2}, {0, -1}}) {
    DISPLAY_MODE m{1, 2, 3, 4};
    Graphics_GetDisplayModeInfo(&m, mode, display);
    EXPECT_EQ(m, none) << mode << " " << display;
  }
  EXPECT_EQ(Graphics_GetDisplayModeCount(2), -1);
  EXPECT_EQ(Graphics_GetDisplayModeCount(-1), -1);

  const std::string log = LogText();
  EXPECT_NE(log.find("モニターの数：2  ディスプレイデバイスの数：2"), std::string::npos) << log;
  EXPECT_NE(log.find("No.1  モニター名：\\\\.\\DISPLAY2　1280x1024　16bit　75Hz  144x144dpi"), std::string::npos) << log;
}

TEST_F(DisplayTest, OneDisplayIsOneMonitorLine) {
  vzplat::TestDisplay a;
  a.bounds = RECT{0, 0, 1024, 768};
  vzplat::Window_SetTestDisplays({a});
  const size_t before = LogText().size();
  EXPECT_EQ(Graphics_GetDisplayCount(), 1);
  EXPECT_EQ(Graphics_GetCurrentDisplayIndex(), 0);
  EXPECT_EQ(Graphics_GetDisplayModeCount(0), 0);
  const std::string log = LogText().substr(before);
  EXPECT_NE(log.find("No.0  モニター名："), std::string::npos) << log;
  EXPECT_EQ(log.find("No.1"), std::string::npos) << log;
  EXPECT_NE(log.find("ディスプレイ情報のセットアップ完了"), std::string::npos) << log;
}

TEST_F(DisplayTest, ChoosingADisplayByIndexOrByTheCursor) {
  vzplat::Window_SetTestDisplays(TwoDisplays());
  EXPECT_EQ(Graphics_GetCurrentDisplayIndex(), 0);  // nothing chosen: the primary
  vzplat::SetCursorPos(2000, 500);
  EXPECT_EQ(Graphics_SetDisplayIndex(-1), 0);
  EXPECT_EQ(Graphics_GetCurrentDisplayIndex(), 1);
  // An index equal to the count is refused and the choice stays.
  EXPECT_EQ(Graphics_SetDisplayIndex(2), -1);
  EXPECT_EQ(Graphics_GetCurrentDisplayIndex(), 1);
  // The right and bottom edges belong to no display; the left and top ones do.
  vzplat::SetCursorPos(3200, 10);
  EXPECT_EQ(Graphics_SetDisplayIndex(-1), -1);
  vzplat::SetCursorPos(1920, 0);
  EXPECT_EQ(Graphics_SetDisplayIndex(-5), 0);
  EXPECT_EQ(Graphics_GetCurrentDisplayIndex(), 1);
  EXPECT_EQ(Graphics_SetDisplayIndex(0), 0);
  EXPECT_EQ(Graphics_GetCurrentDisplayIndex(), 0);

  // The choice outlives the list; a display that went away reads as no display.
  EXPECT_EQ(Graphics_SetDisplayIndex(1), 0);
  GraphicsHw_FreeDisplayInfo();
  vzplat::Window_SetTestDisplays({TwoDisplays()[0]});
  EXPECT_EQ(Graphics_GetCurrentDisplayIndex(), 1);
  DISPLAY_INFO d{};
  EXPECT_EQ(Graphics_GetDisplayInfo(Graphics_GetCurrentDisplayIndex(), &d), -1);
  EXPECT_EQ(Graphics_GetDisplayModeCount(Graphics_GetCurrentDisplayIndex()), -1);
}

TEST_F(DisplayTest, RefreshRateBelowTwentyIsUnknown) {
  auto displays = TwoDisplays();
  for (auto [rate, expected] : {std::pair{60, 60}, {1, -1}, {19, -1}, {20, 20}}) {
    displays[0].refreshRate = rate;
    vzplat::Window_SetTestDisplays(displays);
    EXPECT_EQ(Graphics_QueryRefreshRate(), expected) << rate;
  }
}

// The software full screen's display-mode change: the chosen mode at the screen's depth and wished
// rate, then at any rate, then at 32 bits; each try as the platform takes it.
class DisplayModeChange : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    Graphics_ResetModuleState();
  }
  static void Screen(int width, int height, int depth, int rate, int resMode) {
    Graphics_SetScreenSizeRaw(width, height);
    GraphicsScreen.colorDepth = depth;
    GraphicsScreen.refreshRate = rate;
    GraphicsScreen.requestedFullScreenMode = GraphicsScreen.fullScreenModeInEffect = resMode;
  }
  static void Displays(int bits, std::vector<vzplat::TestDisplayMode> modes) {
    vzplat::TestDisplay d;
    d.bounds = RECT{0, 0, 1920, 1080};
    d.bitsPerPixel = bits;
    d.modes = std::move(modes);
    vzplat::Window_SetTestDisplays({d});
  }
};

TEST_F(DisplayModeChange, ARefusedRateIsDroppedAndTheScreenKeepsNone) {
  Displays(32, {{1280, 960, 32, 60}, {640, 480, 32, 60}});
  Screen(640, 480, 32, 75, FULLSCREEN_RES_NATIVE);
  const size_t before = LogText().size();
  ASSERT_EQ(GraphicsHw_ChangeDisplayMode(), 0);
  EXPECT_EQ(GraphicsScreen.refreshRate, 0);
  vzplat::TestDisplayMode m{};
  ASSERT_TRUE(vzplat::Window_GetChangedDisplayMode(0, &m));
  EXPECT_EQ(m.width, 640);
  EXPECT_EQ(m.height, 480);
  EXPECT_EQ(m.bitsPerPixel, 32);
  EXPECT_EQ(GraphicsDisplay.displayModeChanged, 1);
  EXPECT_EQ(GraphicsPresent.blackBorderCountdown, 10);
  const std::string log = LogText().substr(before);
  EXPECT_NE(log.find("画面モードの変更処理を開始します 640 x 480  32 bit"), std::string::npos) << log;
  EXPECT_NE(log.find("画面解像度を変更します... 成功しました"), std::string::npos) << log;
}

TEST_F(DisplayModeChange, A16BitScreenTakesA32BitModeAsTheLastTry) {
  Displays(32, {{800, 600, 32, 60}});
  Screen(800, 600, 16, 0, FULLSCREEN_RES_MAXIMUM);
  ASSERT_EQ(GraphicsHw_ChangeDisplayMode(), 0);
  vzplat::TestDisplayMode m{};
  ASSERT_TRUE(vzplat::Window_GetChangedDisplayMode(0, &m));
  EXPECT_EQ(m.width, 800);
  EXPECT_EQ(m.bitsPerPixel, 32);
}

TEST_F(DisplayModeChange, DepthsOtherThan16Or32AndRefusedModesFail) {
  // The desktop mode of a 24-bit display cannot be drawn.
  Displays(24, {{1920, 1080, 24, 60}});
  Screen(640, 480, 32, 0, FULLSCREEN_RES_DESKTOP);
  size_t before = LogText().size();
  EXPECT_EQ(GraphicsHw_ChangeDisplayMode(), -1);
  std::string log = LogText().substr(before);
  EXPECT_NE(log.find("失敗しました"), std::string::npos) << log;
  EXPECT_NE(log.find("ROvadodが対応していない画面カラーモードが指定されました"), std::string::npos) << log;
  vzplat::TestDisplayMode m{};
  EXPECT_FALSE(vzplat::Window_GetChangedDisplayMode(0, &m));
  // No mode at all.
  GraphicsHw_FreeDisplayInfo();
  Displays(32, {});
  Screen(640, 480, 32, 0, FULLSCREEN_RES_MAXIMUM);
  EXPECT_EQ(GraphicsHw_ChangeDisplayMode(), -1);
  // A 32-bit screen on a display with 16-bit modes only: every try is refused.
  GraphicsHw_FreeDisplayInfo();
  Displays(16, {{1024, 768, 16, 60}});
  Screen(640, 480, 32, 0, FULLSCREEN_RES_MAXIMUM);
  before = LogText().size();
  EXPECT_EQ(GraphicsHw_ChangeDisplayMode(), -1);
  log = LogText().substr(before);
  EXPECT_NE(log.find("画面モードの変更に失敗しました"), std::string::npos) << log;
  EXPECT_EQ(GraphicsDisplay.displayModeChanged, 0);
}

// The mode choice reads the chosen display's list: the primary one until another is chosen, here
// the one under the cursor.
TEST_F(DisplayModeChange, TheChoiceTakesTheChosenDisplaysModes) {
  vzplat::TestDisplay a, b;
  a.bounds = RECT{0, 0, 1920, 1080};
  a.modes = {{1920, 1080, 32, 60}, {640, 480, 32, 60}};
  b.bounds = RECT{1920, 0, 3200, 960};
  b.modes = {{1280, 960, 16, 60}, {1280, 960, 32, 60}};
  vzplat::Window_SetTestDisplays({a, b});
  Screen(640, 480, 32, 0, FULLSCREEN_RES_NATIVE);
  EXPECT_EQ(Graphics_ChooseFullScreenMode(), 0);
  EXPECT_EQ(GraphicsScreen.chosenDisplayMode.Width, 640);
  EXPECT_EQ(GraphicsScreen.fullScreenModeInEffect, FULLSCREEN_RES_NATIVE);
  vzplat::SetCursorPos(2500, 100);
  ASSERT_EQ(Graphics_SetDisplayIndex(-1), 0);
  EXPECT_EQ(Graphics_ChooseFullScreenMode(), 0);
  EXPECT_EQ(GraphicsScreen.chosenDisplayMode.Width, 1280);  // twice the screen at its depth
  EXPECT_EQ(GraphicsScreen.chosenDisplayMode.ColorBitDepth, 32);
  EXPECT_EQ(GraphicsScreen.fullScreenModeInEffect, FULLSCREEN_RES_MAXIMUM);
}

}  // namespace
