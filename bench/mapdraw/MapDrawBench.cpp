// A whole map frame on the software renderer, one core: the three tile layers of a map full of
// animated autotiles (every cell of every layer four quarter pieces), drawn in the lower pass, one
// row pass per tile row and the final pass, with 60 characters of 32 x 48 and their shadows between
// the rows; at 640 x 480 and 1280 x 720 with 16- and 32-pixel tiles. The same list of pieces (the
// quarters and the characters' shadows and chips, source rectangle and place on the screen) is
// drawn by pixman (pixman_image_composite32, OVER) and by SDL's software renderer (alpha blend),
// from the same pixels into a screen of the same format.
// Goals: at least twice pixman's speed on the same list, a whole frame at 640 x 480 under 1 ms.
// After the runs it prints milliseconds a frame and the ratios, each with its spread over the
// repetitions (run with --benchmark_repetitions=N for a spread).
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../common/BenchLibrary.h"
#include "../common/BenchRates.h"
#include "BasicData.h"
#include "Database.h"
#include "Globals.h"
#include "RoVirozeru.h"
#include "RoVirozeruCapture.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "shell/App.h"
#include "SystemInfo.h"
#include "VzBase.h"
#include "VzBaseImage.h"
#include "map/MapDrawing.h"
#include "presentation/GraphicCache.h"

using namespace VuZor;

namespace {

constexpr int kCharacters = 60;
constexpr int kChipW = 32, kChipH = 48;
constexpr int kFrames = 3;  // autotile animation frames

// One picture: its pixels (ARGB), kept for the reference renderers.
struct Sheet {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  pixman_image_t* pix = nullptr;
  SDL_Surface* surface = nullptr;
  SDL_Texture* texture = nullptr;
};

uint32_t Argb(int a, int r, int g, int b) {
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
         static_cast<uint32_t>(b);
}

// The pictures of the frame: a base image, three autotile images (the upper two with clear parts),
// the character sheet (a figure with a translucent rim) and the shadow sheet.
Sheet MakeSheet(int w, int h, uint32_t (*pixel)(int x, int y, int t), int t) {
  Sheet s;
  s.w = w;
  s.h = h;
  s.px.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s.px[static_cast<size_t>(y) * w + x] = pixel(x, y, t);
  return s;
}
uint32_t BasePixel(int x, int y, int t) { return Argb(255, x * 255 / (8 * t), y * 255 / (4 * t), 90); }
uint32_t GroundPixel(int x, int y, int t) { return Argb(255, 40 + x * 60 / t % 200, 120 + y % t, 60); }
// The upper layers as tile art is drawn: shapes with clear surroundings and a soft rim, a large one
// in every tile of the middle layer, a small one in every quarter of the top layer.
uint32_t Shape(int x, int y, int size, int r, int g, int b) {
  const int c = size / 2, dx = x % size - c, dy = y % size - c, d = dx * dx + dy * dy;
  const int inner = (c - 2) * (c - 2), outer = c * c;
  return d < inner ? Argb(255, r, g, b) : d < outer ? Argb(128, r, g, b) : 0u;
}
uint32_t HolesPixel(int x, int y, int t) { return Shape(x, y, t, 200 - y * 40 / t % 150, 80, 40 + x % t * 4); }
uint32_t SparsePixel(int x, int y, int t) { return Shape(x, y, t / 2, 90, 60 + x % t * 5, 200); }
uint32_t ChipPixel(int x, int y, int) {
  const int dx = x % kChipW - 16, dy = y % kChipH - 24, d = dx * dx * 9 + dy * dy * 4;
  const int a = d < 1600 ? 255 : d < 2300 ? 128 : 0;
  return a ? Argb(a, x % 256, y % 256, 160) : 0u;
}
uint32_t ShadowPixel(int x, int y, int) {
  const int dx = x % kChipW - 16, dy = y % 16 - 8, d = dx * dx + dy * dy * 4;
  return d < 200 ? Argb(100, 0, 0, 0) : 0u;
}

// A graph of the sheet's pixels written as PNG into the data folder, for the graphic cache.
void WritePng(const Sheet& s, const std::string& name) {
  BASEIMAGE image{};
  BaseImage_MakeColorFormatARGB8(&image.Format);
  image.Width = s.w;
  image.Height = s.h;
  image.Pitch = s.w * 4;
  image.Pixels = const_cast<uint32_t*>(s.px.data());
  const int g = Graphics_MakeGraphFromBaseImage(&image, nullptr, 1, nullptr);
  if (g < 0 || Graphics_SaveGraphAsPng(g, 0, 0, s.w, s.h, (Data_FolderPath + name).c_str(), 1) != 0) std::abort();
  Graphics_DeleteGraphHandle(g);
}

// One piece of the reference list: a rectangle of a sheet put at a place on the screen.
struct Piece {
  int sheet;
  int sx, sy, w, h;
  int dx, dy;
};

struct Scene {
  int width = 0, height = 0, tile = 0;
  std::string dir;
  std::vector<Sheet> sheets;  // 0 base, 1-3 autotiles, 4 characters, 5 shadows
  std::vector<Game_Character> characters;
  std::vector<Game_CharacterSprite> sprites;
  std::vector<size_t> rowOrder;  // the sprites by the row their feet stand on
  Game_TileMapRenderer renderer;
  std::vector<Piece> pieces;
  // The reference screen: the same format as the library's (XRGB, 32 bits).
  std::vector<uint32_t> screen;
  pixman_image_t* pixScreen = nullptr;
  SDL_Surface* sdlScreen = nullptr;
  SDL_Renderer* sdl = nullptr;

  void Start(int w, int h, int t) {
    if (width == w && height == h && tile == t) return;
    Stop();
    if (dir.empty()) dir = Bench_EnterScratchFolder("vz-mapdraw-bench");
    Graphics_SetVsyncWait(0);
    Bench_StartLibrary(w, h, 32);
    Base_SetCharFormat(65001);
    Graphics_SetDrawTarget(DRAW_SCREEN_BACK);
    width = w;
    height = h;
    tile = t;
    Runtime_ConstructGlobals();
    Game_FolderPath = dir + "/";
    Data_FolderPath = Game_FolderPath + "Data/";
    (void)system(("mkdir -p " + Data_FolderPath).c_str());
    App_TileSize = t;
    App_ScreenScale = 1;
    App_ScreenWidth = w;
    App_ScreenHeight = h;
    App_FrameFactor = 1;
    SystemInfo.sceneState = 1;
    BasicData.settingBytes.resize(std::max<size_t>(BasicData.settingBytes.size(), 35));
    BasicData.settingBytes[5] = 1;  // shadows shown
    Db_SystemDb.typeData.resize(14);
    Game_DbTypeData& shadows = Db_SystemDb.typeData[9];
    shadows.itemKinds = {2000};
    shadows.rows.assign(2, Game_DbDataRow());
    shadows.rows[0].strings = {""};
    shadows.rows[1].strings = {"Shadow.png"};

    sheets.clear();
    sheets.push_back(MakeSheet(8 * t, 4 * t, BasePixel, t));
    sheets.push_back(MakeSheet(kFrames * t, 5 * t, GroundPixel, t));
    sheets.push_back(MakeSheet(kFrames * t, 5 * t, HolesPixel, t));
    sheets.push_back(MakeSheet(kFrames * t, 5 * t, SparsePixel, t));
    sheets.push_back(MakeSheet(6 * kChipW, 4 * kChipH, ChipPixel, t));
    sheets.push_back(MakeSheet(6 * kChipW, 4 * 16, ShadowPixel, t));
    const char* names[] = {"base.png", "auto2.png", "auto3.png", "auto4.png", "Hero.png", "Shadow.png"};
    for (size_t i = 0; i < sheets.size(); ++i) WritePng(sheets[i], names[i]);

    // The map: a little larger than the view, each layer one autotile with quarters of every shape.
    const int mw = w / t + 4, mh = h / t + 4;
    CurrentMap_Clear();
    Game_CurrentMap& m = CurrentMap;
    m.mapId = 1;
    m.mapData = MapData_Construct();
    m.mapData.header.width = mw;
    m.mapData.header.height = mh;
    MapData_InitLayers(m.mapData);
    m.width = mw;
    m.height = mh;
    m.tileAttributes.assign(64, 0);
    m.tileAttributes[3] = 256;  // autotile 4 (the top layer) drawn in the row passes
    m.terrainTags.assign(64, 0);
    m.imageNames.assign(32, std::string());
    m.imageNames[0] = names[0];
    for (int i = 1; i <= 3; ++i) m.imageNames[static_cast<size_t>(i)] = names[i];
    for (int layer = 0; layer < 3; ++layer)
      for (int x = 0; x < mw; ++x)
        for (int y = 0; y < mh; ++y) {
          const int d = (x + 2 * y + layer) % 5;
          m.mapData.layers[static_cast<size_t>(layer)][static_cast<size_t>(x)][static_cast<size_t>(y)] =
              (layer + 2) * 100000 + d * 1000 + (d + 1) % 5 * 100 + (d + 2) % 5 * 10 + (d + 3) % 5;
        }
    Player_Construct();
    m.scrollX = 4 * (t / 2);  // the view half a tile into the map: every edge cut
    m.scrollY = 4 * (t / 2);

    characters.assign(kCharacters, Game_Character());
    sprites.assign(kCharacters, Game_CharacterSprite());
    for (int i = 0; i < kCharacters; ++i) {
      Game_Character& c = characters[static_cast<size_t>(i)];
      Character_Construct(c);
      Character_SetGraphic(c, "Hero.png");
      c.SetShadowNumber(1);
      Character_PlaceAt(c, 1 + (i * 7) % (mw - 3), 1 + (i * 5) % (mh - 3), 0);
    }
    for (int i = 0; i < kCharacters; ++i) CharSprite_Init(sprites[static_cast<size_t>(i)], &characters[static_cast<size_t>(i)]);
    rowOrder.resize(kCharacters);
    for (size_t i = 0; i < rowOrder.size(); ++i) rowOrder[i] = i;
    std::stable_sort(rowOrder.begin(), rowOrder.end(), [&](size_t a, size_t b) {
      return Character_GetGroundY(characters[a]) < Character_GetGroundY(characters[b]);
    });
    MapDraw_ConstructRenderer(renderer);
    BuildPieces();
    StartReferences();
  }

  // The pieces the map frame draws, in its order, from the same map and characters.
  void BuildPieces() {
    pieces.clear();
    const int t = tile, half = t / 2;
    const int vx = CurrentMap.scrollX / 4, vy = CurrentMap.scrollY / 4;
    const int f = 0;
    auto quarters = [&](int sheet, int32_t v, int x, int y) {
      const int d[4] = {v % 100000 / 1000, v % 1000 / 100, v % 100 / 10, v % 10};
      for (int q = 0; q < 4; ++q) {
        const int qx = q % 2, qy = q / 2;
        pieces.push_back({sheet, f * t + qx * half, d[q] * t + qy * half, half, half, x + qx * half, y + qy * half});
      }
    };
    const int cols = width / t + 2, rows = height / t + 2;
    for (int layer = 0; layer < 3; ++layer)
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
          const int mx = vx / t + c, my = vy / t + r;
          if (mx >= CurrentMap.width || my >= CurrentMap.height) continue;
          const int32_t v = CurrentMap.mapData.layers[static_cast<size_t>(layer)][static_cast<size_t>(mx)][static_cast<size_t>(my)];
          quarters(1 + layer, v, c * t - vx % t, r * t - vy % t);
        }
    for (size_t i : rowOrder) {
      const Game_Character& c = characters[i];
      const int x = Character_GetScreenX(c, false), y = Character_GetGroundY(c);
      pieces.push_back({5, kChipW, 0, kChipW, 16, x - kChipW / 2, y - 12});
      pieces.push_back({4, kChipW, 0, kChipW, kChipH, x - kChipW / 2, y - kChipH});
    }
  }

  void StartReferences() {
    screen.assign(static_cast<size_t>(width) * height, 0);
    pixScreen = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, screen.data(), width * 4);
    sdlScreen = SDL_CreateRGBSurfaceWithFormatFrom(screen.data(), width, height, 32, width * 4, SDL_PIXELFORMAT_RGB888);
    sdl = SDL_CreateSoftwareRenderer(sdlScreen);
    if (!pixScreen || !sdlScreen || !sdl) std::abort();
    for (Sheet& s : sheets) {
      s.pix = pixman_image_create_bits(PIXMAN_a8r8g8b8, s.w, s.h, s.px.data(), s.w * 4);
      s.surface = SDL_CreateRGBSurfaceWithFormatFrom(s.px.data(), s.w, s.h, 32, s.w * 4, SDL_PIXELFORMAT_ARGB8888);
      s.texture = SDL_CreateTextureFromSurface(sdl, s.surface);
      if (!s.pix || !s.texture) std::abort();
      SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_BLEND);
    }
  }

  void Stop() {
    if (!width) return;
    for (Sheet& s : sheets) {
      if (s.texture) SDL_DestroyTexture(s.texture);
      if (s.surface) SDL_FreeSurface(s.surface);
      if (s.pix) pixman_image_unref(s.pix);
    }
    sheets.clear();
    if (sdl) SDL_DestroyRenderer(sdl);
    if (sdlScreen) SDL_FreeSurface(sdlScreen);
    if (pixScreen) pixman_image_unref(pixScreen);
    sdl = nullptr;
    sdlScreen = nullptr;
    pixScreen = nullptr;
    for (Game_CharacterSprite& s : sprites) CharSprite_Destroy(s);
    sprites.clear();
    Gfx_ReleaseGraphics();
    MapDraw_CurrentRenderer = nullptr;
    Runtime_DestroyGlobals();
    System_End();
    width = height = tile = 0;
  }
  ~Scene() {
    Stop();
  }

  // The map scene's frame: the lower pass, the characters row by row under their rows' upper
  // tiles, the final pass.
  __attribute__((noinline)) void DrawMapFrame() {  // one symbol for profilers
    Game_TileMapRenderer& r = renderer;
    r.viewX = CurrentMap.scrollX / 4;
    r.viewY = CurrentMap.scrollY / 4;
    MapDraw_ResetViewRange();
    MapDraw_DrawTileLayers(r, 0, -1);
    const int t = tile, topRow = r.viewY / t, shift = r.viewY % t;
    size_t next = 0;
    for (int row = MapDraw_View.firstRow; row < MapDraw_View.lastRow; ++row) {
      for (; next < rowOrder.size(); ++next) {
        const Game_Character& c = characters[rowOrder[next]];
        if ((Character_GetGroundY(c) - 1 + shift) / t > row) break;
        CharSprite_Draw(sprites[rowOrder[next]]);
      }
      MapDraw_DrawTileLayers(r, 1, topRow + row);
    }
    for (; next < rowOrder.size(); ++next) CharSprite_Draw(sprites[rowOrder[next]]);
    MapDraw_DrawTileLayers(r, 2, -1);
  }
};

Scene& S() {
  static Scene scene;
  return scene;
}

void Ours(benchmark::State& s, int w, int h, int t) {
  Scene& sc = S();
  sc.Start(w, h, t);
  for (auto _ : s) {
    Graphics_SetBlendMode(0, 255);
    Graphics_ClearTargetAll();
    sc.DrawMapFrame();
    ++CurrentMap.frameCounter;  // the autotiles animate
  }
  s.SetItemsProcessed(s.iterations());
  s.counters["pieces"] = static_cast<double>(sc.pieces.size());
}

void Pixman(benchmark::State& s, int w, int h, int t) {
  Scene& sc = S();
  sc.Start(w, h, t);
  for (auto _ : s) {
    pixman_image_composite32(PIXMAN_OP_CLEAR, sc.pixScreen, nullptr, sc.pixScreen, 0, 0, 0, 0, 0, 0, w, h);
    for (const Piece& p : sc.pieces)
      pixman_image_composite32(PIXMAN_OP_OVER, sc.sheets[static_cast<size_t>(p.sheet)].pix, nullptr, sc.pixScreen, p.sx,
                               p.sy, 0, 0, p.dx, p.dy, p.w, p.h);
    benchmark::ClobberMemory();
  }
  s.SetItemsProcessed(s.iterations());
}

void Sdl(benchmark::State& s, int w, int h, int t) {
  Scene& sc = S();
  sc.Start(w, h, t);
  for (auto _ : s) {
    SDL_SetRenderDrawColor(sc.sdl, 0, 0, 0, 255);
    SDL_RenderClear(sc.sdl);
    for (const Piece& p : sc.pieces) {
      const SDL_Rect from = {p.sx, p.sy, p.w, p.h}, to = {p.dx, p.dy, p.w, p.h};
      SDL_RenderCopy(sc.sdl, sc.sheets[static_cast<size_t>(p.sheet)].texture, &from, &to);
    }
    SDL_RenderFlush(sc.sdl);
    benchmark::ClobberMemory();
  }
  s.SetItemsProcessed(s.iterations());
}

struct Size {
  const char* name;
  int w, h, t;
};
const Size kSizes[] = {{"640x480_T16", 640, 480, 16}, {"640x480_T32", 640, 480, 32},
                       {"1280x720_T16", 1280, 720, 16}, {"1280x720_T32", 1280, 720, 32}};

void Register() {
  for (const Size& z : kSizes) {
    benchmark::RegisterBenchmark((std::string("Map_") + z.name).c_str(), Ours, z.w, z.h, z.t)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Pixman_") + z.name).c_str(), Pixman, z.w, z.h, z.t)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Sdl_") + z.name).c_str(), Sdl, z.w, z.h, z.t)->Unit(benchmark::kMillisecond);
  }
}

void PrintSummary(const BenchRateReporter& r) {
  std::FILE* out = r.Summary();  // standard error under JSON, so the report stays one document
  std::fprintf(out, "\n");
  for (const Size& z : kSizes) {
    const std::vector<double>* ours = r.Rates(std::string("Map_") + z.name);
    if (!ours) continue;
    std::vector<double> ms;
    for (double rate : *ours) ms.push_back(1e3 / rate);
    std::fprintf(out, "%-13s map frame %.3f ms (%.3f-%.3f, median %.3f)", z.name, BenchRateReporter::Mean(ms),
           BenchRateReporter::Min(ms), BenchRateReporter::Max(ms), BenchRateReporter::Median(ms));
    for (const char* ref : {"Pixman_", "Sdl_"}) {
      const std::vector<double>* other = r.Rates(std::string(ref) + z.name);
      if (!other) continue;
      const std::vector<double> ratio = BenchRateReporter::Ratios(*ours, *other);
      std::fprintf(out, "; %.2f x %s (%.2f-%.2f, medians %.2f)", BenchRateReporter::Mean(ratio),
             std::string(ref).substr(0, std::string(ref).size() - 1).c_str(), BenchRateReporter::Min(ratio),
             BenchRateReporter::Max(ratio), BenchRateReporter::Median(*ours) / BenchRateReporter::Median(*other));
    }
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "(ratios are speed: the reference's time a frame over the map's, mean of paired repetitions (min-max) and "
         "the ratio of the medians; goal 2 x pixman, and under 1 ms at 640 x 480)\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Register();
  BenchRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  S().Stop();
  benchmark::Shutdown();
  return 0;
}
