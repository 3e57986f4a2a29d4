// The function keys with their permission settings, in and out of test play, with the window calls
// they make recorded; and the screenshot, read back with Pillow.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "RoVirozeruDraw.h"
#include "SystemInfo.h"
#include "VzBaseImage.h"
#include "ShellDebugFixture.h"

using namespace shelltest;
using Calls = std::vector<std::string>;

namespace {

void SetSetting(size_t n, int8_t value) { BasicData.settingBytes[n] = value; }

TEST_F(ShellDebug, F4StepsTheWindowThroughWholeScalesThenMaximisesAndBack) {
  Fake().fullWidth = 1930;  // scale 3 fits with 1 % to spare (3.01 x 640 = 1926.4), scale 4 does not
  Fake().fullHeight = 1450;
  const Calls toTwo = {"restore", "style 7", "scale 2.001", "style 7", "scale 2", "icon 100", "cursor 1"};
  EXPECT_EQ(Press([](auto& s) { s.f4Pressed = 1; }), toTwo);
  EXPECT_EQ(Press([](auto& s) { s.f4Pressed = 1; })[2], "scale 3.001");
  EXPECT_EQ(Press([](auto& s) { s.f4Pressed = 1; }), (Calls{"style 2", "maximise", "cursor 1"}));
  const Calls back = {"restore", "style 7", "scale 1.001", "style 7", "scale 1", "icon 100", "cursor 1"};
  EXPECT_EQ(Press([](auto& s) { s.f4Pressed = 1; }), back);

  // A window above the top of the screen comes down to it.
  Fake().y = -40;
  EXPECT_EQ(Press([](auto& s) { s.f4Pressed = 1; }).back(), "cursor 1");
  EXPECT_EQ(Fake().y, 0);

  // In full screen only the scale goes back to 1.
  WindowModeFlag = 0;
  Fake().scale = 2;
  EXPECT_EQ(Press([](auto& s) { s.f4Pressed = 1; }), Calls{"scale 1"});
  WindowModeFlag = 1;

  SetSetting(22, 0);
  EXPECT_TRUE(Press([](auto& s) { s.f4Pressed = 1; }).empty());
}

TEST_F(ShellDebug, F4MaximisesAtOnceWhenScaleTwoWouldNotFit) {
  Fake().fullWidth = 1290;  // 2.01 x 640 = 1286.4 fits, so scale 2; then 3 does not
  Fake().fullHeight = 960;  // 2.01 x 480 = 964.8 does not fit
  EXPECT_EQ(Press([](auto& s) { s.f4Pressed = 1; }), (Calls{"style 2", "maximise", "cursor 1"}));
}

TEST_F(ShellDebug, F5CyclesTheDrawingRateAndF8TheCaption) {
  const float factors[] = {0.5f, 0.25f, 1.0f};
  for (int i = 0; i < 3; ++i) {
    Press([](auto& s) { s.f5Pressed = 1; });
    EXPECT_EQ(SystemState.frameSkipLevel, (i + 1) % 3);
    EXPECT_EQ(FrameSkip, (i + 1) % 3);
    EXPECT_EQ(SystemState.drawingRateFactor, factors[i]);
  }
  SetSetting(23, 0);
  Press([](auto& s) { s.f5Pressed = 1; });
  EXPECT_EQ(SystemState.frameSkipLevel, 0);

  // The remainder keeps the sign of the dividend: -10 gives -1, which leaves the caption alone.
  const int32_t steps[][2] = {{0, 1}, {1, 0}, {-10, -1}, {-1, 0}, {-11, 0}};
  for (const auto& step : steps) {
    SystemInfo.captionMode = step[0];
    Press([](auto& s) { s.f8Pressed = 1; });
    EXPECT_EQ(SystemInfo.captionMode, step[1]) << step[0];
  }
  SetSetting(24, 0);
  SystemInfo.captionMode = 0;
  Press([](auto& s) { s.f8Pressed = 1; });
  EXPECT_EQ(SystemInfo.captionMode, 0);
}

TEST_F(ShellDebug, TestPlayKeysWorkOnlyInTestPlay) {
  auto testPlayKeys = [](auto& s) {
    s.f3Pressed = 1;
    s.f7Pressed = 1;
    s.f9Pressed = 1;
  };
  EXPECT_TRUE(Press(testPlayKeys).empty());
  App_TestPlay = 1;
  EXPECT_EQ(Press(testPlayKeys), (Calls{"open text window", "picture list", "variable list reset"}));
  Debug_Window.openFlag = 1;
  EXPECT_EQ(Press([](auto& s) { s.f3Pressed = 1; }), Calls{"close text window"});

  // F2 copies only when the option asks for it.
  EXPECT_TRUE(Press([](auto& s) { s.f2Pressed = 1; }).empty());
  SelectedText_to_ClipBoard_F2 = 1;
  EXPECT_EQ(Press([](auto& s) { s.f2Pressed = 1; }), Calls{"copy text"});
}

TEST_F(ShellDebug, F9TogglesTheOfferedCursorLock) {
  SystemInfo.cursorClipEnabled = 0;
  SystemInfo.cursorClipSwitch = 1;
  SystemInfo.captionMode = 1;
  Press([](auto& s) { s.f9Pressed = 1; });
  EXPECT_EQ(SystemInfo.cursorClipSwitch, 1);
  EXPECT_EQ(SystemInfo.captionMode, 1);
  SystemInfo.cursorClipEnabled = 1;
  Press([](auto& s) { s.f9Pressed = 1; });
  EXPECT_EQ(SystemInfo.cursorClipSwitch, 0);
  EXPECT_EQ(SystemInfo.captionMode, -10);
}

TEST_F(ShellDebug, F11TogglesTheWindowOutsideTestPlayAndReloadsDataInIt) {
  const Calls maximise = {"style 2", "maximise"};
  const Calls restore = {"restore", "style 7", "scale 1.001", "style 7", "scale 1", "icon 100"};
  EXPECT_EQ(Press([](auto& s) { s.f11Pressed = 1; }), maximise);
  EXPECT_EQ(Press([](auto& s) { s.f11Pressed = 1; }), restore);
  WindowModeFlag = 0;
  EXPECT_EQ(Press([](auto& s) { s.f11Pressed = 1; }),
            (Calls{"window mode 1", "reload graphics", "cursor 1", "style 7", "scale 1.001", "style 7", "scale 1",
                   "icon 100"}));
  EXPECT_EQ(WindowModeFlag, 1);
  SetSetting(25, 0);
  EXPECT_TRUE(Press([](auto& s) { s.f11Pressed = 1; }).empty());

  // In test play Shift+F11 switches whatever setting 25 says, and F11 alone reloads the data.
  App_TestPlay = 1;
  EXPECT_EQ(Press([](auto& s) {
              s.f11Pressed = 1;
              s.shiftHeld = 1;
            }),
            maximise);
  SystemInfo.titleResetFlag = 0;
  EXPECT_EQ(Press([](auto& s) { s.f11Pressed = 1; }), (Calls{"present", "reload data"}));
  EXPECT_EQ(SystemInfo.titleResetFlag, 1);
  EXPECT_EQ(SystemInfo.dataReloadRequest, 1);
}

TEST_F(ShellDebug, F12ResetsToTheTitleOnlyWhenBothSettingsAllowIt) {
  SystemInfo.sceneState = 1;
  F12_Reset = 0;
  Press([](auto& s) { s.f12Pressed = 1; });
  EXPECT_EQ(SystemInfo.sceneState, 1);
  F12_Reset = 1;
  SetSetting(26, 0);
  Press([](auto& s) { s.f12Pressed = 1; });
  EXPECT_EQ(SystemInfo.sceneState, 1);
  SetSetting(26, 1);
  App_ResetHistory = 0;
  EXPECT_EQ(Press([](auto& s) { s.f12Pressed = 1; }), Calls{"present"});
  EXPECT_EQ(SystemInfo.sceneState, 0);
  EXPECT_EQ(SystemInfo.titleResetFlag, 1);
  EXPECT_EQ(App_ResetHistory, 1);
}

TEST_F(ShellDebug, WindowsKeyReloadsGraphicsInTheFirstActiveFullScreenFrame) {
  WindowModeFlag = 0;
  Fake().scale = 2;
  EXPECT_TRUE(Press([](auto& s) { s.windowsKeyPressed = 1; }).empty());
  Fake().active = 0;
  EXPECT_TRUE(Press([](auto&) {}).empty());
  Fake().active = 1;
  EXPECT_EQ(Press([](auto&) {}), (Calls{"scale 1", "reload graphics", "cursor 1"}));
  EXPECT_TRUE(Press([](auto&) {}).empty());
}

// Reads a PNG with Pillow: width, height and the RGB of one pixel.
std::vector<int> ReadPng(const std::string& path, int x, int y) {
  const std::string command = std::string(VZ_PIL_PYTHON) +
                              " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGB'); "
                              "print(*im.size, *im.getpixel((int(sys.argv[2]), int(sys.argv[3]))))\" '" +
                              path + "' " + std::to_string(x) + " " + std::to_string(y) + " > png.txt";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in("png.txt");
  std::vector<int> v(5, -1);
  for (int& n : v) in >> n;
  return v;
}

TEST_F(ShellDebug, ScreenshotIsWrittenAtTheGameSizeAndTheNoticeWaitsForThePlayer) {
  VuZor::Graphics_DrawBox(10, 20, 30, 40, VuZor::BaseImage_GetScreenColor(200, 10, 20), 1);
  Fake().poll = [](int n) { Game_InputState.decidePressed = n == 3 ? 1 : 0; };
  SystemInfo.captionMode = 0;
  // The name shipped with the game as a link out of its folder: the picture takes the link's place.
  const std::string name = "ScreenShot_2026_1203_04_05_06.png";
  const std::string outside = Game_FolderPath.substr(0, Game_FolderPath.size() - 1) + "-outside";
  std::ofstream(outside) << "mine";
  std::filesystem::create_symlink(outside, Game_FolderPath + name);
  Press([](auto& s) { s.printHeld = 1; });
  ASSERT_TRUE(std::filesystem::exists(Game_FolderPath + name));
  EXPECT_FALSE(std::filesystem::is_symlink(Game_FolderPath + name));
  EXPECT_EQ(std::filesystem::file_size(outside), 4u);
  std::filesystem::remove(outside);
  EXPECT_EQ(ReadPng(Game_FolderPath + name, 15, 25), (std::vector<int>{640, 480, 200, 10, 20}));
  // The caption says what the notice says while it waits for the player.
  EXPECT_EQ(Fake().titles, (std::vector<std::string>{"Taking a screenshot, please wait", "Screenshot taken"}));
  EXPECT_EQ(Fake().polls, 3);
  EXPECT_EQ(Fake().pumps, 6);  // two pumps a pass
  EXPECT_EQ(SystemInfo.captionMode, -10);

  // Not with the option off, the setting off or the window inactive.
  std::filesystem::remove(Game_FolderPath + name);
  ScreenShotFlag = 0;
  Press([](auto& s) { s.printHeld = 1; });
  ScreenShotFlag = 1;
  SetSetting(27, 0);
  Press([](auto& s) { s.printHeld = 1; });
  SetSetting(27, 1);
  Fake().active = 0;
  Press([](auto& s) { s.printHeld = 1; });
  EXPECT_FALSE(std::filesystem::exists(Game_FolderPath + name));
}

TEST_F(ShellDebug, F12DuringTheScreenshotNoticeResetsAtOnceWithoutASecondNotice) {
  // The key stays held in every poll: the nested pass takes its picture but opens no notice.
  Fake().poll = [](int) {
    Game_InputState.printHeld = 1;
    Game_InputState.f12Held = 1;
    Game_InputState.f12Pressed = 1;
  };
  SystemInfo.sceneState = 1;
  Press([](auto& s) { s.printHeld = 1; });
  EXPECT_EQ(Fake().polls, 1);
  EXPECT_EQ(Fake().pumps, 2);
  EXPECT_EQ(SystemInfo.sceneState, 0);
}

TEST_F(ShellDebug, ClosingTheWindowDuringTheNoticeEndsTheProgram) {
  Fake().pumpsUntilClose = 2;
  SystemInfo.sceneState = 1;
  Press([](auto& s) { s.printHeld = 1; });
  EXPECT_EQ(SystemInfo.sceneState, -1);
  EXPECT_EQ(SystemInfo.commandCounter, 5000000);
  EXPECT_EQ(Fake().polls, 0);
}

// The notice names the file; where the player's files go to a folder of their own (the game's
// folder takes none) it also says which, since the player would look for it beside the game.
TEST_F(ShellDebug, TheScreenshotNoticeSaysWhereTheFileWentOutsideTheGameFolder) {
  const std::string name = "ScreenShot_2026_1203_04_05_06.png";
  const std::string game = Game_FolderPath, write = App_WriteFolderPath;
  using Lines = std::vector<std::string>;
  for (const std::string& folder : {std::string(), game}) {
    App_WriteFolderPath = folder;
    EXPECT_EQ(Debug_ScreenshotNoticeLines(name), (Lines{"Screenshot taken", name})) << folder;
  }
  App_WriteFolderPath = "/home/player/.local/share/vuzor/Game-0123456789abcdef/";
  EXPECT_EQ(Debug_ScreenshotNoticeLines(name),
            (Lines{"Screenshot taken", name, "in /home/player/.local/share/vuzor/Game-0123456789abcdef/"}));
  App_WriteFolderPath = write;
}

// The band of the notice reaches below its last line as far as below the second of a two-line
// notice: a third line (where the file went) keeps the same margin to the band's lower edge.
TEST_F(ShellDebug, TheNoticesLastLineKeepsItsMarginToTheBandsEdge) {
  Fake().poll = [](int) { Game_InputState.decidePressed = 1; };
  const std::string game = Game_FolderPath;
  // The band's lowest row (in the first column, where no text reaches) and the text's lowest row.
  auto margin = [&](const std::string& writeFolder) {
    App_WriteFolderPath = writeFolder;
    Clear();
    Press([](auto& s) { s.printHeld = 1; });
    int band = -1, ink = -1;
    for (int y = 0; y < Height(); ++y) {
      if (Pixel(0, y) != 0) band = y;
      for (int x = 0; x < Width(); ++x)
        if ((Pixel(x, y) & 0xFF) > 128) ink = y;
    }
    EXPECT_GT(ink, 0);
    EXPECT_GE(band, ink);
    return band - ink;
  };
  const int two = margin(game);
  const int three = margin(game + "elsewhere/");
  EXPECT_GE(two, 4);
  EXPECT_NEAR(three, two, 3);  // the lines' letters reach down alike, give or take a descender
  App_WriteFolderPath = game;
}

TEST(ScreenshotName, IsTheLocalTimeWithZeroPaddedFields) {
  EXPECT_EQ(Debug_ScreenshotName(2026, 1, 2, 3, 4, 5), "ScreenShot_2026_0102_03_04_05.png");
  EXPECT_EQ(Debug_ScreenshotName(2026, 12, 31, 23, 59, 58), "ScreenShot_2026_1231_23_59_58.png");
}

}  // namespace
