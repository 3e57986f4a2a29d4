// Map drawing on the started library: a live map of 16-pixel tiles made in memory, the sheets of
// tests/data/mapdraw (made by make_sheets.py, one colour per cell or per pixel) in its data
// folder, and the colours those sheets hold, so that a test knows what each pixel must show.
#pragma once

#include <cstdlib>

#include "DataReader.h"
#include "map/CurrentMap.h"
#include "map/TileMapRenderer.h"
#include "presentation/GraphicCache.h"
#include "presentation/SystemState.h"
#include "runtime/map/MapTestUtil.h"
#include "runtime/presentation/DrawGameFixture.h"

namespace mapdraw {

inline uint32_t Rgb(int r, int g, int b) { return static_cast<uint32_t>(r << 16 | g << 8 | b); }
// tiles16.png: tile i (8 across); tile 31 is transparent.
inline uint32_t Tile(int i) { return Rgb(20 + (i % 8) * 29, 20 + (i / 8) * 29, 60); }
// auto16.png (3 frames) and still16.png (1 frame): the 8-pixel quarter at half-cell (x, y).
inline uint32_t AutoQuarter(int x, int y) { return Rgb(10 + x * 40, 10 + y * 24, 200); }
inline uint32_t StillQuarter(int x, int y) { return Rgb(10 + x * 40, 10 + y * 24, 120); }
// Hero*.png: chip cell (x, y) of 24 x 32 pixels; Shadow.png cell (x, y) of 16 x 8; Hat.png the
// top 4 rows of cell (x, y); Hero$.png one colour.
inline uint32_t Chip(int x, int y) { return Rgb(30 + x * 18, 30 + y * 50, 90); }
inline uint32_t ShadowCell(int x, int y) { return Rgb(40 + x * 20, 200 - y * 30, 30); }
inline uint32_t HatCell(int x, int y) { return Rgb(240, 30 + x * 30, 30 + y * 60); }
inline uint32_t Single() { return Rgb(250, 240, 10); }
// Sky.png and Fog.png: 80 x 60, pixel (x, y).
inline uint32_t SkyPixel(int x, int y) { return Rgb(x * 3, y * 4, 77); }
inline uint32_t FogPixel(int x, int y) { return Rgb(200, x * 3, y * 4); }

inline uint32_t Channel(uint32_t c, int shift) { return c >> shift & 255; }

// Within `tolerance` on each channel (the blend kernels round their products).
inline ::testing::AssertionResult Near(uint32_t got, uint32_t want, int tolerance = 2) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>(Channel(got, shift)) - static_cast<int>(Channel(want, shift))) > tolerance)
      return ::testing::AssertionFailure() << std::hex << got << " is not near " << want;
  return ::testing::AssertionSuccess();
}

// The alpha blend of src over dst by a.
inline uint32_t Mix(uint32_t src, uint32_t dst, int a) {
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const int s = static_cast<int>(Channel(src, shift)), d = static_cast<int>(Channel(dst, shift));
    out |= static_cast<uint32_t>(d + (s - d) * a / 255) << shift;
  }
  return out;
}

inline int g_endCode = 0;

class MapDraw : public drawtest::DrawGame {
 protected:
  // A game of gameW x gameH pixels (a 320 x 240 game draws at scale 2) and a map of w x h tiles
  // filled with `fill` on layer 0.
  void MakeGame(int32_t gameW, int32_t gameH, int32_t w, int32_t h, int32_t fill = 1) {
    App_TileSize = 16;
    App_ScreenScale = gameW == 320 && gameH == 240 ? 2 : 1;
    App_ScreenWidth = gameW * App_ScreenScale;
    App_ScreenHeight = gameH * App_ScreenScale;
    App_FrameFactor = 1;
    Gfx_ReleaseGraphics();  // the cache's graphs go with the library that made them
    StartLibrary(App_ScreenWidth, App_ScreenHeight);
    g_endCode = 0;
    Data_SetEndProcessHandler([](int code) { g_endCode = code; });
    for (const char* f : {"tiles16.png", "wide16.png", "auto16.png", "still16.png", "Hero.png", "HeroT.png",
                          "HeroTX.png", "Hero$.png", "Shadow.png", "Hat.png", "HatWide.png", "Sky.png", "Fog.png",
                          "Small.png"})
      CopyFixture(f, f);
    maptest::MakeEmptyMap(w, h);
    Game_CurrentMap& m = CurrentMap;
    m.imageNames.assign(32, std::string());
    m.imageNames[0] = "tiles16.png";
    m.imageNames[1] = "auto16.png";
    m.imageNames[2] = "still16.png";
    for (int32_t x = 0; x < w; ++x)
      for (int32_t y = 0; y < h; ++y) Set(0, x, y, fill);
  }
  void TearDown() override {
    Data_SetEndProcessHandler(nullptr);
    Gfx_ReleaseGraphics();
    MapDraw_CurrentRenderer = nullptr;
    DrawGame::TearDown();
  }

  static void Set(int layer, int32_t x, int32_t y, int32_t value) {
    CurrentMap.mapData.layers[static_cast<size_t>(layer)][static_cast<size_t>(x)][static_cast<size_t>(y)] = value;
  }
  // The draw class of tile id `id`: 1 (row pass) or 2 (final pass) through its attribute word.
  static void SetClass(int32_t id, int cls) {
    if (CurrentMap.tileAttributes.size() <= static_cast<size_t>(id)) CurrentMap.tileAttributes.resize(id + 1);
    CurrentMap.tileAttributes[static_cast<size_t>(id)] = cls == 2 ? 16 : cls == 1 ? 256 : 0;
  }

  // The scene's order for one frame: view from the scroll, range reset, pass 0, a row pass for
  // every row from `firstRow` to `lastRow`, pass 2.
  void DrawFrame(Game_TileMapRenderer& r, int firstRow = -2, int lastRow = 40) {
    r.viewX = CurrentMap.scrollX / 4;
    r.viewY = CurrentMap.scrollY / 4;
    MapDraw_ResetViewRange();
    MapDraw_DrawTileLayers(r, 0, -1);
    for (int row = firstRow; row <= lastRow; ++row) MapDraw_DrawTileLayers(r, 1, row);
    MapDraw_DrawTileLayers(r, 2, -1);
  }
};

}  // namespace mapdraw
