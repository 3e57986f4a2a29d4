// Tile ids, passability in edge and quarter mode, look-through layers, open cells, counters and
// terrain tags.
#include "MapTestUtil.h"

namespace maptest {
namespace {

using PassabilityTest = MapTest;

TEST_F(PassabilityTest, StoredValuesBecomeTileIdsAndEveryCoordinateWraps) {
  const struct {
    int32_t stored, id;
  } cases[] = {{100000, 0}, {199999, 0}, {200000, 1}, {3299999, 31}, {3199999, 30}, {99999, 99999 + 32}, {0, 32},
               {-32, 0}, {-40, -8}};
  for (const auto& c : cases) {
    SetTile(1, 3, 4, c.stored);
    EXPECT_EQ(CurrentMap_GetTileId(6, 8, 1), c.id) << c.stored;
    EXPECT_EQ(CurrentMap_GetTileId(7, 9, 1), c.id) << "all four half cells of the tile";
    EXPECT_EQ(CurrentMap_GetTileId(6 + 40, 8 - 30, 1), c.id) << "wrapped on a map that does not loop";
  }
}

TEST_F(PassabilityTest, EdgeAndQuarterRulesByDirectionStepAndParity) {
  struct Case {
    int32_t attributes;
    int32_t x, y, dir, step;  // half tiles; the tile under test is tile (5, 5)
    bool passable;
  } cases[] = {
      // Bottom edge closed: only a half step down from the top half row is blocked.
      {0x01, 10, 9, 2, 1, true},    // feet row 10 is the top half of tile row 5
      {0x01, 10, 10, 2, 1, false},  // feet row 11, the bottom half: crosses the edge
      {0x01, 10, 9, 8, 1, true},
      {0x01, 10, 9, 2, 2, false},
      {0x01, 10, 10, 2, 2, false},  // whole steps: the bit blocks wherever the feet are
      // Right edge closed: from an odd x the first column's tile blocks.
      {0x04, 9, 10, 6, 1, true},   // columns 9, 10: tile 4 then tile 5; the first is open
      {0x04, 11, 10, 6, 1, false}, // columns 11, 12: the first is the right half of tile 5
      {0x04, 10, 10, 6, 1, false}, // even x, first column: the bit blocks a half step
      // Left edge closed: from an odd x the second column's tile.
      {0x02, 9, 10, 4, 1, false},
      {0x02, 11, 10, 4, 1, true},
      {0x02, 10, 10, 4, 1, false},
      // Fully closed tiles block every direction, direction 0 included.
      {0x0F, 10, 10, 0, 1, false},
      {0x0F, 9, 10, 8, 2, false},
      // Quarter mode: the quarter of each feet cell.
      {0x20 | 0x08, 10, 9, 0, 1, false},  // cell (10, 10): top-left
      {0x20 | 0x01, 10, 9, 0, 1, true},   // cells (10, 10), (11, 10): top halves, bottom-right open
      {0x20 | 0x01, 10, 10, 0, 1, false}, // cell (11, 11): bottom-right
      {0x20 | 0x02, 11, 10, 0, 1, true},  // cells (11, 11), (12, 11): tile 5 right half, tile 6
      {0x20 | 0x01, 9, 10, 0, 2, false},  // whole steps: any quarter bit blocks
  };
  for (const Case& c : cases) {
    CurrentMap.tileAttributes.assign(64, 0);
    SetChip(5, 5, 3, c.attributes);
    EXPECT_EQ(CurrentMap_IsPassable(c.x, c.y, c.dir, 0, c.step), c.passable)
        << std::hex << c.attributes << std::dec << " at " << c.x << "," << c.y << " dir " << c.dir
        << " step " << c.step;
  }
}

TEST_F(PassabilityTest, LayersAreScannedFromTheTopAndLookThroughGoesBelow) {
  // Layer 2 open with look-through over a closed tile on layer 1: closed.
  SetChip(5, 5, 1, 0x200, 2);
  SetChip(5, 5, 2, 0x0F, 1);
  EXPECT_FALSE(CurrentMap_IsPassable(10, 9, 0, 0, 1));
  // A closed tile with look-through over an open one: closed before looking through.
  SetChip(5, 5, 1, 0x0F | 0x200, 2);
  SetChip(5, 5, 2, 0, 1);
  EXPECT_FALSE(CurrentMap_IsPassable(10, 9, 0, 0, 1));
  // An empty upper layer is skipped: layer 0 decides.
  SetTile(2, 5, 5, 100000);
  SetTile(1, 5, 5, 100000);
  SetChip(5, 5, 4, 0x0F, 0);
  EXPECT_FALSE(CurrentMap_IsPassable(10, 9, 0, 0, 1));
  CurrentMap.tileAttributes[36] = 0;
  EXPECT_TRUE(CurrentMap_IsPassable(10, 9, 0, 0, 1));
  // Stored values below -32 are ids before the table: closed, never read.
  SetTile(0, 5, 5, -1000);
  EXPECT_FALSE(CurrentMap_IsPassable(10, 9, 0, 0, 1));
  EXPECT_FALSE(CurrentMap_IsCellOpen(10, 10));
  EXPECT_FALSE(CurrentMap_HasCounter(10, 10));
  EXPECT_EQ(CurrentMap_GetTerrainTag(10, 9), 0);
  // Ids beyond the table are closed as well.
  SetTile(0, 5, 5, 500);
  EXPECT_FALSE(CurrentMap_IsPassable(10, 9, 0, 0, 1));
  EXPECT_FALSE(CurrentMap_IsCellOpen(11, 11));
}

TEST_F(PassabilityTest, MapEdgesAndLoopingMaps) {
  // 20 x 15 tiles: half columns 0 - 39; x = 38 still fits its right feet cell.
  EXPECT_TRUE(CurrentMap_IsPassable(38, 10, 8, 0, 1));
  EXPECT_FALSE(CurrentMap_IsPassable(39, 10, 8, 0, 1));
  EXPECT_FALSE(CurrentMap_IsPassable(-1, 10, 0, 0, 1));
  EXPECT_FALSE(CurrentMap_IsPassable(4, 29, 0, 0, 1));
  EXPECT_TRUE(CurrentMap_IsPassable(4, 28, 0, 0, 1));
  CurrentMap.loopX = 1;
  SetChip(0, 5, 3, 0x0F);
  EXPECT_FALSE(CurrentMap_IsPassable(39, 9, 0, 0, 1));  // the right feet cell wraps to column 0
  EXPECT_FALSE(CurrentMap_IsPassable(-1, 9, 0, 0, 1));
  EXPECT_TRUE(CurrentMap_IsPassable(-3, 9, 0, 0, 1));
  EXPECT_FALSE(CurrentMap_IsCellOpen(40, 10));
  EXPECT_TRUE(CurrentMap_IsCellOpen(40, 12));
}

TEST_F(PassabilityTest, OpenCellsCountersAndTerrainTags) {
  SetChip(5, 5, 3, 0x20 | 0x04);  // quarter mode, top-right closed
  EXPECT_FALSE(CurrentMap_IsCellOpen(11, 10));
  EXPECT_TRUE(CurrentMap_IsCellOpen(10, 10));
  SetChip(5, 5, 4, 0x10, 1);  // a see-through chip over it: the layer below decides
  EXPECT_FALSE(CurrentMap_IsCellOpen(11, 10));
  EXPECT_TRUE(CurrentMap_IsCellOpen(-1, 0) == false);

  SetChip(7, 5, 5, 0x80);  // counter at tile (7, 5): half cells 14 - 15, rows 10 - 11
  EXPECT_TRUE(CurrentMap_HasCounter(13, 10));  // the cell to its right is a neighbour
  EXPECT_TRUE(CurrentMap_HasCounter(14, 9));   // the row below the cell
  EXPECT_FALSE(CurrentMap_HasCounter(12, 10));
  BasicData.settingBytes[8] = 1;  // whole-tile steps: only the cell itself
  EXPECT_FALSE(CurrentMap_HasCounter(13, 10));
  EXPECT_TRUE(CurrentMap_HasCounter(15, 11));
  BasicData.settingBytes[8] = 0;

  CurrentMap.terrainTags[32 + 6] = 3;
  CurrentMap.terrainTags[32 + 7] = 5;
  SetChip(2, 2, 6, 0);
  SetChip(3, 2, 7, 0, 1);
  EXPECT_EQ(CurrentMap_GetTerrainTag(4, 4), 3);  // feet cells (4, 5), (5, 5) on tile 2
  EXPECT_EQ(CurrentMap_GetTerrainTag(5, 4), 5);  // layer 1 (tile 3) before layer 0 (tile 2)
  CurrentMap.mapId = -1;
  EXPECT_EQ(CurrentMap_GetTerrainTag(5, 4), 0);
  EXPECT_FALSE(CurrentMap_HasCounter(14, 10));
}

}  // namespace
}  // namespace maptest
