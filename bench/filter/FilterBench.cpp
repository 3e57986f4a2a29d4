// The screen filter of a frame: Gauss (kernels 8, 16, 32) and HSB over 640x480 and 1280x720 ARGB8,
// in place on a screen-sized graph through the filter front (reading the graph, the loops, writing
// back), the loops alone, and the Gauss loops against pixman's separable convolution filter with as
// many taps on the same image, in two passes like the library's (single-threaded). Times are
// milliseconds per frame; compare the medians of repetitions.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../common/BenchFilterPicture.h"
#include "../common/BenchLibrary.h"
#include "RoVirozeru.h"
#include "VzBase.h"
#include "VzBaseImage.h"
#include "VzGraphFilter.h"
#include "VzGraphFilterSoft.h"
#include "VzSystemWin.h"
#include "VzWindowPublic.h"
#include "Windows/VzGraphicsHw.h"

using namespace VuZor;

namespace {

struct Picture {
  BASEIMAGE src{}, work{}, dst{};
  pixman_image_t* pixSrc = nullptr;
  pixman_image_t* pixWork = nullptr;
  pixman_image_t* pixDst = nullptr;
  Picture(int w, int h) {
    BaseImage_MakeARGB8(w, h, &src);
    BaseImage_MakeARGB8(w + 16, h, &work);  // as the blur itself makes it: rows not a power of two apart
    work.Width = w;
    BaseImage_MakeARGB8(w, h, &dst);
    Bench_FillPhotoLike(&src, static_cast<uint32_t>(w));
    pixSrc = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, static_cast<uint32_t*>(src.Pixels), src.Pitch);
    pixWork = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, static_cast<uint32_t*>(work.Pixels), work.Pitch);
    pixDst = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, static_cast<uint32_t*>(dst.Pixels), dst.Pitch);
  }
  ~Picture() {
    pixman_image_unref(pixSrc);
    pixman_image_unref(pixWork);
    pixman_image_unref(pixDst);
    BaseImage_Release(&src);
    BaseImage_Release(&work);
    BaseImage_Release(&dst);
  }
};

// Released in main before the library ends: their images live in its heap.
std::unique_ptr<Picture> g_pic480, g_pic720;
Picture& Pic(int w) {
  std::unique_ptr<Picture>& p = w == 640 ? g_pic480 : g_pic720;
  if (!p) p = std::make_unique<Picture>(w, w == 640 ? 480 : 720);
  return *p;
}

void GaussLoops(benchmark::State& s) {
  const int kernel = static_cast<int>(s.range(0)), w = static_cast<int>(s.range(1));
  Picture& p = Pic(w);
  const float* table = GraphFilterSoft_GaussWeights(kernel, 3.0f);
  const int n = kernel / 2;
  std::vector<int32_t> weights(n);
  for (int j = 0; j < n; ++j) weights[j] = static_cast<int32_t>(table[j] * 65536.0f);
  for (auto _ : s) GraphFilterSoft_Gauss(&p.src, &p.work, &p.dst, n, weights.data());
}

// pixman's separable convolution with the same weights as taps, in the same two passes: across
// into the work image, then down into the destination.
void GaussPixman(benchmark::State& s) {
  const int kernel = static_cast<int>(s.range(0)), w = static_cast<int>(s.range(1));
  Picture& p = Pic(w);
  const float* table = GraphFilterSoft_GaussWeights(kernel, 3.0f);
  const std::vector<pixman_fixed_t> taps = Bench_ConvolutionTaps(table, kernel);
  Bench_SetConvolution(p.pixSrc, taps, true);
  Bench_SetConvolution(p.pixWork, taps, false);
  const int h = p.src.Height;
  for (auto _ : s) {
    pixman_image_composite32(PIXMAN_OP_SRC, p.pixSrc, nullptr, p.pixWork, 0, 0, 0, 0, 0, 0, w, h);
    pixman_image_composite32(PIXMAN_OP_SRC, p.pixWork, nullptr, p.pixDst, 0, 0, 0, 0, 0, 0, w, h);
  }
  pixman_image_set_filter(p.pixSrc, PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_set_filter(p.pixWork, PIXMAN_FILTER_NEAREST, nullptr, 0);
}

// The library started headless with a software screen, and a screen-sized graph holding the picture.
struct Library {
  std::string dir;
  int graph480 = -1, graph720 = -1;
  Library() {
    dir = Bench_EnterScratchFolder("vz-filter-bench");
    Bench_StartLibrary(1280, 720, 32);
    graph480 = MakeGraph(Pic(640));
    graph720 = MakeGraph(Pic(1280));
  }
  static int MakeGraph(const Picture& p) {
    GRAPH_CREATE_PARAMS params;
    Graphics_InitGraphCreateParamsBasic(&params, 32, 1, 0);
    const int g = Graphics_MakeGraphHandle(&params, p.src.Width, p.src.Height, 0, 0, 0, 0, nullptr);
    if (g < 0) std::abort();
    Reset(g, p);
    return g;
  }
  // The picture back in the graph: a filter in place would otherwise work on its own result.
  static void Reset(int g, const Picture& p) {
    const RECT_I rect{0, 0, p.src.Width, p.src.Height};
    if (Graphics_BltBaseImageToGraph(&rect, 0, 0, g, &p.src, nullptr, 0, 0, 0, nullptr) != 0) std::abort();
  }
  void Stop() {
    System_End();
  }
};
std::unique_ptr<Library> g_lib;
Library& Lib() {
  if (!g_lib) g_lib = std::make_unique<Library>();
  return *g_lib;
}

template <class F>
void Front(benchmark::State& s, int w, F apply) {
  const int g = w == 640 ? Lib().graph480 : Lib().graph720;
  for (auto _ : s) {
    s.PauseTiming();
    Library::Reset(g, Pic(w));
    s.ResumeTiming();
    if (apply(g) != 0) s.SkipWithError("filter failed");
  }
}

void GaussFront(benchmark::State& s) {
  const int kernel = static_cast<int>(s.range(0));
  Front(s, static_cast<int>(s.range(1)),
        [&](int g) { return GraphFilter_Apply(g, VZ_GRAPH_FILTER_GAUSS, kernel, 300); });
}

void HsbFront(benchmark::State& s) {
  Front(s, static_cast<int>(s.range(0)),
        [](int g) { return GraphFilter_Apply(g, VZ_GRAPH_FILTER_HSB, 0, 60, 128, -40); });
}

void HsbLoops(benchmark::State& s) {
  const int w = static_cast<int>(s.range(0));
  Picture& p = Pic(w);
  for (auto _ : s) GraphFilterSoft_Hsb(&p.src, &p.dst, 0, 256, 128, -40, 0);
}

}  // namespace

BENCHMARK(GaussFront)->ArgsProduct({{8, 16, 32}, {640, 1280}})->Unit(benchmark::kMillisecond);
BENCHMARK(HsbFront)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond);
BENCHMARK(GaussLoops)->ArgsProduct({{8, 16, 32}, {640, 1280}})->Unit(benchmark::kMillisecond);
BENCHMARK(GaussPixman)->ArgsProduct({{8, 16, 32}, {640, 1280}})->Unit(benchmark::kMillisecond);
BENCHMARK(HsbLoops)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  BaseImage_InitManager();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_pic480.reset();
  g_pic720.reset();
  if (g_lib) g_lib->Stop();
  return 0;
}
