#include "GameState.h"

#include <algorithm>
#include <utility>

#include "CommonEvent.h"
#include "DataReader.h"
#include "RoVirozeru.h"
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

void RestoreIntoRunningGame() {
  Data_Buffer& b = Data_Save;
  GameSound_Play(0, -1, 0, 0, 0);
  GameSound_Play(1, -1, 0, 0, 0);
  Gfx_ReleaseGraphics();
  VuZor::Graphics_DeleteAllGraphs();
  SysInfo_CreateTransitionScreens();
  // The event stop flag: no further command this frame, the next frame reloads skins, sprites
  // and sounds.
  SystemInfo.titleResetFlag = 1;
  CurrentMap_Clear();
  GameFont_SetupFallbacks();
  GameFont_Delete();
  Text_BuildIconList();

  SysState_Construct();
  Var_Construct();
  Player_Construct();
  PictureList_Clear(true);
  Db_Construct(Db_ChangeableDb);

  if (App_TestPlay == 1) {
    CommonFile_Index.clear();
    CommonFile_Held.Release();
    CommonEvent_NameIndex.clear();
    if (CommonEvent_Table.empty()) CommonEvent_ResizeTable(1);
    CommonEvent_LoadFile("BasicData/CommonEvent.dat");
    CommonEvent_BuildNameIndex();
    Interp_SpeedUpCommonEvents();
  }

  GameSound_ClearChannelLists();
  Db_LoadAll(false);
  Db_BuildNameIndex();

  CurrentMap_Restore(true);
  if (!b.overrun && !SysState_Load(SystemState)) b.overrun = 1;
  // The drawing-rate mode the save holds becomes the program's.
  SystemState.frameSkipLevel = std::clamp(SystemState.frameSkipLevel, 0, 2);
  App_FrameSkipLevel = SystemState.frameSkipLevel;
  static const float kRateFactor[3] = {1.0f, 0.5f, 0.25f};
  SystemState.drawingRateFactor = kRateFactor[SystemState.frameSkipLevel];
  if (!b.overrun && !Var_Load(Var_Running, true)) b.overrun = 1;
  Var_Running.systemState = &SystemState;
  if (!b.overrun && !Player_Load()) b.overrun = 1;
  if (!b.overrun && !PictureList_Load(PictureList, true)) b.overrun = 1;
  ReadChangeableDb(Db_ChangeableDb);

  CurrentMap.refreshRequested = 1;
  Interp_EventRefreshFlag = 1;
  Player.SetShadowNumber(static_cast<uint8_t>(SystemState.playerShadow & 0xFF));
  SysInfo_LoadTransitionImage(-2, 0, 0);
  for (size_t i = 0; i < SystemState.runtimeFontStrings.size(); ++i)
    GameFont_SetupSlots(static_cast<int32_t>(i), SystemState.runtimeFontStrings[i]);
  if (!b.overrun && !Replay_ReadFromSave(Replay_Live)) b.overrun = 1;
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
  if (apply)
    RestoreIntoRunningGame();
  else
    RestoreIntoState(st);
  return true;
}

void State_WriteSections(Game_State& st) {
  // The map record asks the system state whether its tiles are kept: the stored one answers.
  const int32_t liveTilesFlag = SystemState.mapTilesNotSaved;
  SystemState.mapTilesNotSaved = st.systemState.mapTilesNotSaved;
  {
    LiveStandIn live(st);
    CurrentMap_Save();
    SysState_Save(st.systemState);
    Var_Save(st.variables);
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
