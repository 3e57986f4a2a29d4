// The window and system services in plain values: what the Windows side reports for the main
// window, their answers without a window, and message boxes with and without the system's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "VzSystemWin.h"
#include "TempFolder.h"
#include "VzWinAPI.h"
#include "VzWindow.h"
#include "VzWindowPublic.h"
#include "vzplat/Registry.h"
#include "vzplat/WinUser.h"

using namespace VuZor;

namespace {

// Gives each test a temporary working folder and a reset window state in windowed mode, and undoes
// hidden functions, the loaded table and the folder afterwards.
class WindowServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Make("vz-window-services") && dir_.Enter());
    // Class marks go below this test's own folder, so a mark held by another program can't make
    // System_Init fail.
    setenv("VZ_LOCK_DIR", (dir_ / "locks").c_str(), 1);
    Window_ResetState();
    Window_ChangeWindowMode(1);
  }
  void TearDown() override {
    System_End();
    // Both steps matter: the table is filled only once, so the next test gets a full one only if
    // nothing is hidden and the old one is gone.
    vzplat::Registry_ResetHidden();
    WinAPI_Unload();
    Window_ResetState();
    dir_.Remove();
  }
  vztest::TempFolder dir_;
};

TEST_F(WindowServicesTest, WithoutAWindow) {
  // Starting at 7 shows that the failing calls still write zeros; the OR of the values is 0 only
  // if each one is 0.
  int left = 7, top = 7, right = 7, bottom = 7, x = 7, y = 7;
  EXPECT_EQ(Window_GetScreenRect(nullptr, &left, &top, &right, &bottom), -1);
  EXPECT_EQ(left | top | right | bottom, 0);
  EXPECT_EQ(Window_GetClientOrigin(nullptr, &x, &y), -1);
  EXPECT_EQ(x | y, 0);
  EXPECT_EQ(Window_SendSysCommand(SC_MINIMIZE), -1);
  int width = 0, height = 0;
  EXPECT_EQ(Window_GetFullScreenClientSize(&width, &height), 0);
  EXPECT_EQ(width, vzplat::GetSystemMetrics(SM_CXFULLSCREEN));
  EXPECT_EQ(height, vzplat::GetSystemMetrics(SM_CYFULLSCREEN));
  EXPECT_GT(width, 0);
}

TEST_F(WindowServicesTest, TheMainWindowAsTheWindowsSideSeesIt) {
  ASSERT_EQ(System_Init(), 0);
  WINDOW_HANDLE window = Window_GetMainWindowHandle();
  ASSERT_NE(window, nullptr);
  RECT expected{};
  ASSERT_TRUE(vzplat::GetWindowRect(window, &expected));
  // Order is left, top, right, bottom; the same array is the clip rectangle further down.
  int r[4] = {0, 0, 0, 0};
  EXPECT_EQ(Window_GetScreenRect(window, &r[0], &r[1], &r[2], &r[3]), 0);
  EXPECT_EQ(r[0], expected.left);
  EXPECT_EQ(r[1], expected.top);
  EXPECT_EQ(r[2], expected.right);
  EXPECT_EQ(r[3], expected.bottom);
  EXPECT_GT(r[2], r[0]);

  // The client area's own (0, 0), converted to screen coordinates, is the expected origin.
  POINT origin{0, 0};
  ASSERT_TRUE(vzplat::ClientToScreen(window, &origin));
  int x = -1, y = -1;
  EXPECT_EQ(Window_GetClientOrigin(window, &x, &y), 0);
  EXPECT_EQ(x, origin.x);
  EXPECT_EQ(y, origin.y);

  EXPECT_EQ(Window_ClipCursorTo(r), 0);
  EXPECT_EQ(Window_ClipCursorTo(nullptr), 0);

  // Comes last, since minimising may change the rectangles compared above.
  EXPECT_EQ(Window_SendSysCommand(SC_MINIMIZE), 0);
  EXPECT_TRUE(vzplat::IsIconic(window));
}

TEST_F(WindowServicesTest, MessageBoxesWithAndWithoutTheSystems) {
  // Taking the boxes also empties the record, so the count of 1 below belongs to this test's call
  // alone.
  vzplat::Window_TakeMessageBoxes();
  EXPECT_EQ(System_MessageBox(u"text", u"caption", 0), IDOK);
  auto boxes = vzplat::Window_TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"text");
  EXPECT_EQ(boxes[0].caption, u"caption");

  // Unload before hiding: a table already loaded would keep its MessageBoxW entry, and the box
  // would still appear.
  WinAPI_Unload();
  vzplat::Registry_HideProc("user32.dll", "MessageBoxW", true);
  EXPECT_EQ(System_MessageBox(u"text", u"caption", 0), -1);
  EXPECT_TRUE(vzplat::Window_TakeMessageBoxes().empty());
}

}  // namespace
