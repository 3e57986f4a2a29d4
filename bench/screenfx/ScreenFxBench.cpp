// The per-frame screen effects on the started library's software renderer, one core, at 640 x 480
// and 1280 x 720:
// - the screen filter's layer: hue-saturation-brightness, then the blur at strengths 100 and 1,000
//   with kernels 8 and 16, in place on a screen-sized graph through the filter front, against
//   pixman's separable convolution with as many taps, in the same two passes, on the same picture;
// - the tone's brightening box: an additive box over the screen, against pixman's additive fill
//   (PIXMAN_OP_ADD of a solid colour) of the same screen, and beside both the memory floor: a bare
//   read-modify-write pass (load, OR a constant, store, 64 bytes a step) over the same screen rows;
//   TonePaired_* also calls the three in turn, round after round, for ratios a busy machine moves
//   little.
// Goal: at least 1.0 times the reference's speed. After the runs it prints milliseconds a frame and
// the speed ratios (the reference's time over ours) with their spread over the repetitions; run
// with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true for paired samples.
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../common/BenchFilterPicture.h"
#include "../common/BenchLibrary.h"
#include "../common/BenchPaired.h"
#include "../common/BenchRates.h"
#include "RoDudUzi.h"
#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruState.h"
#include "VzBase.h"
#include "VzBaseImage.h"
#include "VzGraphFilter.h"
#include "VzGraphFilterSoft.h"
#include "Windows/VzGraphicsHw.h"

using namespace VuZor;

namespace {

struct Size {
  const char* name;
  int w, h;
};
const Size kSizes[] = {{"640x480", 640, 480}, {"1280x720", 1280, 720}};
const int kStrengths[] = {100, 1000};
const int kKernels[] = {8, 16};

// A photo-like picture (gradients with noise) in a library image, shared with pixman.
struct Picture {
  BASEIMAGE src{}, work{}, dst{};
  pixman_image_t *pixSrc = nullptr, *pixWork = nullptr, *pixDst = nullptr;
  int graph = -1;
  Picture(int w, int h) {
    BaseImage_MakeARGB8(w, h, &src);
    BaseImage_MakeARGB8(w + 16, h, &work);  // as the blur makes its own: rows not a power of two apart
    work.Width = w;
    BaseImage_MakeARGB8(w, h, &dst);
    Bench_FillPhotoLike(&src, static_cast<uint32_t>(w));
    pixSrc = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, static_cast<uint32_t*>(src.Pixels), src.Pitch);
    pixWork = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, static_cast<uint32_t*>(work.Pixels), work.Pitch);
    pixDst = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, static_cast<uint32_t*>(dst.Pixels), dst.Pitch);
    GRAPH_CREATE_PARAMS params;
    Graphics_InitGraphCreateParamsBasic(&params, 32, 1, 0);
    graph = Graphics_MakeGraphHandle(&params, w, h, 0, 0, 0, 0, nullptr);
    if (graph < 0) std::abort();
    Reset();
  }
  // The picture back in the graph: a filter in place would otherwise work on its own result.
  void Reset() const {
    const RECT_I rect{0, 0, src.Width, src.Height};
    if (Graphics_BltBaseImageToGraph(&rect, 0, 0, graph, &src, nullptr, 0, 0, 0, nullptr) != 0) std::abort();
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

// The library started headless at the larger size, with both pictures.
struct Library {
  std::string dir;
  std::unique_ptr<Picture> pictures[2];
  Library() {
    dir = Bench_EnterScratchFolder("vz-screenfx-bench");
    Graphics_SetVsyncWait(0);
    Bench_StartLibrary(1280, 720, 32);
    Graphics_SetDrawTarget(DRAW_SCREEN_BACK);
    for (int i = 0; i < 2; ++i) pictures[i] = std::make_unique<Picture>(kSizes[i].w, kSizes[i].h);
  }
  void Stop() {
    for (auto& p : pictures) p.reset();
    System_End();
  }
};
std::unique_ptr<Library> g_lib;
Picture& Pic(int size) {
  if (!g_lib) g_lib = std::make_unique<Library>();
  return *g_lib->pictures[size];
}

void Frames(benchmark::State& s) { s.SetItemsProcessed(s.iterations()); }

// The filter layer as a frame applies it: colour first, then the blur.
void Filter(benchmark::State& s, int size, int strength, int kernel) {
  Picture& p = Pic(size);
  for (auto _ : s) {
    s.PauseTiming();
    p.Reset();
    s.ResumeTiming();
    if (GraphFilter_Apply(p.graph, VZ_GRAPH_FILTER_HSB, 0, 60, 128, -40) != 0 ||
        GraphFilter_Apply(p.graph, VZ_GRAPH_FILTER_GAUSS, kernel, strength) != 0)
      s.SkipWithError("filter failed");
  }
  Frames(s);
}

// pixman's separable convolution with the blur's weights, across into the work image and down
// into the destination.
void Convolution(benchmark::State& s, int size, int strength, int kernel) {
  Picture& p = Pic(size);
  const float* table = GraphFilterSoft_GaussWeights(kernel, static_cast<float>(strength) / 100.0f);
  const std::vector<pixman_fixed_t> taps = Bench_ConvolutionTaps(table, kernel);
  Bench_SetConvolution(p.pixSrc, taps, true);
  Bench_SetConvolution(p.pixWork, taps, false);
  const int w = p.src.Width, h = p.src.Height;
  for (auto _ : s) {
    pixman_image_composite32(PIXMAN_OP_SRC, p.pixSrc, nullptr, p.pixWork, 0, 0, 0, 0, 0, 0, w, h);
    pixman_image_composite32(PIXMAN_OP_SRC, p.pixWork, nullptr, p.pixDst, 0, 0, 0, 0, 0, 0, w, h);
  }
  pixman_image_set_filter(p.pixSrc, PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_set_filter(p.pixWork, PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_set_repeat(p.pixSrc, PIXMAN_REPEAT_NONE);
  pixman_image_set_repeat(p.pixWork, PIXMAN_REPEAT_NONE);
  Frames(s);
}

// The brightening box of a tone of (40, 24, 8) over the screen, as the frame draws it.
void ToneOnce(int size) {
  Graphics_SetBlendMode(2, 255);
  Graphics_SetDrawBrightness(255, 255, 255);
  Graphics_DrawBox(0, 0, kSizes[size].w, kSizes[size].h, BaseImage_GetScreenColor(40, 24, 8), 1);
  Graphics_SetBlendMode(0, 255);
}

// pixman's additive fill of the same screen pixels as the tone box's.
struct AddFillTarget {
  pixman_image_t *target = nullptr, *solid = nullptr;
  int w, h;
  explicit AddFillTarget(int size) : w(kSizes[size].w), h(kSizes[size].h) {
    Pic(size);
    MEMIMG* screen = Graphics_GetSoftScreenImage();
    target = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, reinterpret_cast<uint32_t*>(screen->pixels),
                                      screen->store->pitch);
    const pixman_color_t c = {40 * 257, 24 * 257, 8 * 257, 0xFFFF};
    solid = pixman_image_create_solid_fill(&c);
  }
  ~AddFillTarget() {
    pixman_image_unref(solid);
    pixman_image_unref(target);
  }
  void Run() const { pixman_image_composite32(PIXMAN_OP_ADD, solid, nullptr, target, 0, 0, 0, 0, 0, 0, w, h); }
};

// The floor under any one-pass box: each row loaded, ORed with a constant and stored, with the
// widest vectors the processor has and no other work.
__attribute__((target("avx512f"))) void RmwRows512(uint8_t* row, ptrdiff_t pitch, int w, int h, uint32_t bits) {
  const __m512i v = _mm512_set1_epi32(static_cast<int>(bits));
  for (int y = 0; y < h; ++y, row += pitch) {
    int x = 0;
    for (; x + 16 <= w; x += 16) {
      __m512i* p = reinterpret_cast<__m512i*>(row + 4 * x);
      _mm512_storeu_si512(p, _mm512_or_si512(_mm512_loadu_si512(p), v));
    }
    for (; x < w; ++x) reinterpret_cast<uint32_t*>(row)[x] |= bits;
  }
}
__attribute__((target("avx2"))) void RmwRows256(uint8_t* row, ptrdiff_t pitch, int w, int h, uint32_t bits) {
  const __m256i v = _mm256_set1_epi32(static_cast<int>(bits));
  for (int y = 0; y < h; ++y, row += pitch) {
    int x = 0;
    for (; x + 16 <= w; x += 16) {
      __m256i* p = reinterpret_cast<__m256i*>(row + 4 * x);
      _mm256_storeu_si256(p, _mm256_or_si256(_mm256_loadu_si256(p), v));
      _mm256_storeu_si256(p + 1, _mm256_or_si256(_mm256_loadu_si256(p + 1), v));
    }
    for (; x < w; ++x) reinterpret_cast<uint32_t*>(row)[x] |= bits;
  }
}
void FloorOnce(int size) {
  Pic(size);
  MEMIMG* screen = Graphics_GetSoftScreenImage();
  static const bool wide = __builtin_cpu_supports("avx512f");
  // Only the fourth byte, which the screen does not show.
  const uint32_t bits = 0xFF000000u;
  if (wide) {
    RmwRows512(screen->pixels, screen->store->pitch, kSizes[size].w, kSizes[size].h, bits);
  } else {
    RmwRows256(screen->pixels, screen->store->pitch, kSizes[size].w, kSizes[size].h, bits);
  }
  benchmark::ClobberMemory();
}

void Tone(benchmark::State& s, int size) {
  Pic(size);
  for (auto _ : s) ToneOnce(size);
  Frames(s);
}
void AddFill(benchmark::State& s, int size) {
  const AddFillTarget fill(size);
  for (auto _ : s) fill.Run();
  Frames(s);
}
void MemoryFloor(benchmark::State& s, int size) {
  Pic(size);  // the library starts outside the timing
  for (auto _ : s) FloorOnce(size);
  Frames(s);
}

// The three in turn, round after round.
std::unique_ptr<BenchPaired> g_paired[2];
void Paired(benchmark::State& s, int size) {
  static std::unique_ptr<AddFillTarget> fills[2];
  if (!g_paired[size]) {
    fills[size] = std::make_unique<AddFillTarget>(size);
    g_paired[size] = std::make_unique<BenchPaired>();
    g_paired[size]->Add("tone box", [size] { ToneOnce(size); });
    g_paired[size]->Add("pixman", [f = fills[size].get()] { f->Run(); });
    g_paired[size]->Add("floor", [size] { FloorOnce(size); });
  }
  for (auto _ : s) g_paired[size]->Round();
  s.SetItemsProcessed(s.iterations() * 3);
}

std::string FilterName(const char* who, int size, int strength, int kernel) {
  return std::string(who) + "_" + kSizes[size].name + "_s" + std::to_string(strength) + "_k" + std::to_string(kernel);
}

void Register() {
  for (int size = 0; size < 2; ++size) {
    for (int strength : kStrengths)
      for (int kernel : kKernels) {
        benchmark::RegisterBenchmark(FilterName("Filter", size, strength, kernel).c_str(), Filter, size, strength, kernel)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(FilterName("Pixman", size, strength, kernel).c_str(), Convolution, size, strength,
                                     kernel)
            ->Unit(benchmark::kMillisecond);
      }
    benchmark::RegisterBenchmark((std::string("Tone_") + kSizes[size].name).c_str(), Tone, size)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("AddFill_") + kSizes[size].name).c_str(), AddFill, size)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("MemoryFloor_") + kSizes[size].name).c_str(), MemoryFloor, size)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("TonePaired_") + kSizes[size].name).c_str(), Paired, size)
        ->Unit(benchmark::kMillisecond);
  }
}

void PrintPair(const BenchRateReporter& r, const std::string& label, const std::string& ours, const std::string& ref) {
  const std::vector<double>* a = r.Rates(ours);
  const std::vector<double>* b = r.Rates(ref);
  if (!a || !b) return;
  std::vector<double> ms;
  for (double rate : *a) ms.push_back(1e3 / rate);
  const std::vector<double> ratio = BenchRateReporter::Ratios(*a, *b);
  std::fprintf(r.Summary(), "%-28s %7.3f ms (%.3f-%.3f); %.2f x the reference (%.2f-%.2f)\n", label.c_str(),
               BenchRateReporter::Mean(ms), BenchRateReporter::Min(ms), BenchRateReporter::Max(ms),
               BenchRateReporter::Mean(*a) / BenchRateReporter::Mean(*b), BenchRateReporter::Min(ratio),
               BenchRateReporter::Max(ratio));
}

void PrintSummary(const BenchRateReporter& r) {
  std::fprintf(r.Summary(), "\n");
  for (int size = 0; size < 2; ++size) {
    for (int strength : kStrengths)
      for (int kernel : kKernels)
        PrintPair(r, FilterName("filter", size, strength, kernel), FilterName("Filter", size, strength, kernel),
                  FilterName("Pixman", size, strength, kernel));
    PrintPair(r, std::string("tone box ") + kSizes[size].name, std::string("Tone_") + kSizes[size].name,
              std::string("AddFill_") + kSizes[size].name);
    PrintPair(r, std::string("  tone box / floor"), std::string("Tone_") + kSizes[size].name,
              std::string("MemoryFloor_") + kSizes[size].name);
    PrintPair(r, std::string("  pixman / floor"), std::string("AddFill_") + kSizes[size].name,
              std::string("MemoryFloor_") + kSizes[size].name);
  }
  std::fprintf(r.Summary(), "interleaved single calls (TonePaired_*), median of the per-round ratios (10th-90th percentile):\n");
  for (int size = 0; size < 2; ++size) {
    if (!g_paired[size]) continue;
    const std::string name = std::string("tone box ") + kSizes[size].name;
    g_paired[size]->Print(r.Summary(), name, "tone box", "pixman");
    g_paired[size]->Print(r.Summary(), "  against the floor", "tone box", "floor");
    g_paired[size]->Print(r.Summary(), "  pixman against the floor", "pixman", "floor");
  }
  std::fprintf(r.Summary(),
               "(speed: the reference's time a frame over ours; filter against pixman's separable convolution, tone "
               "box against pixman's additive fill; goal 1.0. The floor is a bare load-OR-store pass over the same "
               "screen: 1.0 x the floor is as fast as one pass over memory goes)\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Register();
  BenchRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  if (g_lib) g_lib->Stop();
  benchmark::Shutdown();
  return 0;
}
