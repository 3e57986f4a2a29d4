// A real window on an X server (run under xvfb-run): the library opens it, a new size scale
// resizes what the server shows, the close box ends the run, and the end takes the window away.
#include "VzSystemWin.h"
#include "VzWinAPI.h"
#include "VzWindow.h"

#include "vzplat/WinUser.h"

#include "TempFolder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace VuZor;

namespace {

// Pumps until the server shows the client size asked for (the X server answers asynchronously).
bool PumpUntilShown(HWND window, int width, int height) {
  for (int i = 0; i < 300; ++i) {
    System_ProcessMessages();
    int w = 0, h = 0;
    if (vzplat::Window_GetShownClientSize(window, &w, &h) && w == width && h == height) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(XvfbWindow, OpensResizesAndCloses) {
  vztest::TempFolder folder("vz-xvfb-test");
  ASSERT_FALSE(folder.empty());
  setenv("VZ_LOCK_DIR", (folder / "locks").c_str(), 1);
  ASSERT_TRUE(folder.Enter());
  ASSERT_FALSE(vzplat::Window_IsHeadless()) << "needs a display";

  Window_ChangeWindowMode(1);
  Window_SetTitleText("Xvfb window");
  Window_SetAlwaysRunFlag(1);  // the bare server gives no focus

  // A second copy: another program holds the mark of the class (named after the caption).
  const std::string mark = vzplat::Window_ClassLockPath(u"Xvfb window");
  mkdir((folder / "locks").c_str(), 0700);
  int other = open(mark.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(Window_ClaimClass(), 1);
  EXPECT_EQ(System_Init(), -1);
  EXPECT_EQ(vzplat::Window_CountWindows(), 0);
  close(other);
  EXPECT_EQ(Window_ClaimClass(), 0);

  ASSERT_EQ(System_Init(), 0);
  HWND window = Window_GetMainWindowHandle();
  ASSERT_NE(window, nullptr);
  // This run's window marks its class for other programs.
  other = open(mark.c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
  EXPECT_TRUE(PumpUntilShown(window, 640, 480));

  Window_SetSizeScale(1.5, 1.5);
  EXPECT_TRUE(PumpUntilShown(window, 960, 720));
  RECT client{};
  vzplat::GetClientRect(window, &client);
  EXPECT_EQ(client.right, 960);
  EXPECT_EQ(client.bottom, 720);

  // The close box: the window goes, and every later pump reports the end.
  vzplat::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  int result = 0;
  for (int i = 0; i < 100 && result == 0; ++i) result = System_ProcessMessages();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(WindowState.WindowDestroyed, 1);
  EXPECT_EQ(System_End(), 0);
  EXPECT_EQ(vzplat::Window_CountWindows(), 0);
}

}  // namespace
