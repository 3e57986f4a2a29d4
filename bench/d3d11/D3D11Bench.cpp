// The Direct3D 11 back end on the started library, its device headless on EGL (Mesa's llvmpipe),
// each part paired round by round with its reference:
// - 10,000 Graphics_GetPixelColor on the 640 x 480 back screen against the software renderer's read
//   of the same pixels from a 640 x 480 memory image;
// - uploads of 1024 x 1024 and 2048 x 2048 images into graphs, without and with mip levels,
//   against SDL_ConvertPixels (ARGB8888 to ABGR8888) and pixman's a8r8g8b8 to r5g6b5 conversion of
//   the same image;
// - the flip of a frame at 640 x 480 (the sub back buffer stretched into the swap chain's buffer
//   and presented; headless, the presented frame is read back and kept) against SDL's scaled copy
//   and present of a 640 x 480 streaming texture (the dummy driver's software renderer); after the
//   runs the device calls of one flip are counted on the device's recording mode.
// After the runs it prints each reference's time over ours (for the reads ours over the
// reference), the median with the 10th and 90th percentiles of the rounds (run with
// --benchmark_repetitions=N or a longer --benchmark_min_time for more rounds).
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
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "VzSystemWin.h"
#include "Windows/VzGraphicsHw.h"
#include "vzplat/Gpu.h"

using namespace VuZor;

namespace {

constexpr int kScreenW = 640, kScreenH = 480, kReads = 10000;

struct Image {
  int side = 0;
  std::vector<uint32_t> argb;     // the source, 0xAARRGGBB
  std::vector<uint32_t> out32;    // SDL's and pixman's destinations
  std::vector<uint16_t> out16;
  BASEIMAGE view{};
  int plain = -1, mipped = -1;    // graphs of the library
  pixman_image_t *pixSrc = nullptr, *pixDst = nullptr;
};
Image g_images[2];

// The pixel positions every read takes, the same for both.
std::vector<int> g_positions;
MEMIMG g_softTarget;

// The software renderer's read (the software branch of Graphics_GetPixelColor) of one pixel.
int SoftRead(int x, int y) {
  const uint8_t* p = g_softTarget.pixels + static_cast<int64_t>(y) * g_softTarget.store->pitch + int64_t{x} * 4;
  uint32_t v;
  std::memcpy(&v, p, 4);
  return static_cast<int>(v & 0xFFFFFFu);
}

int MakeGraph(int side, int mips) {
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParamsBasic(&p, 32, 0, 0);
  p.MipLevels = mips;
  const int g = Graphics_MakeGraphHandle(&p, side, side, 0, 0, 0, 0, nullptr);
  if (g < 0) std::abort();
  return g;
}

void Upload(const Image& i, int graph) {
  const RECT_I whole{0, 0, i.side, i.side};
  Graphics_BltBaseImageToGraph(&whole, 0, 0, graph, &i.view, nullptr, 0, 0, 0, nullptr);
}

BenchPaired g_uploads[2], g_flips;
// The reads: ours takes thousands of times the software read, past what BenchPaired's ratio of the
// reference over ours prints; ours over the reference instead, round by round.
std::vector<double> g_readRatios;
std::vector<double> g_readTimes;

double Seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
SDL_Window* g_sdlWindow = nullptr;
SDL_Renderer* g_sdlRenderer = nullptr;
SDL_Texture* g_sdlTexture = nullptr;
std::vector<uint32_t> g_frame(kScreenW * kScreenH);

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  Bench_EnterScratchFolder("vz-d3d11-bench");
  vzplat::Gpu_SetHeadless(true);
  Graphics_SetVsyncWait(0);
  Bench_StartLibrary(kScreenW, kScreenH, 32);
  if (Graphics_GetApiType() != 2) {
    std::fprintf(stderr, "d3d11_bench: the Direct3D 11 back end did not start (no GL on EGL?)\n");
    std::exit(1);
  }
  Graphics_SetDrawTarget(DRAW_SCREEN_BACK);

  if (MemImg_CreateDefault(&g_softTarget, kScreenW, kScreenH, MEMIMG_COLOR_32) != 0) std::abort();
  srand(7);
  for (int i = 0; i < kReads; ++i) g_positions.push_back((rand() % kScreenW) << 16 | (rand() % kScreenH));

  const int sides[2] = {1024, 2048};
  for (int k = 0; k < 2; ++k) {
    Image& i = g_images[k];
    i.side = sides[k];
    const size_t n = static_cast<size_t>(i.side) * i.side;
    i.argb.resize(n);
    for (size_t p = 0; p < n; ++p) i.argb[p] = 0xFF000000u | static_cast<uint32_t>(p * 2654435761u >> 8);
    i.out32.resize(n);
    i.out16.resize(n);
    BaseImage_MakeColorFormatXRGB8(&i.view.Format);
    i.view.Width = i.view.Height = i.side;
    i.view.Pitch = i.side * 4;
    i.view.Pixels = i.argb.data();
    i.plain = MakeGraph(i.side, 1);
    i.mipped = MakeGraph(i.side, -1);
    i.pixSrc = pixman_image_create_bits(PIXMAN_a8r8g8b8, i.side, i.side, i.argb.data(), i.side * 4);
    i.pixDst = pixman_image_create_bits(PIXMAN_r5g6b5, i.side, i.side, reinterpret_cast<uint32_t*>(i.out16.data()),
                                        i.side * 2);
  }

  SDL_InitSubSystem(SDL_INIT_VIDEO);
  g_sdlWindow = SDL_CreateWindow("bench", 0, 0, kScreenW, kScreenH, 0);
  g_sdlRenderer = SDL_CreateRenderer(g_sdlWindow, -1, SDL_RENDERER_SOFTWARE);
  g_sdlTexture =
      SDL_CreateTexture(g_sdlRenderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kScreenW, kScreenH);
  if (!g_sdlTexture) std::abort();
}

void Reads(benchmark::State& s) {
  SetUpOnce();
  for (auto _ : s) {
    int sum = 0;
    const double t0 = Seconds();
    for (int p : g_positions) sum += SoftRead(p >> 16, p & 0xFFFF);
    const double t1 = Seconds();
    for (int p : g_positions) sum += Graphics_GetPixelColor(p >> 16, p & 0xFFFF);
    const double t2 = Seconds();
    benchmark::DoNotOptimize(sum);
    g_readRatios.push_back((t2 - t1) / (t1 - t0));
    g_readTimes.push_back(t2 - t1);
  }
}

void PrintReads() {
  if (g_readRatios.empty()) return;
  std::vector<double> r = g_readRatios, t = g_readTimes;
  std::sort(r.begin(), r.end());
  std::sort(t.begin(), t.end());
  std::printf("%-34s GetPixel takes %.0f x the software read (%.0f-%.0f); %.3f ms median, %zu rounds\n",
              "10,000 GetPixel, 640 x 480", r[r.size() / 2], r[r.size() / 10], r[r.size() * 9 / 10],
              t[t.size() / 2] * 1e3, r.size());
}

void Uploads(benchmark::State& s) {
  SetUpOnce();
  const int k = static_cast<int>(s.range(0));
  Image& i = g_images[k];
  BenchPaired& paired = g_uploads[k];
  if (paired.Empty()) {
    paired.Add("upload", [&i] { Upload(i, i.plain); });
    paired.Add("upload with mips", [&i] { Upload(i, i.mipped); });
    paired.Add("SDL_ConvertPixels", [&i] {
      SDL_ConvertPixels(i.side, i.side, SDL_PIXELFORMAT_ARGB8888, i.argb.data(), i.side * 4, SDL_PIXELFORMAT_ABGR8888,
                        i.out32.data(), i.side * 4);
      benchmark::ClobberMemory();
    });
    paired.Add("pixman", [&i] {
      pixman_image_composite32(PIXMAN_OP_SRC, i.pixSrc, nullptr, i.pixDst, 0, 0, 0, 0, 0, 0, i.side, i.side);
      benchmark::ClobberMemory();
    });
  }
  for (auto _ : s) paired.Round();
}

void Flips(benchmark::State& s) {
  SetUpOnce();
  if (g_flips.Empty()) {
    g_flips.Add("flip", [] { Graphics_ScreenFlip(); });
    g_flips.Add("SDL present", [] {
      SDL_UpdateTexture(g_sdlTexture, nullptr, g_frame.data(), kScreenW * 4);
      SDL_RenderCopy(g_sdlRenderer, g_sdlTexture, nullptr, nullptr);
      SDL_RenderPresent(g_sdlRenderer);
    });
  }
  for (auto _ : s) g_flips.Round();
}

BENCHMARK(Reads)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Uploads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Flips)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The device calls of one flip, counted on the recording device in a library started anew.
size_t FlipCalls() {
  System_End();
  vzplat::GpuRecord_Start("");
  Bench_StartLibrary(kScreenW, kScreenH, 32);
  size_t calls = 0;
  if (Graphics_GetApiType() == 2) {
    Graphics_ScreenFlip();
    vzplat::GpuRecord_ClearTrace();
    Graphics_ScreenFlip();
    calls = vzplat::GpuRecord_Trace().size();
  }
  System_End();
  vzplat::GpuRecord_Stop();
  return calls;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nReference time over ours (median, 10th-90th percentile of the rounds):\n");
  PrintReads();
  const char* names[2] = {"1024 x 1024", "2048 x 2048"};
  for (int k = 0; k < 2; ++k) {
    for (const char* ours : {"upload", "upload with mips"}) {
      g_uploads[k].Print(stdout, std::string(ours) + ", " + names[k], ours, "SDL_ConvertPixels");
      g_uploads[k].Print(stdout, std::string(ours) + ", " + names[k], ours, "pixman");
    }
  }
  g_flips.Print(stdout, "flip, 640 x 480", "flip", "SDL present");
  if (!g_flips.Empty()) std::printf("device calls of one flip (recording mode): %zu\n", FlipCalls());
  else System_End();
  benchmark::Shutdown();
  return 0;
}
