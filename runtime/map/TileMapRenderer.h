// The tile-map renderer (`Game_TileMapRenderer`): the live map's three tile layers drawn in three
// passes that the map scene interleaves with the characters (the lower pass, one row pass per
// tile row, the final pass), with animated autotiles composed of quarter pieces, the view scale
// and the map's zoom; and the image-tile mode, which draws every tile id with an image of its own
// from the chip image table of the system state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MapData.h"

constexpr int32_t kMapDrawGrid = 200;  // cells a side of the drawn-layer grids
constexpr int32_t kMapDrawViewUnset = -99999;

struct Game_TileMapRenderer {
  const std::vector<Game_MapLayer>* layers = nullptr;  // the live map's
  std::string baseImageName;
  std::string autotileNames[31];
  int32_t baseEntry = -1;
  int32_t autotileEntries[31];
  int32_t autotileFrames[31];
  std::vector<uint8_t> drawClasses;  // one per tile attribute: 0, 1 or 2
  uint8_t autotilePresent[31];
  int32_t animationCounter = 0;  // the map frame counter / 20
  std::vector<int32_t> drawnLayers;           // kMapDrawGrid x kMapDrawGrid, row-major
  // The rows of drawnLayers a pass went through since they were last reset: only they can hold
  // anything but -1.
  int32_t drawnRowFirst = 0, drawnRowEnd = kMapDrawGrid;
  std::vector<int32_t> imageTileDrawnLayers;  // the same for the image-tile mode
  std::vector<int32_t> nextColumn;            // image-tile mode: the next column holding a tile
  std::vector<int32_t> imageTileWhole;        // per image-tile entry: its whole graph, 0 none
  std::vector<std::vector<int32_t>> imageTileFrames;  // per entry: its frames, top to bottom
  int32_t viewX = 0;  // the view's top-left corner in map pixels
  int32_t viewY = 0;
};

// The tile rows and columns drawn this frame; `firstColumn` kMapDrawViewUnset until the lower
// pass of the frame computes it.
struct MapDraw_ViewRange {
  int32_t firstColumn = kMapDrawViewUnset;
  int32_t firstRow = 0;
  int32_t lastColumn = 0;  // exclusive
  int32_t lastRow = 0;     // exclusive
  int32_t gridColumnOffset = 0;
  int32_t gridRowOffset = 0;
};
extern MapDraw_ViewRange MapDraw_View;
// The renderer whose pass drew last (tile-set mode); null until one draws.
extern Game_TileMapRenderer* MapDraw_CurrentRenderer;
// The image-tile mode's next-column table: the view's top-left map cell it was built for, and the
// stale flag the chip-number conversion command sets.
struct MapDraw_NextColumnKey {
  int32_t column = kMapDrawViewUnset;
  int32_t row = kMapDrawViewUnset;
  uint8_t stale = 1;
};
extern MapDraw_NextColumnKey MapDraw_NextColumnState;

// The tile size T (16, 32, 40 or 48) and the view scale S (2 for a 320 x 240 game, else 1).
int32_t MapDraw_ViewScale();
// The image-tile mode flag of the system state.
bool MapDraw_ImageTileMode();

void MapDraw_ConstructRenderer(Game_TileMapRenderer& r);
void MapDraw_ResizeRenderer(Game_TileMapRenderer& r);
void MapDraw_CheckTileSetImages(Game_TileMapRenderer& r);
// Before the lower pass of every drawn frame: the view range is computed again.
void MapDraw_ResetViewRange();
// Pass 0 (lower), 1 (the upper tiles of map row `row`) or 2 (final).
void MapDraw_DrawTileLayers(Game_TileMapRenderer& r, int32_t pass, int32_t row);
void MapDraw_DrawImageTileLayers(Game_TileMapRenderer& r, int32_t pass, int32_t row);
// The interpreter's autotile query on the renderer that drew last (-1 without one): kind 0 the
// pattern digits, 1 the frame shown, 2 the frame count, 3 a quarter's cache element, 4 the cycle
// length, 5 the id; position in half tiles, layer 0 - 2.
int32_t MapDraw_GetAutotilePart(int32_t kind, int32_t id, int32_t x, int32_t y, int32_t layer, int32_t flag);
