#include "VzRunGame.h"

#include <algorithm>
#include <cstdint>

#include "BasicData.h"
#include "CommonEvent.h"
#include "DataReader.h"
#include "Database.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "map/MapDrawing.h"
#include "TileSet.h"
#include "interpreter/CommandInterpreter.h"
#include "presentation/SoundManager.h"
#include "shell/App.h"
#include "shell/FunctionKeys.h"
#include "SystemInfo.h"
#include "Variables.h"
#include "interpreter/ErrorReport.h"
#include "presentation/ChoiceWindow.h"
#include "presentation/MessageWindow.h"
#include "presentation/Picture.h"
#include "presentation/SystemState.h"
#include "shell/AutoPlay.h"
#include "shell/Download.h"
#include "shell/GameFrame.h"
#include "shell/GameInput.h"
#include "shell/GameState.h"
#include "shell/Save.h"

namespace {

std::vector<std::string> g_reports;
int g_endCode = 0;
bool g_ended = false;  // the game asked to end the process, with g_endCode
// The scene's two windows; their images are loaded only where the library draws (--shot).
Game_MessageWindow g_messageWindow;
Game_ChoiceWindow g_choiceWindow;
bool g_windowsBuilt = false;

void DestroyWindows() {
  if (!g_windowsBuilt) return;
  MsgWin_Destroy(g_messageWindow);
  ChoiceWin_Destroy(g_choiceWindow);
  MsgWin_Current = nullptr;
  ChoiceWin_Current = nullptr;
  g_windowsBuilt = false;
}

void RecordEnd(int code) {
  g_endCode = code;
  g_ended = true;
}

// The report draws nothing here; it is recorded once written and acknowledged at once.
void RecordReport() { g_reports.push_back(SystemInfo.lastErrorText); }
// A cause's repeats within the frame are counted on its report (the last of that cause).
void NoteRepeats(const char* cause, const char* note) {
  const std::string head = std::string(cause) + "\n";
  for (auto r = g_reports.rbegin(); *cause && r != g_reports.rend(); ++r) {
    if (r->compare(0, head.size(), head) != 0) continue;
    *r += "\n";
    *r += note;
    return;
  }
  g_reports.push_back(note);
}
Game_Scene* g_scene = nullptr;

// A frame's reports: repeats of one cause within it are one report, as the game's frame loop takes them.
struct ReportFrame {
  ReportFrame() { ErrorReport_BeginFrame(); }
  ~ReportFrame() { ErrorReport_EndFrame(); }
  ReportFrame(const ReportFrame&) = delete;
  ReportFrame& operator=(const ReportFrame&) = delete;
};

// Set while a report's acknowledgement stands in the input record and no poll has run since.
bool g_acknowledged = false;
void Acknowledge() {
  Game_InputState.decidePressed = true;
  g_acknowledged = true;
}

const ErrorReport_Services& ReportServices() {
  static ErrorReport_Services services = [] {
    ErrorReport_Services s{};
    s.updateDebugWindow = RecordReport;
    s.noteRepeats = NoteRepeats;
    s.pollInput = Acknowledge;
    return s;
  }();
  return services;
}

void RefreshAll() {
  if (CurrentMap.mapId != -1) {
    CurrentMap_RefreshEvents();
  } else {
    for (Game_CommonRunnerEntry& entry : CurrentMap.commonRunners)
      CurrentMap_RefreshCommonRunner(entry);
  }
  Interp_EventRefreshFlag = 0;
}

int32_t SettingWord(size_t i, int32_t fallback) {
  return i < BasicData.settingWords.size() ? BasicData.settingWords[i] : fallback;
}

int32_t FrameFactorOf() {
  const int fps = BasicData.settingBytes.size() > 4 ? static_cast<uint8_t>(BasicData.settingBytes[4]) : 60;
  return fps > 0 && 60 / fps >= 1 ? 60 / fps : 1;
}

}  // namespace

std::string VzRun_TextListJson(const std::vector<std::string>& v) { return AutoPlay_TextListJson(v); }

void VzRun_ApplyBasicSettings() {
  const int32_t tile = BasicData.settingBytes.empty() ? 32 : BasicData.settingBytes[0];
  App_TileSize = tile == 16 || tile == 32 || tile == 40 || tile == 48 ? tile : 32;
  const int32_t w = SettingWord(16, 640), h = SettingWord(17, 480);
  App_ScreenScale = w == 320 && h == 240 ? 2 : 1;
  App_ScreenWidth = w * App_ScreenScale;
  App_ScreenHeight = h * App_ScreenScale;
  App_FrameFactor = FrameFactorOf();
}

std::vector<VzRun_CommonRunner>& VzRun_CommonRunners() { return CurrentMap.commonRunners; }

void VzRun_StartFromTable(const VzRun_Options& options) {
  ErrorReport_SetServices(&ReportServices());
  App_FrameFactor = FrameFactorOf();
  SystemInfo.sceneState = 1;
  App_ResetGlobals();
  Var_Construct();
  if (options.speedUp) Interp_SpeedUpCommonEvents(Var_Running);
  Interp_SetupMainRunner(SystemState.mainRunner, true);
  // The live map's list: one entry per parallel common event, each refreshed once.
  CurrentMap_ClearParallelCommonRunners();
  CurrentMap_SetupCommonRunners();
  DestroyWindows();
  MsgWin_Construct(g_messageWindow);
  ChoiceWin_Construct(g_choiceWindow);
  MsgWin_Current = &g_messageWindow;
  ChoiceWin_Current = &g_choiceWindow;
  g_windowsBuilt = true;
}

bool VzRun_LoadGame(const VzRun_Options& options, std::string* error) {
  Data_SetDamagedFileRenaming(false);
  Data_SetEndProcessHandler(RecordEnd);
  RtSys_SetMessageBoxesOnScreen(false);
  g_endCode = 0;
  g_ended = false;
  auto fail = [&](const std::string& why) {
    std::string text = why;
    size_t n = 0;
    const RtSys_MessageBoxRecord* boxes = RtSys_ShownMessageBoxes(&n);
    if (n > 0) text += ": " + boxes[n - 1].text;
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    if (error) *error = text;
    return false;
  };
  if (BasicData_ReadGameDat(Data_FolderPath + "BasicData/Game.dat", true) != 1 || g_ended)
    return fail("cannot read " + Data_FolderName + "BasicData/Game.dat");
  Db_LoadAll(false);
  if (g_ended) return fail("cannot read the databases");
  Db_BuildNameIndex();
  if (CommonEvent_LoadFile("BasicData/CommonEvent.dat") != 1 || g_ended)
    return fail("cannot read " + Data_FolderName + "BasicData/CommonEvent.dat");
  CommonEvent_BuildNameIndex();
  // A game without tile sets runs its common events; only its maps cannot be set up.
  Tileset_LoadFile(CurrentMap_TileSetTable());
  if (g_ended) return fail("cannot read " + Data_FolderName + "BasicData/TileSetData.dat");
  VzRun_ApplyBasicSettings();
  // As the title reset does: the system state's screen defaults, the player and the followers
  // (steps, hit box, patterns, chip directions) follow the basic data just read.
  SysState_Construct();
  Player_Construct();
  VzRun_StartFromTable(options);
  return true;
}

void VzRun_SetScene(Game_Scene* scene) { g_scene = scene; }

void VzRun_AsFrame(const std::function<void()>& work) {
  const ReportFrame frame;
  work();
}

void VzRun_Frame(const std::function<void()>& draw) {
  const ReportFrame frame;
  // What the frame loop does before the game frame.
  Interp_LoadedThisFrame = 0;
  SystemInfo.titleResetFlag = 0;
  if (g_acknowledged) Game_InputState.decidePressed = false;  // a report acknowledged last frame
  g_acknowledged = false;
  SystemInfo.commandCounter = 0;
  Interp_FrameStartTime = Interp_Microseconds();
  if (SystemInfo.sceneState != 1) return;
  if (Interp_EventRefreshFlag) RefreshAll();

  const bool map = CurrentMap.mapId != -1;
  const bool current = Interp_DataVersionWord() >= 231;
  if (map) {
    CurrentMap_Update();
    if (Interp_LoadedThisFrame) return;
    if (current) {
      Character_UpdateAll(0, 1);
      MapDraw_ScrollPanorama();
      MapDraw_ScrollFog();
    }
  }
  // A download's end is taken where the game frame takes it.
  if (current) Net_Poll();
  Interp_Run(SystemState.mainRunner);
  CurrentMap_RunParallelCommonEvents();
  if (map && !Interp_LoadedThisFrame && SystemInfo.sceneState == 1)
    Character_UpdateAll(1, current ? 0 : 1);
  // The game's own transfer, where its frame makes it: the new map set up, its music started and
  // the player placed, the scene's sprites made anew where there is a scene.
  if (!Interp_LoadedThisFrame && SystemInfo.sceneState == 1 && SystemInfo.transferPending) {
    if (g_scene) Scene_ProcessTransfer(*g_scene);
    else Scene_ProcessTransferWithoutScene();
  }
  if (map && !current) {
    MapDraw_ScrollPanorama();
    MapDraw_ScrollFog();
  }
  if (!Interp_LoadedThisFrame && SystemInfo.sceneState == 1) {
    if (g_windowsBuilt) {
      ChoiceWin_Update(g_choiceWindow);
      MsgWin_Update(g_messageWindow);
    }
    PictureList_Update();
    GameSound_UpdateFrame();
    Scene_CountDownTransition();
    if (!current) Net_Poll();
  }
  if (draw) draw();
}

bool VzRun_SetupMap(int32_t mapId, int32_t x, int32_t y, std::string* error) {
  const bool hasStart = Db_GetDataCount(Db_SystemDb, 7) >= 1 && Db_GetItemCount(Db_SystemDb, 7) >= 3;
  if (mapId < 0 && !hasStart) return true;  // the game names no start map: no map is run
  if (!hasStart && (x < 0 || y < 0)) x = y = 0;
  if (mapId < 0) {
    mapId = Db_ReadInt(Db_SystemDb, 7, 0, 0);
    if (x < 0 || y < 0) {
      x = Db_ReadInt(Db_SystemDb, 7, 0, 1);
      y = Db_ReadInt(Db_SystemDb, 7, 0, 2);
    }
  }
  if (x < 0 || y < 0) {
    x = Db_ReadInt(Db_SystemDb, 7, 0, 1);
    y = Db_ReadInt(Db_SystemDb, 7, 0, 2);
  }
  // A number past the game's map table is said as it is, without trying the map.
  const int32_t listed = Db_GetDataCount(Db_SystemDb, 0);
  if (mapId >= listed) {
    if (error)
      *error = "cannot set up map " + std::to_string(mapId) +
               (listed > 0 ? ": the game lists maps 0 to " + std::to_string(listed - 1) : std::string(": the game lists no maps"));
    return false;
  }
  // As the game's first frame does: the transfer to the start, which also centres the view.
  SystemInfo.transferRequest[0] = mapId;
  auto half = [](int32_t tile) { return static_cast<int32_t>(std::min<int64_t>(2 * int64_t{std::max(0, tile)}, INT32_MAX)); };
  SystemInfo.transferRequest[1] = half(x);
  SystemInfo.transferRequest[2] = half(y);
  if (!Scene_ProcessTransferWithoutScene() || g_ended) {
    if (error) *error = "cannot set up map " + std::to_string(mapId);
    return false;
  }
  return true;
}

bool VzRun_Ended(int* code) {
  // The game also ends through its scene state (a map it cannot set up), with the status it set.
  if (code) *code = g_ended ? g_endCode : App_ExitCode;
  return g_ended || SystemInfo.sceneState == -1;
}

void VzRun_SetInput(uint32_t keys) {
  AutoPlay_SetKeys(keys);
  GameInput_SetDevice(&AutoPlay_Device());
  GameInput_Poll();
  GameInput_SetDevice(nullptr);
  g_acknowledged = false;
}

std::string VzRun_MapJson() { return AutoPlay_MapJson(); }

std::string VzRun_ViewJson() {
  std::string text = "[";
  text.append(std::to_string(CurrentMap.scrollX / 4)).append(",").append(std::to_string(CurrentMap.scrollY / 4));
  return text.append("]");
}

std::vector<std::string> VzRun_TakeReports() {
  std::vector<std::string> out;
  out.swap(g_reports);
  return out;
}

std::string VzRun_VariablesJson() { return AutoPlay_VariablesJson(); }

bool VzRun_LoadSave(const std::string& path) {
  // A load of a running game happens inside a frame: the frame's start clears what it stopped.
  const bool loaded = Save_LoadFile(0, true, false, path, false);
  SystemInfo.titleResetFlag = 0;
  Interp_LoadedThisFrame = 0;
  return loaded;
}

std::string VzRun_SaveFileProblem(const std::string& path) {
  switch (RtSys_CheckOwnFile(path)) {
    case RtSys_OwnFile::Writable: return RtSys_FileExists(path) ? std::string() : path + ": does not exist";
    case RtSys_OwnFile::FolderMissing: return path + ": its folder does not exist";
    case RtSys_OwnFile::LinkOnTheWay: return path + ": a folder on the way is a link in the game's folders";
    case RtSys_OwnFile::NotAFile:
      return path + (RtSys_IsDirectory(path) ? ": is a folder" : ": is not a regular file (a pipe or a device)");
    case RtSys_OwnFile::NotAFolder: return path + ": Not a directory: the path ends in \"/\"";
    default: return path + ": cannot be read";
  }
}

std::string VzRun_SilentLoadFailure(const std::string& path) {
  const int64_t size = RtSys_FileSize(path);
  if (size >= 0 && size <= Save_HeaderSize)
    return path + ": holds " + std::to_string(size) + " bytes, fewer than a save file's header: it is no save file";
  return path + ": could not be read as a save file";
}

bool VzRun_WriteSave(const std::string& path) { return Save_WriteRunningGame(path); }

void VzRun_End() {
  // A download still running is stopped and what it left removed: nothing outlives the run.
  Net_DestroyRequest();
  DestroyWindows();
  CurrentMap_Clear();
  g_reports.clear();
  ErrorReport_SetServices(nullptr);
}
