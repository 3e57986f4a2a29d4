// Operations and globals of the game shell that the game-data code uses before the shell
// exists. Each operation does nothing; the globals hold their start values. The shell replaces
// this file.
#pragma once

#include <cstdint>

// 1: the game runs in a window; 0: full screen ("Game.ini" key "WindowModeFlag").
extern int32_t WindowModeFlag;
// Screen size in pixels and the drawing scale divisor (1 or 2).
extern int32_t App_ScreenWidth;
extern int32_t App_ScreenHeight;
extern int32_t App_ScreenScale;
// The always-run value that start-up read from the game's settings.
extern int32_t App_ConfiguredAlwaysRun;

// The download request global (`Game_DownloadRequest`).
void Net_InitRequest();
void Net_DestroyRequest();
// The save store global (`Game_SaveDataStore`).
void Save_ConstructStore();
void Save_DestroyStore();
// Writes every save file marked pending.
void Save_FlushPending();

// The input state as of the last poll (`Game_InputState`): the fields read so far.
struct GameInput_StateRecord {
  bool decideHeld = false;
  bool decidePressed = false;
  bool mouseLeftHeld = false;
  bool mouseLeftPressed = false;
  bool f11Pressed = false;
  bool f12Pressed = false;
};
extern GameInput_StateRecord Game_InputState;
// Reads keyboard, mouse and pad into Game_InputState (once per frame).
void GameInput_Poll();
// The test-play function keys, once per call.
void Debug_HandleFunctionKeys();
