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
