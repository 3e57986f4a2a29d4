// Map files: header, three tile layers, map events with their pages, the page-condition test
// and the lookup of an event by id.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "EventCommand.h"

constexpr int32_t kEmptyTile = 100000;
// Byte limit of event names and graphic file names, terminating zero included.
constexpr size_t kMapTextLimit = 512;

struct Game_EventPage {
  int32_t graphicTile = -1;  // negative: the graphic file is shown instead
  std::string graphicName;
  std::u16string wideGraphicName;  // never filled
  uint8_t direction = 2;
  uint8_t pattern = 1;
  uint8_t opacity = 255;
  uint8_t blendMode = 0;
  uint8_t trigger = 0;
  std::array<uint8_t, 4> conditionFlags{0x20, 0x20, 0x20, 0x20};  // bit 0 used, bits 4-7 operator
  std::array<int32_t, 4> leftOperands{};
  std::array<int32_t, 4> rightOperands{};
  Game_MoveRoute route;
  int32_t storedCommandCount = 0;
  std::vector<Game_EventCommand> commands{Game_EventCommand{}};
  std::vector<uint8_t> rangeBytes{0, 0, 0};  // 1: horizontal, 2: vertical contact range
};

struct Game_MapEvent {
  int32_t id = -1;
  std::string name;
  std::u16string wideName;  // never filled
  int32_t x = 0;
  int32_t y = 0;
  int32_t pageCount = 1;
  std::vector<uint8_t> extraBytes;
  std::vector<Game_EventPage> pages{Game_EventPage{}};
};

struct Game_MapHeader {
  std::string name;  // MapData_ConstructHeader sets the catalogue's text for "none"
  std::u16string wideName;  // never filled
  int32_t tileSetNumber = 0;
  int32_t width = 20;
  int32_t height = 15;
  int32_t eventCount = 0;
};

using Game_MapLayer = std::vector<std::vector<int32_t>>;  // [x][y]

struct Game_MapData {
  std::vector<uint8_t> spare = std::vector<uint8_t>(5120);  // carried, never read
  Game_MapHeader header;
  std::vector<Game_MapLayer> layers;  // exactly 3 after InitLayers
  std::vector<Game_MapEvent> events;  // sorted by id, ascending; equal ids in file order
};

Game_MapData MapData_Construct();
Game_MapHeader MapData_ConstructHeader();
void MapData_InitLayers(Game_MapData& map);
bool MapData_LoadFile(Game_MapData& map, const char* fileName);
// The same read from bytes in memory under the given name (tools and fuzzing).
bool MapData_ReadFileBytes(Game_MapData& map, const uint8_t* bytes, size_t size,
                           const std::string& name);
bool MapData_ReadHeader(Game_MapHeader& header);
Game_MapEvent MapEvent_Construct();
bool MapEvent_Read(Game_MapEvent& event);
Game_EventPage EventPage_Construct();
bool EventPage_Read(Game_EventPage& page);
bool EventPage_ReadGraphic(Game_EventPage& page);
int32_t MapEvent_FindIndexById(const Game_MapData& map, int32_t id);
bool EventPage_TestCondition(const Game_EventPage& page, int32_t eventId);
// The same test with the variable reads made by `readInt` (tools and tests).
bool EventPage_TestConditionWith(const Game_EventPage& page, int32_t eventId,
                                 int32_t (*readInt)(int32_t id));
