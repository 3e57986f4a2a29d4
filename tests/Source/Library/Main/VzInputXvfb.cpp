// Input on an X server (run under xvfb-run): a key press, a quick tap, mouse clicks and a typed
// character, sent by xdotool to the running library's window, reach its input state.
#include "VzInput.h"
#include "VzInputString.h"
#include "VzSystemWin.h"
#include "VzWindow.h"

#include "vzplat/WinUser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "TempFolder.h"
#include "XvfbUtil.h"
#include <string>
#include <thread>

using namespace VuZor;

namespace {

using vztest::PumpFor;

// Runs xdotool while the library keeps pumping, so the server's answers arrive.
int Xdo(const std::string& args) {
  std::atomic<bool> done{false};
  int result = -1;
  std::thread t([&] {
    result = system(("xdotool " + args).c_str());
    done = true;
  });
  while (!done) PumpFor(20);
  t.join();
  PumpFor(100);
  return result;
}

TEST(XvfbInput, KeyClickAndTypedCharacterReachTheGame) {
  if (system("command -v xdotool > /dev/null") != 0) GTEST_SKIP() << "xdotool not installed";
  vztest::TempFolder folder("vz-xvfb-input");
  ASSERT_FALSE(folder.empty());
  setenv("VZ_LOCK_DIR", (folder / "locks").c_str(), 1);
  ASSERT_TRUE(folder.Enter());
  ASSERT_FALSE(vzplat::Window_IsHeadless()) << "needs a display";

  Window_ChangeWindowMode(1);
  Window_SetTitleText("Xvfb input");
  Window_SetAlwaysRunFlag(1);
  ASSERT_EQ(System_Init(), 0);
  PumpFor(300);
  const std::string win = "$(xdotool search --sync --name 'Xvfb input' | head -n1)";
  ASSERT_EQ(Xdo("windowfocus --sync " + win), 0);
  ASSERT_EQ(Xdo("mousemove --sync --window " + win + " 100 100"), 0);

  ASSERT_EQ(Xdo("keydown z"), 0);
  EXPECT_EQ(Input_CheckKey(0x2C), 1);
  ASSERT_EQ(Xdo("keyup z"), 0);
  EXPECT_EQ(Input_CheckKey(0x2C), 0);
  // A tap with no time between press and release: down in the next whole read, then up.
  uint8_t keys[256] = {};
  Input_GetKeyStateAll(keys);
  ASSERT_EQ(Xdo("key --delay 0 x"), 0);
  EXPECT_EQ(Input_CheckKey(0x2D), 0);
  Input_GetKeyStateAll(keys);
  EXPECT_EQ(keys[0x2D], 1);
  Input_GetKeyStateAll(keys);
  EXPECT_EQ(keys[0x2D], 0);

  ASSERT_EQ(Xdo("mousedown 1"), 0);
  EXPECT_EQ(Input_GetMouseButtons() & 1, 1);
  ASSERT_EQ(Xdo("mouseup 1"), 0);
  EXPECT_EQ(Input_GetMouseButtons() & 1, 0);
  // A click with no time between press and release: down in the next read, then up.
  ASSERT_EQ(Xdo("click --delay 0 1"), 0);
  EXPECT_EQ(Input_GetMouseButtons() & 1, 1);
  EXPECT_EQ(Input_GetMouseButtons() & 1, 0);

  int field = InputString_CreateField(10, 0, 1, 0, 0, 0);
  ASSERT_GE(field, 0);
  ASSERT_EQ(InputString_SetActive(field), 0);
  ASSERT_EQ(Xdo("type --delay 50 q"), 0);
  TEXT_INPUT_FIELD* f = InputString_GetField(field);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::u16string(f->Text, static_cast<size_t>(f->Length)), u"q");

  EXPECT_EQ(System_End(), 0);
}

}  // namespace
