// Tile ids, passability, open cells, counters and terrain tags of the live map.
#include "CurrentMap.h"

namespace {

// Wraps a negative index to the far end: -1 in a length of 40 gives 39.
int32_t WrapIndex(int64_t v, int64_t n) { return static_cast<int32_t>(((v % n) + n) % n); }

// Takes half-tile coordinates, two to a tile, and wraps them on both axes. Callers that need a map
// edge must check it themselves.
int32_t StoredTile(int32_t x, int32_t y, int32_t layer) {
  const Game_CurrentMap& m = CurrentMap;
  if (m.width < 1 || m.height < 1 || layer < 0 ||
      static_cast<size_t>(layer) >= m.mapData.layers.size())
    return kEmptyTile;
  // Wrapping has to come before halving: on a map 20 tiles wide x = -1 becomes 39 and then column
  // 19, while halving first would give column 0.
  const int32_t cx = WrapIndex(x, 2 * int64_t{m.width}) / 2;
  const int32_t cy = WrapIndex(y, 2 * int64_t{m.height}) / 2;
  const Game_MapLayer& l = m.mapData.layers[static_cast<size_t>(layer)];
  if (static_cast<size_t>(cx) >= l.size() || static_cast<size_t>(cy) >= l[cx].size())
    return kEmptyTile;
  return l[static_cast<size_t>(cx)][static_cast<size_t>(cy)];
}

// Ids outside the tables read as a fully closed tile without counter or terrain: stored values
// below -32 would otherwise index before the tables' start.
bool KnownTile(int32_t id, size_t size) { return id >= 0 && static_cast<size_t>(id) < size; }

int32_t Attributes(int32_t id) {
  return KnownTile(id, CurrentMap.tileAttributes.size())
             ? CurrentMap.tileAttributes[static_cast<size_t>(id)]
             : 0x0F;
}

// From `layer` downward, the first layer whose tile is not empty (layer 0 at the latest).
int32_t ScanDown(int32_t x, int32_t y, int32_t* layer) {
  int32_t id = CurrentMap_GetTileId(x, y, *layer);
  while (id == 0 && *layer > 0) {
    --*layer;
    id = CurrentMap_GetTileId(x, y, *layer);
  }
  return id;
}

// Picks the bit for one quarter of a tile from the half-tile parity: 0x08 top left, 0x04 top
// right, 0x02 bottom left, 0x01 bottom right.
uint32_t QuarterBit(int32_t c, int32_t r) {
  const bool oddC = (c & 1) != 0, oddR = (r & 1) != 0;
  if (!oddC) return oddR ? 0x02 : 0x08;
  return oddR ? 0x01 : 0x04;
}

// Directions 2, 4, 6 and 8 give bits 1, 2, 4 and 8. Diagonals give 0, so a single closed side does
// not stop them here.
uint32_t DirectionBit(int32_t d) {
  return d == 2 || d == 4 || d == 6 || d == 8 ? 1u << (d / 2 - 1) : 0;
}

// Tests one half-tile column (c, r) for a mover at (x, y); first marks the left of its two
// columns. The search starts at the top layer and goes below a tile only if it carries 0x200.
bool ColumnBlocks(int32_t c, int32_t r, int32_t x, int32_t y, int32_t d, int32_t step, bool first) {
  int32_t layer = 2;
  while (true) {
    const int32_t id = ScanDown(c, r, &layer);
    if (!KnownTile(id, CurrentMap.tileAttributes.size())) return true;
    const uint32_t a = static_cast<uint32_t>(CurrentMap.tileAttributes[static_cast<size_t>(id)]);
    // With 0x20 the low four bits close quarters of the tile, otherwise they close directions. A
    // step of 2 covers a whole tile, so one closed quarter is enough to block it.
    if (a & 0x20) {
      if (step == 2 && (a & 0x0F)) return true;
      if (a & QuarterBit(c, r)) return true;
    } else {
      const uint32_t bit = DirectionBit(d);
      // At an odd x the two columns lie in different tiles, so the right side is read from the
      // left tile and the left side from the right tile.
      const bool oddX = (x & 1) != 0;
      if (d == 6 && oddX && first && (a & 0x04)) return true;
      if (d == 4 && oddX && !first && (a & 0x02)) return true;
      // A half step meets a closed side at certain positions: even x for sideways moves, even y
      // for down and odd y for up.
      if (step == 1 && (a & bit)) {
        if ((d == 6 || d == 4) && !oddX && first) return true;
        if (d == 2 && (y & 1) == 0) return true;
        if (d == 8 && (y & 1) != 0) return true;
      }
      if (step == 2 && (a & bit)) return true;
      // Four closed sides block whatever the direction, diagonals included.
      if ((a & 0x0F) == 0x0F) return true;
    }
    if (!(a & 0x200) || layer == 0) return false;
    --layer;
  }
}

}  // namespace

// Turns a stored map value into a tile id. Values from kEmptyTile up are grouped in runs of that
// length, so the first run gives id 0, which ScanDown treats as empty; smaller values are shifted
// up by 32.
int32_t CurrentMap_GetTileId(int32_t x, int32_t y, int32_t layer) {
  const int32_t v = StoredTile(x, y, layer);
  return v < kEmptyTile ? v + 32 : v / kEmptyTile - 1;
}

// The mover takes up half-tiles x and x + 1 in row y + 1, and both columns must be free. On a map
// 20 tiles wide and high without looping, x may run from 0 to 38 and y from -1 to 38. The fourth
// argument is not used.
bool CurrentMap_IsPassable(int32_t x, int32_t y, int32_t d, int32_t, int32_t step) {
  const Game_CurrentMap& m = CurrentMap;
  if (!m.loopX && (x < 0 || int64_t{x} >= 2 * int64_t{m.width} - 1)) return false;
  if (!m.loopY && (int64_t{y} + 1 < 0 || int64_t{y} + 1 >= 2 * int64_t{m.height})) return false;
  const int32_t r = static_cast<int32_t>(int64_t{y} + 1);
  if (ColumnBlocks(x, r, x, y, d, step, true)) return false;
  if (ColumnBlocks(static_cast<int32_t>(int64_t{x} + 1), r, x, y, d, step, false)) return false;
  return true;
}

// Looks at a single half-tile without a direction, so a tile closed on some sides still counts as
// open.
bool CurrentMap_IsCellOpen(int32_t x, int32_t y) {
  const Game_CurrentMap& m = CurrentMap;
  if (!m.loopX && (x < 0 || int64_t{x} >= 2 * int64_t{m.width})) return false;
  if (!m.loopY && (y < 0 || int64_t{y} >= 2 * int64_t{m.height})) return false;
  int32_t layer = 2;
  while (true) {
    const uint32_t a = static_cast<uint32_t>(Attributes(ScanDown(x, y, &layer)));
    if ((a & 0x0F) == 0x0F) return false;
    // These tiles leave the decision to the layer below; at layer 0 none is left, and the cell is
    // open.
    if ((a & 0x200) || (!(a & 0x20) && (a & 0x10))) {
      if (layer == 0) return true;
      --layer;
      continue;
    }
    if (a & 0x20) return (a & QuarterBit(x, y)) == 0;
    return true;
  }
}

// In half-tile mode the search covers three half-tiles side by side in row y and the three below
// them; with whole-tile steps it covers the given cell alone. The layers are checked
// independently, so a counter is found even under another tile.
bool CurrentMap_HasCounter(int32_t x, int32_t y) {
  if (CurrentMap.mapId == -1) return false;
  static const int32_t kCells[6][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, 1}, {-1, 1}, {1, 1}};
  const int32_t cells = Map_WholeTileSteps() ? 1 : 6;
  const size_t size = CurrentMap.tileAttributes.size();
  for (int32_t layer = 2; layer >= 0; --layer)
    for (int32_t i = 0; i < cells; ++i) {
      const int32_t id = CurrentMap_GetTileId(static_cast<int32_t>(int64_t{x} + kCells[i][0]),
                                              static_cast<int32_t>(int64_t{y} + kCells[i][1]), layer);
      if (KnownTile(id, size) && (CurrentMap.tileAttributes[static_cast<size_t>(id)] & 0x80))
        return true;
    }
  return false;
}

// The highest layer with a tag under either half of the mover decides, and the larger of the two
// tags wins: 0 and 0 on layer 2, then 3 and 5 on layer 1, gives 5 without reading layer 0.
uint8_t CurrentMap_GetTerrainTag(int32_t x, int32_t y) {
  if (CurrentMap.mapId == -1) return 0;
  const std::vector<uint8_t>& tags = CurrentMap.terrainTags;
  auto tag = [&](int32_t id) { return KnownTile(id, tags.size()) ? tags[static_cast<size_t>(id)] : 0; };
  const int32_t row = static_cast<int32_t>(int64_t{y} + 1);
  for (int32_t layer = 2; layer >= 0; --layer) {
    const uint8_t a = tag(CurrentMap_GetTileId(x, row, layer));
    const uint8_t b = tag(CurrentMap_GetTileId(static_cast<int32_t>(int64_t{x} + 1), row, layer));
    if (a != 0 || b != 0) return a > b ? a : b;
  }
  return 0;
}
