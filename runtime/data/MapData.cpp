#include "MapData.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "DataReader.h"
#include "Globals.h"
#include "RecordRead.h"
#include "RuntimeSystem.h"
#include "interpreter/ErrorReport.h"
#include "interpreter/Variables.h"
#include "interpreter/CommandInterpreter.h"
#include "TextUtil.h"
#include "VzDecodeShare.h"

namespace {

// Smallest stored event (one skipped byte before it, no pages) and page.
constexpr int32_t kMinEventBytes = 1 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 1;
constexpr int32_t kMinPageBytes = 1 + 4 + 4 + 5 + 4 + 16 + 16 + 10 + 12 + 4 + 1;
// Cells of a map whose tile block is the -1 form: no bytes vouch for its size, so it is bounded
// by what a stored block of that size could be read in reasonable time and memory.
constexpr int64_t kMaxEmptyBlockCells = 1024 * 1024;
// Every column is a list of its own, made even for a height of 0: the sides are bounded too.
constexpr int32_t kMaxMapSide = 100000;

void ShowDamagedMapBox(const std::string& name) {
  App_ShowErrorBox(
      Text_FormatOne(RtSys_Msg(u"エラー：マップデータ %s が破損しているか、\r\n"
                               u"マップファイル形式ではありません。"),
                     name),
      RtSys_Msg(u"マップ移動エラー"), RtSys_MB_OK);
}

// The event's own variable: base + event id x 10 + (id mod 10), wrapping like the 32-bit sum.
int32_t OwnId(int32_t base, int32_t eventId, int32_t id) {
  const int64_t v = int64_t{base} + int64_t{eventId} * 10 + id % 10;
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

bool ReadLoadedMapFile(Game_MapData& map, const std::string& name);

// The state a map is left in when its file is refused: default header, no layers, no events.
void ResetMap(Game_MapData& map) {
  map.spare.assign(5120, 0);
  map.header = MapData_ConstructHeader();
  map.layers.clear();
  map.events.clear();
}

}  // namespace

Game_MapHeader MapData_ConstructHeader() {
  Game_MapHeader h;
  h.name = RtSys_Msg(u"なし");
  return h;
}

void MapData_InitLayers(Game_MapData& map) {
  const int32_t w = std::max(map.header.width, 0);
  const int32_t h = std::max(map.header.height, 0);
  map.layers.assign(3, Game_MapLayer(static_cast<size_t>(w),
                                     std::vector<int32_t>(static_cast<size_t>(h), kEmptyTile)));
}

Game_MapData MapData_Construct() {
  Game_MapData map;
  map.header = MapData_ConstructHeader();
  MapData_InitLayers(map);
  return map;
}

Game_MapEvent MapEvent_Construct() { return Game_MapEvent{}; }
Game_EventPage EventPage_Construct() { return Game_EventPage{}; }

bool MapData_ReadHeader(Game_MapHeader& h) {
  Data_Buffer& b = Data_File;
  return Data_ReadString(b, &h.name) && Data_ReadInt32(b, &h.tileSetNumber) &&
         Data_ReadInt32(b, &h.width) && Data_ReadInt32(b, &h.height) &&
         Data_ReadInt32(b, &h.eventCount);
}

bool MapEvent_Read(Game_MapEvent& e) {
  Data_Buffer& b = Data_File;
  int32_t n = 0;
  if (!Data_Skip(b, 4) || !Data_ReadInt32(b, &e.id) ||
      !Record_ReadText(b, e.name, kMapTextLimit) || !Data_ReadInt32(b, &e.x) ||
      !Data_ReadInt32(b, &e.y) || !Data_ReadInt32(b, &e.pageCount) || !Data_ReadInt32(b, &n))
    return false;
  if (!Record_CountFits(b, n, 1)) return false;
  if (e.extraBytes.size() < static_cast<size_t>(n)) e.extraBytes.resize(static_cast<size_t>(n));
  return Data_ReadBytes(b, e.extraBytes.data(), n);
}

bool EventPage_ReadGraphic(Game_EventPage& p) {
  Data_Buffer& b = Data_File;
  return Data_ReadInt32(b, &p.graphicTile) && Record_ReadText(b, p.graphicName, kMapTextLimit) &&
         Data_ReadUInt8(b, &p.direction) && Data_ReadUInt8(b, &p.pattern) &&
         Data_ReadUInt8(b, &p.opacity) && Data_ReadUInt8(b, &p.blendMode);
}

bool EventPage_Read(Game_EventPage& p) {
  Data_Buffer& b = Data_File;
  if (!Data_Skip(b, 1) || !EventPage_ReadGraphic(p) || !Data_ReadUInt8(b, &p.trigger))
    return false;
  for (uint8_t& f : p.conditionFlags)
    if (!Data_ReadUInt8(b, &f)) return false;
  for (int32_t& v : p.leftOperands)
    if (!Data_ReadInt32(b, &v)) return false;
  for (int32_t& v : p.rightOperands)
    if (!Data_ReadInt32(b, &v)) return false;
  if (!MoveRoute_Read(p.route, 0)) return false;
  // The list reader reads the count again; keep it as stored.
  const int32_t at = b.cursor;
  if (!Data_ReadInt32(b, &p.storedCommandCount)) return false;
  b.cursor = at;
  if (!EventCommand_ReadList(p.commands)) return false;
  int32_t n = 0;
  if (!Data_ReadInt32(b, &n) || !Record_CountFits(b, n, 1)) return false;
  if (p.rangeBytes.size() < static_cast<size_t>(n)) p.rangeBytes.resize(static_cast<size_t>(n));
  return Data_ReadBytes(b, p.rangeBytes.data(), n) && Data_Skip(b, 1);
}

namespace {
int32_t ReadVariable(int32_t id) { return Var_ReadInt(id, nullptr); }
}  // namespace

bool EventPage_TestCondition(const Game_EventPage& page, int32_t eventId) {
  return EventPage_TestConditionWith(page, eventId, ReadVariable);
}

int32_t MapEvent_FindIndexById(const Game_MapData& map, int32_t id) {
  // The list is sorted by id: the first event with the id, as a walk from the front finds it,
  // in a few steps however many events the map holds.
  const auto at = std::lower_bound(map.events.begin(), map.events.end(), id,
                                   [](const Game_MapEvent& e, int32_t key) { return e.id < key; });
  if (at == map.events.end() || at->id != id) return -1;
  return static_cast<int32_t>(at - map.events.begin());
}

bool EventPage_TestConditionWith(const Game_EventPage& page, int32_t eventId,
                                 int32_t (*readInt)(int32_t id)) {
  for (int c = 0; c < 4; ++c) {
    const uint8_t flags = page.conditionFlags[c];
    if (!(flags & 1)) return true;
    int32_t left = page.leftOperands[c];
    if (left >= 1000000 && left <= 1199999)
      left = OwnId(1000000, eventId, left);
    else if (left >= 9190000 && left <= 9199999)
      left = OwnId(9100000, eventId, left);
    const int32_t rightStored = page.rightOperands[c];
    int32_t right = rightStored;
    if (right >= 1100000 && right <= 1199999)
      right = OwnId(1000000, eventId, right);
    else if (right >= 9190000 && right <= 9199999)
      right = OwnId(9100000, eventId, right);
    const int32_t l = readInt(left);
    const int32_t r = readInt(right);
    bool holds = false;
    switch (flags >> 4) {
      case 0: holds = l > r; break;
      case 1: holds = l >= r; break;
      case 2: holds = l == r; break;
      case 3: holds = l <= r; break;
      case 4: holds = l < r; break;
      case 5: holds = l != r; break;
      case 6: holds = (l & r) == rightStored; break;
      default: holds = false; break;
    }
    if (!holds) return false;
  }
  return true;
}

bool MapData_LoadFile(Game_MapData& map, const char* fileName) {
  const std::string name = fileName ? fileName : "";
  const std::string path = Data_FolderPath + name;
  // The name comes from the game's data: one that leaves the data folder is a map that is not
  // there (a damaged file would otherwise be renamed wherever it points).
  const bool inside = Util_IsRelativePathText(name.c_str());
  VuZor::DecodeShare_TakeRefusal();  // only a refusal of this file is said below
  const int loaded = inside ? Data_LoadFile(path) : 0;
  if (loaded != 1) {
    // A file refused for its size (or cut by the end) is said as that, not as missing.
    const std::string refused = loaded < 0 ? VuZor::DecodeShare_TakeRefusal() : std::string();
    const std::string missing = Text_FormatOne(RtSys_Msg(u"マップファイル %s がありません"), path);
    const std::string text = name.empty() ? RtSys_Msg(u"マップファイル名が設定されていないマップに移動しようとしました。")
                             : !refused.empty() ? refused
                             : inside           ? Data_MissingFileMessage(path, missing)
                                                : missing;
    // Both callers end the game after it: the box offers nothing to choose.
    App_ShowErrorBox(text, RtSys_Msg(u"読み込みエラー"), RtSys_MB_OK);
    return false;
  }
  return ReadLoadedMapFile(map, name);
}

bool MapData_ReadFileBytes(Game_MapData& map, const uint8_t* bytes, size_t size,
                           const std::string& name) {
  Data_LoadBytes(bytes, size, Data_FolderPath + name);
  return ReadLoadedMapFile(map, name);
}

namespace {

bool ReadLoadedMapFile(Game_MapData& map, const std::string& name) {
  ResetMap(map);

  Data_Header fileHeader;
  if (!Data_OpenBody(Data_KindMap, &fileHeader)) return Data_FailDamaged() != 0;
  Data_Buffer& b = Data_File;
  uint8_t version = 0;
  if (!Data_Skip(b, 4) || !Data_ReadUInt8(b, &version)) return Data_FailDamaged() != 0;
  if (version != 0x65 && version != 0x66) {
    Data_FreeFile();
    ShowDamagedMapBox(name);
    return false;
  }
  const Game_MapHeader& h = map.header;
  bool ok = MapData_ReadHeader(map.header) && h.width >= 0 && h.height >= 0 &&
            h.width <= kMaxMapSide && h.height <= kMaxMapSide;
  int32_t first = 0;
  if (ok) {
    const int32_t at = b.cursor;
    ok = Data_ReadInt32(b, &first);
    b.cursor = at;
  }
  if (ok) {
    // The layers are bounded by the bytes that remain before they are made; for the -1 form,
    // which no bytes vouch for, by a fixed number of cells.
    const int64_t cells = int64_t{h.width} * h.height;
    if (first == -1) {
      ok = cells <= kMaxEmptyBlockCells;
    } else if (cells * 12 > Data_Remaining(b)) {
      b.overrun = 1;
      ok = false;
    }
  }
  if (ok) {
    MapData_InitLayers(map);
    if (first == -1) {
      ok = Data_Skip(b, 4);
    } else {
      // Every number loads as it stands: one past the last autotile draws nothing, and a
      // negative one is told when its cell is drawn, so a cell never shown never stops the game.
      for (Game_MapLayer& layer : map.layers)
        for (std::vector<int32_t>& column : layer)
          for (int32_t& v : column) ok = ok && Data_ReadInt32(b, &v);
    }
  }
  ok = ok && Record_CountFits(b, h.eventCount, kMinEventBytes);
  for (int32_t i = 0; ok && i < h.eventCount; ++i) {
    map.events.push_back(MapEvent_Construct());
    Game_MapEvent& e = map.events.back();
    ok = Data_Skip(b, 1) && MapEvent_Read(e) &&
         Record_CountFits(b, e.pageCount, kMinPageBytes);
    for (int32_t p = 0; ok && p < e.pageCount; ++p) {
      if (p > 0) e.pages.push_back(EventPage_Construct());
      ok = EventPage_Read(e.pages.back());
    }
    ok = ok && Data_Skip(b, 1);
  }
  // Ids ascending, equal ids in file order: what moving each new event forward gives.
  std::stable_sort(map.events.begin(), map.events.end(),
                   [](const Game_MapEvent& x, const Game_MapEvent& y) { return x.id < y.id; });
  ok = ok && Data_Skip(b, 1);
  if (!ok) {
    // Read past the end, or values no map holds (a size or count below 0 or beyond what any map
    // has, a page without commands): a damaged file either way, set aside and told once rather
    // than at every start. No half-read layers or events are left for the caller to run.
    ResetMap(map);
    return Data_FailDamaged() != 0;
  }
  const bool sumOk = Data_FinishBody(fileHeader);
  Data_FreeFile();
  return sumOk;
}

}  // namespace
