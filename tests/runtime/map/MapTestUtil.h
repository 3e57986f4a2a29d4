// A live map made in memory for the map tests: a map of the size asked, tiles set one by one,
// events with one page each, the player placed; error reports recorded.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BasicData.h"
#include "Globals.h"
#include "Random.h"
#include "RuntimeSystem.h"
#include "shell/App.h"
#include "shell/FunctionKeys.h"
#include "shell/GameInput.h"
#include "SystemInfo.h"
#include "interpreter/ErrorReport.h"
#include "map/CurrentMap.h"
#include "presentation/SystemState.h"
#include "runtime/interpreter/ScratchFolder.h"
#include "shell/GameIni.h"
#include "shell/Save.h"
#include "shell/DebugLog.h"
#include "shell/FrameCounter.h"
#include "shell/Download.h"
#include "presentation/SoundManager.h"
#include "presentation/ScreenEffects.h"
#include "presentation/GameMask.h"
#include "presentation/TextCodes.h"

namespace maptest {

// Builds the world the map tests run in and collects the error reports raised there.
// MapTest::SetUp enters a scratch folder, constructs the globals, installs the recording services
// and makes a 20 x 15 map; tests then change tiles, add events and move characters through its
// helpers. Everything works on the shared globals, so TearDown has to undo it for the next test.
// This list outlives single tests too, and SetUp empties it.
inline std::vector<std::string> g_reports;

// An empty map of w x h tiles with 64 open tile ids; the player at half tile (0, 0).
inline void MakeEmptyMap(int32_t w, int32_t h) {
  CurrentMap_Clear();
  Game_CurrentMap& m = CurrentMap;
  m.mapId = 1;
  m.mapData = MapData_Construct();
  m.mapData.header.width = w;
  m.mapData.header.height = h;
  // The layers take their size from the header, so width and height are set first.
  MapData_InitLayers(m.mapData);
  m.width = w;
  m.height = h;
  m.loopX = m.loopY = 0;
  m.tileAttributes.assign(64, 0);
  m.terrainTags.assign(64, 0);
  // AddEvent hands out references into this vector; with room for 64 they stay valid until a 65th
  // event forces it to move.
  m.events.reserve(64);
  Player_Construct();
}

// The services are handed over by address, so they live in a static. Each report's text is copied
// into g_reports, and polling input presses decide, so that waiting for that key ends without a
// user.
inline const ErrorReport_Services& RecordingServices() {
  static ErrorReport_Services services = [] {
    ErrorReport_Services s{};
    s.updateDebugWindow = [] { g_reports.push_back(SystemInfo.lastErrorText); };
    s.pollInput = [] { Game_InputState.decidePressed = true; };
    return s;
  }();
  return services;
}

// A page whose conditions always hold.
inline Game_EventPage Page(int trigger = 0, std::string graphic = "Chara.png", uint8_t options = 0) {
  Game_EventPage p;
  p.trigger = static_cast<uint8_t>(trigger);
  p.graphicName = std::move(graphic);
  p.route.optionBits = options;
  p.route.moveType = 0;
  p.commands = {Game_EventCommand{}};
  p.commands.back().args = {-1};
  return p;
}

inline Game_MoveCommand Move(int code, std::vector<int32_t> args = {}) {
  Game_MoveCommand m;
  m.code = static_cast<uint8_t>(code);
  m.args = std::move(args);
  return m;
}

inline Game_MoveRoute Route(std::vector<Game_MoveCommand> commands, uint8_t flags = 0) {
  Game_MoveRoute r;
  r.routeFlags = flags;
  r.commands = std::move(commands);
  return r;
}

// The fixture the map tests derive from. An override of SetUp has to call this one first, because
// the globals are constructed here and values written earlier would be lost.
class MapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Enter("vz-map-test"));
    Runtime_ConstructGlobals();
    RtSys_SetDisplayLanguage(0);
    ErrorReport_SetServices(&RecordingServices());
    g_reports.clear();
    SystemInfo.sceneState = 1;
    // With 16-pixel tiles the 20 x 15 map made below fills the 320 x 240 screen exactly.
    App_TileSize = 16;
    App_ScreenWidth = 320;
    App_ScreenHeight = 240;
    App_ScreenScale = 1;
    App_FrameFactor = 1;
    Game_InputState = GameInput_StateRecord();
    Character_ResetAnimationTable();
    Util_NextRandomValue(2, 12345);
    MakeMap(20, 15);
  }

  void TearDown() override {
    // The recorder goes first because its callbacks use SystemInfo and the input state, which are
    // globals.
    ErrorReport_SetServices(nullptr);
    Runtime_DestroyGlobals();
    App_TileSize = 32;
    App_ScreenWidth = 640;
    App_ScreenHeight = 480;
    App_FrameFactor = 1;
    Game_InputState = GameInput_StateRecord();
    folder_.Leave();
  }

  static void MakeMap(int32_t w, int32_t h) {
    MakeEmptyMap(w, h);
    // Set after MakeEmptyMap, which constructs the player anew.
    Player.speed = 3;
  }

  // Stored value of a tile (tile coordinates).
  static void SetTile(int layer, int32_t x, int32_t y, int32_t value) {
    // Indexed by layer, column, then row; the indexes are not checked, so the cell must lie inside
    // the map.
    CurrentMap.mapData.layers[static_cast<size_t>(layer)][static_cast<size_t>(x)][static_cast<size_t>(y)] = value;
  }
  // Chip n (tile id n + 32) with its attribute word, on layer 0.
  static void SetChip(int32_t x, int32_t y, int32_t chip, int32_t attributes, int layer = 0) {
    SetTile(layer, x, y, chip);
    // Attributes belong to the tile id, not the cell: a second call with the same chip changes
    // every cell showing it. The table has 64 entries, so chips up to 31 fit (31 + 32 = 63).
    CurrentMap.tileAttributes[static_cast<size_t>(chip + 32)] = attributes;
  }

  // Adds the event to the stored map and to the live list at the same time, so both keep the same
  // order. Takes whole tiles, unlike Place.
  static Game_Event& AddEvent(int32_t id, int32_t tileX, int32_t tileY,
                              std::vector<Game_EventPage> pages = {Page()}) {
    Game_MapEvent stored = MapEvent_Construct();
    stored.id = id;
    stored.x = tileX;
    stored.y = tileY;
    stored.pages = std::move(pages);
    CurrentMap.mapData.events.push_back(stored);
    CurrentMap.events.emplace_back();
    Event_Construct(CurrentMap.events.back(), CurrentMap.mapId, stored);
    return CurrentMap.events.back();
  }

  // Takes half tiles: tile (3, 2) is (6, 4) here.
  static void Place(Game_Character& c, int32_t halfX, int32_t halfY) {
    Character_PlaceAt(c, halfX, halfY, 1);
  }

  // Runs the character's step pass until it rests; the frames it took.
  static int Glide(Game_Character& c, int limit = 200) {
    int frames = 0;
    // The limit stops a character that never comes to rest; a result equal to it can mean the
    // movement was cut off. One already at rest gives 0.
    while ((Character_UpdateBetweenCells(c) || c.jumpFrames > 0) && frames < limit) {
      Character_UpdateStep(c);
      ++frames;
    }
    return frames;
  }

  // New for each test, since GoogleTest builds a fresh fixture object every time.
  vztest::ScratchFolder folder_;
};

}  // namespace maptest
