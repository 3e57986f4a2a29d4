// Operations of the presentation subsystem that the game-data code calls before it exists.
// Each does nothing and returns the neutral result; the presentation subsystem replaces this file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interpreter/CommandInterpreter.h"
#include "presentation/TextCodes.h"

// The fields of the system state (`Game_SystemState`) that the interpreter reads and writes.
struct Game_SystemState {
  double drawingRateFactor = 1.0;
  int32_t faceNumber = 0;
  int32_t messageWindowX = 0;
  int32_t messageWindowY = 0;
  int32_t choiceWindowX = 0;
  int32_t choiceWindowY = 0;
  int16_t pauseCursorX = -1;
  int16_t pauseCursorY = -1;
  int32_t nextChoiceInitial = 0;
  int32_t baseFontSize = 0;
  int32_t messageSpeed = 0;
  int32_t messageWait = 0;
  int32_t pictureTextSpeed = 0;
  uint8_t showChoiceWindow = 0;
  int32_t keyRepeatFirst = 1;
  int32_t keyRepeatNext = 1;
  int32_t choiceSounds[3] = {0, 0, 0};
  int32_t textShadow = 0;
  int32_t choiceCursorMode = 0;
  int32_t rubyFontSize = 0;
  int32_t saveLoadResult = 0;
  int32_t currentSaveNumber = 0;
  int32_t choiceMarginX = 0;
  int32_t choiceMarginY = 0;
  int32_t frameCount = 0;
  int32_t playTimeSeconds = 0;
  int32_t playTimeMilliseconds = 0;
  int32_t internalFps = 0;
  int32_t drawingFps = 0;
  int32_t frameSkipLevel = 0;
  int16_t playerShadow = 0;
  int16_t followerSpacing = 0;
  int32_t stringInputState = 0;
  int16_t stringInputX = 0;
  int16_t stringInputY = 0;
  int32_t stringInputAntialias = 0;
  int32_t characterDrawSetting = 0;
  int32_t moveRouteSetting = 0;
  int32_t keyDecide = 0;
  int32_t keyCancel = 0;
  int32_t keySub = 0;
  int32_t padSubMask = 0;
  int32_t decideRepeat = 0;
  int32_t cancelRepeat = 0;
  int32_t fogNumber = 0;
  int32_t fogSpeedX = 0;
  int32_t fogSpeedY = 0;
  int32_t fogDrawType = 0;
  int32_t fogOpacity = 0;
  int32_t panoramaNumber = 0;
  int32_t panoramaSpeedX = 0;
  int32_t panoramaSpeedY = 0;
  int32_t mouseForMessages = 0;
  uint8_t mousePointer = 0;
  std::vector<int32_t> followerShadows = std::vector<int32_t>(5, -1);  // -1: as the player
  int32_t bgmVolume = 0;
  int32_t bgsVolume = 0;
  int32_t bgmCorrection = 0;
  int32_t bgsCorrection = 0;
  int32_t seCorrection = 0;
  int32_t extendedZoomDisplay = 0;
  int32_t smoothZoom = 0;
  int32_t crispNextPicture = 0;
  int32_t fontThickness = 0;
  int32_t mapTilesNotSaved = 0;
  int32_t diagonalCorrectionX = 0;
  int32_t diagonalCorrectionY = 0;
  int32_t centreCorrectionX = 0;
  int32_t centreCorrectionY = 0;
  uint8_t padHatDirections = 0;
  uint8_t leftStickDirections = 0;
  std::string textBeforeMessage;
  std::string textAfterMessage;
  std::string panoramaImage;
  std::string fogImage;
  std::string playingBgmName;
  std::string playingBgsName;
  Game_CommandInterpreter mainRunner;
  int32_t tileDrawingMode = 0;  // 1: the tile layers are drawn from a cached image
  int32_t instantRouteSetting = 0;  // not 0: a new forced route runs its first step twice at once
};

// The one system-state global; `SysState_Construct` builds it anew.
extern Game_SystemState SystemState;
void SysState_Construct();

// The fields of the sound manager (`Game_SoundManager`) that the interpreter reads and writes;
// index 0 is the BGM, 1 the BGS.
struct Game_SoundManager {
  int32_t fadeRunning[2] = {0, 0};
  int32_t fadeSteps[2] = {0, 0};
  int32_t fadeStartVolume[2] = {0, 0};
  int32_t targetVolume[2] = {0, 0};
  int32_t masterVolume[2] = {100, 100};
  int32_t tempo[2] = {100, 100};
  int32_t playingNumber[2] = {-1, -1};
  int32_t playingHandle[2] = {-1, -1};
  int32_t baseFrequency[2] = {0, 0};
  uint8_t bgmIsMidi = 0;
  int32_t midiState = 0;
};

// The one sound-manager global; `GameSound_Construct` builds it anew.
extern Game_SoundManager SoundManager;
void GameSound_Construct();
void GameSound_StopAll();
// Releases the loaded sounds and sizes the sound tables again from the system database.
void GameSound_ResetTables();
// The pictures global (`Game_PictureList`).
void PictureList_Clear(bool releaseImages);
// The picture's file name, or its text for a picture shown from text; "<<NotFound>>" when no
// picture has that number.
std::string Picture_GetName(int32_t number);
// The mask screen's in-use flag (`Game_ScreenMask`): 1 while an event command uses it.
int ScreenMask_InUseFlag();
// The base font size of the system state (system value 8).
int SysState_BaseFontSize();
// Deletes the font handle of a runtime font slot and leaves the slot empty; slot 0 is the main
// font.
void GameFont_Delete(int32_t slot);
// The picture list: the place of a picture number (where it stands or would stand), the number of
// the picture at a place (-1: none) and a property of that picture (codes 0 - 22; -1 otherwise).
int32_t PictureList_FindIndex(int32_t number);
int32_t Picture_NumberAt(int32_t index);
int32_t Picture_GetProperty(int32_t index, int32_t code);
// The MIDI player's play position and the length of the playing MIDI list entry, in milliseconds.
int32_t GameSound_MidiPlayPosition();
int32_t GameSound_MidiLength();
// The face a text-input field is drawn with: the fifth font slot's face when it has one that is
// installed, else the display language's default face.
std::string GameFont_TextInputFaceName();
