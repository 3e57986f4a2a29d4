#include "BasicData.h"
#include "DataTestUtil.h"
#include "shell/App.h"
#include "shell/GameIni.h"
#include "SystemInfo.h"

using namespace datatest;

class SystemInfoTest : public DataTest {};

TEST_F(SystemInfoTest, GlobalsStartInTheirInitialState) {
  EXPECT_TRUE(Game_FolderPath.empty());
  EXPECT_TRUE(Data_FolderPath.empty());
  EXPECT_EQ(Data_FolderName, "Data/");
  EXPECT_EQ(Data_ArchiveExtension, ".tavo");
  EXPECT_EQ(Data_LanguageCodePages[0], "jpn_jpn.932");
  EXPECT_EQ(Data_LanguageCodePages[4], "chs_chn.936");
  // Language 1 reads like 0, 6 like 5; numbers outside the table read as 1.
  Game_LanguageNumber = 0;
  EXPECT_STREQ(Game_LanguageLocaleName(), "jpn_jpn.932");
  Game_LanguageNumber = 6;
  EXPECT_STREQ(Game_LanguageLocaleName(), "DEU_DEU.1252");
  Game_LanguageNumber = 100;
  EXPECT_STREQ(Game_LanguageLocaleName(), "jpn_jpn.932");

  const Game_SystemInfo& s = SystemInfo;
  const int32_t window[11] = {-1, 99, 0, 0, 0, -1, -1, 99, 0, 0, -1};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(s.windowState[i], window[i]);
  EXPECT_EQ(s.noTransitionImage, 1);
  EXPECT_EQ(s.transitionCounter, 20);
  EXPECT_EQ(s.choiceCursor, -1);
  EXPECT_EQ(s.cursorClipSwitch, 1);
  EXPECT_EQ(s.mapRedrawFlag, 1);
  EXPECT_EQ(s.soundNumber, -1);
  EXPECT_EQ(s.drawingNumbers[5], -99999);
  EXPECT_EQ(s.transitionWipeImage, -1);
  EXPECT_EQ(s.osVersion.size, 148u);
  EXPECT_EQ(s.oldRichTextRule, 0);  // version word 10000

  // Rebuilt at the title reset: data version 202 or less takes the old rich-text rule.
  BasicData.settingWords[15] = 202;
  SystemInfo.sceneState = 1;
  SysInfo_Construct();
  EXPECT_EQ(SystemInfo.oldRichTextRule, 1);
  EXPECT_EQ(SystemInfo.sceneState, 0);
}

TEST_F(SystemInfoTest, ClipCursorClampsTheSwitchAndFreesTheCursorUnlessEnabled) {
  struct Case {
    int32_t value;
    int32_t stored;
  } cases[] = {{5, 1}, {-3, 0}, {-1, 0}, {1, 1}, {-1, 1}, {0, 0}};
  for (const Case& c : cases) {
    SysInfo_ClipCursor(c.value);
    EXPECT_EQ(SystemInfo.cursorClipSwitch, c.stored) << c.value;
    EXPECT_FALSE(RtSys_LastCursorClip(nullptr));  // the enabled field is 0: always freed
  }
  SystemInfo.cursorClipEnabled = 1;
  SysInfo_ClipCursor(1);
  RtSys_Rect r;
  ASSERT_TRUE(RtSys_LastCursorClip(&r));
  EXPECT_EQ(r.right - r.left, App_ScreenWidth);
  EXPECT_EQ(r.bottom - r.top, App_ScreenHeight);
  WindowModeFlag = 0;  // full screen: freed
  SysInfo_ClipCursor(-1);
  EXPECT_FALSE(RtSys_LastCursorClip(nullptr));
  WindowModeFlag = 1;
}

TEST_F(SystemInfoTest, TransitionRunsCapturesAgainAndEnds) {
  Game_SystemInfo& s = SystemInfo;
  s.transitionRunning = 1;
  s.transitionTotal = 10;
  s.transitionRemaining = 4;
  s.transitionType = 0;
  s.transitionImage = 7;
  s.transitionWipeImage = 7;
  SysInfo_DrawTransition();  // drawing a frame changes no state
  EXPECT_EQ(s.transitionRunning, 1);
  s.transitionRemaining = 0;
  SysInfo_DrawTransition();  // the countdown's last frame, at 0, is drawn too: the run ends after it
  EXPECT_EQ(s.transitionRunning, 1);
  EXPECT_EQ(s.transitionType, 0);

  s.transitionRemaining = -1;
  s.captureRequest = 1;
  s.screenCaptured = 1;
  SysInfo_DrawTransition();  // a new run from a fresh capture
  EXPECT_EQ(s.captureRequest, 0);
  EXPECT_EQ(s.screenCaptured, 0);
  EXPECT_EQ(s.transitionRunning, 1);
  EXPECT_EQ(s.transitionCounter, 10);
  EXPECT_EQ(s.transitionRemaining, 10);

  // A new configured image while the wipe runs keeps the old one as the wipe's image.
  SysInfo_LoadTransitionImage(-1, 30, 1);
  EXPECT_EQ(s.transitionImage, 0);
  EXPECT_EQ(s.transitionWipeImage, 7);
  EXPECT_EQ(s.noTransitionImage, 1);
  EXPECT_EQ(s.transitionFrames, 30);
  EXPECT_EQ(s.transitionFlag, 1);

  s.transitionRemaining = -1;
  SysInfo_DrawTransition();  // ends: the wipe image differs from the configured one
  EXPECT_EQ(s.transitionRunning, 0);
  EXPECT_EQ(s.transitionType, -1);
  EXPECT_EQ(s.transitionWipeImage, -1);

  // A total of 0 ends at the first draw.
  s.transitionRunning = 1;
  s.transitionTotal = 0;
  s.transitionRemaining = 5;
  SysInfo_DrawTransition();
  EXPECT_EQ(s.transitionRunning, 0);
}

TEST_F(SystemInfoTest, ReloadWithNoImageNameKeepsNoImage) {
  SystemInfo.transitionFrames = 12;
  SysInfo_LoadTransitionImage(-2, 99, 1);
  EXPECT_EQ(SystemInfo.transitionImage, 0);
  EXPECT_EQ(SystemInfo.transitionFrames, 12);  // -2 leaves frames and flag
  SysInfo_LoadTransitionImage(3, 15, 0);
  EXPECT_EQ(SystemInfo.noTransitionImage, 0);
  EXPECT_EQ(SystemInfo.transitionFrames, 15);
  EXPECT_EQ(SystemInfo.transitionImageName.rfind(Data_FolderPath, 0), 0u);
}

TEST_F(SystemInfoTest, TransitionScreensResetTheQueuedCommonEvent) {
  SystemInfo.windowState[10] = 5;
  SysInfo_CreateTransitionScreens();
  EXPECT_EQ(SystemInfo.windowState[10], -1);
}
