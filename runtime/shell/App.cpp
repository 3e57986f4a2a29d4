/*
 * Defines the program-wide values of the shell with the start values they hold until other code
 * sets them, and turns the system's memory counts from bytes into whole MiB.
 */
#include "App.h"

#include "VzSystemWin.h"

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

namespace {
// Bytes shifted right by 20; 0 when the system does not tell.
int32_t MiB(int64_t bytes) { return bytes > 0 ? static_cast<int32_t>(bytes >> 20) : 0; }
}  // namespace

// The shift rounds down: 5,767,168 bytes (5.5 MiB) come out as 5.
int32_t App_WorkingSetMiB() { return MiB(VuZor::System_GetWorkingSetSize()); }
int32_t App_AvailableMemoryMiB() { return MiB(VuZor::System_GetAvailablePhysicalMemory()); }
