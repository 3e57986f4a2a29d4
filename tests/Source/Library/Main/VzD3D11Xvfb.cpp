// The Direct3D 11 back end in a real window on an X server (run under xvfb-run), its device in the
// window's GL context: a cleared screen shows its background colour in the window once flipped,
// the swap chain's full-screen state fills the display and leaves it again, and the end leaves no
// live object. The server's screen is read with Pillow's screen grab.
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "TempFolder.h"
#include "VzSystemWin.h"
#include "VzWindow.h"
#include "Windows/VzGraphicsHw.h"
#include "XvfbUtil.h"
#include "vzplat/WinUser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace VuZor;

namespace {

using vztest::PumpFor;
using vztest::Screenshot;

void Flip(int times) {
  for (int i = 0; i < times; ++i) {
    ASSERT_EQ(Graphics_ClearTarget(nullptr), 0);
    ASSERT_EQ(Graphics_PresentScreen(), 0);
    PumpFor(60);
  }
}

TEST(XvfbD3D11, TheWindowShowsTheFlippedScreenAndTheFullScreenStateFillsTheDisplay) {
  if (system((std::string(VZ_PIL_PYTHON) + " -c 'from PIL import ImageGrab' 2> /dev/null").c_str()) != 0)
    GTEST_SKIP() << "Pillow with screen grabbing is not installed";
  vztest::TempFolder folder("vz-xvfb-d3d11");
  ASSERT_FALSE(folder.empty());
  setenv("VZ_LOCK_DIR", (folder / "locks").c_str(), 1);
  ASSERT_TRUE(folder.Enter());
  ASSERT_FALSE(vzplat::Window_IsHeadless()) << "needs a display";

  Window_ChangeWindowMode(1);
  Window_SetTitleText("Xvfb Direct3D 11");
  Window_SetAlwaysRunFlag(1);
  ASSERT_EQ(Graphics_SetScreenMode(320, 240, 32, 0), 0);
  ASSERT_EQ(System_Init(), 0);
  ASSERT_EQ(Graphics_GetApiType(), 2) << "the Direct3D 11 back end did not start in the window";
  PumpFor(300);

  DrawState.backgroundColor[0] = 30;
  DrawState.backgroundColor[1] = 140;
  DrawState.backgroundColor[2] = 250;
  DrawState.backgroundColor[3] = 255;
  Flip(5);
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

  // Full-screen state (as regaining activation in full screen asks for it): the display is filled.
  ASSERT_EQ(Graphics_D3D11_SetFullscreenState(1), 0);
  PumpFor(300);
  Flip(5);
  got = Screenshot({{0, 0}, {1279, 1023}, {640, 512}});
  ASSERT_EQ(got.size(), 3u);
  for (const std::string& colour : got) EXPECT_EQ(colour, "30 140 250");
  ASSERT_EQ(Graphics_D3D11_SetFullscreenState(0), 0);
  PumpFor(300);
  Flip(5);
  ASSERT_TRUE(vzplat::ClientToScreen(Window_GetMainWindowHandle(), &(origin = POINT{0, 0})));
  got = Screenshot({{origin.x + 160, origin.y + 120}, {origin.x + 330, origin.y + 250}});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "30 140 250");
  EXPECT_NE(got[1], "30 140 250") << "the window did not leave the full screen";

  EXPECT_EQ(System_End(), 0);
  int live = 0;
  for (int count : D3D11ObjectCounts.Count) live += count;
  EXPECT_EQ(live, 0);
}

}  // namespace
