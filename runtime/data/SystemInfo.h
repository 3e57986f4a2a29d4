// The runtime's loose state (`Game_SystemInfo`): scene state, message and choice windows,
// pending transfer, screen transition, frame timings and texts behind some system strings.
#pragma once

#include <cstdint>
#include <string>

// The operating-system version record as GetVersionExA fills it (148 bytes).
struct SysInfo_OsVersion {
  uint32_t size = 148;
  uint32_t majorVersion = 0;
  uint32_t minorVersion = 0;
  uint32_t buildNumber = 0;
  uint32_t platformId = 0;
  char servicePack[128] = {};
};

struct Game_SystemInfo {
  int32_t sceneState = 0;                 // 1 running, 0 back to the title, -1 end
  std::string messagePendingText;
  std::string messageCommandText;
  std::string transitionImageName;
  std::string choicePendingText;
  int32_t windowState[11] = {-1, 99, 0, 0, 0, -1, -1, 99, 0, 0, -1};
  uint8_t windowOnScreen = 0;
  uint8_t transferPending = 0;
  uint8_t transitionRunning = 0;
  uint8_t transferTransition = 0;  // a transfer of kind 2: the scene draws only the transition until it ends
  int32_t transferRequest[4] = {0, 0, 0, 0};  // map id, X, Y (half tiles), direction to keep
  int32_t messageOwnerRunner = 0;
  int32_t choiceOwnerRunner = 0;
  uint8_t choiceWithMessage = 0;
  uint8_t followUpFlag = 0;
  uint8_t screenCaptured = 0;
  uint8_t transitionFlag = 0;
  uint8_t noTransitionImage = 1;          // 1: fade; 0: wipe through the transition image
  int32_t transitionCounter = 20;
  int32_t transitionFrames = 20;
  int32_t transitionImage = 0;            // graph handle; 0 or less: none
  int32_t transitionGraph = 0;            // graph handle of the captured screen
  uint8_t captureRequest = 0;
  uint8_t titleResetFlag = 0;
  int32_t secondScreenGraph = 0;
  int32_t messageWindowShown = 0;
  uint8_t windowByte = 0;
  uint8_t closeWhenFinished = 0;
  int32_t stateNumberA = 0;
  int32_t choiceCursor = -1;
  uint8_t forceClose = 0;
  int32_t stateNumberB = 0;
  uint8_t graphicsReloaded = 0;
  // The five newest game-update times, newest first, then the drawing time of the previous drawn
  // frame (microseconds).
  int64_t frameTimings[10] = {};
  SysInfo_OsVersion osVersion;
  std::string messageWindowText;
  uint8_t stateByteB = 0;
  std::string choiceTexts[10];
  int32_t stringInputActive = 0;
  int32_t soundNumber = -1;
  uint8_t soundByte = 0;  // the MIDI song is paused
  int32_t clockBase = 0;
  int32_t clockOffset = 0;
  int32_t soundState[4] = {0, 0, 0, 0};  // [0..2]: the sound-entry counts of BGM, BGS and SE
  uint8_t panoramaChanged = 0;
  uint8_t fogChanged = 0;
  int32_t mapSoundNumbers[2] = {0, 0};  // the BGM and BGS entry volumes (%)
  int32_t commandCounter = 0;
  int32_t oldRichTextRule = 0;            // 1 when the data version word is 202 or less
  int32_t soundSetting = 0;  // the volume of the last sound command
  int32_t cursorClipSwitch = 1;
  int32_t cursorClipEnabled = 0;
  int32_t downloadSetting = 0;
  uint8_t stateByteC = 0;
  std::string lastErrorText;
  uint8_t mapRedrawFlag = 1;
  int32_t currentRunner = 0;
  int32_t stateNumbersD[2] = {0, 0};
  int32_t drawingNumbers[6] = {-99999, -99999, -99999, -99999, -99999, -99999};
  int32_t secondStart = 0;
  int32_t transitionType = -1;            // non-zero fade, 0 wipe
  int32_t transitionWipeImage = -1;
  int32_t transitionRemaining = -1;
  int32_t transitionTotal = -1;
  int32_t tailNumbers[4] = {0, 0, 0, 0};
  int32_t soundFileSlot[3] = {0, 0, 0};  // the rotating file slot (0 - 9) of each sound kind
  uint8_t keyInputHold[3] = {0, 0, 0};  // hold the player's input (first, or both others)
  // The window caption's form: 0 plain, 1 frame rates, -10 / -11 build the plain / rate caption
  // once; other values leave the caption alone.
  int32_t captionMode = 0;
  int32_t dataReloadRequest = 0;  // the next game frame reloads the game's data
};

// The one system-information global.
extern Game_SystemInfo SystemInfo;

void SysInfo_Construct();
void SysInfo_Destroy();
void SysInfo_CreateTransitionScreens();
void SysInfo_ClipCursor(int32_t switchValue);
void SysInfo_DrawTransition();
void SysInfo_LoadTransitionImage(int32_t dataNumber, int32_t frames, uint8_t flag);
