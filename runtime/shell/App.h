// The shell's program-wide values that the rest of the runtime reads: the screen and tile sizes,
// the frame factor, test play, how the program was started, and the orderly end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
// Set around the map update of the refresh block: the events choose their pages again without
// the side effects of a page change.
extern uint8_t App_ReloadFlag;

// Ends the program in order (the shell's shutdown; runtime/shell/Startup.cpp).
void App_Shutdown();
// The program's working set and the machine's available physical memory, in MiB.
int32_t App_WorkingSetMiB();
int32_t App_AvailableMemoryMiB();
