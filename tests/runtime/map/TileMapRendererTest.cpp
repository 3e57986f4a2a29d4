// The tile-map renderer against the layout rules: the pass a tile is drawn in by its draw class,
// every autotile quarter shape and animation frame, the view offset, looping and non-looping
// edges, the view scale and the zoom, the image-tile mode, the autotile query, and the reports.
// Expected pixels come from the sheets' colour formulas placed by the rules' arithmetic.
#include <array>
#include <cmath>

#include "PrivateFolder.h"
#include "RuntimeSystem.h"
#include "runtime/map/MapDrawFixture.h"

namespace mapdraw {
namespace {

const auto* const g_folder = vztest::UsePrivateFolder("vz-tilemap-test");
constexpr uint32_t kBackground = 0x010203;

class TileMapRendererTest : public MapDraw {
 protected:
  // The colour at the centre of a game-pixel rectangle of the given size (scale 1, zoom 100).
  uint32_t At(int x, int y, int size = 16) { return Pixel(x + size / 2, y + size / 2); }
  uint32_t AtTile(int tx, int ty) { return At(tx * 16, ty * 16); }
  // The image-tile mode with image 3 cut from the hero sheet into four frames.
  static void UseHeroChips() {
    SystemState.extendedZoomDisplay = 1;
    SystemState.imageTileNames = {"", "", "", "Hero.png"};
    SystemState.imageTileX = {0, 0, 0, 2};
    SystemState.imageTileY = {0, 0, 0, 3};
    SystemState.imageTileFrameCounts = {1, 1, 1, 4};
    SystemState.imageTileFramePeriods = {1, 1, 1, 10};
  }
};

TEST_F(TileMapRendererTest, DrawClassesChooseThePassAndEachLayerDrawsOnce) {
  MakeGame(128, 96, 8, 6);
  SetClass(2 + 32, 2);
  SetClass(3 + 32, 2);
  SetClass(31 + 32, 1);
  SetClass(4 + 32, 1);
  SetClass(5 + 32, 1);
  SetClass(6 + 32, 2);
  Set(1, 1, 1, 2);   // class 2 over class 0
  Set(1, 2, 1, 3);   // class 2, and a transparent class-1 tile above it
  Set(2, 2, 1, 31);
  Set(1, 5, 1, 6);   // class 2, and an opaque class-1 tile above it
  Set(2, 5, 1, 4);
  Set(1, 3, 2, 5);   // class 1 in row 2
  SetClass(1, 2);
  Set(1, 6, 2, 201234);  // autotile 2 takes the class of attribute 1
  Game_TileMapRenderer r;
  MapDraw_ConstructRenderer(r);
  Clear(kBackground);
  r.viewX = r.viewY = 0;
  MapDraw_ResetViewRange();
  MapDraw_DrawTileLayers(r, 0, -1);
  for (auto [x, y] : {std::pair{1, 1}, {2, 1}, {5, 1}, {3, 2}}) EXPECT_EQ(AtTile(x, y), Tile(1)) << x << "," << y;
  MapDraw_DrawTileLayers(r, 1, 1);
  EXPECT_EQ(AtTile(1, 1), Tile(1));
  EXPECT_EQ(AtTile(5, 1), Tile(1));  // its class-2 layer 1 holds back layer 2 as well
  EXPECT_EQ(AtTile(3, 2), Tile(1));
  MapDraw_DrawTileLayers(r, 1, 2);
  EXPECT_EQ(AtTile(3, 2), Tile(5));
  EXPECT_EQ(AtTile(6, 2), Tile(1));
  MapDraw_DrawTileLayers(r, 2, -1);
  EXPECT_EQ(At(6 * 16, 2 * 16, 8), AutoQuarter(0, 2));
  EXPECT_EQ(AtTile(1, 1), Tile(2));
  EXPECT_EQ(AtTile(2, 1), Tile(3));  // layer 1 drawn in the final pass, under the transparent tile
  EXPECT_EQ(AtTile(5, 1), Tile(4));  // and layer 2 after it
  EXPECT_EQ(AtTile(3, 2), Tile(5));  // layer 0 is not drawn a second time
  EXPECT_EQ(AtTile(0, 0), Tile(1));
  EXPECT_EQ(MapDraw_CurrentRenderer, &r);
  EXPECT_TRUE(drawtest::Reports().empty());
}

TEST_F(TileMapRendererTest, EveryAutotileQuarterShapeAndFrame) {
  MakeGame(128, 96, 8, 6, 100000);
  SetClass(1, 0);
  // Cells k = 0 - 4 hold shape digits k, k+1, k+2, k+3 (mod 5) of autotile 2 (three frames).
  for (int k = 0; k < 5; ++k)
    Set(0, k, 0, 200000 + (k % 5) * 1000 + (k + 1) % 5 * 100 + (k + 2) % 5 * 10 + (k + 3) % 5);
  Set(0, 0, 1, 100000);      // the empty autotile
  Set(0, 1, 1, 3400000);     // no such autotile
  Set(0, 3, 1, 3300000);     // the first number past the last slot
  Set(0, 4, 1, INT32_MAX);
  Set(0, 2, 1, 301234);      // autotile 3: one frame
  // Rows 2 - 5: 32 more shapes, all different (a drawing that keeps shapes by value must not mix
  // up two).
  auto shape = [](int i) {
    const int d[4] = {i % 5, i / 5 % 5, (i / 25 + i) % 5, (i * 3 + 1) % 5};
    return std::array<int, 4>{d[0], d[1], d[2], d[3]};
  };
  for (int i = 0; i < 32; ++i) {
    const std::array<int, 4> d = shape(i);
    Set(0, i % 8, 2 + i / 8, 200000 + d[0] * 1000 + d[1] * 100 + d[2] * 10 + d[3]);
  }
  Game_TileMapRenderer r;
  MapDraw_ConstructRenderer(r);
  EXPECT_EQ(r.autotileFrames[0], 3);
  EXPECT_EQ(r.autotileFrames[1], 1);
  for (int counter : {0, 19, 20, 45, 60, 79, 2399999}) {
    CurrentMap.frameCounter = counter;
    Clear(kBackground);
    DrawFrame(r);
    const int f = counter / 20 % 3;
    for (int k = 0; k < 5; ++k) {
      const int d[4] = {k % 5, (k + 1) % 5, (k + 2) % 5, (k + 3) % 5};
      for (int q = 0; q < 4; ++q)
        EXPECT_EQ(At(k * 16 + q % 2 * 8, q / 2 * 8, 8), AutoQuarter(2 * f + q % 2, 2 * d[q] + q / 2))
            << "counter " << counter << " cell " << k << " quarter " << q;
    }
    for (int i = 0; i < 32; ++i) {
      const std::array<int, 4> d = shape(i);
      for (int q = 0; q < 4; ++q)
        EXPECT_EQ(At(i % 8 * 16 + q % 2 * 8, (2 + i / 8) * 16 + q / 2 * 8, 8), AutoQuarter(2 * f + q % 2, 2 * d[q] + q / 2))
            << "counter " << counter << " shape " << i << " quarter " << q;
    }
    EXPECT_EQ(AtTile(0, 1), kBackground);
    EXPECT_EQ(AtTile(1, 1), kBackground);
    EXPECT_EQ(AtTile(3, 1), kBackground);
    EXPECT_EQ(AtTile(4, 1), kBackground);
    EXPECT_EQ(At(32, 16, 8), StillQuarter(0, 2));
    EXPECT_EQ(At(40, 24, 8), StillQuarter(1, 9));
  }
}

TEST_F(TileMapRendererTest, TheAutotileQueryReadsTheDrawnLayers) {
  MakeGame(128, 96, 8, 6);
  Set(1, 3, 2, 201234);
  Game_TileMapRenderer r;
  MapDraw_ConstructRenderer(r);
  EXPECT_EQ(MapDraw_GetAutotilePart(0, 1, 6, 4, 1, 0), -1);  // nothing drawn yet
  CurrentMap.frameCounter = 45;
  DrawFrame(r);
  struct Case {
    int kind, x, y, layer, flag, want;
  };
  // Half tiles (6, 4) - (7, 5) are the four quarters of tile (3, 2).
  const Case cases[] = {
      {0, 6, 4, 1, 0, 1234 + 1111}, {0, 6, 4, 1, 1, 2},  {0, 7, 4, 1, 1, 3},   {0, 6, 5, 1, 1, 4},
      {0, 7, 5, 1, 1, 5},           {1, 6, 4, 1, 0, 3},  {2, 6, 4, 1, 0, 3},   {3, 6, 4, 1, 0, -1},
      {3, 7, 5, 1, 1, 2 * (2 + 3 * (2 * 4 + 1)) + 2}, {4, 6, 4, 1, 0, 60}, {5, 6, 4, 1, 0, 1}, {9, 6, 4, 1, 0, 9},
      // Positions wrap as the tile ids do; a layer outside 0 - 2 answers -1.
      {0, 6 - 16, 4 + 12, 1, 0, 2345}, {0, 6, 4, 3, 0, -1}, {0, 6, 4, -1, 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MapDraw_GetAutotilePart(c.kind, 1, c.x, c.y, c.layer, c.flag), c.want)
        << c.kind << " at " << c.x << "," << c.y << " layer " << c.layer;
}

TEST_F(TileMapRendererTest, TheViewOffsetEdgesAndLoopingMaps) {
  MakeGame(128, 96, 8, 6);
  for (int32_t x = 0; x < 8; ++x)
    for (int32_t y = 0; y < 6; ++y) Set(0, x, y, (x + y * 8) % 30);
  Game_TileMapRenderer r;
  MapDraw_ConstructRenderer(r);
  // The tile of map column mx, row my at screen x = c T - vx mod T: every pixel of the view.
  auto check = [&](int vx, int vy, bool loop, const char* what) {
    CurrentMap.loopX = CurrentMap.loopY = loop ? 1 : 0;
    CurrentMap.scrollX = vx * 4;
    CurrentMap.scrollY = vy * 4;
    Clear(kBackground);
    DrawFrame(r, -200, 200);
    int bad = 0;
    for (int y = 0; y < Height() && bad < 3; y += 3)
      for (int x = 0; x < Width() && bad < 3; x += 3) {
        // The Part's placement inverted: c with c T - vx mod T <= x < (c + 1) T - vx mod T.
        // The lower pass first takes the view Y modulo the map's height (adding it once when negative).
        const int64_t ry = (vy < 0 ? vy + 96 : vy) % 96;
        const int64_t sx = x + vx % 16, sy = y + ry % 16;
        const int64_t c = sx >= 0 ? sx / 16 : -((15 - sx) / 16), rr = sy >= 0 ? sy / 16 : -((15 - sy) / 16);
        int64_t mx = vx / 16 + c, my = ry / 16 + rr;
        uint32_t want = kBackground;
        if (loop || (mx >= 0 && mx < 8 && my >= 0 && my < 6)) {
          mx = ((mx % 8) + 8) % 8;
          my = ((my % 6) + 6) % 6;
          want = Tile(static_cast<int>((mx + my * 8) % 30));
        }
        if (Pixel(x, y) != want) {
          ++bad;
          ADD_FAILURE() << what << ": pixel " << x << "," << y << " shows " << std::hex << Pixel(x, y) << " not " << want;
        }
      }
  };
  check(5, 3, false, "offset view");
  check(-20, -7, false, "view left of and above the map");
  check(100, 60, false, "view right of and below the map");
  check(-20, -7, true, "looping view left of and above the map");
  check(-99 * 128 - 20, 2 * 96 + 5, true, "looping view 99 map widths to the left");
  check(-101 * 128 - 20, 5, true, "looping view 101 map widths to the left");
  EXPECT_EQ(g_endCode, 0);
}

TEST_F(TileMapRendererTest, ScaleTwoAndZoomStretchEveryTile) {
  MakeGame(320, 240, 24, 18);
  for (int32_t x = 0; x < 24; ++x)
    for (int32_t y = 0; y < 18; ++y) Set(0, x, y, (x * 3 + y) % 30);
  Game_TileMapRenderer r;
  MapDraw_ConstructRenderer(r);
  struct Case {
    int zoom, a, b, smooth;
  };
  for (const Case& z : {Case{100, 0, 0, 0}, Case{150, 0, 0, 0}, Case{150, 160, 120, 0}, Case{70, 100, 50, 1}}) {
    CurrentMap.viewC = z.zoom;
    CurrentMap.viewA = z.a;
    CurrentMap.viewB = z.b;
    SystemState.smoothZoom = z.smooth;
    Clear(kBackground);
    DrawFrame(r);
    // Each tile's rectangle by the rule: corners times the scale, moved away from the centre.
    for (int ty = 0; ty < 15; ++ty)
      for (int tx = 0; tx < 20; ++tx) {
        auto zoomed = [&](double p, double centre) { return p + (p - centre * 2) * (z.zoom - 100) / 100.0; };
        const double x1 = zoomed(tx * 32.0, z.a), x2 = zoomed((tx + 1) * 32.0, z.a);
        const double y1 = zoomed(ty * 32.0, z.b), y2 = zoomed((ty + 1) * 32.0, z.b);
        const int px = static_cast<int>((x1 + x2) / 2), py = static_cast<int>((y1 + y2) / 2);
        if (px < 0 || py < 0 || px >= Width() || py >= Height()) continue;
        ASSERT_EQ(Pixel(px, py), Tile((tx * 3 + ty) % 30)) << "zoom " << z.zoom << " tile " << tx << "," << ty;
        // Integer corners, truncated: the rectangle starts at the truncated x1, where the tile
        // before it ends.
        const int left = static_cast<int>(x1);
        if (!z.smooth && left >= 1 && left < Width() && tx > 0) {
          ASSERT_EQ(Pixel(left, py), Tile((tx * 3 + ty) % 30)) << "zoom " << z.zoom << " tile " << tx;
          ASSERT_EQ(Pixel(left - 1, py), Tile(((tx - 1) * 3 + ty) % 30)) << "zoom " << z.zoom << " tile " << tx;
        }
      }
  }
  // Zoom 0 draws nothing.
  CurrentMap.viewC = 0;
  Clear(kBackground);
  DrawFrame(r);
  EXPECT_EQ(Pixel(100, 100), kBackground);
}

TEST_F(TileMapRendererTest, OversizedAndUndersizedImagesAreReportedAndNegativeTilesEndTheGame) {
  MakeGame(128, 96, 8, 6);
  CurrentMap.imageNames[0] = "wide16.png";
  CurrentMap.imageNames[3] = "Small.png";  // autotile 4: 40 x 30, lower than five tiles
  CurrentMap.tileAttributes.assign(20, 0);
  Set(0, 0, 0, 17);  // beyond the 8 x 2 + 32 attributes the base image asks for
  Set(0, 1, 0, 31);
  Set(0, 2, 0, 32);  // beyond the 32 cells: nothing
  Game_TileMapRenderer r;
  MapDraw_ConstructRenderer(r);
  ASSERT_EQ(drawtest::Reports().size(), 2u);
  EXPECT_NE(drawtest::Reports()[0].find("is not 128 pixels! => width 256 pixels"), std::string::npos)
      << drawtest::Reports()[0];
  EXPECT_NE(drawtest::Reports()[1].find("Small.png"), std::string::npos) << drawtest::Reports()[1];
  EXPECT_EQ(CurrentMap.tileAttributes.size(), 48u);  // grown to 8 x 2 + 32
  EXPECT_EQ(r.drawClasses.size(), 48u);
  EXPECT_EQ(r.autotileFrames[2], 2);
  Clear(kBackground);
  DrawFrame(r);
  EXPECT_EQ(AtTile(0, 0), Rgb(20 + 1 * 13, 200, 120));  // cell 17: an index past the classes is class 0
  EXPECT_EQ(AtTile(1, 0), Rgb(20 + 15 * 13, 200, 120));
  EXPECT_EQ(AtTile(2, 0), kBackground);
  // A negative tile value is reported and ends the program.
  drawtest::Reports().clear();
  Set(1, 4, 3, -5);
  MapDraw_ResetViewRange();
  MapDraw_DrawTileLayers(r, 0, -1);
  ASSERT_EQ(drawtest::Reports().size(), 1u);
  EXPECT_NE(drawtest::Reports()[0].find("-5"), std::string::npos);
  EXPECT_NE(drawtest::Reports()[0].find("(Layer 2 X:4 Y:3)"), std::string::npos) << drawtest::Reports()[0];
  EXPECT_EQ(g_endCode, 1);
}

TEST_F(TileMapRendererTest, TheImageTileModeDrawsChipImagesByFrame) {
  MakeGame(128, 96, 8, 6, 100000);
  UseHeroChips();
  Set(1, 2, 1, 300000);  // image 3
  Set(1, 5, 3, 300000);
  SetClass(4, 2);        // the image-tile mode's class index is the image + 1
  Game_TileMapRenderer r;
  MapDraw_ConstructRenderer(r);
  ASSERT_EQ(r.imageTileFrames.size(), 4u);
  ASSERT_EQ(r.imageTileFrames[3].size(), 4u);
  EXPECT_EQ(SystemState.imageTileFrameSizes[3], 144 * 10000 + 32);
  for (int counter : {0, 9, 10, 35, 41}) {
    CurrentMap.frameCounter = counter;
    Clear(kBackground);
    r.viewX = r.viewY = 0;
    MapDraw_ResetViewRange();
    MapDraw_DrawTileLayers(r, 0, -1);
    EXPECT_EQ(Pixel(2 * 16 + 2, 1 * 16 + 3), kBackground);  // class 2 waits for the final pass
    MapDraw_DrawTileLayers(r, 2, -1);
    const int frame = counter / 10 % 4;
    EXPECT_EQ(Pixel(2 * 16 + 2, 1 * 16 + 3), Chip(0, frame)) << counter;
    EXPECT_EQ(Pixel(2 * 16 + 1, 1 * 16 + 3), kBackground);
    EXPECT_EQ(Pixel(5 * 16 + 2 + 30, 3 * 16 + 3 + 31), Chip(1, frame));
  }
}

// The scene rebuilds its renderer for every map and mode: the grids keep their memory, and a
// renderer built in the tile-set mode draws the image-tile mode whole once rebuilt for it.
TEST_F(TileMapRendererTest, ARebuiltRendererKeepsItsGridsAndDrawsEitherMode) {
  MakeGame(128, 96, 8, 6, 100000);
  Set(1, 2, 1, 2);
  Game_TileMapRenderer r;
  MapDraw_ConstructRenderer(r);
  auto drawTileSet = [&] {
    Clear(kBackground);
    r.viewX = r.viewY = 0;
    MapDraw_ResetViewRange();
    for (int pass : {0, 2}) MapDraw_DrawTileLayers(r, pass, -1);
  };
  drawTileSet();
  EXPECT_EQ(AtTile(2, 1), Tile(2));
  const int32_t* grid = r.drawnLayers.data();
  Set(1, 2, 1, 3);
  MapDraw_ConstructRenderer(r);
  EXPECT_EQ(r.drawnLayers.data(), grid);
  drawTileSet();
  EXPECT_EQ(AtTile(2, 1), Tile(3));

  UseHeroChips();
  Set(1, 2, 1, 300000);
  for (int build = 0; build < 2; ++build) {
    MapDraw_ConstructRenderer(r);
    CurrentMap.frameCounter = 0;
    Clear(kBackground);
    r.viewX = r.viewY = 0;
    MapDraw_ResetViewRange();
    for (int pass : {0, 2}) MapDraw_DrawTileLayers(r, pass, -1);
    EXPECT_EQ(Pixel(2 * 16 + 2, 1 * 16 + 3), Chip(0, 0)) << build;
  }
}

}  // namespace
}  // namespace mapdraw
