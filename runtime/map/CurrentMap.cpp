/*
 * Keeps the state of the current map and moves it from one map to the next. CurrentMap_Setup reads
 * the map's row in the system database, loads and checks the map file, then rebuilds the tiles,
 * events, panorama and loop settings; the tile set table must be filled before that. Parallel
 * common events have their own list, which outlives a map change: a refresh creates or destroys
 * their runners, and CurrentMap_RunParallelCommonEvents binds and runs them. Events stand in the
 * same order as in the map data, and lookups by id depend on that.
 */
#include "CurrentMap.h"

#include <cstdlib>

#include "CommonEvent.h"
#include "Database.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "TextUtil.h"
#include "map/MapDrawing.h"
#include "interpreter/CommandInterpreter.h"
#include "interpreter/ErrorReport.h"
#include "presentation/ScreenEffects.h"
#include "presentation/SoundManager.h"
#include "SystemInfo.h"
#include "presentation/SystemState.h"

Game_CurrentMap CurrentMap;
Game_Player Player;
uint8_t Character_GraphicsChanged = 0;
uint8_t App_TilesFromMapFile = 0;

namespace {

// Interp_Destroy must see each runner before the list is cleared, since clearing alone would not
// call it.
void DestroyRunners(std::vector<Game_CommandInterpreter>& runners) {
  for (Game_CommandInterpreter& r : runners) Interp_Destroy(r);
  runners.clear();
}

void DestroyEvents() {
  for (Game_Event& e : CurrentMap.events) Event_DestroyMembers(e);
  CurrentMap.events.clear();
}

// Prepares a parallel runner: it is bound to its list on its first run.
void PrepareParallelRunner(Game_CommandInterpreter& r) {
  r.depth = 0;
  r.isMain = false;
  r.inputHandle = 0;
  Interp_Reset(r);
  // The null list is the mark by which CurrentMap_RunParallelCommonEvents knows a runner that has
  // not started yet.
  r.commands = nullptr;
  r.parallel = 1;
}

// Splits the panorama text of a map's row: file name, speed X, speed Y, parallax divisor.
void ApplyPanoramaText(std::string text) {
  // Carriage returns are dropped first, so both kinds of line ending split alike. The loop stores
  // the last piece even when it is empty, so lines[0] exists. Missing or non-numeric lines read as
  // 0: "sky.png", "2" gives speed X 2, speed Y 0 and divisor 0.
  std::string clean;
  for (char ch : text)
    if (ch != '\r') clean += ch;
  std::vector<std::string> lines;
  size_t from = 0;
  while (true) {
    const size_t at = clean.find('\n', from);
    lines.push_back(clean.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  auto number = [&](size_t i) {
    return i < lines.size() ? static_cast<int32_t>(std::atoi(lines[i].c_str())) : 0;
  };
  Game_SystemState& s = SystemState;
  if (clean.empty()) {
    s.panoramaImage.clear();
    s.panoramaSpeedX = s.panoramaSpeedY = s.panoramaParallax = 0;
  } else {
    s.panoramaImage = lines[0];
    s.panoramaSpeedX = number(1);
    s.panoramaSpeedY = number(2);
    s.panoramaParallax = number(3);
  }
  // Without a file name the panorama is switched off by number as well. With one, the number is
  // left alone and App_PanoramaByFileName selects the file.
  if (s.panoramaImage.empty()) s.panoramaNumber = -1;
  App_PanoramaByFileName = s.panoramaImage.empty() ? 0 : 1;
}

}  // namespace

void CurrentMap_Construct() {
  // The assignment replaces the old object without running the destroy calls for its events and
  // runners, so a map in use must go through CurrentMap_Destroy first.
  CurrentMap = Game_CurrentMap();
  CurrentMap_Clear();
}

void CurrentMap_Destroy() {
  // Events and runners are released while their lists still exist; the assignment below then drops
  // everything else, the tile set table included.
  DestroyEvents();
  CurrentMap_ClearParallelCommonRunners();
  CurrentMap = Game_CurrentMap();
}

// Returns to the state without a map, where mapId is -1. The map data, size, tile set and tile set
// table are not touched here.
void CurrentMap_Clear() {
  Game_CurrentMap& m = CurrentMap;
  m.mapId = -1;
  m.scrollX = m.scrollY = 0;
  m.viewTargetA = m.viewTargetB = m.viewStartA = m.viewStartB = 0;
  m.viewTotalFrames = m.viewFramesLeft = 0;
  m.viewTargetC = m.viewStartC = 100;
  m.viewA = m.viewB = 0;
  m.viewC = 100;
  m.refreshRequested = 0;
  m.frameCounter = 0;
  m.shakeAmplitudeX = m.shakeSpeedX = m.shakeAmplitudeY = m.shakeSpeedY = 0;
  m.shakeFramesX = m.shakeFramesY = m.shakeOffsetX = m.shakeOffsetY = 0;
  m.shakeDirectionX = m.shakeDirectionY = 0;
  m.shakePixelX = m.shakePixelY = 0;
  DestroyEvents();
  CurrentMap_ClearParallelCommonRunners();
  m.spareList.clear();
}

// Returns false if the file cannot be loaded or fails a check, with sceneState set to -1 and the
// exit code to 1. The new data is held in a local until the checks pass, so a failure leaves the
// previous tiles and events in place, but mapId has already changed.
bool CurrentMap_Setup(int32_t mapId) {
  Game_CurrentMap& m = CurrentMap;
  m.mapId = mapId;
  const std::string fileName = Db_ReadString(Db_SystemDb, 0, mapId, 0);
  Game_MapData loaded = MapData_Construct();
  // A tile set outside the table or a map without cells is as damaged as an unreadable file:
  // every tile lookup would index outside its tables or wrap by zero. The player learns which.
  bool shown = MapData_LoadFile(loaded, fileName.c_str());
  const Game_MapHeader& h = loaded.header;
  // The negative test comes before the cast, which would turn -1 into a huge index.
  if (shown && (h.tileSetNumber < 0 || static_cast<size_t>(h.tileSetNumber) >= m.tileSetTable.size())) {
    App_ShowErrorBox(Text_Format(RtSys_Msg(u"マップファイル %s が使うタイルセット %d は %s にありません"),
                                 {Data_PathOf(fileName), h.tileSetNumber, Data_PathOf("BasicData/TileSetData.dat")}),
                     RtSys_Msg(u"読み込みエラー"), RtSys_MB_OK);
    shown = false;
  } else if (shown && (h.width < 1 || h.height < 1)) {
    App_ShowErrorBox(Text_Format(RtSys_Msg(u"マップファイル %s は %d x %d マスのため表示できません"),
                                 {Data_PathOf(fileName), h.width, h.height}),
                     RtSys_Msg(u"読み込みエラー"), RtSys_MB_OK);
    shown = false;
  }
  if (!shown) {
    SystemInfo.sceneState = -1;
    App_ExitCode = 1;
    return false;
  }
  // h refers to the local object that is moved from here, so the code below reads the header
  // through m.mapData.
  m.mapData = std::move(loaded);
  m.width = m.mapData.header.width;
  m.height = m.mapData.header.height;
  m.tileSet = m.tileSetTable[static_cast<size_t>(m.mapData.header.tileSetNumber)];
  // Slots beyond the tile set's own names are emptied, so no image name of the previous map
  // remains.
  for (size_t i = 0; i < m.imageNames.size(); ++i)
    m.imageNames[i] = i < m.tileSet.imageNames.size() ? m.tileSet.imageNames[i] : std::string();
  m.tileAttributes = m.tileSet.attributes;
  m.initialTileAttributes = m.tileAttributes;
  m.terrainTags = m.tileSet.tags;
  m.scrollX = m.scrollY = 0;
  m.refreshRequested = 0;

  DestroyEvents();
  // Reserving the full count keeps the events at fixed addresses while the list is being filled.
  m.events.reserve(m.mapData.events.size());
  for (const Game_MapEvent& stored : m.mapData.events) {
    m.events.emplace_back();
    Event_Construct(m.events.back(), mapId, stored);
  }

  CurrentMap_SetupCommonRunners();

  m.scrollDirectionX = m.scrollDirectionY = 0;
  m.scrollRemainingX = m.scrollRemainingY = 0;
  m.scrollStepX = m.scrollStepY = 4;

  const int32_t items = Db_GetItemCount(Db_SystemDb, 0);
  // Field 4 holds a panorama number from -1 up, or -3 to take the text in field 7. With other
  // values, or too few fields, the panorama of the previous map stays.
  if (items > 4) {
    const int32_t v = Db_ReadInt(Db_SystemDb, 0, mapId, 4);
    if (v >= -1) {
      SystemState.panoramaNumber = v;
    } else if (Db_ReadInt(Db_SystemDb, 0, mapId, 4) == -3 && items > 7) {
      ApplyPanoramaText(Db_ReadString(Db_SystemDb, 0, mapId, 7));
    }
  }

  m.loopX = m.loopY = 0;
  // Field 3 chooses the looping: 1 is horizontal, 2 vertical, 3 both, and other values neither.
  const int32_t w = Db_ReadInt(Db_SystemDb, 0, mapId, 3);
  if (w == 1 || w == 3) m.loopX = 1;
  if (w == 2 || w == 3) m.loopY = 1;

  m.eventNameIndex.clear();
  // When two events share a name, the later one in the list takes the entry.
  for (const Game_MapEvent& stored : m.mapData.events) m.eventNameIndex[stored.name] = stored.id;
  return true;
}

void CurrentMap_SetupCommonRunners() {
  Game_CurrentMap& m = CurrentMap;
  // The list survives transfers, so parallel common events keep running across maps.
  if (!m.commonRunners.empty()) return;
  for (size_t i = 0; i < CommonEvent_Table.size(); ++i) {
    // The trigger kind is in the low four bits, so 0x12 counts as 2. Kinds 2 and 3 get an entry
    // even if the condition does not hold yet, so that a later refresh can start them.
    const int nibble = CommonEvent_Table[i].trigger & 0x0F;
    if (nibble != 2 && nibble != 3) continue;
    Game_CommonRunnerEntry entry;
    entry.commonIndex = static_cast<int32_t>(i);
    CurrentMap_RefreshCommonRunner(entry);
    m.commonRunners.push_back(std::move(entry));
  }
}

void CurrentMap_StartMapSound() {
  for (int32_t kind = 0; kind < 2; ++kind) {
    const int32_t v = Db_ReadInt(Db_SystemDb, 0, CurrentMap.mapId, 1 + kind);
    const int32_t needed = kind == 0 ? 6 : 7;
    // The file name is in field 5 or 6, so the table needs at least 6 or 7 fields before it may be
    // read.
    if (v == -3 && Db_GetItemCount(Db_SystemDb, 0) >= needed) {
      const std::string name = Db_ReadString(Db_SystemDb, 0, CurrentMap.mapId, 5 + kind);
      const int32_t number = GameSound_RunCommand(kind, 5, 0, 100, 100, 0, name);
      // A result of -10 stops playback for kind 0. For kind 1 it does so only when the current BGS
      // number is -3 too.
      const bool play = kind == 0 ? number != -10
                                  : !(number == -10 && SystemState.currentBgsNumber == -3);
      if (play) GameSound_Play(kind, number, 5, 0, -1);
      GameSound_TakeLastCommandVolume(kind);
    } else if (v >= -1) {
      GameSound_Play(kind, v, 5, 0, -1);
    }
    // The volumes are set even when neither branch above started a sound.
    GameSound_SetMapSoundVolumes(kind);
  }
}

void CurrentMap_RefreshEvents() {
  Game_CurrentMap& m = CurrentMap;
  if (m.mapId == -1) {
    m.refreshRequested = 0;
    return;
  }
  for (Game_Event& e : m.events) e.Refresh();
  for (Game_CommonRunnerEntry& entry : m.commonRunners) CurrentMap_RefreshCommonRunner(entry);
  m.refreshRequested = 0;
}

void CurrentMap_RefreshCommonRunner(Game_CommonRunnerEntry& entry) {
  bool keep = false;
  if (entry.commonIndex >= 0 && static_cast<size_t>(entry.commonIndex) < CommonEvent_Table.size()) {
    const Game_CommonEvent& e = CommonEvent_Table[static_cast<size_t>(entry.commonIndex)];
    switch (e.trigger & 0x0F) {
      case 3: keep = true; break;
      case 2: keep = Interp_CommonConditionHolds(e, entry.commonIndex); break;
      default: break;
    }
  }
  if (keep) {
    if (entry.runners.empty()) {
      entry.runners.emplace_back();
      PrepareParallelRunner(entry.runners.back());
    }
  } else if (!entry.runners.empty()) {
    DestroyRunners(entry.runners);
  }
}

void CurrentMap_RunParallelCommonEvents() {
  for (Game_CommonRunnerEntry& entry : CurrentMap.commonRunners) {
    if (entry.runners.empty()) continue;
    Game_CommandInterpreter& r = entry.runners.front();
    // The first run binds the runner to its commands. The pointer leads into CommonEvent_Table, so
    // the table must not be rebuilt while runners are bound to it.
    if (r.commands == nullptr) {
      if (entry.commonIndex < 0 || static_cast<size_t>(entry.commonIndex) >= CommonEvent_Table.size())
        continue;
      Interp_Reset(r);
      r.mapId = CurrentMap.mapId;
      r.commands = &CommonEvent_Table[static_cast<size_t>(entry.commonIndex)].commands;
      r.mapEventId = -1;
      r.commonEventId = entry.commonIndex;
      r.line = 0;
      for (int i = 0; i < 50; ++i) r.branchState[i] = 0;
    }
    Interp_Run(r);
    // A load or a scene change during the run may have replaced the list, so the loop ends without
    // touching entry or r again.
    if (Interp_LoadedThisFrame || SystemInfo.sceneState != 1) break;
  }
}

int32_t CurrentMap_GetWidth() { return CurrentMap.width; }
int32_t CurrentMap_GetHeight() { return CurrentMap.height; }

void CurrentMap_GetScrollPosition(int32_t* x, int32_t* y) {
  *x = CurrentMap.scrollX;
  *y = CurrentMap.scrollY;
}
void CurrentMap_SetScrollPosition(int32_t x, int32_t y) {
  CurrentMap.scrollX = x;
  CurrentMap.scrollY = y;
}
void CurrentMap_ForcePanoramaReload() { MapDraw_ChangePanorama(); }
Game_TileSetTable& CurrentMap_TileSetTable() { return CurrentMap.tileSetTable; }
// Once the list is empty, the next CurrentMap_SetupCommonRunners builds it again; while it has
// entries, that call does nothing.
void CurrentMap_ClearParallelCommonRunners() {
  for (Game_CommonRunnerEntry& entry : CurrentMap.commonRunners) DestroyRunners(entry.runners);
  CurrentMap.commonRunners.clear();
}
int32_t CurrentMap_CurrentMapId() { return CurrentMap.mapId; }

// The index found in the map data is used for the live events as well. The result is null for an
// unknown id, and the pointer lasts only until the events are rebuilt or cleared.
Game_Event* CurrentMap_FindEvent(int32_t id) {
  const int32_t index = MapEvent_FindIndexById(CurrentMap.mapData, id);
  if (index < 0 || static_cast<size_t>(index) >= CurrentMap.events.size()) return nullptr;
  return &CurrentMap.events[static_cast<size_t>(index)];
}
