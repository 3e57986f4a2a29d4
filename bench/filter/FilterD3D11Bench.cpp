// The screen filter of a frame on the Direct3D 11 back end (llvmpipe, headless on EGL): HSB and then
// the Gauss blur of kernel 16, in place on a screen-sized drawable graph, at 640x480 and 1280x720,
// each frame finished on the device (one pixel read back); against the same two filters in software
// on the same screen, both as the filter front runs them there (the graph read back, the loops, the
// result uploaded: the shaders-ready flag down) and as the loops alone. Times are milliseconds per
// frame. ScreenFilter_Paired runs the three in turn, round after round, and the summary gives for
// each size the software's time over Direct3D 11's: the median of the rounds' ratios with their 10th
// and 90th percentiles (more rounds: --benchmark_repetitions=N or a longer --benchmark_min_time).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../common/BenchFilterPicture.h"
#include "../common/BenchLibrary.h"
#include "../common/BenchPaired.h"
#include "RoVirozeru.h"
#include "RoVirozeruCapture.h"
#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "VzGraphFilter.h"
#include "VzGraphFilterSoft.h"
#include "VzSystemWin.h"
#include "Windows/VzGraphicsHw.h"
#include "vzplat/Gpu.h"

using namespace VuZor;

namespace {

struct Screen {
  BASEIMAGE picture{}, work{}, out{};
  int graph = -1;
  explicit Screen(int w, int h) {
    BaseImage_MakeARGB8(w, h, &picture);
    BaseImage_MakeARGB8(w, h, &work);
    BaseImage_MakeARGB8(w, h, &out);
    Bench_FillPhotoLike(&picture, static_cast<uint32_t>(w));
    GRAPH_CREATE_PARAMS p;
    Graphics_InitGraphCreateParamsEx(&p, 32, 1);
    graph = Graphics_MakeGraphHandle(&p, w, h, 0, 0, 0, 0, nullptr);
    if (graph < 0) std::abort();
  }
  void Reset() const {
    const RECT_I rect{0, 0, picture.Width, picture.Height};
    if (Graphics_BltBaseImageToGraph(&rect, 0, 0, graph, &picture, nullptr, 0, 0, 0, nullptr) != 0) std::abort();
  }
  ~Screen() {
    BaseImage_Release(&picture);
    BaseImage_Release(&work);
    BaseImage_Release(&out);
  }
};

std::string g_dir;
std::unique_ptr<Screen> g_480, g_720;

Screen& At(int w) {
  static bool started = false;
  if (!started) {
    started = true;
    g_dir = Bench_EnterScratchFolder("vz-filter-d3d11-bench");
    vzplat::Gpu_SetHeadless(true);
    Bench_StartLibrary(1280, 720, 32);
    if (Graphics_GetApiType() != 2 || GraphicsHw_ShadersReady() != 1) {
      std::fprintf(stderr, "filter_d3d11_bench: the Direct3D 11 back end did not start (no GL on EGL?)\n");
      std::exit(1);
    }
  }
  std::unique_ptr<Screen>& s = w == 640 ? g_480 : g_720;
  if (!s) s = std::make_unique<Screen>(w, w == 640 ? 480 : 720);
  return *s;
}

// The runtime's screen filter: HSB, then the blur of kernel 16.
int ScreenFilter(int graph) {
  if (GraphFilter_Apply(graph, VZ_GRAPH_FILTER_HSB, 0, 60, 128, -40) != 0) return -1;
  return GraphFilter_Apply(graph, VZ_GRAPH_FILTER_GAUSS, 16, 300);
}

// One frame's filter on the screen put back first (off the clock); its seconds, or a negative
// number when the filter failed.
double FilterOnce(Screen& s, bool hardware) {
  D3D11Front.shadersAvailable = hardware ? 1 : 0;
  s.Reset();
  Graphics_GetPixelColor(0, 0);
  const double t0 = BenchPaired::Now();
  const int failed = ScreenFilter(s.graph);
  // The device's work is done only when something waits for it.
  Graphics_GetPixelColor(1, 1);
  const double t = BenchPaired::Now() - t0;
  D3D11Front.shadersAvailable = 1;
  return failed ? -1.0 : t;
}

void Frames(benchmark::State& state, bool hardware) {
  Screen& s = At(static_cast<int>(state.range(0)));
  Graphics_SetDrawTarget(s.graph);
  for (auto _ : state) {
    const double t = FilterOnce(s, hardware);
    if (t < 0) state.SkipWithError("filter failed");
    state.SetIterationTime(t < 0 ? 0 : t);
  }
  Graphics_SetDrawTarget(DRAW_SCREEN_BACK);
}

void ScreenFilterD3D11(benchmark::State& state) { Frames(state, true); }
void ScreenFilterSoftwareFront(benchmark::State& state) { Frames(state, false); }

// The front's two filters as the software loops alone: HSB with the values the front makes of
// (hue 60, saturation 128, brightness -40), then the blur's 8 weights.
void LoopsOnce(Screen& s) {
  static std::vector<int32_t> weights;
  if (weights.empty()) {
    const float* table = GraphFilterSoft_GaussWeights(16, 3.0f);
    for (int j = 0; j < 8; ++j) weights.push_back(static_cast<int32_t>(table[j] * 65536.0f));
  }
  GraphFilterSoft_Hsb(&s.picture, &s.out, 0, 256, 642, -40, 0);
  GraphFilterSoft_Gauss(&s.out, &s.work, &s.out, 8, weights.data());
}

void ScreenFilterSoftwareLoops(benchmark::State& state) {
  Screen& s = At(static_cast<int>(state.range(0)));
  for (auto _ : state) LoopsOnce(s);
}

// By size: 640 x 480, 1280 x 720.
BenchPaired g_paired[2];
const char* const kD3D11 = "Direct3D 11";
const char* const kFront = "software front";
const char* const kLoops = "software loops";
bool g_pairedFailed = false;

void ScreenFilter_Paired(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  Screen& s = At(w);
  BenchPaired& paired = g_paired[w == 640 ? 0 : 1];
  if (paired.Empty()) {
    for (const bool hardware : {true, false})
      paired.AddTimed(hardware ? kD3D11 : kFront, [&s, hardware] {
        const double t = FilterOnce(s, hardware);
        if (t < 0) g_pairedFailed = true;
        return t;
      });
    paired.Add(kLoops, [&s] { LoopsOnce(s); });
  }
  Graphics_SetDrawTarget(s.graph);
  for (auto _ : state) {
    paired.Round();
    if (g_pairedFailed) {
      state.SkipWithError("filter failed");
      break;
    }
  }
  Graphics_SetDrawTarget(DRAW_SCREEN_BACK);
}

}  // namespace

BENCHMARK(ScreenFilterD3D11)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(ScreenFilterSoftwareFront)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(ScreenFilterSoftwareLoops)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond)->UseRealTime();
// Enough rounds for the percentiles at either size (a round of 1280 x 720 is about a quarter second).
BENCHMARK(ScreenFilter_Paired)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

int main(int argc, char** argv) {
  BaseImage_InitManager();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nThe screen filter (HSB, then Gauss 16) a frame, the reference's time over Direct3D 11's, and the "
              "loops' over the front's (median, 10th-90th percentile of the rounds):\n");
  for (int k = 0; k < 2; ++k) {
    const std::string size = k == 0 ? "640 x 480" : "1280 x 720";
    g_paired[k].Print(stdout, size, kD3D11, kFront);
    g_paired[k].Print(stdout, size, kD3D11, kLoops);
    g_paired[k].Print(stdout, size, kFront, kLoops);
  }
  benchmark::Shutdown();
  g_480.reset();
  g_720.reset();
  if (!g_dir.empty()) {
    System_End();
  }
  return 0;
}
