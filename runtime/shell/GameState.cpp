#include "GameState.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

#include "CommonEvent.h"
#include "DataReader.h"
#include "RoVirozeru.h"
#include "map/PanoramaFog.h"
#include "ScriptBudget.h"
#include "interpreter/CommandInterpreter.h"
#include "presentation/ScreenEffects.h"
#include "presentation/SystemState.h"
#include "presentation/SoundManager.h"
#include "shell/App.h"
#include "shell/Save.h"
#include "SystemInfo.h"
#include "presentation/GameFont.h"
#include "presentation/GraphicCache.h"
#include "presentation/TextLayout.h"

Game_SaveDataStore SaveDataStore;

namespace {

// A copied map's parallel runners follow the copy's own command lists, not the original's.
void RebindEventRunners(Game_CurrentMap& copy, const Game_CurrentMap& original) {
  const size_t n = std::min(copy.events.size(), original.events.size());
  for (size_t i = 0; i < n; ++i)
    for (Game_CommandInterpreter& r : copy.events[i].childRunners)
      if (r.commands == &original.events[i].commands) r.commands = &copy.events[i].commands;
}

// The section readers and writers of the map and the party work on the live globals: a stored
// state's map and player stand in for them while they run. Swapping moves whole containers, so no
// event, runner or follower of either side changes its address.
struct LiveStandIn {
  Game_State& state;
  explicit LiveStandIn(Game_State& s) : state(s) {
    std::swap(CurrentMap, state.map);
    std::swap(Player, state.player);
  }
  ~LiveStandIn() {
    std::swap(CurrentMap, state.map);
    std::swap(Player, state.player);
  }
  LiveStandIn(const LiveStandIn&) = delete;
  LiveStandIn& operator=(const LiveStandIn&) = delete;
};

void ReadChangeableDb(Game_Database& db) {
  if (Data_Save.overrun) return;
  if (!Db_ReadChangeableDbFromSave(db)) Data_Save.overrun = 1;
}

void RestoreIntoState(Game_State& st) {
  Data_Buffer& b = Data_Save;
  // The running game's flag stays its own.
  const uint8_t tilesFromMapFile = App_TilesFromMapFile;
  {
    LiveStandIn live(st);
    CurrentMap_Clear();
    PictureList_Clear(st.pictures, false);
    CurrentMap_Restore(false);
    if (!b.overrun && !SysState_Load(st.systemState)) b.overrun = 1;
    if (!b.overrun && !Var_Load(st.variables, false)) b.overrun = 1;
    st.variables.systemState = &st.systemState;
    if (!b.overrun && !Player_Load()) b.overrun = 1;
  }
  App_TilesFromMapFile = tilesFromMapFile;
  if (!b.overrun && !PictureList_Load(st.pictures, false)) b.overrun = 1;
  ReadChangeableDb(st.changeableDb);
  if (!b.overrun && !Replay_ReadFromSave(st.replay)) b.overrun = 1;
}

// The parts of the running game that a load replaces, set aside whole while the save's parts are
// read into their places: they come back when any part cannot be read, and go once all were.
struct RunningGameAside {
  Game_CurrentMap map;
  Game_SystemState systemState;
  Game_Variables variables;
  Game_Player player;
  Game_PictureList pictures;
  Game_Database changeableDb, userDb, systemDb;
  std::vector<std::vector<int32_t>> startupClasses, startupInitialValues;
  std::vector<int32_t> startupRows;
  uint8_t tilesFromMapFile = 0, panoramaByFileName = 0, titleResetFlag = 0;
  int32_t randomState = 0;
  Game_CommandInterpreter* currentRunner = nullptr;
  // How many parts went aside: setting aside that ran short of memory puts back only those.
  int parts = 0;
};

// What the read left for completing the load.
struct ReadLoad {
  int32_t picturesAt = 0;
  bool replayPresent = false;
  Game_Replay replay;
};

void SetAside(RunningGameAside& a) {
  a.tilesFromMapFile = App_TilesFromMapFile;
  a.panoramaByFileName = App_PanoramaByFileName;
  a.titleResetFlag = SystemInfo.titleResetFlag;
  a.randomState = Util_NextRandomValue(1, 0);
  a.currentRunner = Interp_CurrentRunner;
  // What the map keeps across its loads, copied before anything moves.
  Game_CurrentMap fresh;
  fresh.tileSetTable = CurrentMap.tileSetTable;
  fresh.drawMap = CurrentMap.drawMap;
  fresh.freezeGraph = CurrentMap.freezeGraph;
  fresh.tileGraphicsReload = CurrentMap.tileGraphicsReload;
  a.map = std::move(CurrentMap);
  CurrentMap = std::move(fresh);
  a.parts = 1;
  CurrentMap_Clear();
  a.systemState = std::move(SystemState);
  a.parts = 2;
  SystemState = Game_SystemState();
  SysState_Construct();
  a.variables = std::move(Var_Running);
  a.parts = 3;
  Var_Construct();
  a.player = std::move(Player);
  a.parts = 4;
  Player_Construct();
  // Their images stay theirs until the load is complete; their charge stays counted with them.
  a.pictures = std::move(PictureList);
  a.parts = 5;
  PictureList.pictures.clear();
  PictureList.indexedCount = 0;
  std::fill(std::begin(PictureList.sampleKeys), std::end(PictureList.sampleKeys), 0);
  a.changeableDb = std::move(Db_ChangeableDb);
  a.userDb = std::move(Db_UserDb);
  a.systemDb = std::move(Db_SystemDb);
  a.startupClasses = std::move(Db_StartupItemClasses);
  a.startupInitialValues = std::move(Db_StartupInitialValues);
  a.startupRows = std::move(Db_StartupRowCounts);
  a.parts = 6;
  for (Game_Database* db : {&Db_ChangeableDb, &Db_UserDb, &Db_SystemDb}) Db_Construct(*db);
}

// The map as a map goes, its events and runners with it.
void ClearMap(Game_CurrentMap& map) {
  if (&map == &CurrentMap) {
    CurrentMap_Clear();
    return;
  }
  std::swap(CurrentMap, map);
  CurrentMap_Clear();
  std::swap(CurrentMap, map);
}

// The part-read load goes; the running game comes back as it was.
void PutBack(RunningGameAside& a) {
  if (a.parts >= 1) {
    ClearMap(CurrentMap);
    std::swap(CurrentMap, a.map);
  }
  if (a.parts >= 2) {
    SysState_Destroy();
    SystemState = std::move(a.systemState);
  }
  if (a.parts >= 3) {
    Var_Running = std::move(a.variables);
    Var_StorageMoved();
  }
  Var_Running.systemState = &SystemState;
  if (a.parts >= 4) Player = std::move(a.player);
  if (a.parts >= 5) PictureList = std::move(a.pictures);
  if (a.parts >= 6) {
    Db_ChangeableDb = std::move(a.changeableDb);
    Db_UserDb = std::move(a.userDb);
    Db_SystemDb = std::move(a.systemDb);
    Db_StartupItemClasses = std::move(a.startupClasses);
    Db_StartupInitialValues = std::move(a.startupInitialValues);
    Db_StartupRowCounts = std::move(a.startupRows);
  }
  Db_LinkAll();
  App_TilesFromMapFile = a.tilesFromMapFile;
  App_PanoramaByFileName = a.panoramaByFileName;
  SystemInfo.titleResetFlag = a.titleResetFlag;
  Util_NextRandomValue(2, a.randomState);
  Interp_CurrentRunner = a.currentRunner;
}

// Every section into the running game's places; false when one could not be read.
bool ReadIntoRunningGame(ReadLoad& read) {
  Data_Buffer& b = Data_Save;
  const int32_t sectionsAt = b.cursor;
  {
    // The game's own files, as at the start.
    const ScriptBudget_Alone alone;
    Db_LoadAll(false);
    Db_LinkAll();
  }
  b.cursor = sectionsAt;
  // The save asks for what it holds, as at a fresh start: the parts set aside stay counted until
  // they go.
  const ScriptBudget_Alone alone;
  CurrentMap_Restore(true);
  if (!b.overrun && !SysState_Load(SystemState)) b.overrun = 1;
  if (!b.overrun && !Var_Load(Var_Running, true)) b.overrun = 1;
  Var_Running.systemState = &SystemState;
  if (!b.overrun && !Player_Load()) b.overrun = 1;
  read.picturesAt = b.cursor;
  // Only read here: the images are made once the load is sure.
  if (!b.overrun && !PictureList_Load(PictureList, false)) b.overrun = 1;
  ReadChangeableDb(Db_ChangeableDb);
  read.replayPresent = !b.overrun && b.cursor < b.size && b.bytes[b.cursor] == 1;
  if (!b.overrun && !Replay_ReadFromSave(read.replay)) b.overrun = 1;
  return !b.overrun && SystemInfo.sceneState != -1;
}

// Past the point where the load is sure, a step that cannot get memory is left out and the others
// go on: the loaded game stays whole, and nothing of the running game stays behind half gone.
struct CompletionSteps {
  bool shortOfMemory = false;
  template <class Step>
  void operator()(Step&& step) {
    try {
      std::forward<Step>(step)();
    } catch (const std::bad_alloc&) {
      shortOfMemory = true;
    } catch (const std::length_error&) {
      shortOfMemory = true;
    }
  }
};

// The load is sure: what the running game showed and played goes, and the loaded game's pictures,
// fonts and transition image are made. False when a step of it could not get memory.
bool Complete(RunningGameAside& a, ReadLoad& read) {
  Data_Buffer& b = Data_Save;
  // The event stop flag: no further command this frame, the next frame reloads skins, sprites
  // and sounds.
  SystemInfo.titleResetFlag = 1;
  CompletionSteps step;
  step([] {
    GameSound_Play(0, -1, 0, 0, 0);
    GameSound_Play(1, -1, 0, 0, 0);
  });
  step([] {
    Gfx_ReleaseGraphics();
    VuZor::Graphics_DeleteAllGraphs();
  });
  step([] { SysInfo_CreateTransitionScreens(); });
  step([] {
    GameFont_SetupFallbacks();
    GameFont_Delete();
  });
  step([] { Text_BuildIconList(); });

  if (App_TestPlay == 1) {
    step([] {
      CommonEvent_ReadFileAgain();
      Interp_SpeedUpCommonEvents();
    });
  }

  step([] { GameSound_ClearChannelLists(); });
  step([] { Db_BuildNameIndex(); });
  // The drawing-rate mode the save holds becomes the program's.
  SystemState.frameSkipLevel = std::clamp(SystemState.frameSkipLevel, 0, 2);
  App_FrameSkipLevel = SystemState.frameSkipLevel;
  static const float kRateFactor[3] = {1.0f, 0.5f, 0.25f};
  SystemState.drawingRateFactor = kRateFactor[SystemState.frameSkipLevel];
  // The pictures again from their section, now with their images, beside the ones read: short of
  // memory, the pictures stay as read.
  step([&] {
    Game_PictureList withImages;
    PictureList_Clear(withImages, true);
    b.cursor = read.picturesAt;
    PictureList_Load(withImages, true);
    PictureList = std::move(withImages);
  });
  PictureList_CountHeld();

  CurrentMap.refreshRequested = 1;
  Interp_EventRefreshFlag = 1;
  Player.SetShadowNumber(static_cast<uint8_t>(SystemState.playerShadow & 0xFF));
  step([] { SysInfo_LoadTransitionImage(-2, 0, 0); });
  for (size_t i = 0; i < SystemState.runtimeFontStrings.size(); ++i)
    step([i] { GameFont_SetupSlots(static_cast<int32_t>(i), SystemState.runtimeFontStrings[i]); });
  if (read.replayPresent) Replay_Live = std::move(read.replay);

  // What the running game held goes.
  step([&] { SysState_Destroy(a.systemState); });
  step([&] { ClearMap(a.map); });
  PictureList_Clear(a.pictures, false);
  Player_Destroy(a.player);
  Var_Destroy(a.variables);
  for (Game_Database* db : {&a.changeableDb, &a.userDb, &a.systemDb}) Db_Destroy(*db);
  return !step.shortOfMemory;
}

// Whole or not at all: false, with the running game as it was, when a part could not be read.
bool RestoreIntoRunningGame() {
  RunningGameAside aside;
  ReadLoad read;
  bool whole = false;
  try {
    SetAside(aside);
    // As while the load completes: what the read meets is not reported over it.
    SystemInfo.titleResetFlag = 1;
    // A pending end stops the read, and the running game comes back; once the load is sure it
    // is completed whatever comes.
    const Data_SaveReadStopsAtEnd stops;
    whole = ReadIntoRunningGame(read);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  if (!whole) {
    PutBack(aside);
    return false;
  }
  if (!Complete(aside, read)) ScriptBudget_Refuse(ScriptBudget_Cause::Memory, u"ロードしたゲームの画面の準備");
  return true;
}

}  // namespace

// ---- The state -----------------------------------------------------------------------------------

Game_State::Game_State() { State_Construct(*this); }

Game_State::Game_State(const Game_State& other)
    : map(other.map),
      systemState(other.systemState),
      variables(other.variables),
      player(other.player),
      pictures(other.pictures),
      changeableDb(other.changeableDb),
      replay(other.replay) {
  RebindEventRunners(map, other.map);
  variables.systemState = &systemState;
}

Game_State& Game_State::operator=(const Game_State& other) {
  if (this == &other) return *this;
  map = other.map;
  RebindEventRunners(map, other.map);
  systemState = other.systemState;
  variables = other.variables;
  player = other.player;
  pictures = other.pictures;
  changeableDb = other.changeableDb;
  replay = other.replay;
  variables.systemState = &systemState;
  return *this;
}

Game_State::Game_State(Game_State&& other) noexcept
    : map(std::move(other.map)),
      systemState(other.systemState),
      variables(std::move(other.variables)),
      player(std::move(other.player)),
      pictures(std::move(other.pictures)),
      changeableDb(std::move(other.changeableDb)),
      replay(std::move(other.replay)) {
  variables.systemState = &systemState;
  other.variables.systemState = &other.systemState;
}

Game_State& Game_State::operator=(Game_State&& other) noexcept {
  if (this == &other) return *this;
  map = std::move(other.map);
  systemState = other.systemState;
  variables = std::move(other.variables);
  player = std::move(other.player);
  pictures = std::move(other.pictures);
  changeableDb = std::move(other.changeableDb);
  replay = std::move(other.replay);
  variables.systemState = &systemState;
  other.variables.systemState = &other.systemState;
  return *this;
}

void State_Construct(Game_State& st) {
  st.map = Game_CurrentMap();
  st.map.tileSetTable.clear();
  st.systemState = Game_SystemState();
  SysState_SetScreenDefaults(st.systemState);
  st.systemState.saveLoadResult = 0;
  Var_Construct(st.variables);
  st.variables.systemState = &st.systemState;
  st.player = Game_Player();
  PictureList_Clear(st.pictures, false);
  Db_Construct(st.changeableDb);
  Replay_Construct(st.replay);
}

void State_Destroy(Game_State& st) {
  Replay_Destroy(st.replay);
  Db_Destroy(st.changeableDb);
  PictureList_Clear(st.pictures, false);
  Player_Destroy(st.player);
  Var_Destroy(st.variables);
  {
    LiveStandIn live(st);
    CurrentMap_Clear();
  }
}

void State_CopyFromRunning(Game_State& st) {
  st.variables = Var_Running;
  st.systemState = SystemState;
  st.map = CurrentMap;
  RebindEventRunners(st.map, CurrentMap);
  st.player = Player;
  st.pictures = PictureList;
  st.changeableDb = Db_ChangeableDb;
  st.variables.systemState = &st.systemState;
}

bool State_Restore(Game_State& st, bool apply) {
  if (apply) return RestoreIntoRunningGame();
  RestoreIntoState(st);
  return !Data_Save.overrun;
}

bool State_MapIsListed(const Game_State& st) {
  const int32_t id = st.map.mapId;
  if (id < 0 || id >= Db_GetDataCount(Db_SystemDb, 0) || Db_GetItemCount(Db_SystemDb, 0) < 1) return false;
  return Db_SystemDb.typeData[0].itemKinds[0] / 1000 == 2;
}

void State_WriteSections(Game_State* st) {
  if (!st) {
    CurrentMap_Save();
    SysState_Save(SystemState);
    Var_Save(Var_Running);
    Player_Save();
    return;
  }
  // The map record asks the system state whether its tiles are kept: the stored one answers.
  const int32_t liveTilesFlag = SystemState.mapTilesNotSaved;
  SystemState.mapTilesNotSaved = st->systemState.mapTilesNotSaved;
  {
    LiveStandIn live(*st);
    CurrentMap_Save();
    SysState_Save(st->systemState);
    Var_Save(st->variables);
    Player_Save();
  }
  SystemState.mapTilesNotSaved = liveTilesFlag;
}

// ---- The store -----------------------------------------------------------------------------------

void Save_ConstructStore() { SaveDataStore = Game_SaveDataStore(); }

void Save_ClearStore() {
  SaveDataStore.states.clear();
  SaveDataStore.held.clear();
  SaveDataStore.missing.clear();
}

void Save_DestroyStore() { SaveDataStore = Game_SaveDataStore(); }
