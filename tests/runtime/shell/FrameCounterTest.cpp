// The frame counter's half-second slots and play clock, and the status line's captions, scale
// notice and texts, on a fake millisecond clock.
#include <gtest/gtest.h>

#include "RuntimeSystem.h"
#include "ShellDebugFixture.h"
#include "Startup.h"
#include "SystemInfo.h"
#include "VzWindow.h"

using namespace shelltest;

namespace {

// Game frames at a steady rate for a while; the rate the counter gives at the end.
int32_t RunFrames(int perSecond, int ms) {
  const int start = Fake().now;
  int32_t rate = 0;
  for (int k = 1; k * 1000 / perSecond <= ms; ++k) {
    Fake().now = start + k * 1000 / perSecond;
    rate = Debug_CountFrame(true);
  }
  return rate;
}

TEST_F(ShellDebug, InternalRateCountsTheLastTwoHalfSeconds) {
  EXPECT_NEAR(RunFrames(60, 2000), 60, 1);
  // The rate lags: the two half seconds before the one running now.
  EXPECT_NEAR(RunFrames(30, 1600), 30, 1);
  EXPECT_NEAR(RunFrames(120, 1600), 120, 1);
  EXPECT_EQ(SystemState.internalFps, Debug_CountFrame(false));
}

TEST_F(ShellDebug, PlayClockCountsWholeRealSeconds) {
  SystemState.playTimeSeconds = 7;
  Debug_CountFrame(true);
  Fake().now += 999;
  Debug_CountFrame(true);
  EXPECT_EQ(SystemState.playTimeSeconds, 7);
  EXPECT_EQ(SystemState.playTimeMilliseconds, 999);
  Fake().now += 1;
  Debug_CountFrame(false);
  EXPECT_EQ(SystemState.playTimeSeconds, 8);
  // A long stall counts every whole second and keeps the rest.
  Fake().now += 2700;
  Debug_CountFrame(false);
  EXPECT_EQ(SystemState.playTimeSeconds, 10);
  EXPECT_EQ(SystemState.playTimeMilliseconds, 700);
  EXPECT_EQ(Var_ReadSystemValue(Var_Running, 30), 700);
}

TEST(StatusTexts, UpdateTimeBarAndReplayClock) {
  const struct {
    int64_t us;
    const char* text;
  } cases[] = {
      {400, "0.4ms"},
      {16000, "16.0ms||||||||||■■"},
      {30000, "30.0ms||||||||||■■■■■"},
      {31000, "31.0ms||||||||||■■■■■★"},
      {-5000, "0.0ms"},
      // At most 21 marks however long the update took.
      {10000000, "10000.0ms||||||||||■■■■■★★★★★★"},
  };
  for (const auto& c : cases) EXPECT_EQ(Debug_UpdateTimeText(c.us < 0 ? 0 : c.us), c.text) << c.us;
  EXPECT_EQ(Debug_ReplayClockText(216000 + 3600 * 2 + 60 * 3 + 59), "01:02:03");
}

TEST_F(ShellDebug, PlainCaptionIsBuiltOnceAndNamesTheCursorLock) {
  BasicData.strings[0] = "Demo";
  BasicData.strings[8] = " v1";
  SystemInfo.captionMode = -10;
  Debug_DrawStatus();
  ASSERT_EQ(Fake().titles.size(), 1u);
  EXPECT_EQ(Fake().titles[0], "Demo v1      F4:Change Display / F8:Change Info");
  EXPECT_EQ(SystemInfo.captionMode, 0);
  Debug_DrawStatus();
  EXPECT_EQ(Fake().titles.size(), 1u);

  SoftModeFlag = 1;
  SystemInfo.cursorClipEnabled = 1;
  SystemInfo.cursorClipSwitch = 1;
  SystemInfo.captionMode = -10;
  Debug_DrawStatus();
  EXPECT_EQ(Fake().titles.back(),
            "Demo v1   [Software Mode]   F4:Change Display / F8:Change Info / F9:Cursor Lock[ON]");
}

// An error that goes on screen while the start-up's gauge is the caption (a box, the band) puts the
// game's title there; once the status line has set its caption, an error leaves that caption alone.
TEST_F(ShellDebug, AnErrorShownOverTheStartUpGaugeNamesTheGame) {
  const auto caption = [] {
    const char16_t* t = VuZor::WindowState.TitleText;
    return std::string(t, t + std::char_traits<char16_t>::length(t));
  };
  BasicData.strings[0] = "Demo";
  BasicData.strings[8] = " v1";
  App_UpdateCaption(2);
  EXPECT_EQ(caption(), "Starting up, initializing system //||  ");
  RtSys_ErrorShown();
  EXPECT_EQ(caption(), "Demo v1      F4:Change Display / F8:Change Info");
  App_UpdateCaption(4);
  SystemInfo.captionMode = 1;
  Debug_DrawStatus();
  ASSERT_EQ(Fake().titles.size(), 1u);
  RtSys_ErrorShown();
  EXPECT_EQ(caption(), "Starting up, initializing system ////  ");
}

TEST_F(ShellDebug, RateCaptionOutsideTestPlayIsSetOnlyWhenItChanges) {
  SystemInfo.captionMode = 1;
  Debug_DrawStatus();
  ASSERT_EQ(Fake().titles.size(), 1u);
  EXPECT_EQ(Fake().titles[0], "[Draw FPS0/Internal FPS0] [High spec/Smooth(F5 to change)]   F8:Change Info");
  for (int i = 0; i < 30; ++i) {
    Fake().now += 16;
    Debug_DrawStatus();
  }
  EXPECT_EQ(Fake().titles.size(), 1u);
  Fake().now += 600;  // the second is over: 32 drawn frames in it
  Debug_DrawStatus();
  ASSERT_EQ(Fake().titles.size(), 2u);
  EXPECT_EQ(Fake().titles[1], "[Draw FPS32/Internal FPS0] [High spec/Smooth(F5 to change)]   F8:Change Info");
  SystemState.frameSkipLevel = 2;
  BasicData.settingBytes[23] = 0;
  Debug_DrawStatus();
  EXPECT_EQ(Fake().titles.back(), "[Draw FPS32/Internal FPS0] [Low spec/Choppy]   F8:Change Info");
  EXPECT_EQ(SystemState.drawingFps, 32);
}

TEST_F(ShellDebug, DetailCaptionInTestPlayEveryFifthDrawnFrame) {
  App_TestPlay = 1;
  SystemInfo.captionMode = -11;
  SystemInfo.frameTimings[2] = 16500;  // the slowest of the last five updates
  SystemInfo.frameTimings[5] = 4250;   // the drawing time
  SystemInfo.commandCounter = 2345;
  SystemState.frameSkipLevel = 1;
  for (int i = 0; i < 10; ++i) Debug_DrawStatus();
  EXPECT_EQ(SystemInfo.captionMode, 1);
  ASSERT_EQ(Fake().titles.size(), 2u);
  EXPECT_EQ(Fake().titles[0].substr(0, 29), "FPS[Draw0=4.2ms<Skipx2>/Inter");
  EXPECT_NE(Fake().titles[0].find("[(2.3k)Ev processing]=16.5ms||||||||||■■"), std::string::npos)
      << Fake().titles[0];
}

TEST_F(ShellDebug, ScaleNoticeCountsDownThenTheCaptionReturns) {
  SystemInfo.captionMode = -10;
  Debug_DrawStatus();
  Fake().titles.clear();
  Fake().scale = 2.0;
  for (int t = 0; t < 4000; t += 100) {
    Debug_DrawStatus();
    Fake().now += 100;
  }
  const auto& titles = Fake().titles;
  ASSERT_GE(titles.size(), 4u);
  EXPECT_NE(titles[0].find("[Hides in 3 s]"), std::string::npos) << titles[0];
  EXPECT_NE(titles[1].find("[Hides in 2 s]"), std::string::npos);
  EXPECT_NE(titles[2].find("[Hides in 1 s]"), std::string::npos);
  EXPECT_NE(titles[3].find("[Hides in 0 s]"), std::string::npos);
  // From 0 on the plain caption is set on every drawn frame until the 3.5 seconds are over.
  ASSERT_EQ(titles.size(), 4u + 9u);
  EXPECT_NE(titles[4].find("F4:Change Display"), std::string::npos);
  EXPECT_NE(titles.back().find("F4:Change Display"), std::string::npos);
}

// The notice names F11 by what it does from the state the window is in.
TEST_F(ShellDebug, TheScaleNoticeNamesF11ByWhatItDoesNow) {
  struct Case {
    int32_t windowMode, virtualFullScreen;
    const char* f11;
  };
  for (const Case& c : {Case{1, 0, "\"F11: full screen\""}, Case{0, 0, "\"F11: window\""}, Case{1, 1, "\"F11: window\""}}) {
    WindowModeFlag = c.windowMode;
    Debug_Window.virtualFullScreenFlag = c.virtualFullScreen;
    Fake().scale = 1.0;
    Debug_DrawStatus();
    Fake().now += 5000;
    Fake().titles.clear();
    Fake().scale = 2.0;
    Debug_DrawStatus();
    ASSERT_EQ(Fake().titles.size(), 1u);
    EXPECT_NE(Fake().titles[0].find(c.f11), std::string::npos) << Fake().titles[0];
    Fake().now += 5000;
  }
  WindowModeFlag = 1;
  Debug_Window.virtualFullScreenFlag = 0;
}

TEST_F(ShellDebug, F8DuringTheScaleNoticeEndsIt) {
  Debug_DrawStatus();
  Fake().scale = 2.0;
  Debug_DrawStatus();
  ASSERT_EQ(Fake().titles.size(), 2u);
  EXPECT_NE(Fake().titles[1].find("[Hides in 3 s]"), std::string::npos);
  SystemInfo.captionMode = 1;
  Fake().now += 100;
  Debug_DrawStatus();
  ASSERT_EQ(Fake().titles.size(), 3u);
  EXPECT_EQ(Fake().titles[2].substr(0, 10), "[Draw FPS0");
}

}  // namespace
