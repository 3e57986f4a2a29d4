// The live map's save record and the test play's reload of the tiles.
#include <algorithm>

#include "CurrentMap.h"
#include "DataReader.h"
#include "Database.h"
#include "Globals.h"
#include "MapInternal.h"
#include "RuntimeSystem.h"
#include "SystemInfo.h"
#include "interpreter/ErrorReport.h"
#include "presentation/SystemState.h"

namespace {

// The fewest bytes a character record takes (its fixed fields and two empty routes).
constexpr int64_t kMinCharacterRecord = 60;

// Marks the save buffer as overrun and gives the false that the readers pass on.
bool Fail() {
  Data_Save.overrun = 1;
  return false;
}

bool ReadI32(int32_t* v) { return Data_ReadInt32(Data_Save, v); }

// Cells are indexed by layer, column, row. Only added cells get kEmptyTile; those inside the new
// size keep their tiles.
void ResizeLayers(Game_MapData& map, int32_t w, int32_t h) {
  map.layers.resize(3);
  for (Game_MapLayer& layer : map.layers) {
    layer.resize(static_cast<size_t>(w));
    for (std::vector<int32_t>& column : layer) column.resize(static_cast<size_t>(h), kEmptyTile);
  }
}

bool RestoreTiles(bool reload) {
  Data_Buffer& b = Data_Save;
  Game_CurrentMap& m = CurrentMap;
  int32_t w = 0, h = 0, marker = 0;
  if (!ReadI32(&w) || !ReadI32(&h)) return false;
  if (w < 1 || h < 1) return Fail();
  if (Data_Remaining(b) < 4) return Fail();
  // The four bytes are looked at without moving the cursor: unless they are -1 they are the first
  // cell, which the loop below reads again.
  marker = static_cast<int32_t>(static_cast<uint32_t>(b.bytes[b.cursor]) |
                                static_cast<uint32_t>(b.bytes[b.cursor + 1]) << 8 |
                                static_cast<uint32_t>(b.bytes[b.cursor + 2]) << 16 |
                                static_cast<uint32_t>(b.bytes[b.cursor + 3]) << 24);
  if (marker == -1) {
    // A save read into the save-data store has no map file behind it: the size stands as saved,
    // and nothing is allocated for tiles that are not in the file (a size whose tiles could never
    // be written back into a save is refused).
    if (!reload && m.mapData.layers.empty()) {
      if (int64_t{w} * h > INT32_MAX / 12) return Fail();
      b.cursor += 4;
      m.mapData.header.width = m.width = w;
      m.mapData.header.height = m.height = h;
      return true;
    }
    // The tiles stay the map file's, so the saved size must be the file's.
    if (w != m.mapData.header.width || h != m.mapData.header.height) return Fail();
    b.cursor += 4;
    ResizeLayers(m.mapData, w, h);
    App_TilesFromMapFile = 1;
    return true;
  }
  // Checked before anything is allocated: a 100 x 100 map needs 120000 bytes left in the buffer.
  if (int64_t{w} * h > Data_Remaining(b) / 12) return Fail();  // three layers of 4-byte cells
  App_TilesFromMapFile = 0;
  m.mapData.header.width = w;
  m.mapData.header.height = h;
  m.width = w;
  m.height = h;
  ResizeLayers(m.mapData, w, h);
  // Layer, then column, then row, the order in which CurrentMap_Save writes them.
  for (Game_MapLayer& layer : m.mapData.layers)
    for (std::vector<int32_t>& column : layer)
      for (int32_t& cell : column)
        if (!ReadI32(&cell)) return false;
  return true;
}

// Resizing can reallocate the events, which would leave a bound runner pointing into the old
// storage. Unbound runners stay null, so their first run still binds them.
void GrowEvents(size_t n) {
  Game_CurrentMap& m = CurrentMap;
  m.events.resize(n);
  // The events moved: their parallel runners follow their own command lists.
  for (Game_Event& e : m.events)
    for (Game_CommandInterpreter& r : e.childRunners)
      if (r.commands) r.commands = &e.commands;
}

// Reads the fields in the order CurrentMap_Save writes them, with the format number deciding which
// ones an older save has and how wide they are. It stops at the first failure, and what was
// restored up to then stays.
bool RestoreBody(bool reload) {
  Data_Buffer& b = Data_Save;
  Game_CurrentMap& m = CurrentMap;
  const int32_t v = b.formatNumber;
  int32_t mapId = 0;
  if (!ReadI32(&mapId)) return false;
  m.mapId = mapId;
  // The map is set up before the rest is read, so the saved values replace what the set-up put
  // there.
  if (reload) CurrentMap_Setup(mapId);
  if (!ReadI32(&m.scrollX) || !ReadI32(&m.scrollY)) return false;
  if (v >= 105 && !RestoreTiles(reload)) return false;
  // The wrong number of names would shift every later field, so each one is read even if
  // imageNames has no place for it.
  const size_t names = v <= 114 ? 8 : v <= 137 ? 16 : 32;
  for (size_t i = 0; i < names; ++i) {
    std::string name;
    if (!Data_ReadString(b, &name)) return false;
    if (i < m.imageNames.size()) m.imageNames[i] = name;
  }
  int32_t count = 0;
  if (!Map_ReadSaveCount(&count, v < 100 ? 1 : 4)) return Fail();
  std::vector<int32_t> attributes(static_cast<size_t>(count));
  for (int32_t& a : attributes) {
    if (v < 100) {
      uint8_t byte = 0;
      if (!Data_ReadUInt8(b, &byte)) return false;
      a = byte;
    } else if (!ReadI32(&a)) {
      return false;
    }
  }
  // Sixteen zeros go in at index 16, so the old entry 16 becomes 32. This matches the image names,
  // which grow from 16 to 32 at the same format number.
  if (v < 138 && attributes.size() > 16) attributes.insert(attributes.begin() + 16, 16, 0);
  m.tileAttributes = std::move(attributes);
  int32_t n = 0;
  if (!Map_ReadSaveCount(&n, kMinCharacterRecord)) return Fail();
  // A save with more events than the map makes the list grow. With fewer, the surplus events keep
  // the state they already have.
  if (m.events.size() < static_cast<size_t>(n)) {
    GrowEvents(static_cast<size_t>(n));
    if (reload)
      App_ShowErrorMessage(
          true,
          RtSys_Msg(u"【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ時より少なくなっています！"),
          RtSys_Msg(u"安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。"),
          RtSys_Msg(u"このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります"));
  }
  for (int32_t i = 0; i < n; ++i)
    if (!Character_Load(m.events[static_cast<size_t>(i)])) return false;
  if (v >= 114) {
    for (int32_t* f : {&m.viewTargetA, &m.viewStartA, &m.viewTargetB, &m.viewStartB, &m.viewTargetC,
                       &m.viewStartC, &m.viewTotalFrames, &m.viewFramesLeft, &m.viewA, &m.viewB, &m.viewC})
      if (!ReadI32(f)) return false;
  }
  if (!Map_ReadSaveCount(&count, 4)) return Fail();
  // Filled apart and moved in at the end, so a cut record leaves the present list as it was.
  std::vector<int32_t> spare(static_cast<size_t>(count));
  for (int32_t& s : spare)
    if (!ReadI32(&s)) return false;
  m.spareList = std::move(spare);
  // Older saves take the attributes from the map's tile set. Those in the record still had to be
  // read to reach the fields behind them, and they stay in use if the tile set number is out of
  // range.
  if (v < 115) {
    const int32_t set = m.mapData.header.tileSetNumber;
    if (set >= 0 && static_cast<size_t>(set) < m.tileSetTable.size()) {
      m.tileSet = m.tileSetTable[static_cast<size_t>(set)];
      m.tileAttributes = m.tileSet.attributes;
    }
  }
  return true;
}

}  // namespace

bool CurrentMap_Save() {
  Data_Buffer& b = Data_Save;
  const Game_CurrentMap& m = CurrentMap;
  Data_WriteInt32(b, m.mapId);
  Data_WriteInt32(b, m.scrollX);
  Data_WriteInt32(b, m.scrollY);
  const int32_t w = m.mapData.header.width, h = m.mapData.header.height;
  Data_WriteInt32(b, w);
  Data_WriteInt32(b, h);
  // The -1 stands in place of the cells, where RestoreTiles looks for it.
  if (SystemState.mapTilesNotSaved != 0) {
    Data_WriteInt32(b, -1);
  } else {
    for (size_t l = 0; l < 3; ++l)
      for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y) {
          // A cell outside the loaded layers is written as empty, so exactly 3 * w * h values
          // follow the size, as the reader expects.
          int32_t cell = kEmptyTile;
          if (l < m.mapData.layers.size() && static_cast<size_t>(x) < m.mapData.layers[l].size() &&
              static_cast<size_t>(y) < m.mapData.layers[l][static_cast<size_t>(x)].size())
            cell = m.mapData.layers[l][static_cast<size_t>(x)][static_cast<size_t>(y)];
          Data_WriteInt32(b, cell);
        }
  }
  // The count is fixed at 32 and not stored; the reader derives it from the format number.
  for (size_t i = 0; i < 32; ++i) Data_WriteString(b, i < m.imageNames.size() ? m.imageNames[i] : std::string());
  Data_WriteInt32(b, static_cast<int32_t>(m.tileAttributes.size()));
  for (int32_t a : m.tileAttributes) Data_WriteInt32(b, a);
  Data_WriteInt32(b, static_cast<int32_t>(m.events.size()));
  for (const Game_Event& e : m.events) Character_Save(e);
  for (int32_t f : {m.viewTargetA, m.viewStartA, m.viewTargetB, m.viewStartB, m.viewTargetC,
                    m.viewStartC, m.viewTotalFrames, m.viewFramesLeft, m.viewA, m.viewB, m.viewC})
    Data_WriteInt32(b, f);
  Data_WriteInt32(b, static_cast<int32_t>(m.spareList.size()));
  for (int32_t s : m.spareList) Data_WriteInt32(b, s);
  return true;
}

// The result is true even when reading failed, so a caller has to look at Data_Save.overrun.
// Setting it here also covers the readers that returned false without calling Fail.
bool CurrentMap_Restore(bool reload) {
  if (RestoreBody(reload)) return true;
  Data_Save.overrun = 1;
  return true;
}

bool CurrentMap_ReloadTiles(int32_t mapId) {
  CurrentMap.mapId = mapId;
  const std::string fileName = Db_ReadString(Db_SystemDb, 0, mapId, 0);
  // Loading into a separate map keeps the present tiles if the file fails, though mapId has
  // changed by then. On success only the layers are replaced; the header and the live events stay.
  Game_MapData loaded = MapData_Construct();
  if (!MapData_LoadFile(loaded, fileName.c_str())) {
    SystemInfo.sceneState = -1;
    App_ExitCode = 1;
    return false;
  }
  CurrentMap.mapData.layers = std::move(loaded.layers);
  return true;
}
