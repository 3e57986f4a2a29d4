// The saved system state (`Game_SystemState`): the fields behind most system values, the main
// runner, tone and flash, panorama, fog and sound settings, the screen filter and captures, and
// its save record. Fields that system value 9,000,000 + n reads carry "SV n".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interpreter/CommandInterpreter.h"

// One layer of the screen filter: hue, saturation, brightness and blur with their transitions.
struct SysState_FilterLayer {
  int32_t hue = 0, saturation = 0, brightness = 0;
  int32_t startHue = 0, startSaturation = 0, startBrightness = 0;
  int32_t blur = 0, startBlur = 0;
  int32_t colourLeft = 0, colourTotal = 0, blurLeft = 0, blurTotal = 0;
};

struct Game_SystemState {
  float drawingRateFactor = 1.0f;
  Game_CommandInterpreter mainRunner;
  uint8_t savedBytes[2] = {0, 0};
  int32_t playTimeSeconds = 0;  // SV 29
  int32_t savedWord = 0;
  int32_t playTimeMilliseconds = 0;  // not saved
  int32_t currentBgmNumber = -1;
  int32_t currentBgsNumber = -1;
  int32_t internalFps = 0;  // SV 31
  int32_t drawingFps = 0;   // SV 32
  int32_t faceNumber = 0;   // SV 0
  int32_t messageWindowX = -1;  // SV 1
  int32_t messageWindowY = -1;  // SV 2
  int32_t choiceWindowX = -1;   // SV 3
  int32_t choiceWindowY = -1;   // SV 4
  int32_t choiceSounds[3] = {-1, -1, -1};  // SV 17 - 19
  int32_t nextChoiceInitial = 0;  // SV 7
  int16_t toneCurrent[3] = {0, 0, 0};
  int16_t toneEnd[3] = {0, 0, 0};
  int16_t toneStart[3] = {0, 0, 0};
  int16_t toneFramesLeft = -1;
  int16_t toneTotalFrames = -1;
  int16_t flash[3] = {0, 0, 0};
  int16_t flashFramesLeft = -1;
  int16_t flashTotalFrames = -1;
  int32_t saveLoadResult = 0;  // SV 24, not saved
  int32_t frameSkipLevel = 0;  // SV 33: the drawing-rate mode
  int32_t baseFontSize = 12;   // SV 8
  int32_t panoramaNumber = -1;  // SV 66
  int32_t panoramaSpeedX = 0;   // SV 67
  int32_t panoramaSpeedY = 0;   // SV 68
  int32_t fogNumber = -1;       // SV 61
  int32_t fogSpeedX = 0;        // SV 62
  int32_t fogSpeedY = 0;        // SV 63
  int32_t fogDrawType = 0;      // SV 64
  int32_t fogOpacity = 255;     // SV 65
  int16_t playerShadow = 0;     // SV 36: the party's shadow number
  int32_t keyRepeatFirst = 16;  // SV 15
  int32_t keyRepeatNext = 5;    // SV 16
  int32_t currentSaveNumber = -1;  // SV 25
  uint8_t eventsKeepMoving = 0;  // map events move while an event runs
  int16_t pauseCursorX = 0;  // SV 5
  int16_t pauseCursorY = 0;  // SV 6
  uint8_t unsavedByte = 1;
  int16_t followerSpacing = 2;  // SV 37
  int32_t stringInputState = 0;  // SV 39, not saved
  int16_t stringInputX = 0;  // SV 40
  int16_t stringInputY = 0;  // SV 41
  int32_t messageSpeed = 120;  // SV 9
  int32_t pictureTextSpeed = 1000000;  // SV 11
  int32_t messageWait = 1;  // SV 10
  uint8_t showChoiceWindow = 1;  // SV 14
  int32_t cameraFixed = 0;
  int32_t textShadow = 0;  // SV 21
  int32_t mouseForMessages = 0;  // SV 73
  int32_t commandWordA = -1;
  int32_t commandWordB = 20;
  uint8_t commandByte = 0;
  std::vector<std::string> partyStrings;
  std::vector<int32_t> followerShadows = std::vector<int32_t>(5, -1);  // SV 87 - 91
  int32_t choiceCursorMode = 0;  // SV 22
  int32_t panoramaParallax = 0;
  int32_t fogParallax = 0;
  int32_t decideRepeat = 0;  // SV 59
  int32_t cancelRepeat = 0;  // SV 60
  int32_t keyDecide = 144;   // SV 52
  int32_t keyCancel = 145;   // SV 53
  int32_t keySub = 146;      // SV 54
  int32_t inputWordA = 16;
  int32_t inputWordB = 32;
  int32_t padSubMask = 64;   // SV 57
  int32_t frameCount = 0;    // SV 28
  std::string textBeforeMessage;  // system string A
  std::string textAfterMessage;   // system string B
  int32_t bgmCorrection = 100;  // SV 100 - 102: master volumes
  int32_t bgsCorrection = 100;
  int32_t seCorrection = 100;
  std::string playingBgmName;
  int32_t bgmVolume = 0;  // music play volume and its two further values
  int32_t bgmPlayB = 0;
  int32_t bgmPlayC = 0;
  std::string playingBgsName;
  int32_t bgsVolume = 0;
  int32_t bgsPlayB = 0;
  int32_t bgsPlayC = 0;
  std::string panoramaImage;
  std::string fogImage;
  std::string stringSlots[3];
  uint8_t mousePointer = 1;  // SV 74
  uint8_t followersActive = 1;
  int32_t characterDrawSetting = 0;  // SV 49: vertical offset of every character
  int32_t stringInputAntialias = 1;  // SV 42
  int32_t moveRouteSetting = 0;      // SV 50: extra route step
  int32_t rubyFontSize = 10;         // SV 23
  int32_t extendedZoomDisplay = 0;   // SV 121: the map's image-tile mode, 1 on
  std::vector<std::string> imageTileNames;
  std::vector<int32_t> imageTileX;
  std::vector<int32_t> imageTileY;
  std::vector<int32_t> imageTileFrameSizes;
  int32_t crispNextPicture = 0;  // SV 123
  int32_t smoothZoom = 0;        // SV 122
  int32_t fontThickness = 5;     // SV 125
  int32_t mapTilesNotSaved = 0;  // SV 127
  int32_t diagonalCorrectionX = 100;  // SV 129
  int32_t diagonalCorrectionY = 100;  // SV 130
  int32_t centreCorrectionX = 0;      // SV 131: camera offset X
  int32_t centreCorrectionY = 0;      // SV 132
  uint8_t padHatDirections = 1;       // SV 134
  uint8_t leftStickDirections = 1;    // SV 135
  std::vector<int32_t> imageTileFrameCounts;
  std::vector<int32_t> imageTileFramePeriods;
  int32_t rendererWord = 0;  // non-zero: characters are placed by the renderer's first drawn row
  int32_t filterTarget = -1;
  int32_t filterEnabled = 0;
  int32_t filterAMode = 0;
  int32_t filterBMode = 0;
  SysState_FilterLayer filterA;
  SysState_FilterLayer filterB;
  int32_t captureImageA = -1, captureImageB = -1;
  int32_t captureGraphA = -1, captureGraphB = -1;
  int32_t captureRequestA = 0, captureRequestB = 0, capturedB = 0, capturedA = 0;
  int32_t effectsWord = 0;  // the tile-mask flag: 1 the tile layers draw through the screen mask
  int32_t choiceMarginX = 0;  // SV 26
  int32_t choiceMarginY = 0;  // SV 27
  std::string stringAfterMargins;
  std::vector<std::string> runtimeFontStrings;  // the faces requested for font slots 0..4
  std::string fontString;                      // the face in use of slot 4
  std::vector<int32_t> fontList;               // per slot: 1 installed, -1 fallback, 0 none
  int32_t displayLanguage = -1;
};

// The one system-state global.
extern Game_SystemState SystemState;

void SysState_Construct();
void SysState_Destroy();
// Lets go of what a system state holds outside itself (its captured images, its main runner).
void SysState_Destroy(Game_SystemState& state);
void SysState_SetScreenDefaults();
// The base font size (system value 8).
int SysState_BaseFontSize();
void SysState_SetScreenDefaults(Game_SystemState& s);
void SysState_MakeScreen();
// The save record at the save buffer's cursor (only counted while measuring).
bool SysState_Save(const Game_SystemState& s);
// Reads what the save holds; a cut record keeps the fields after the cut (false then).
bool SysState_Load(Game_SystemState& s);
