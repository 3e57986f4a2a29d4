// The screen filter of a frame on the Direct3D 11 back end (llvmpipe, headless on EGL): HSB and then
// the Gauss blur of kernel 16, in place on a screen-sized drawable graph, at 640x480 and 1280x720,
// each frame finished on the device (one pixel read back); against the same two filters in software
// on the same screen, both as the filter front runs them there (the graph read back, the loops, the
// result uploaded: the shaders-ready flag down) and as the loops alone. Times are milliseconds per
// frame; compare the medians of repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../common/BenchFilterPicture.h"
#include "../common/BenchLibrary.h"
#include "RoVirozeru.h"
#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "VzGraphFilter.h"
#include "VzGraphFilterSoft.h"
#include "VzStandIns_Graphics.h"
#include "VzSystemWin.h"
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

void Frames(benchmark::State& state, bool hardware) {
  Screen& s = At(static_cast<int>(state.range(0)));
  D3D11Front.shadersAvailable = hardware ? 1 : 0;
  Graphics_SetDrawTarget(s.graph);
  for (auto _ : state) {
    state.PauseTiming();
    s.Reset();
    Graphics_GetPixelColor(0, 0);
    state.ResumeTiming();
    if (ScreenFilter(s.graph) != 0) state.SkipWithError("filter failed");
    // The device's work is done only when something waits for it.
    Graphics_GetPixelColor(1, 1);
  }
  Graphics_SetDrawTarget(DRAW_SCREEN_BACK);
  D3D11Front.shadersAvailable = 1;
}

void ScreenFilterD3D11(benchmark::State& state) { Frames(state, true); }
void ScreenFilterSoftwareFront(benchmark::State& state) { Frames(state, false); }

void ScreenFilterSoftwareLoops(benchmark::State& state) {
  Screen& s = At(static_cast<int>(state.range(0)));
  const float* table = GraphFilterSoft_GaussWeights(16, 3.0f);
  std::vector<int32_t> weights(8);
  for (int j = 0; j < 8; ++j) weights[j] = static_cast<int32_t>(table[j] * 65536.0f);
  for (auto _ : state) {
    GraphFilterSoft_Hsb(&s.picture, &s.out, 0, 256, 128, -40, 0);
    GraphFilterSoft_Gauss(&s.out, &s.work, &s.out, 8, weights.data());
  }
}

}  // namespace

BENCHMARK(ScreenFilterD3D11)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScreenFilterSoftwareFront)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScreenFilterSoftwareLoops)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  BaseImage_InitManager();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_480.reset();
  g_720.reset();
  if (!g_dir.empty()) {
    System_End();
  }
  return 0;
}
