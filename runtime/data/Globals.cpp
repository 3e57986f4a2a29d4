/*
 * Defines the program-wide strings, lists and numbers, joins file names to the write and data
 * folders, and brings the runtime's state up and down. Runtime_ConstructGlobals sets the plain
 * globals back to their starting values by hand and calls the set-up functions of the other
 * modules, so a repeated call does not depend on static initialisation having just run.
 * Runtime_DestroyGlobals calls the modules' release functions and empties some of the lists. The
 * two path helpers use the start-up folder once it is set and a fallback until then.
 */
#include "Globals.h"

#include "BasicData.h"
#include "CommonEvent.h"
#include "DebugWindow.h"
#include "ScriptBudget.h"
#include "SystemInfo.h"
#include "VeRiru.h"
#include "data/Database.h"
#include "data/Random.h"
#include "interpreter/CommandInterpreter.h"
#include "interpreter/Variables.h"
#include "map/MapDrawing.h"
#include "presentation/GameFont.h"
#include "presentation/GameMask.h"
#include "presentation/GraphicCache.h"
#include "presentation/Picture.h"
#include "presentation/SoundManager.h"
#include "presentation/SystemState.h"
#include "shell/Download.h"
#include "shell/Save.h"

std::string Game_FolderPath;
std::string Data_FolderPath;
std::string App_WriteFolderPath;
std::vector<std::u16string> App_PrivateFontsWide;
std::string App_StartupStringA;
std::string App_StartupStringB;
std::set<int32_t> Debug_PictureWatchSet;
std::set<int32_t> Debug_VariableWatchSet;
std::string App_StartupStringC;
std::string App_ProxyAddress;
std::string App_ProxyPort;
std::vector<std::string> App_PrivateFonts;
std::string Debug_Text;
std::string App_StartupStringD;
std::string Data_FolderName = "Data/";
std::string Data_ArchiveExtension = ".tavo";
// Indexed by Game_LanguageNumber, so the order of the entries matters; 0 and 1 name the same
// locale.
std::string Data_LanguageCodePages[Data_LanguageCount] = {
    "jpn_jpn.932", "jpn_jpn.932", "KOR_KOR.949", "cht_hkg.950",
    "chs_chn.936", "ENU_USA.1252", "DEU_DEU.1252",
};
int32_t Game_LanguageNumber = 1;
int32_t App_ExitCode = 0;

std::string App_WritePath(const std::string& name) {
  // The parts are joined as they stand: the folder has to end in "/" already.
  return (App_WriteFolderPath.empty() ? Game_FolderPath : App_WriteFolderPath) + name;
}

std::string Data_PathOf(const std::string& name) {
  return (Data_FolderPath.empty() ? Data_FolderName : Data_FolderPath) + name;
}

const char* Game_LanguageLocaleName() {
  int32_t n = Game_LanguageNumber;
  if (n < 0 || n >= Data_LanguageCount) n = 1;
  // The pointer leads into the table's own string, so it holds only until that entry is assigned
  // again, as Runtime_ConstructGlobals does.
  return Data_LanguageCodePages[n].c_str();
}

void Runtime_ConstructGlobals() {
  Interp_ResetGlobals();
  Game_FolderPath.clear();
  Data_FolderPath.clear();
  App_WriteFolderPath.clear();
  App_PrivateFontsWide.clear();
  App_StartupStringA.clear();
  App_StartupStringB.clear();
  Debug_PictureWatchSet.clear();
  Debug_VariableWatchSet.clear();
  App_StartupStringC.clear();
  App_ProxyAddress.clear();
  App_ProxyPort.clear();
  App_PrivateFonts.clear();
  // The common-event and database name indexes and the start-up lists belong to their readers.
  Debug_Text.clear();
  // Starts the replay record with the random generator's current state, which is drawn from the
  // tick count on first use.
  Replay_Construct();
  Var_Construct();
  App_StartupStringD.clear();
  Data_FolderName = "Data/";
  Data_ArchiveExtension = ".tavo";
  // Repeats the initialiser of Data_LanguageCodePages; a change to one has to be made in the
  // other, or the table differs after this call.
  static const char* const kLocales[Data_LanguageCount] = {
      "jpn_jpn.932", "jpn_jpn.932", "KOR_KOR.949", "cht_hkg.950",
      "chs_chn.936", "ENU_USA.1252", "DEU_DEU.1252",
  };
  for (int i = 0; i < Data_LanguageCount; ++i) Data_LanguageCodePages[i] = kLocales[i];
  Game_LanguageNumber = 1;
  App_ExitCode = 0;
  BasicData_Construct();
  Db_ConstructGlobals();
  CommonEvent_ConstructTable();
  CurrentMap_Construct();
  Player_Construct();
  SysState_Construct();
  SysInfo_Construct();
  GameSound_Construct();
  GameSound_ForgetToldFiles();
  GameFont_ConstructTable();
  ScreenMask = Game_ScreenMask();
  VuZor::Mask_DeleteScreen();
  VuZor::Mask_DeleteAll();
  PictureList_Construct();
  // Its handles went with the library that made them.
  GraphicCache = Game_GraphicCache();
  Net_InitRequest();
  Save_ConstructStore();
  Debug_ResetTextWindow();
}

void Runtime_DestroyGlobals() {
  Save_DestroyStore();
  Net_DestroyRequest();
  GameSound_StopAll();
  SysInfo_Destroy();
  PictureList_Destroy();
  CurrentMap_Destroy();
  CommonEvent_DestroyTable();
  Db_DestroyGlobals();
  BasicData_Destroy();
  Var_Destroy();
  ScriptBudget_ForgetFiles();
  Replay_Destroy();
  Debug_Text.clear();
  // Clearing alone keeps the string's capacity; this asks for the memory back as well.
  Debug_Text.shrink_to_fit();
  App_PrivateFonts.clear();
  App_PrivateFontsWide.clear();
  Debug_PictureWatchSet.clear();
  Debug_VariableWatchSet.clear();
  Interp_ResetGlobals();
}
