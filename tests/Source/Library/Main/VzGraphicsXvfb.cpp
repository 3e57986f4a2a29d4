// The software present on an X server (run under xvfb-run): pictures loaded from files and drawn
// into the back screen, stretched and at a position, show in the window once presented, as a
// screenshot of the server taken with Pillow reads it.
#include "RoDudUzi.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruLoad.h"
#include "RoVirozeruScreen.h"
#include "VzBase.h"
#include "VzSystemWin.h"
#include "VzWindow.h"

#include "vzplat/WinUser.h"

#include "ImageFiles.h"
#include "TempFolder.h"
#include "XvfbUtil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace VuZor;

namespace {

using vztest::PumpFor;
using vztest::Screenshot;

TEST(XvfbGraphics, PresentedPictureShowsInTheWindow) {
  if (system((std::string(VZ_PIL_PYTHON) + " -c 'from PIL import ImageGrab' 2> /dev/null").c_str()) != 0)
    GTEST_SKIP() << "Pillow with screen grabbing is not installed";
  vztest::TempFolder folder("vz-xvfb-graphics");
  ASSERT_FALSE(folder.empty());
  setenv("VZ_LOCK_DIR", (folder / "locks").c_str(), 1);
  ASSERT_TRUE(folder.Enter());
  ASSERT_FALSE(vzplat::Window_IsHeadless()) << "needs a display";

  Base_SetCharFormat(65001);
  Window_ChangeWindowMode(1);
  Window_SetTitleText("Xvfb graphics");
  Window_SetAlwaysRunFlag(1);
  ASSERT_EQ(Graphics_SetScreenMode(320, 240, 32, 0), 0);
  // The software present is the subject: the hardware back end would take the window's GL.
  Graphics_SetHardwareWanted(0);
  ASSERT_EQ(System_Init(), 0);
  PumpFor(300);

  // A picture of four pixels, red, green, blue and white, stretched over the screen, and a yellow
  // square drawn at a position in the red quarter.
  std::ofstream("quarters.bmp", std::ios::binary)
      << vztest::BmpBytes(2, 2, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}});
  std::ofstream("square.bmp", std::ios::binary)
      << vztest::BmpBytes(16, 16, std::vector<vztest::Rgba>(256, vztest::Rgba{255, 255, 0}));
  const int quarters = Graphics_LoadImageAsGraph("quarters.bmp", 1);
  const int square = Graphics_LoadImageAsGraph("square.bmp", 1);
  ASSERT_GE(quarters, 0);
  ASSERT_GE(square, 0);
  ASSERT_EQ(Graphics_DrawStretchGraph(0, 0, 320, 240, quarters, 0), 0);
  ASSERT_EQ(Graphics_DrawImageAt(40, 40, square, 0), 0);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(Graphics_PresentScreen(), 0);
    PumpFor(60);
  }
  POINT origin{0, 0};
  ASSERT_TRUE(vzplat::ClientToScreen(Window_GetMainWindowHandle(), &origin));
  std::vector<POINT> points;
  for (int q = 0; q < 4; ++q) points.push_back(POINT{origin.x + (q % 2 ? 240 : 80), origin.y + (q / 2 ? 180 : 60)});
  points.push_back(POINT{origin.x + 48, origin.y + 48});
  points.push_back(POINT{origin.x + 56, origin.y + 56});
  const std::vector<std::string> got = Screenshot(points);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0], "255 0 0");
  EXPECT_EQ(got[1], "0 255 0");
  EXPECT_EQ(got[2], "0 0 255");
  EXPECT_EQ(got[3], "255 255 255");
  EXPECT_EQ(got[4], "255 255 0");
  EXPECT_EQ(got[5], "255 0 0");

  EXPECT_EQ(System_End(), 0);
}

}  // namespace
