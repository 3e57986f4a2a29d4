// The drawing front on the started library (software renderer, SDL's dummy video driver), one core:
// - the cost of one Graphics_DrawImageAt of an 8 x 8 graph, 10,000 calls a run, against the plain
//   blit kernel drawing the same memory image at the same places (what the front adds per call);
// - a reference frame at 640 x 480 and 1280 x 720: clear, three layers of 16-pixel tiles (the
//   lower opaque, the upper two with transparent pixels), 60 characters of 32 x 48 with alpha,
//   20 pictures of 96 x 96 (one zoomed, one rotated, one added, one multiplied), one full-screen
//   fade, and the present to the dummy driver. Goal: under 1.5 ms a frame at 640 x 480.
// After the runs it prints the front's time over the kernel's from Calls_Paired, which runs the two
// in turn on the same clock: the figure a single run holds to (each repetition's median of its
// rounds, with the spread over the repetitions). The same ratio from DrawImageAtCalls and
// BareKernelCalls, run apart, moves with their order and with what ran before them, by tens of per
// cent between runs; it is printed as that. Then the frame times. Without
// --benchmark_repetitions it runs 5 repetitions, randomly interleaved.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/BenchLibrary.h"
#include "../common/BenchPaired.h"
#include "../common/BenchRates.h"
#include "RoDudUzi.h"
#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"

using namespace VuZor;

namespace {

constexpr int kCalls = 10000;

// A graph of w x h made from 32-bit pixels (with their alpha when alpha is set).
int MakeGraph(int w, int h, bool alpha, uint32_t (*pixel)(int x, int y)) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = pixel(x, y);
  BASEIMAGE image{};
  if (alpha)
    BaseImage_MakeColorFormatARGB8(&image.Format);
  else
    BaseImage_MakeColorFormatXRGB8(&image.Format);
  image.Width = w;
  image.Height = h;
  image.Pitch = w * 4;
  image.Pixels = px.data();
  const int g = Graphics_MakeGraphFromBaseImage(&image, nullptr, 1, nullptr);
  if (g < 0) std::abort();
  return g;
}

uint32_t Opaque(int x, int y) { return 0xFF000000u | static_cast<uint32_t>((x * 16) << 16 | (y * 16) << 8 | 0x40); }
// Every fourth pixel black: the transparent colour.
uint32_t Holes(int x, int y) { return (x + y) % 4 == 0 ? 0xFF000000u : Opaque(x, y); }
// A figure: transparent outside an ellipse, translucent at its rim.
uint32_t Figure(int x, int y) {
  const int dx = x - 16, dy = y - 24, d = dx * dx * 9 + dy * dy * 4;
  const uint32_t a = d < 1600 ? 255 : d < 2300 ? 128 : 0;
  return a << 24 | static_cast<uint32_t>((x * 8) << 16 | (y * 5) << 8 | 0xA0);
}

// The library started at one screen size, with the frame's graphs.
struct Library {
  int width = 0, height = 0;
  int tiny = -1, tile = -1, holes = -1, figure = -1, picture = -1;
  std::string dir;

  void Start(int w, int h) {
    if (width == w && height == h) return;
    Stop();
    if (dir.empty()) dir = Bench_EnterScratchFolder("vz-draw-bench");
    Graphics_SetVsyncWait(0);
    Bench_StartLibrary(w, h, 32);
    Graphics_SetDrawTarget(DRAW_SCREEN_BACK);
    width = w;
    height = h;
    tiny = MakeGraph(8, 8, false, Opaque);
    tile = MakeGraph(16, 16, false, Opaque);
    holes = MakeGraph(16, 16, false, Holes);
    figure = MakeGraph(32, 48, true, Figure);
    picture = MakeGraph(96, 96, false, Opaque);
  }
  void Stop() {
    if (!width) return;
    System_End();
    width = height = 0;
  }
  ~Library() {
    Stop();
  }
};
Library& Lib() {
  static Library lib;
  return lib;
}

// The 10,000 places of the per-call runs: spread over a 640 x 480 screen.
int PlaceX(int i) { return (i * 37) % 632; }
int PlaceY(int i) { return (i * 53) % 472; }

void DrawImageAtCalls(benchmark::State& s) {
  Library& lib = Lib();
  lib.Start(640, 480);
  Graphics_SetBlendMode(0, 0);
  for (auto _ : s)
    for (int i = 0; i < kCalls; ++i) Graphics_DrawImageAt(PlaceX(i), PlaceY(i), lib.tiny, 0);
  s.SetItemsProcessed(s.iterations() * kCalls);
}

void BareKernelCalls(benchmark::State& s) {
  Library& lib = Lib();
  lib.Start(640, 480);
  Graphics_SetBlendMode(0, 0);
  MEMIMG* screen = Graphics_GetSoftScreenImage();
  const MEMIMG* image = &Graphics_GetGraphRecord(lib.tiny)->Image;
  for (auto _ : s)
    for (int i = 0; i < kCalls; ++i) MemImg_DrawPlain(screen, image, PlaceX(i), PlaceY(i), 0, nullptr);
  s.SetItemsProcessed(s.iterations() * kCalls);
}

// The two in turn, round after round, each 10,000 calls on its own clock: the ratio a busy machine
// moves little. Each repetition sets its own median as a counter.
BenchPaired g_callsPaired;
void Calls_Paired(benchmark::State& s) {
  Library& lib = Lib();
  lib.Start(640, 480);
  Graphics_SetBlendMode(0, 0);
  if (g_callsPaired.Empty()) {
    g_callsPaired.Add("front", [] {
      for (int i = 0; i < kCalls; ++i) Graphics_DrawImageAt(PlaceX(i), PlaceY(i), Lib().tiny, 0);
    });
    g_callsPaired.Add("kernel", [] {
      MEMIMG* screen = Graphics_GetSoftScreenImage();
      const MEMIMG* image = &Graphics_GetGraphRecord(Lib().tiny)->Image;
      for (int i = 0; i < kCalls; ++i) MemImg_DrawPlain(screen, image, PlaceX(i), PlaceY(i), 0, nullptr);
    });
  }
  const size_t first = g_callsPaired.Rounds();
  for (auto _ : s) g_callsPaired.Round();
  s.counters["front_x_kernel"] = g_callsPaired.MedianSpeed("kernel", "front", first);
  s.SetItemsProcessed(s.iterations() * 2 * kCalls);
}

void Frame(benchmark::State& s, int w, int h) {
  Library& lib = Lib();
  lib.Start(w, h);
  const uint32_t black = BaseImage_GetScreenColor(0, 0, 0);
  for (auto _ : s) {
    Graphics_SetBlendMode(0, 0);
    Graphics_ClearTargetAll();
    for (int layer = 0; layer < 3; ++layer) {
      const int g = layer == 0 ? lib.tile : lib.holes;
      for (int y = 0; y < h; y += 16)
        for (int x = 0; x < w; x += 16) Graphics_DrawImageAt(x - layer * 5, y - layer * 3, g, layer != 0);
    }
    for (int i = 0; i < 60; ++i) Graphics_DrawImageAt((i * 97) % (w - 32), (i * 61) % (h - 48), lib.figure, 1);
    for (int i = 0; i < 16; ++i) Graphics_DrawImageAt((i * 151) % (w - 96), (i * 89) % (h - 96), lib.picture, 0);
    Graphics_DrawStretchGraph(w / 4, h / 4, w / 4 + 192, h / 4 + 192, lib.picture, 0);
    Graphics_DrawRotatedGraphF(static_cast<float>(w / 2), static_cast<float>(h / 2), 1.0, 0.6, lib.picture, 0, 0, 0);
    Graphics_SetBlendMode(2, 200);
    Graphics_DrawImageAt(w - 120, 20, lib.picture, 0);
    Graphics_SetBlendMode(4, 0);
    Graphics_DrawImageAt(20, h - 120, lib.picture, 0);
    Graphics_SetBlendMode(1, 96);
    Graphics_DrawFilledBox(0, 0, w, h, black);
    Graphics_SetBlendMode(0, 0);
    Graphics_ScreenFlip();
  }
  s.SetItemsProcessed(s.iterations());
}
void Frame480(benchmark::State& s) { Frame(s, 640, 480); }
void Frame720(benchmark::State& s) { Frame(s, 1280, 720); }

BENCHMARK(DrawImageAtCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BareKernelCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(Calls_Paired)->Unit(benchmark::kMillisecond);
BENCHMARK(Frame480)->Unit(benchmark::kMillisecond);
BENCHMARK(Frame720)->Unit(benchmark::kMillisecond);

// The per-call times and their ratio, and the frame times, with their spread.
void PrintSummary(const BenchRateReporter& r) {
  std::FILE* out = r.Summary();
  const std::vector<double>* front = r.Rates("DrawImageAtCalls");
  const std::vector<double>* bare = r.Rates("BareKernelCalls");
  const std::vector<double> paired = r.Counter("Calls_Paired", "front_x_kernel");
  if (!paired.empty()) {
    const double median = BenchRateReporter::Median(paired);
    std::fprintf(out, "\nGraphics_DrawImageAt, 8 x 8, in turn with the bare kernel (Calls_Paired): the front costs %.3f x "
                 "the kernel (%.3f-%.3f over %zu repetitions, each the median of its rounds); goal at most 1.15: %s\n",
                 median, BenchRateReporter::Min(paired), BenchRateReporter::Max(paired), paired.size(),
                 median <= 1.15 ? "met" : "NOT met");
  }
  if (front && bare) {
    const std::vector<double> ratio = BenchRateReporter::Ratios(*bare, *front);
    std::fprintf(out, "run apart (DrawImageAtCalls, BareKernelCalls; moves with their order): %.1f ns a call; the kernel "
                 "%.1f ns; %.2f x (%.2f-%.2f)\n",
           1e9 / BenchRateReporter::Mean(*front), 1e9 / BenchRateReporter::Mean(*bare), BenchRateReporter::Mean(ratio),
           BenchRateReporter::Min(ratio), BenchRateReporter::Max(ratio));
  }
  for (const char* name : {"Frame480", "Frame720"}) {
    const std::vector<double>* f = r.Rates(name);
    if (!f) continue;
    std::vector<double> ms;
    for (double rate : *f) ms.push_back(1e3 / rate);
    const double mean = BenchRateReporter::Mean(ms);
    std::fprintf(out, "%s: %.3f ms a frame (%.3f-%.3f)%s\n", name, mean, BenchRateReporter::Min(ms), BenchRateReporter::Max(ms),
           std::string(name) == "Frame480" ? (mean < 1.5 ? ", under the 1.5 ms goal" : ", over the 1.5 ms goal") : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  BenchDefaultRepetitions(&argc, &argv);
  benchmark::Initialize(&argc, argv);
  BenchRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  Lib().Stop();
  benchmark::Shutdown();
  return 0;
}
