// Operations and globals of the game shell that the game-data code uses before the shell
// exists. Each operation does nothing; the globals hold their start values. The shell replaces
// this file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The player options of "Game.ini" (WindowModeFlag and the rest).
#include "shell/GameIni.h"
// The save store and the flush of pending save files.
#include "shell/Save.h"
// The function keys, the graphics reload, the debug log and the position-warning switch.
#include "shell/DebugLog.h"
#include "shell/FrameCounter.h"
#include "shell/FunctionKeys.h"
// The download request: start, poll, abort and its progress.
#include "shell/Download.h"

// Screen size in pixels and the drawing scale divisor (1 or 2).
extern int32_t App_ScreenWidth;
extern int32_t App_ScreenHeight;
extern int32_t App_ScreenScale;
// The always-run value that start-up read from the game's settings.
extern int32_t App_ConfiguredAlwaysRun;
// Tile size in pixels of the running game: 16, 32, 40 or 48.
extern int32_t App_TileSize;
// 1 in test play.
extern int32_t App_TestPlay;
// 0 none, 1 reset by F12, 2 reset by command.
extern int32_t App_ResetHistory;
// The frame-skip level of the frame loop (0 - 2).
extern int32_t App_FrameSkipLevel;
// 60 / the game's frames per second, at least 1.
extern int32_t App_FrameFactor;
// The arguments the program was started with (its name left out) and the folder that was
// current then; the restart service starts the program again with them.
extern std::vector<std::string> App_StartArguments;
extern std::string App_StartFolder;
// The data folder the game started from.
extern std::string App_StartDataFolder;
// The game's default texture sampling mode, set again after draws that asked for nearest sampling.
extern int32_t App_DefaultSamplingMode;



// Runtime flags of the shell that the live map reads and sets.
extern uint8_t App_ReloadFlag;          // around the map update after a test-play data reload
extern uint8_t App_PanoramaByFileName;  // the panorama is named by its file name
extern uint8_t App_FogByFileName;
extern uint8_t App_TilesFromMapFile;    // a restored save kept the map file's tiles

// Ends the program in order (the shell's shutdown; runtime/shell/Startup.cpp).
void App_Shutdown();
// The program's working set and the machine's available physical memory, in MiB.
int32_t App_WorkingSetMiB();
int32_t App_AvailableMemoryMiB();
