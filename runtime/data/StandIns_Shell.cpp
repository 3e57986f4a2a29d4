/*
 * Defines the shell's globals with their start values, a 640 x 480 screen at scale 1 with 32-pixel
 * tiles, and answers both memory queries with 0. The transition and cursor code takes its screen
 * size from here.
 */
#include "StandIns_Shell.h"

#include "StandIns_Report.h"
#include "VzSystemWin.h"
#include "presentation/SystemState.h"

int32_t App_ScreenWidth = 640;
int32_t App_ScreenHeight = 480;
int32_t App_ScreenScale = 1;
int32_t App_ConfiguredAlwaysRun = 0;
int32_t App_TileSize = 32;
int32_t App_TestPlay = 0;
int32_t App_ResetHistory = 0;
int32_t App_FrameSkipLevel = 0;
int32_t App_FrameFactor = 1;
std::vector<std::string> App_StartArguments;
std::string App_StartFolder;
std::string App_StartDataFolder;
int32_t App_DefaultSamplingMode = 1;


uint8_t App_ReloadFlag = 0;
uint8_t App_PanoramaByFileName = 0;
uint8_t App_FogByFileName = 0;
uint8_t App_TilesFromMapFile = 0;

int32_t App_WorkingSetMiB() { return 0; }
int32_t App_AvailableMemoryMiB() { return 0; }
