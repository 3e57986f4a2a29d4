// The display list on a real X server (run under xvfb-run with one 1280 x 1024 screen): one
// display, primary, at the screen's size, listing the screen's own mode.
#include "VzWinAPI.h"
#include "Windows/VzGraphicsHwDisplay.h"

#include "vzplat/WinUser.h"

#include "TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace VuZor;

namespace {

TEST(XvfbDisplay, ListsTheScreenAndItsMode) {
  vztest::TempFolder folder("vz-xvfb-display");
  ASSERT_FALSE(folder.empty());
  ASSERT_TRUE(folder.Enter());
  ASSERT_FALSE(vzplat::Window_IsHeadless()) << "needs a display";
  WinAPI_LoadOnFirstUse();

  ASSERT_EQ(Graphics_GetDisplayCount(), 1);
  DISPLAY_INFO d{};
  ASSERT_EQ(Graphics_GetDisplayInfo(0, &d), 0);
  EXPECT_EQ(d.IsPrimary, 1);
  EXPECT_EQ(d.DesktopRect.left, 0);
  EXPECT_EQ(d.DesktopRect.top, 0);
  EXPECT_EQ(d.DesktopRect.right, 1280);
  EXPECT_EQ(d.DesktopRect.bottom, 1024);
  EXPECT_EQ(d.Width, 1280);
  EXPECT_EQ(d.Height, 1024);
  EXPECT_GE(d.ColorBits, 24);
  EXPECT_GE(d.RefreshRate, 1);

  // The server's own mode is among the display's modes.
  bool found = false;
  for (int i = 0; i < Graphics_GetDisplayModeCount(0); ++i) {
    DISPLAY_MODE m{};
    Graphics_GetDisplayModeInfo(&m, i, 0);
    found = found || (m.Width == 1280 && m.Height == 1024 && m.ColorBitDepth >= 16);
  }
  EXPECT_TRUE(found);
  // The display under the pointer, as the server reports the pointer.
  vzplat::SetCursorPos(700, 600);
  EXPECT_EQ(Graphics_SetDisplayIndex(-1), 0);
  EXPECT_EQ(Graphics_GetCurrentDisplayIndex(), 0);
  GraphicsHw_FreeDisplayInfo();
}

}  // namespace
