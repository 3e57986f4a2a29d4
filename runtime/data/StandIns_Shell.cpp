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

Game_DownloadRequest DownloadRequest;
void Net_InitRequest() { DownloadRequest = Game_DownloadRequest(); }
void Net_DestroyRequest() {}
void Net_Abort() { RtStandIns_Report("Net_Abort()"); }
void App_ReloadAllGraphics() { RtStandIns_Report("App_ReloadAllGraphics()"); }
void Save_ConstructStore() {}
void Save_DestroyStore() {}
void Save_FlushPending() {}

void Debug_HandleFunctionKeys() {}

uint8_t App_ReloadFlag = 0;
uint8_t App_PanoramaByFileName = 0;
uint8_t App_FogByFileName = 0;
uint8_t App_TilesFromMapFile = 0;

void Debug_DrawStatus() {}
void Net_Poll() {}

// Counts frames by half seconds, as the frame loop's pacing needs a measured rate; the status
// line's issue replaces it with the whole frame counter.
int32_t Debug_CountFrame(bool counted) {
  static int32_t halfStart = 0, frames = 0, slots[2] = {0, 0}, index = 0, secondStart = 0;
  static bool started = false;
  const int32_t now = VuZor::System_GetMillisecondCount();
  if (!started) {
    started = true;
    halfStart = secondStart = now;
  }
  // Differences of the 31-bit millisecond count are taken across its wrap.
  auto since = [now](int32_t then) { return static_cast<int32_t>((static_cast<uint32_t>(now) - static_cast<uint32_t>(then)) & 0x7FFFFFFFu); };
  if (counted) {
    ++frames;
    if (since(halfStart) >= 500) {
      slots[index] = frames;
      index = (index + 1) % 2;
      frames = 0;
      halfStart = now;
    }
  }
  if (since(secondStart) >= 1000) {
    const int32_t n = since(secondStart) / 1000;
    SystemState.playTimeSeconds += n;
    secondStart = static_cast<int32_t>((static_cast<uint32_t>(secondStart) + static_cast<uint32_t>(n) * 1000u) & 0x7FFFFFFFu);
  }
  SystemState.playTimeMilliseconds = since(secondStart);
  SystemState.internalFps = slots[0] + slots[1];
  return SystemState.internalFps;
}
bool Debug_PositionWarningOff() { return false; }
int32_t App_WorkingSetMiB() { return 0; }
int32_t App_AvailableMemoryMiB() { return 0; }
