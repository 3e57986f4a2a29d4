/*
 * Brings the game from its command line to a running scene and takes it down again. App_Run
 * settles the folders, reads Game.dat and Game.ini, configures and starts the media library, loads
 * the databases, then calls App_TitleReset and loops on SystemInfo.sceneState. That number steers
 * the loop: 1 runs the main state, 0 asks for another title reset, -1 ends it. Both start and
 * reset derive the screen globals from BasicData, so ScreenSettings must follow a read of
 * Game.dat. App_Shutdown serves the fatal errors of the reset and undoes what the start-up held,
 * by the lists of archives and fonts kept here.
 */
#include "Startup.h"

#include "BasicData.h"
#include "CommonEvent.h"
#include "DataReader.h"
#include "Database.h"
#include "DebugWindow.h"
#include "EscapedText.h"
#include "FrameLoop.h"
#include "GameFrame.h"
#include "GameIni.h"
#include "Globals.h"
#include "Random.h"
#include "RoVirozeru.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "RuntimeSystem.h"
#include "SystemInfo.h"
#include "TextUtil.h"
#include "TileSet.h"
#include "VeRiru.h"
#include "VzArchive_.h"
#include "VzBase.h"
#include "VzBaseImage.h"
#include "VzDecodeShare.h"
#include "VzFile.h"
#include "VzFileHold.h"
#include "VzFont.h"
#include "VzGraphicsHwDisplay.h"
#include "VzInput.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzSound.h"
#include "VzSystemWin.h"
#include "VzWindowPublic.h"
#include "interpreter/CommandInterpreter.h"
#include "interpreter/ErrorReport.h"
#include "interpreter/Variables.h"
#include "map/MapDrawing.h"
#include "messages/MsgCatalogue.h"
#include "presentation/GameFont.h"
#include "presentation/GameMask.h"
#include "presentation/GraphicCache.h"
#include "presentation/Picture.h"
#include "presentation/SoundManager.h"
#include "presentation/SystemState.h"
#include "shell/App.h"
#include "shell/DebugLog.h"
#include "shell/Download.h"
#include "shell/GameInput.h"
#include "shell/Save.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

App_ExitHook g_exitHook = nullptr;
App_FirstPumpHook g_firstPumpHook = nullptr;
App_StepHook g_stepHook = nullptr;
void Step(const char* name) {
  if (g_stepHook) g_stepHook(name);
}
// Copied from the start options before anything else in App_Run, since Wait reads it; while it is
// true Wait returns at once.
bool g_fast = false;
// True only between App_Run's own load of the databases and the first title reset, so that this
// reset need not read them a second time.
bool g_databasesFresh = false;
bool g_gaugeInCaption = false;
// The paths as they were given to Archive_PreLoad; the release needs the same ones.
std::vector<std::string> g_preloadedArchives;
// Bytes are read unsigned, so a stored 0xC8 gives 200 and not -56. An index past the end of a
// short table gives 0.
int32_t SettingByte(size_t i) {
  return i < BasicData.settingBytes.size() ? static_cast<uint8_t>(BasicData.settingBytes[i]) : 0;
}
// A table too short for the entry gives the caller's fallback, which is how a missing screen size
// becomes 640 x 480.
int32_t SettingWord(size_t i, int32_t fallback) {
  return i < BasicData.settingWords.size() ? BasicData.settingWords[i] : fallback;
}
std::string BasicString(size_t i) { return i < BasicData.strings.size() ? BasicData.strings[i] : std::string(); }

std::u16string Wide(const std::string& utf8) { return RtSys_MultiByteToWide(65001, utf8.data(), utf8.size()); }

bool EndsWithNoCase(const std::string& name, const std::string& tail) {
  // Without this test the subtraction below would wrap for a name shorter than the tail.
  if (name.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[name.size() - tail.size() + i])) !=
        std::tolower(static_cast<unsigned char>(tail[i])))
      return false;
  return true;
}

// The data archive that stands for the data folder: "Data.tavo" beside "Data/".
std::string DataArchivePath() {
  // The folder name carries its closing slash, which must go before the extension is put on.
  std::string name = Data_FolderName;
  while (!name.empty() && name.back() == '/') name.pop_back();
  return Game_FolderPath + name + Data_ArchiveExtension;
}

// What the game's archives may take of the memory: 60 % of what is free, at most about 3 GB.
int64_t PreloadBudget() {
  const int64_t available = VuZor::System_GetAvailablePhysicalMemory();
  // With 2,000,000,000 bytes free this gives 1,200,000,000; with 8,000,000,000 the 60 % would be
  // 4,800,000,000 and the cap of 3,145,728,000 applies. A count of zero or less gives 0, and with
  // that budget no archive can be charged.
  return std::min<int64_t>(available > 0 ? static_cast<int64_t>(available * 0.6) : 0, 3145728000LL);
}

// The budget, as the account the archives held in memory are charged to while held: one is held
// only when it is smaller than what is left of it.
int64_t g_preloadUsed = 0;
// Set at the start of App_PreloadArchives, before an archive is charged against it.
int64_t g_preloadBudget = 0;
const VuZor::FileHold_Account& PreloadAccount() {
  // One static account, so the reference stays good for the whole run. Its functions capture
  // nothing and read the two globals at each call, so a new budget takes effect without a new
  // account.
  static const VuZor::FileHold_Account account = {
      [](int64_t bytes) {
        // Strictly smaller: with a budget of 100 and 60 in use, 39 is taken and 40 is refused. A
        // refusal leaves the sum as it was.
        if (bytes >= g_preloadBudget - g_preloadUsed) return false;
        g_preloadUsed += bytes;
        return true;
      },
      [](int64_t bytes) { g_preloadUsed -= bytes; }, [] { return g_preloadBudget; },
      "for archives held in memory"};
  return account;
}

}  // namespace

// Earlier archives are let go first. The sum in use is not set to 0 here: it falls only through
// the account's second function.
const std::vector<std::string>& App_PreloadArchives(int64_t budget) {
  App_ReleasePreloadedArchives();
  g_preloadBudget = budget;
  // Below 128 MiB, measured from the open file.
  constexpr int64_t kLargest = 134217728 - 1;
  const std::string archive = DataArchivePath();
  // The data archive's mere presence settles the matter: when it is too large to be held, the
  // folder's archives are still not looked at and the list comes back empty.
  if (RtSys_FileExists(archive)) {
    if (VuZor::Archive_PreLoad(archive.c_str(), 0, PreloadAccount(), kLargest) >= 0) g_preloadedArchives.push_back(archive);
    return g_preloadedArchives;
  }
  // Without it, the archives of the data folder, in the order of their names.
  std::vector<std::string> names;
  RtSys_ListDirectory(
      Data_FolderPath,
      [](void* user, const std::string& name, bool isFolder) {
        if (!isFolder && EndsWithNoCase(name, Data_ArchiveExtension)) static_cast<std::vector<std::string>*>(user)->push_back(name);
      },
      &names);
  // A directory listing has no order to rely on, and the order decides which archives get the
  // budget first.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (VuZor::DecodeShare_EndPending()) break;  // the rest are read from the disk, if at all
    const std::string path = Data_FolderPath + name;
    // One that is refused does not end the loop: a smaller one later in the list may still fit
    // into what is left.
    if (VuZor::Archive_PreLoad(path.c_str(), 0, PreloadAccount(), kLargest) >= 0) g_preloadedArchives.push_back(path);
    // Reading can take long, so messages are handled between archives; a request to end can then
    // be noticed at the top of the next pass.
    VuZor::System_ProcessMessages();
  }
  return g_preloadedArchives;
}

void App_ReleasePreloadedArchives() {
  for (const std::string& archive : g_preloadedArchives) VuZor::Archive_ReleasePreLoad(archive.c_str());
  g_preloadedArchives.clear();
}

void App_AddPrivateFonts() {
  App_PrivateFonts.clear();
  size_t past = 0;
  // The empty prefix is the game folder itself. The prefix is kept in each stored name, so
  // App_RemovePrivateFonts can rebuild the full path from Game_FolderPath alone.
  for (const std::string& prefix : {std::string(), Data_FolderName}) {
    std::vector<std::string> files;
    RtSys_ListDirectory(
        Game_FolderPath + prefix,
        [](void* user, const std::string& name, bool isFolder) {
          if (!isFolder) static_cast<std::vector<std::string>*>(user)->push_back(name);
        },
        &files);
    std::sort(files.begin(), files.end());
    // The extension is the outer loop, so a folder's .ttf files all come before its .ttc files.
    // The cap runs across both folders: with 70 .ttf files in the game folder, 64 are added, 6 are
    // counted as past, and so is each font of the data folder.
    for (const char* extension : {".ttf", ".ttc"})
      for (const std::string& file : files) {
        // A link out of the game folder is not listed: no font of the game's.
        if (!EndsWithNoCase(file, extension)) continue;
        // Each font added keeps its file open for the run.
        if (App_PrivateFonts.size() >= App_PrivateFontCap) {
          ++past;
          continue;
        }
        VuZor::System_AddPrivateFont(Wide(Game_FolderPath + prefix + file).c_str());
        App_PrivateFonts.push_back(prefix + file);
      }
  }
  if (past > 0)
    VuZor::Log_AddTextUtf16(Wide(Text_Format("The game ships %d more font files than the %d a game may add: they are "
                                             "not added.\n",
                                             {static_cast<int32_t>(past), static_cast<int32_t>(App_PrivateFontCap)}))
                                .c_str());
}

void App_RemovePrivateFonts() {
  for (const std::string& name : App_PrivateFonts)
    VuZor::System_RemovePrivateFont(Wide(Game_FolderPath + name).c_str());
  App_PrivateFonts.clear();
}

namespace {

// The colour depth of the desktop the game starts on.
int32_t DesktopDepth() {
  VuZor::DISPLAY_INFO display{};
  // When the display cannot be asked, 32 is assumed, which leads to neither the 16-bit mode nor
  // the 24-bit message in App_Run.
  if (VuZor::Graphics_GetDisplayInfo(VuZor::Graphics_GetCurrentDisplayIndex(), &display) != 0) return 32;
  return display.ColorBits;
}

// The display to start on: the one "Display_Number" names, else the one under the mouse, whose
// rectangle the debug text window keeps to.
void ChooseDisplay() {
  VuZor::Graphics_GetDisplayCount();
  if (Display_Number > 0) {
    // Display_Number counts from 1 and the library's index from 0, so 2 selects index 1. On this
    // path the debug window's rectangle is left as it was.
    VuZor::Graphics_SetDisplayIndex(Display_Number - 1);
    return;
  }
  VuZor::Graphics_SetDisplayIndex(-1);
  VuZor::DISPLAY_INFO display{};
  if (VuZor::Graphics_GetDisplayInfo(VuZor::Graphics_GetCurrentDisplayIndex(), &display) != 0) return;
  const VuZor::RECT_I& r = display.DesktopRect;
  Debug_Window.monitorRect = RtSys_Rect{r.left, r.top, r.right, r.bottom};
}

void TestPlayLog(std::u16string_view text) {
  if (App_TestPlay) VuZor::Log_AddText(RtSys_Msg(text).c_str());
}

// Derives the screen globals from the settings of Game.dat. It must run again after each read of
// that file, as the title reset does.
void ScreenSettings() {
  App_TileSize = App_CheckTileSize();
  int32_t w = SettingWord(16, 640), h = SettingWord(17, 480);
  if (SettingByte(21) >= 1) App_SnapScreenSize(w, h, &w, &h);
  // Only exactly 320 x 240 is doubled, to 640 x 480. It is tested after the snapping, so a size
  // that snaps to 320 x 240 is doubled too.
  App_ScreenScale = w == 320 && h == 240 ? 2 : 1;
  App_ScreenWidth = w * App_ScreenScale;
  App_ScreenHeight = h * App_ScreenScale;
  // A setting of 30 gives 2 and 20 gives 3. A setting of 0 is taken as 1 to avoid dividing by
  // zero, and gives 60. One above 60, say 120, gives 0, which the next line raises to 1.
  App_FrameFactor = 60 / std::max(1, SettingByte(4));
  App_FrameFactor = std::max(1, App_FrameFactor);
}

void Wait(int milliseconds) {
  if (!g_fast) VuZor::System_WaitMilliseconds(milliseconds);
}

}  // namespace

// A null hook is allowed for all three setters: each call is made only after a test.
void App_SetExitHook(App_ExitHook hook) { g_exitHook = hook; }
void App_SetFirstPumpHook(App_FirstPumpHook hook) { g_firstPumpHook = hook; }
void App_SetStepHook(App_StepHook hook) { g_stepHook = hook; }

int32_t App_CheckTileSize() {
  // With no settings read there is no code to complain about, so 32 is returned without a report.
  if (BasicData.settingBytes.empty()) return 32;
  const int32_t code = static_cast<uint8_t>(BasicData.settingBytes[0]);
  if (code == 16 || code == 32 || code == 40 || code == 48) return code;
  std::fprintf(stderr, "Game: the tile size code %d of Game.dat is none of 16, 32, 40 and 48; 32 is used\n", code);
  // Written back so that later readers of the table see 32 as well and the report is not repeated,
  // until Game.dat is read again.
  BasicData.settingBytes[0] = 32;
  return 32;
}

App_CommandLine App_ParseCommandLine(const std::vector<std::string>& tokens) {
  App_CommandLine line;
  // The names must match exactly, case included; other tokens are passed over without a message.
  for (size_t i = 0; i < tokens.size() && i < 40; ++i) {
    if (tokens[i].empty()) break;
    if (tokens[i] == "Test_Of_Main") line.testPlay = true;
    if (tokens[i] == "Use_Debug_Window") line.debugWindow = true;
  }
  return line;
}

// 700 x 500 is 60 + 20 = 80 away from 640 x 480 and 200 from 800 x 600, so the former is chosen.
// The distances are taken in 64 bits, so extreme sizes from a file do not overflow.
void App_SnapScreenSize(int32_t width, int32_t height, int32_t* outWidth, int32_t* outHeight) {
  static const int32_t kSizes[][2] = {{320, 240}, {640, 480}, {800, 600}, {848, 480},  {854, 480}, {960, 720},
                                      {960, 540}, {1024, 768}, {1024, 576}, {1280, 960}, {1280, 720}};
  int64_t best = -1;
  for (const auto& size : kSizes) {
    const int64_t distance = std::abs(int64_t{size[0]} - width) + std::abs(int64_t{size[1]} - height);
    // A tie keeps the earlier entry: 720 x 540 is 140 away from both 640 x 480 and 800 x 600, and
    // 640 x 480 stays.
    if (best < 0 || distance < best) {
      best = distance;
      *outWidth = size[0];
      *outHeight = size[1];
    }
  }
}

std::string App_DataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // A variable that is set but empty counts as not set. With neither of them the result is
  // "/tmp/.local/share".
  return xdg && *xdg ? xdg : std::string(home && *home ? home : "/tmp") + "/.local/share";
}

namespace {

// Runs when an error is shown. The call with -1 also clears the flag, so further errors leave the
// caption alone until a gauge is shown again.
void TitleOverGauge() {
  if (g_gaugeInCaption) App_UpdateCaption(-1);
}

}  // namespace

void App_UpdateCaption(int32_t stage) {
  std::string caption;
  if (stage < 0) {
    caption = RtSys_Msg(u"<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更");
    caption = Util_ReplaceAll(caption, "<TITLE>", BasicString(0));
    caption = Util_ReplaceAll(caption, "<TITLE_PLUS>", BasicString(8));
    caption = Util_ReplaceAll(caption, "<SOFT>", "");
  } else {
    caption = RtSys_Msg(u"起動中です、初期化処理を行っています") + " <GUAGE>" + "  <SOFT>";
    std::string gauge;
    // Four squares in all: stage 2 gives two filled and two empty, stage 4 gives four filled.
    for (int32_t i = 0; i < stage; ++i) gauge += RtSys_Msg(u"■ ");
    for (int32_t i = stage; i < 4; ++i) gauge += RtSys_Msg(u"□ ");
    caption = Util_ReplaceAll(caption, "<GUAGE>", gauge);
    caption = Util_ReplaceAll(caption, "<SOFT>", SoftModeFlag >= 1 ? RtSys_Msg(u"【ソフトウェアモード】") : std::string());
  }
  VuZor::Window_SetTitleTextAlias(caption.c_str());
  g_gaugeInCaption = stage >= 0;
  // The hook stays registered after the gauge has gone; it is the flag that makes it do nothing
  // then.
  if (g_gaugeInCaption) RtSys_SetErrorShownHook(TitleOverGauge);
}

void App_CaptionReplaced() { g_gaugeInCaption = false; }

// Runs once before the scene loop and again each time sceneState is 0. The order matters: graphics
// are dropped before they are made again, and data files are read before the objects built from
// them. A missing common-event or tile-set file sets exit code 1, calls App_Shutdown and returns
// with the rest undone.
void App_TitleReset(Game_Scene& scene) {
  VuZor::Graphics_SetDrawTarget(-2);
  Gfx_ReleaseGraphics();
  VuZor::Graphics_DeleteAllGraphs();
  VuZor::SoftImage_DeleteAll();
  GameMask_ReleaseAll();
  SysInfo_CreateTransitionScreens();
  PictureList_Clear(true);
  App_CreateWindowSkinsAndMask(scene);
  // The data folder's Game.dat comes first; the one beside the game is read only when that gives
  // 0.
  if (BasicData_ReadGameDat(Data_FolderPath + "BasicData/Game.dat", false) == 0)
    BasicData_ReadGameDat(Game_FolderPath + "Game.dat", true);
  ScreenSettings();
  App_DefaultSamplingMode = SettingByte(18);
  // Replaces the fixed 1 that App_Run sets for the time of the start-up.
  VuZor::Window_SetAlwaysRunFlag(SettingByte(19));
  App_ConfiguredAlwaysRun = SettingByte(19);
  VuZor::Window_SetMouseCursorVisible(SystemState.mousePointer);
  CommonEvent_ConstructTable();
  if (CommonEvent_LoadFile("BasicData/CommonEvent.dat") == 0) {
    App_ExitCode = 1;
    App_Shutdown();
    return;
  }
  CommonEvent_BuildNameIndex();
  App_UpdateCaption(2);
  for (int32_t kind = 0; kind < 3; ++kind) GameSound_Play(kind, -1, 0, 0, -1);
  for (int i = 0; i < 3; ++i) GameSound_UpdateFrame();
  VuZor::Sound_DeleteAll();
  GameSound_Construct();
  GameSound_StopAll();
  GameSound_SizeTables();
  GameSound_UpdateFrame();
  Interp_LoadedThisFrame = 0;
  // A replay being played keeps its record and replays from its recorded seed.
  Replay_OnTitleReset();
  // In a test play the databases are read at every reset, the first included.
  if (!g_databasesFresh || App_TestPlay) Db_LoadAll(false);
  g_databasesFresh = false;
  GameFont_SetupFallbacks();
  Text_BuildIconList();
  SysInfo_CreateTransitionScreens();
  SysInfo_Construct();
  // The sound-entry counts live in the system information just made.
  GameSound_SetupEntryCounts();
  Var_Construct();
  SysState_Construct();
  SysState_SetScreenDefaults();
  Player_Construct();
  Character_SetGraphic(Player, BasicString(7));
  CurrentMap_Clear();
  CurrentMap_Construct();
  PictureList_Clear(false);
  App_ResetGlobals();
  for (int32_t item = 1; item <= 4; ++item) Var_WriteSystemValue(Var_Running, item, -1);
  // FrameSkip comes from Game.ini and may be out of range: 5 becomes 2, which gives the drawing
  // rate 0.25 below.
  const int32_t mode = std::clamp<int32_t>(FrameSkip, 0, 2);
  SystemState.frameSkipLevel = mode;
  App_FrameSkipLevel = mode;
  SystemState.drawingRateFactor = mode == 0 ? 1.0f : mode == 1 ? 0.5f : 0.25f;
  Save_ConstructStore();
  // Without this the scene loop would see 0 again and reset without end.
  SystemInfo.sceneState = 1;
  CurrentMap.mapId = -1;
  SystemInfo.transferPending = 0;
  // The start position needs one data entry with three items in type 7. A database without them
  // gives 0, 0, 0 rather than a read past its end.
  const bool hasStart = Db_GetDataCount(Db_SystemDb, 7) >= 1 && Db_GetItemCount(Db_SystemDb, 7) >= 3;
  SystemInfo.transferRequest[0] = hasStart ? Db_ReadInt(Db_SystemDb, 7, 0, 0) : 0;
  // Items 1 and 2 are stored doubled, so 10 becomes 20; item 0 is taken as it is.
  SystemInfo.transferRequest[1] = hasStart ? 2 * Db_ReadInt(Db_SystemDb, 7, 0, 1) : 0;
  SystemInfo.transferRequest[2] = hasStart ? 2 * Db_ReadInt(Db_SystemDb, 7, 0, 2) : 0;
  // The fresh record holds no graphs: the transition's screens are made again.
  SysInfo_CreateTransitionScreens();
  // Without its tile sets no map can be drawn or walked: a file that is not there ends the game
  // with the reason, as the other data files' do.
  const std::string tileSets = Data_PathOf("BasicData/TileSetData.dat");
  // Both must give 0. The second load is tried only after the first has failed, and tells a file
  // that is not there from one that is there but was not taken; the latter does not end the game.
  if (Tileset_LoadFile(CurrentMap_TileSetTable()) == 0 && Data_LoadFile(tileSets) == 0) {
    App_ShowErrorBox(
        Data_MissingFileMessage(
            tileSets, Text_FormatOne(RtSys_Msg(u"タイルセットデータ %s が見つかりません。マップを表示できないため、ゲームを終了します。"),
                                     tileSets)),
        RtSys_Msg(u"読み込みエラー"), RtSys_MB_OK);
    App_ExitCode = 1;
    App_Shutdown();
    return;
  }
  // Reached whether or not the second load took place, and lets go of what it read.
  Data_FreeFile();
  if (App_TestPlay) Db_BuildNameIndex();
  SystemInfo.captionMode = App_TestPlay ? 1 : -10;
  App_UpdateCaption(3);
  Interp_SpeedUpCommonEvents();
  App_UpdateCaption(4);
  Interp_SetupMainRunner(SystemState.mainRunner, true);
  CurrentMap_ClearParallelCommonRunners();
  CurrentMap_SetupCommonRunners();
  Db_LinkAll();
}

// The order is fixed by what each step needs: folders before files, archive settings before
// Game.dat, Game.dat and Game.ini before the library's options, and those before System_Init.
// Returns -1 for failures up to and including System_Init, and 0 once the scene loop has ended.
int App_Run(const std::vector<std::string>& tokens, const App_StartOptions& options) {
  g_fast = options.fast;
  App_TestPlay = 0;
  const App_CommandLine line = App_ParseCommandLine(tokens);
  App_TestPlay = line.testPlay ? 1 : 0;
  VuZor::Log_SetLogDisabled(App_TestPlay);
  VuZor::Base_SetCharFormat(65001);
  RtSys_SetDisplayLanguage(Msg_LocaleDisplayLanguage());
  const int32_t desktopDepth = DesktopDepth();
  TestPlayLog(u"Main 初期化開始\n");
  VuZor::Input_SetUseDirectInput(1);
  VuZor::Window_SetIconId(100);
  VuZor::Graphics_SetHardwareWanted(1);

  // The game folder stands for the executable's folder.
  // The folder's own path is the system's: "\" is a character of a name there.
  std::string folder = options.gameFolder.empty() ? RtSys_CurrentDirectory() : RtSys_ResolvePath(options.gameFolder);
  // Paths are built by plain joining, so the folder must end with a slash.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  RtSys_SetGameFolder(folder);
  App_CheckPositionWarningFile();
  VuZor::File_SetUseArchive(1);
  // Either the folder or the archive that stands for it is enough.
  if (!RtSys_IsDirectory(Data_FolderPath) && !RtSys_FileExists(DataArchivePath())) {
    RtSys_MessageBox(Text_Format(RtSys_Msg(u"以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s"),
                                 {Data_FolderPath}),
                     "Error!", RtSys_MB_OK);
    return -1;
  }
  std::string writeFolder = options.writeFolder;
  // A write folder given in the options is used unchecked here; the choice, with its own error
  // text, is made only without one.
  if (writeFolder.empty()) {
    std::string error;
    writeFolder = App_ChooseWriteFolder(Game_FolderPath, App_DataHome(), options.savePath, &error);
    if (writeFolder.empty()) {
      RtSys_MessageBox(error, "Error!", RtSys_MB_OK);
      return -1;
    }
  }
  RtSys_SetWriteFolder(writeFolder);
  // Behind the roots, the system's own wall, before the drivers start their threads: a path that got
  // around the walk finds nothing to read or change outside the game's folders and the system's.
  if (RtSys_RaiseFileWall(options.outputs) < 0) std::fprintf(stderr, "Game: %s\n", RtSys_FileWallState().c_str());
  // The library's log goes there too (Main has put it there before its first line).
  VuZor::Log_SetFolder(
      RtSys_MultiByteToWide(65001, App_WriteFolderPath.c_str(), App_WriteFolderPath.size()).c_str());
  // Once the write folder takes the error log: a download folder that cannot be merged is said.
  Net_ClearDownloadFolder();

  // Skips the dot: the library is given "tavo", not ".tavo".
  VuZor::File_SetArchiveExtension(Data_ArchiveExtension.c_str() + 1);
  if (!options.archiveKey.empty()) VuZor::File_SetArchiveKeyString(options.archiveKey.c_str());
  VuZor::File_SetArchivePriority(0);
  BasicData_ReadGameDat(Data_FolderPath + "BasicData/Game.dat", true);
  VuZor::Graphics_SetCreateOptionA(0);
  VuZor::Sound_SetVolumeCurveMode(SettingWord(18, 317) <= 210 ? 1 : 0);
  VuZor::Window_SetAlwaysRunFlag(1);
  // Values below 4 become 4; a table too short to hold the entry is not made longer.
  for (size_t i : {size_t{15}, size_t{16}})
    if (i < BasicData.settingBytes.size() && BasicData.settingBytes[i] < 4) BasicData.settingBytes[i] = 4;
  TestPlayLog(u"ゲーム基本情報ファイル読み込み完了\n");
  ScreenSettings();
  // Only a 16-bit desktop gets a 16-bit screen; a 24-bit one asks for 32.
  VuZor::Graphics_SetScreenMode(App_ScreenWidth, App_ScreenHeight, desktopDepth == 16 ? 16 : 32, 60);
  VuZor::Window_SetSizeChangeEnable(1, 1);
  VuZor::Graphics_SetFullScreenFilterMode(SettingByte(18) == 1 ? 0 : 1, 0);
  SysState_SetScreenDefaults();

  // These values stand for whatever Config_ReadGameIni leaves unset.
  int32_t start = 0, soft = 0, window = 1, sound = 3, skip = 0;
  Config_ReadGameIni(&start, &soft, &window, &sound, &skip);
  SoftModeFlag = soft;
  WindowModeFlag = window;
  SEandBGM = sound;
  FrameSkip = skip;
  if (desktopDepth == 24 && WindowModeFlag == 1) {
    WindowModeFlag = 0;
    RtSys_MessageBox(RtSys_Msg(u"24ビットカラーの画面モードでは、\r\nウィンドウモードでの起動ができません。\r\n強制的に全画面で起動します。"),
                     RtSys_Msg(u"画面モード調整"), RtSys_MB_OK);
  }
  ChooseDisplay();
  VuZor::Window_ChangeWindowMode(WindowModeFlag == 1 ? 1 : 0);
  if (Old_DirectX_Use == 1 || options.direct3D9) VuZor::GraphicsHw_SetBackendType(1);
  // The marker was still 1, so the last start did not get as far as clearing it. Window mode is
  // set whatever Game.ini says, and the player is told how to switch to software mode.
  if (start == 1) {
    WindowModeFlag = 1;
    VuZor::Window_ChangeWindowMode(1);
    RtSys_MessageBox(RtSys_Msg(u"前回の起動失敗を検知しました。\r\nこのあと起動に失敗した場合は、【ゲームを閉じた後】、以下のどちらかをお試しください。\r\n\r\n-「Config」を起動し「グラフィック表示モード」を「ソフトウェアモード」にする。\r\n\r\n- または「Game.ini」を開き「SoftModeFlag」の行を「SoftModeFlag=1」に書き替える。"),
                     RtSys_Msg(u"起動中です、初期化処理を行っています"), RtSys_MB_OK);
  }
  if (SoftModeFlag == 1) {
    VuZor::Graphics_SetHardwareWanted(0);
    VuZor::GraphicsHw_SetUseDirect3D11(0);
    VuZor::Graphics_SetCreateOptionB(0);
  } else {
    // Sets the start marker before the hardware is touched. The ends below write 0 first, and so
    // does the start once the window and archives are up, so only a start that dies in between
    // leaves 1 for the next one to find. Software mode does not set it.
    Config_WriteGameIni(1, 0);
    if (!options.hardware) VuZor::Graphics_SetHardwareWanted(0);
    // Without a GPU the hardware back ends cost many times the software renderer's processor time.
    if (!options.hardwareForced) VuZor::GraphicsHw_SetUseSoftwareAdapter(0);
  }
  VuZor::Window_SetStyleMode(7);
  App_UpdateCaption(-1);
  VuZor::Window_SetSizeScale(1.0, -1.0);
  // Automated play: the present's vertical-blank wait would pace every frame at the display's rate.
  if (g_fast) VuZor::Graphics_SetVsyncWait(0);
  Step("init");
  // A termination signal that came during the boxes above ends the start before a window opens.
  if (VuZor::System_GetTerminationSignal() != 0) {
    Config_WriteGameIni(0, 0);
    return -1;
  }
  if (VuZor::System_Init() == -1) {
    RtSys_MessageBox(RtSys_Msg(u"起動に失敗しました。\r\nすでにGame.exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもGameを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からGameプロセスを切ってください。"),
                     RtSys_Msg(u"エラー"), RtSys_MB_OK);
    Config_WriteGameIni(0, 0);
    return -1;
  }
  Step("inited");
  App_UpdateCaption(0);
  // The sound font is read while the start-up waits, not beside the first frames, and the memory
  // the first screen takes is brought in meanwhile.
  if (SettingByte(3) == 1) GameSound_PrepareMidiLibrary();
  if (!g_fast) VuZor::Memory_StartPrefault();
  // Eleven waits of 16 ms, 176 ms in all; in automated play the passes take no time, but the hook
  // is still called once, after the first.
  for (int i = 0; i < 11; ++i) {
    Wait(16);
    if (i == 0 && g_firstPumpHook) g_firstPumpHook();
  }
  // Also called when automated play has not started the prefault.
  VuZor::Memory_StopPrefault();
  Step("waited");
  App_AddPrivateFonts();
  // Done after System_Init, because the preloading handles messages between archives. The free
  // memory is measured at this moment.
  App_PreloadArchives(PreloadBudget());
  // The window's restore and maximise commands keep the virtual-full-screen flag that F4 reads.
  VuZor::Window_SetUserMessageHook(App_SysCommandHook);
  VuZor::Graphics_SetCreateOptionD(0);
  Util_ClearEarlierErrorLog();
  App_UpdateCaption(1);
  if (line.debugWindow && WindowModeFlag != 0) Debug_ShowTextWindow(nullptr);
  if (SettingByte(3) == 1) GameSound_LoadMidiLibrary(SettingByte(6));
  Config_WriteGameIni(0, 0);
  Db_LoadAll(false);
  Db_BuildNameIndex();
  g_databasesFresh = true;
  Step("databases");

  // The scene lives on this function's stack, and the two window pointers set below point into it,
  // so they are good only until App_Run returns.
  Game_Scene scene;
  Scene_Construct(scene);
  MsgWin_Construct(scene.messageWindow);
  ChoiceWin_Construct(scene.choiceWindow);
  MsgWin_Current = &scene.messageWindow;
  ChoiceWin_Current = &scene.choiceWindow;
  Scene_LoadWindowSkins();
  scene.timing.rateAccumulator = SystemState.drawingRateFactor;
  scene.timing.presentedFlag = 0;
  // State 0 has no function: the loop skips the call and goes straight to the title reset.
  scene.stateTable[0] = nullptr;
  scene.stateTable[1] = Scene_MainLoopState;
  VuZor::Graphics_SetRestoreHook(App_RestoreGraphicsHook);
  Step("scene");

  TestPlayLog(u"タイトル処理開始\n");
  App_TitleReset(scene);
  Step("reset");
  while (VuZor::System_ProcessMessages() == 0) {
    // The state is copied because its function may change it. A main state that sets 0 is followed
    // by the reset in the same pass, and the reset sets 1 again.
    const int32_t state = SystemInfo.sceneState;
    if (state >= 0 && state <= 1 && scene.stateTable[state]) scene.stateTable[state](scene);
    if (SystemInfo.sceneState == 0) {
      App_TitleReset(scene);
    } else if (SystemInfo.sceneState == -1) {
      break;
    }
  }
  Scene_Destroy(scene);
  Save_FlushPending();
  return 0;
}

// Archives, graphics and sounds are let go while the library still runs, and the exit hook comes
// last before the end. Callers must return right after it, since the final call can come back
// under a test's end handler.
void App_Shutdown() {
  if (Debug_Window.openFlag == 1) Debug_CloseTextWindow();
  Net_Abort();
  App_ReleasePreloadedArchives();
  VuZor::Mask_DeleteScreen();
  VuZor::Graphics_DeleteAllGraphs();
  VuZor::SoftImage_DeleteAll();
  VuZor::Font_Reinitialize();
  VuZor::Sound_DeleteAll();
  if (GameSound_MidiAvailable()) {
    GameSound_CreateMidiWrapper();
    GameSound_MidiClearList();
  }
  // Clears the start marker and keeps the frame-skip level in use at the end for the next start.
  Config_WriteGameIni(0, SystemState.frameSkipLevel);
  Wait(100);
  // Must come before the list of names is lost with the process, as the fonts are taken away by
  // those names.
  App_RemovePrivateFonts();
  if (g_exitHook) g_exitHook();
  // Ends the library and the process (a test's end handler only records the end).
  Data_EndProcess(App_ExitCode);
}
