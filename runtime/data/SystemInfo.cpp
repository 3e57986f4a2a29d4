/*
 * Holds the system record and runs the screen transition and the cursor clipping from its fields.
 * For a transition, one function makes the two screen graphs, another loads the blend image and
 * sets the frame count, and SysInfo_DrawTransition captures the old screen and blends it over the
 * new one. That drawing reads transitionRemaining but does not count it down.
 */
#include "SystemInfo.h"

#include "BasicData.h"
#include "Globals.h"
#include "RoVirozeruCapture.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruLoad.h"
#include "RoVirozeruState.h"
#include "RuntimeSystem.h"
#include "TextUtil.h"
#include "VzWindowPublic.h"
#include "data/Database.h"
#include "shell/App.h"
#include "shell/GameIni.h"

#include <cstring>

Game_SystemInfo SystemInfo;

// Reads the data version from BasicData, so that should be loaded first: with fewer than 16
// setting words the version counts as 10000. Version 202 still gives the old rich-text rule, 203
// does not.
void SysInfo_Construct() {
  SystemInfo = Game_SystemInfo();
  RtSys_GetVersionA(&SystemInfo.osVersion);
  int16_t dataVersion = BasicData.settingWords.size() > 15 ? BasicData.settingWords[15] : 10000;
  SystemInfo.oldRichTextRule = dataVersion <= 202 ? 1 : 0;
}

void SysInfo_Destroy() {
  Game_SystemInfo& s = SystemInfo;
  // Swapping with an empty temporary lets go of the text's storage, which clear() may keep. The
  // graph handles are not deleted here.
  std::string().swap(s.messagePendingText);
  std::string().swap(s.messageCommandText);
  std::string().swap(s.transitionImageName);
  std::string().swap(s.choicePendingText);
  std::string().swap(s.messageWindowText);
  for (std::string& t : s.choiceTexts) std::string().swap(t);
  std::string().swap(s.lastErrorText);
}

void SysInfo_CreateTransitionScreens() {
  Game_SystemInfo& s = SystemInfo;
  VuZor::Graphics_DeleteGraphHandle(s.transitionGraph, 0);
  VuZor::Graphics_DeleteGraphHandle(s.secondScreenGraph, 0);
  s.transitionGraph = 0;
  s.secondScreenGraph = 0;
  s.windowState[10] = -1;
  int32_t k = App_ScreenScale >= 1 ? App_ScreenScale : 1;
  // Rounds down to a multiple of the scale: a width of 641 at scale 2 gives 640.
  int32_t w = k * (App_ScreenWidth / k);
  int32_t h = k * (App_ScreenHeight / k);
  s.transitionGraph = VuZor::Graphics_MakeEmptyGraph(w, h, 0);
  s.secondScreenGraph = VuZor::Graphics_MakeEmptyGraph(w, h, 0);
}

void SysInfo_ClipCursor(int32_t value) {
  Game_SystemInfo& s = SystemInfo;
  // -1 keeps the switch and only applies the clipping again, for instance after the window moved.
  if (value != -1) s.cursorClipSwitch = value >= 1 ? 1 : 0;
  if (WindowModeFlag != 0 && s.cursorClipSwitch != 0 && s.cursorClipEnabled != 0) {
    int32_t x = 0, y = 0;
    RtSys_ClientOrigin(VuZor::Window_GetMainWindowHandle(), &x, &y);
    double scale = VuZor::Window_GetSizeScale(nullptr, nullptr);
    RtSys_Rect r;
    r.left = x;
    r.top = y;
    // An origin x of 100, scale 1.5 and width 640 put the right edge at 1060.
    r.right = static_cast<int32_t>(x + scale * App_ScreenWidth);
    r.bottom = static_cast<int32_t>(y + scale * App_ScreenHeight);
    RtSys_ClipCursor(&r);
  } else {
    RtSys_ClipCursor(nullptr);
  }
}

void SysInfo_DrawTransition() {
  Game_SystemInfo& s = SystemInfo;
  if (!s.transitionRunning) return;
  VuZor::Graphics_SetDrawBrightness(255, 255, 255);
  if (s.transitionRemaining >= 0 && s.transitionTotal > 0) {
    // The old screen's weight falls from 255 to 0: 15 of 30 frames left gives 127. The 64-bit
    // product keeps large frame counts from overflowing.
    int32_t part = static_cast<int32_t>(static_cast<int64_t>(s.transitionRemaining) * 255 /
                                        s.transitionTotal);
    if (s.transitionType != 0) {
      VuZor::Graphics_SetBlendMode(1, part);
      VuZor::Graphics_DrawImageAt(0, 0, s.transitionGraph, 0);
    } else {
      VuZor::Graphics_SetBlendMode(1, 255);
      // The wipe's border value runs the other way, from 0 up to 255.
      VuZor::Graphics_DrawGraphWithBlendImage(0, 0, s.transitionGraph, 0, s.transitionWipeImage,
                                              255 - part, 64);
    }
    return;
  }
  // Reached once the remaining count is negative or the total is not positive, so a request made
  // during a blend waits for its end.
  if (s.captureRequest) {
    s.captureRequest = 0;
    VuZor::Graphics_CaptureScreenToGraph(0, 0, App_ScreenWidth, App_ScreenHeight, s.transitionGraph);
    s.screenCaptured = 0;
    s.transitionRunning = 1;
    s.transitionCounter = s.transitionTotal;
    s.transitionRemaining = s.transitionTotal;
    return;
  }
  s.transitionRunning = 0;
  s.transferTransition = 0;
  s.transitionType = -1;
  // When both fields hold the same handle it still belongs to transitionImage and must stay.
  if (s.transitionWipeImage != s.transitionImage) {
    VuZor::Graphics_DeleteGraphHandle(s.transitionWipeImage, 0);
    s.transitionWipeImage = -1;
  }
}

namespace {

// The name comes from the game's data (or a save): an image outside the game folder is one that
// does not load.
int32_t LoadBlendImage(const std::string& path) {
  // The prefix test comes first because the offset into the path is valid only when the path
  // begins with the folder.
  const bool inData = path.compare(0, Data_FolderPath.size(), Data_FolderPath) == 0;
  if (!inData || !Util_IsRelativePathText(path.c_str() + Data_FolderPath.size())) return -1;
  RtSys_SyncFileRoots();  // found from the game folder as it stands
  return VuZor::Graphics_LoadBlendImage(path.c_str());
}

}  // namespace

void SysInfo_LoadTransitionImage(int32_t dataNumber, int32_t frames, uint8_t flag) {
  Game_SystemInfo& s = SystemInfo;
  // An image still used by a running wipe is deleted when the wipe ends.
  if (s.transitionImage != s.transitionWipeImage && s.transitionImage >= 1)
    VuZor::Graphics_DeleteGraphHandle(s.transitionImage, 0);
  s.transitionImage = 0;
  if (dataNumber >= 0) {
    s.transitionImageName = Data_FolderPath + Db_ReadSystemString(11, dataNumber, 0);
    s.transitionImage = LoadBlendImage(s.transitionImageName);
    s.noTransitionImage = 0;
  } else if (dataNumber == -2) {
    // -2 loads the remembered name again and keeps the frames and flag; with no name the image
    // stays 0.
    if (!s.transitionImageName.empty()) s.transitionImage = LoadBlendImage(s.transitionImageName);
    return;
  } else {
    s.transitionImageName.clear();
    s.noTransitionImage = 1;
  }
  s.transitionFrames = frames;
  s.transitionFlag = flag;
}
