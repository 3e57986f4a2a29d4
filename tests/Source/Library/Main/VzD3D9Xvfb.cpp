// The Direct3D 9 back end in a real window on an X server (run under xvfb-run), its device in the
// window's GL context: a cleared screen shows its background colour in the window once flipped, and
// a present to a part of the window shows around it the colour the window was last filled with, as
// a window that keeps its pixels would. The server's screen is read with Pillow's screen grab.
#include "RoVirozeruD3D9.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzGraphicsHw.h"
#include "VzSystemWin.h"
#include "VzWinAPI.h"
#include "VzWindow.h"

#include "vzplat/WinUser.h"

#include "TempFolder.h"
#include "XvfbUtil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

using namespace VuZor;

namespace {

using vztest::PumpFor;
using vztest::Screenshot;

TEST(XvfbD3D9, TheWindowShowsTheFlippedScreenAndTheFillAroundAPartialPresent) {
  if (system((std::string(VZ_PIL_PYTHON) + " -c 'from PIL import ImageGrab' 2> /dev/null").c_str()) != 0)
    GTEST_SKIP() << "Pillow with screen grabbing is not installed";
  vztest::TempFolder folder("vz-xvfb-d3d9");
  ASSERT_FALSE(folder.empty());
  setenv("VZ_LOCK_DIR", (folder / "locks").c_str(), 1);
  ASSERT_TRUE(folder.Enter());
  ASSERT_FALSE(vzplat::Window_IsHeadless()) << "needs a display";

  Window_ChangeWindowMode(1);
  Window_SetTitleText("Xvfb Direct3D 9");
  Window_SetAlwaysRunFlag(1);
  GraphicsHw_SetBackendType(1);
  ASSERT_EQ(Graphics_SetScreenMode(320, 240, 32, 0), 0);
  ASSERT_EQ(System_Init(), 0);
  ASSERT_EQ(Graphics_GetApiType(), 1) << "the Direct3D 9 back end did not start in the window";
  PumpFor(300);

  DrawState.backgroundColorSet = 1;
  DrawState.backgroundColor[0] = 30;
  DrawState.backgroundColor[1] = 140;
  DrawState.backgroundColor[2] = 250;
  DrawState.backgroundColor[3] = 255;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(Graphics_ClearTarget(nullptr), 0);
    ASSERT_EQ(Graphics_PresentScreen(), 0);
    PumpFor(60);
  }
  POINT origin{0, 0};
  ASSERT_TRUE(vzplat::ClientToScreen(Window_GetMainWindowHandle(), &origin));
  std::vector<std::string> got = Screenshot({{origin.x, origin.y},
                                             {origin.x + 319, origin.y + 239},
                                             {origin.x + 160, origin.y + 120},
                                             {origin.x + 330, origin.y + 250}});
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], "30 140 250");
  EXPECT_EQ(got[1], "30 140 250");
  EXPECT_EQ(got[2], "30 140 250");
  EXPECT_NE(got[3], "30 140 250") << "the colour reaches beyond the window";

  // The window filled red (as the border repaint fills), then the screen presented into its middle.
  WinAPI_LoadOnFirstUse();
  HWND window = Window_GetDrawWindowHandle();
  HDC dc = WinAPIData.GetDC(window);
  ASSERT_NE(dc, nullptr);
  HBRUSH red = WinAPIData.CreateSolidBrush(0x0A14C8);  // red 200, green 20, blue 10
  const RECT client{0, 0, 320, 240};
  WinAPIData.FillRect(dc, &client, red);
  WinAPIData.DeleteObject(red);
  WinAPIData.ReleaseDC(window, dc);
  RECT source{0, 0, 320, 240}, dest{80, 60, 240, 180};
  ASSERT_EQ(D3D9Platform.SwapChain->Present(&source, &dest, window, nullptr, 0), D3D_OK);
  // (No message pump here: a paint message would flip the whole screen again.)
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  got = Screenshot({{origin.x + 10, origin.y + 10}, {origin.x + 160, origin.y + 120}, {origin.x + 300, origin.y + 230}});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "200 20 10") << "around the presented rectangle";
  EXPECT_EQ(got[1], "30 140 250") << "inside it";
  EXPECT_EQ(got[2], "200 20 10");

  EXPECT_EQ(System_End(), 0);
}

}  // namespace
