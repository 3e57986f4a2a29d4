// 10,000 alpha sprites of 32 x 32 a frame on a 640 x 480 screen, (a) all of one texture, (b) of two
// textures in turn, each frame paired round by round with its references:
// - the library on the Direct3D 11 back end, then started again on the Direct3D 9 back end, its
//   device headless on EGL (Mesa's llvmpipe), drawn with Graphics_DrawImageAt and waited for (a
//   pixel read back);
// - the software renderer's kernel (MemImg_DrawPlain with the image's alpha) on a memory image;
// - pixman's OVER (pixman_image_composite32) of a premultiplied a8r8g8b8 sprite;
// - SDL's RenderCopy of a blended texture on the dummy driver's software renderer.
// After the runs the library is started again on the device's recording mode, where the same frames
// cost only the back end's own work: that time per sprite against the software kernel's, and the
// device calls and draw calls of one frame. Each line gives the reference's time over ours, the
// median with the 10th and 90th percentiles of the rounds (--benchmark_repetitions=N or a longer
// --benchmark_min_time for more rounds). The two back ends cannot run at once: Direct3D 9 against
// Direct3D 11 is the quotient of their rounds' times over the software renderer's.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../common/BenchLibrary.h"
#include "../common/BenchPaired.h"
#include "RoDudUzi.h"
#include "RoVirozeru.h"
#include "RoVirozeruCapture.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "VzSystemWin.h"
#include "Windows/VzGraphicsHw.h"
#include "vzplat/Gpu.h"

using namespace VuZor;

namespace {

constexpr int kW = 640, kH = 480, kSide = 32, kSprites = 10000;

std::vector<int> g_x, g_y;
std::vector<uint32_t> g_pixels[2];  // the two sprites, 0xAARRGGBB
int g_graphs[2] = {-1, -1};
MEMIMG g_softTarget, g_softSprites[2];
pixman_image_t *g_pixTarget = nullptr, *g_pixSprites[2] = {};
std::vector<uint32_t> g_pixTargetBits(kW * kH), g_pixSpriteBits[2];
SDL_Window* g_sdlWindow = nullptr;
SDL_Renderer* g_sdlRenderer = nullptr;
SDL_Texture* g_sdlTextures[2] = {};
// By back end (0 Direct3D 11, 1 Direct3D 9) and sprite set.
BenchPaired g_frames[2][2];
const char* const kApiNames[2] = {"Direct3D 11", "Direct3D 9"};
int g_api = -1;     // the back end the library was started on
bool g_apiOk = false;  // and it runs there

void MakeSprites() {
  for (int k = 0; k < 2; ++k) {
    g_pixels[k].resize(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        // A disc fading out to its rim, in one colour per sprite.
        const int dx = 2 * x - kSide + 1, dy = 2 * y - kSide + 1, d2 = dx * dx + dy * dy;
        const uint32_t a = d2 >= kSide * kSide ? 0u : uint32_t(255 - 255 * d2 / (kSide * kSide));
        g_pixels[k][y * kSide + x] = a << 24 | (k ? 0x3080F0u : 0xF08030u);
      }
  }
}

int MakeGraph(int k) {
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParamsEx(&p, 32, 1);
  const int g = Graphics_MakeGraphHandle(&p, kSide, kSide, 0, 0, 0, 0, nullptr);
  if (g < 0) std::abort();
  BASEIMAGE image{};
  BaseImage_MakeColorFormatARGB8(&image.Format);
  image.Width = image.Height = kSide;
  image.Pitch = kSide * 4;
  image.Pixels = g_pixels[k].data();
  const RECT_I whole{0, 0, kSide, kSide};
  if (Graphics_BltBaseImageToGraph(&whole, 0, 0, g, &image, nullptr, 0, 0, 0, nullptr) != 0) std::abort();
  return g;
}

// One frame of the library's draws; `two` alternates the graphs.
void LibraryFrame(bool two) {
  for (int i = 0; i < kSprites; ++i) Graphics_DrawImageAt(g_x[i], g_y[i], g_graphs[two ? i & 1 : 0], 1);
  benchmark::DoNotOptimize(Graphics_GetPixelColor(0, 0));  // waits for the device
}

// The library on a back end (0 Direct3D 11, 1 Direct3D 9, which forbids Direct3D 11); false when
// it did not start there.
bool StartLibrary(int api) {
  GraphicsHw_SetUseDirect3D11(api == 0 ? 1 : 0);
  Bench_StartLibrary(kW, kH, 32);
  g_api = api;
  g_apiOk = Graphics_GetApiType() == (api == 0 ? 2 : 1);
  if (!g_apiOk) {
    std::fprintf(stderr, "d3d11draw_bench: the %s back end did not start (no GL on EGL?)\n", kApiNames[api]);
    return false;
  }
  Graphics_SetDrawTarget(DRAW_SCREEN_BACK);
  for (int k = 0; k < 2; ++k) g_graphs[k] = MakeGraph(k);
  return true;
}

// The software renderer's target and sprites, made again after each start of the library (whose
// end takes the memory images' formats with it).
void MakeSoftImages() {
  MemImg_InitManager();
  MemImg_SetDrawBlend(0, 255);
  MemImg_SetTintLevels(0xFFFFFF);
  const MEMIMG_RECT whole{0, 0, kW, kH};
  MemImg_SetDrawArea(&whole);
  g_softTarget = MEMIMG{};
  if (MemImg_CreateDefault(&g_softTarget, kW, kH, MEMIMG_COLOR_32) != 0) std::abort();
  for (int k = 0; k < 2; ++k) {
    g_softSprites[k] = MEMIMG{};
    if (MemImg_Create(&g_softSprites[k], kSide, kSide, -1, 0, MEMIMG_COLOR_32, 0, 1, 0, nullptr) != 0) std::abort();
    for (int y = 0; y < kSide; ++y)
      std::memcpy(g_softSprites[k].pixels + y * g_softSprites[k].store->pitch, &g_pixels[k][y * kSide], kSide * 4);
  }
}

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  Bench_EnterHeadlessDevice("vz-d3d11draw-bench");
  MakeSprites();
  if (!StartLibrary(0)) std::exit(1);
  srand(11);
  for (int i = 0; i < kSprites; ++i) {
    g_x.push_back(rand() % (kW - kSide));
    g_y.push_back(rand() % (kH - kSide));
  }

  MakeSoftImages();
  for (int k = 0; k < 2; ++k) {
    // pixman wants premultiplied colour.
    g_pixSpriteBits[k].resize(kSide * kSide);
    for (int i = 0; i < kSide * kSide; ++i) {
      const uint32_t p = g_pixels[k][i], a = p >> 24;
      auto m = [a](uint32_t c) { return (c * a + 127) / 255; };
      g_pixSpriteBits[k][i] = a << 24 | m(p >> 16 & 255) << 16 | m(p >> 8 & 255) << 8 | m(p & 255);
    }
    g_pixSprites[k] = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, g_pixSpriteBits[k].data(), kSide * 4);
  }
  g_pixTarget = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, g_pixTargetBits.data(), kW * 4);

  SDL_InitSubSystem(SDL_INIT_VIDEO);
  g_sdlWindow = SDL_CreateWindow("bench", 0, 0, kW, kH, 0);
  g_sdlRenderer = SDL_CreateRenderer(g_sdlWindow, -1, SDL_RENDERER_SOFTWARE);
  for (int k = 0; k < 2; ++k) {
    g_sdlTextures[k] = SDL_CreateTexture(g_sdlRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, kSide, kSide);
    if (!g_sdlTextures[k]) std::abort();
    SDL_UpdateTexture(g_sdlTextures[k], nullptr, g_pixels[k].data(), kSide * 4);
    SDL_SetTextureBlendMode(g_sdlTextures[k], SDL_BLENDMODE_BLEND);
  }
}

void Frames(benchmark::State& s) {
  SetUpOnce();
  const int api = static_cast<int>(s.range(0));
  const bool two = s.range(1) != 0;
  if (api != g_api) {
    System_End();
    if (StartLibrary(api)) MakeSoftImages();
  }
  if (!g_apiOk) {
    s.SkipWithError("the back end did not start");
    return;
  }
  BenchPaired& paired = g_frames[api][two];
  if (paired.Empty()) {
    paired.Add(kApiNames[api], [two] { LibraryFrame(two); });
    paired.Add("software renderer", [two] {
      for (int i = 0; i < kSprites; ++i) MemImg_DrawPlain(&g_softTarget, &g_softSprites[two ? i & 1 : 0], g_x[i], g_y[i], 1, nullptr);
      benchmark::ClobberMemory();
    });
    paired.Add("pixman OVER", [two] {
      for (int i = 0; i < kSprites; ++i)
        pixman_image_composite32(PIXMAN_OP_OVER, g_pixSprites[two ? i & 1 : 0], nullptr, g_pixTarget, 0, 0, 0, 0,
                                 g_x[i], g_y[i], kSide, kSide);
      benchmark::ClobberMemory();
    });
    paired.Add("SDL_RenderCopy", [two] {
      for (int i = 0; i < kSprites; ++i) {
        const SDL_Rect r{g_x[i], g_y[i], kSide, kSide};
        SDL_RenderCopy(g_sdlRenderer, g_sdlTextures[two ? i & 1 : 0], nullptr, &r);
      }
      SDL_RenderFlush(g_sdlRenderer);
    });
  }
  for (auto _ : s) paired.Round();
}

// Direct3D 11's frames, then Direct3D 9's.
BENCHMARK(Frames)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->MinTime(2.0);

double Seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// On the recording device: the back end's own time of a frame against the software kernel's, round
// by round, and the device calls of one frame.
void RecordingRuns(int api) {
  System_End();
  vzplat::GpuRecord_Start("");
  if (!StartLibrary(api)) {
    System_End();
    vzplat::GpuRecord_Stop();
    return;
  }
  MakeSoftImages();
  const char* draw = api == 0 ? "Draw" : "DrawPrimitiveUP";
  const char* names[2] = {"(a) one texture", "(b) two textures"};
  for (int two = 0; two < 2; ++two) {
    LibraryFrame(two);
    vzplat::GpuRecord_ClearTrace();
    LibraryFrame(two);
    GraphicsHw_FlushVertexBatch(0);
    const size_t calls = vzplat::GpuRecord_Trace().size(), draws = vzplat::GpuRecord_Calls(draw).size();
    std::vector<double> ratios, ours;
    for (int round = 0; round < 30; ++round) {
      vzplat::GpuRecord_ClearTrace();
      const double t0 = Seconds();
      for (int i = 0; i < kSprites; ++i) Graphics_DrawImageAt(g_x[i], g_y[i], g_graphs[two ? i & 1 : 0], 1);
      GraphicsHw_FlushVertexBatch(0);
      const double t1 = Seconds();
      for (int i = 0; i < kSprites; ++i) MemImg_DrawPlain(&g_softTarget, &g_softSprites[two ? i & 1 : 0], g_x[i], g_y[i], 1, nullptr);
      const double t2 = Seconds();
      ratios.push_back((t1 - t0) / (t2 - t1));
      ours.push_back(t1 - t0);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(ours.begin(), ours.end());
    std::printf("%s %s: back end's own time %.3f us a sprite, %.2f of the software kernel's (%.2f-%.2f); "
                "%zu device calls, %zu %s calls a frame\n",
                kApiNames[api], names[two], ours[ours.size() / 2] * 1e6 / kSprites, ratios[ratios.size() / 2],
                ratios[ratios.size() / 10], ratios[ratios.size() * 9 / 10], calls, draws, draw);
  }
  System_End();
  vzplat::GpuRecord_Stop();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nReference time over ours (median, 10th-90th percentile of the rounds):\n");
  const char* names[2] = {"(a) one texture", "(b) two textures"};
  for (int api = 0; api < 2; ++api)
    for (int k = 0; k < 2; ++k)
      for (const char* ref : {"software renderer", "pixman OVER", "SDL_RenderCopy"})
        g_frames[api][k].Print(stdout, std::string("10,000 sprites ") + names[k], kApiNames[api], ref);
  // Direct3D 11's time over Direct3D 9's through the software renderer's time of their own rounds.
  for (int k = 0; k < 2; ++k) {
    const std::vector<double> d11 = g_frames[0][k].Ratios(kApiNames[0], "software renderer");
    const std::vector<double> d9 = g_frames[1][k].Ratios(kApiNames[1], "software renderer");
    if (d11.empty() || d9.empty()) continue;
    auto at = [](const std::vector<double>& v, size_t tenth) { return v[v.size() * tenth / 10]; };
    std::printf("10,000 sprites %-19s %.2f x Direct3D 11 (%.2f-%.2f) over the software renderer's rounds\n",
                names[k], at(d11, 5) / at(d9, 5), at(d11, 1) / at(d9, 9), at(d11, 9) / at(d9, 1));
  }
  if (g_frames[0][0].Empty()) SetUpOnce();
  RecordingRuns(0);
  RecordingRuns(1);
  benchmark::Shutdown();
  return 0;
}
