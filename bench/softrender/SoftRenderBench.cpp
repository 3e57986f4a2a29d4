// The software renderer's blits against pixman, single-threaded, on the same pixel buffers (each
// memory image borrows a buffer that a pixman image wraps without copying). After the runs it
// prints Mpixel/s of both and the speed ratio library / pixman with its spread over the
// repetitions (above 1 means the library is faster). The two libraries round differently; only
// their throughput is compared.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "RoDudUzi.h"

using namespace VuZor;

namespace {

// One 32-bit picture shared by a memory image and a pixman image.
struct Surface {
  std::vector<uint32_t> bits;
  MEMIMG img{};
  pixman_image_t* pix = nullptr;
  Surface(int w, int h, bool alpha, uint32_t seed, bool runTable = false) : bits(size_t(w) * h) {
    std::mt19937 rng(seed);
    for (uint32_t& v : bits) v = rng();
    if (MemImg_Create(&img, w, h, w * 4, 0, MEMIMG_COLOR_32, 0, alpha, runTable, bits.data()) != 0) std::abort();
    pix = pixman_image_create_bits(alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, w, h, bits.data(), w * 4);
  }
  ~Surface() {
    pixman_image_unref(pix);
    MemImg_Release(&img);
  }
};

struct Scene {
  Surface screen720{1280, 720, false, 1}, screen480{640, 480, false, 2};
  Surface opaque720{1280, 720, false, 3}, alpha720{1280, 720, true, 4}, alpha480{640, 480, true, 5};
  Surface alphaRuns720{1280, 720, true, 6, true};
  Surface sheet{512, 96, false, 7}, small{320, 240, false, 8};
  std::vector<MEMIMG> tiles;
  Scene() {
    MemImg_InitManager();
    if (MemImg_BuildRunTable(&alphaRuns720.img) != 0) std::abort();
    tiles.resize(48);
    for (int i = 0; i < 48; i++) MemImg_Derive(&tiles[i], &sheet.img, (i % 16) * 32, (i / 16) * 32, 32, 32);
  }
};
Scene& S() {
  static Scene s;
  return s;
}

void State(int mode, int param, uint32_t brightness, int w, int h) {
  MemImg_SetDrawBlend(mode, param);
  MemImg_SetTintLevels(brightness);
  const MEMIMG_RECT clip = {0, 0, w, h};
  MemImg_SetDrawArea(&clip);
}

void Done(benchmark::State& s, int64_t pixels) { s.SetItemsProcessed(s.iterations() * pixels); }

void LibPlain(benchmark::State& s, Surface& dst, Surface& src, int mode, int param, uint32_t brightness, int key) {
  State(mode, param, brightness, dst.img.width, dst.img.height);
  for (auto _ : s) MemImg_DrawPlain(&dst.img, &src.img, 0, 0, key, nullptr);
  Done(s, int64_t{src.img.width} * src.img.height);
}

void Pix(benchmark::State& s, Surface& dst, Surface& src, pixman_op_t op, pixman_image_t* mask) {
  const int w = src.img.width, h = src.img.height;
  for (auto _ : s) pixman_image_composite32(op, src.pix, mask, dst.pix, 0, 0, 0, 0, 0, 0, w, h);
  Done(s, int64_t{w} * h);
}

pixman_image_t* Solid(uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
  const pixman_color_t c = {r, g, b, a};
  return pixman_image_create_solid_fill(&c);
}

void CopyScreen_Lib(benchmark::State& s) { LibPlain(s, S().screen720, S().opaque720, 0, 255, 0xFFFFFF, 0); }
void CopyScreen_Pixman(benchmark::State& s) { Pix(s, S().screen720, S().opaque720, PIXMAN_OP_SRC, nullptr); }

// 1,200 tiles of 32 x 32 from a sheet, laid over a 640 x 480 screen four times.
void Tiles_Lib(benchmark::State& s) {
  State(0, 255, 0xFFFFFF, 640, 480);
  Scene& sc = S();
  for (auto _ : s)
    for (int i = 0; i < 1200; i++) MemImg_DrawPlain(&sc.screen480.img, &sc.tiles[i % 48], (i % 20) * 32, (i / 20 % 15) * 32, 0, nullptr);
  Done(s, 1200 * 1024);
}
void Tiles_Pixman(benchmark::State& s) {
  Scene& sc = S();
  for (auto _ : s)
    for (int i = 0; i < 1200; i++)
      pixman_image_composite32(PIXMAN_OP_SRC, sc.sheet.pix, nullptr, sc.screen480.pix, (i % 48 % 16) * 32,
                               (i % 48 / 16) * 32, 0, 0, (i % 20) * 32, (i / 20 % 15) * 32, 32, 32);
  Done(s, 1200 * 1024);
}

void Alpha480_Lib(benchmark::State& s) { LibPlain(s, S().screen480, S().alpha480, 0, 255, 0xFFFFFF, 1); }
void Alpha480_Pixman(benchmark::State& s) { Pix(s, S().screen480, S().alpha480, PIXMAN_OP_OVER, nullptr); }
void Alpha720_Lib(benchmark::State& s) { LibPlain(s, S().screen720, S().alpha720, 0, 255, 0xFFFFFF, 1); }
void Alpha720_Pixman(benchmark::State& s) { Pix(s, S().screen720, S().alpha720, PIXMAN_OP_OVER, nullptr); }
// The same source with its run table, as graphs loaded with one are drawn.
void AlphaRuns720_Lib(benchmark::State& s) { LibPlain(s, S().screen720, S().alphaRuns720, 0, 255, 0xFFFFFF, 1); }
void AlphaRuns720_Pixman(benchmark::State& s) { Pix(s, S().screen720, S().alphaRuns720, PIXMAN_OP_OVER, nullptr); }

void Fade_Lib(benchmark::State& s) { LibPlain(s, S().screen720, S().opaque720, 1, 128, 0xFFFFFF, 0); }
void Fade_Pixman(benchmark::State& s) {
  pixman_image_t* mask = Solid(0, 0, 0, 0x8080);
  Pix(s, S().screen720, S().opaque720, PIXMAN_OP_OVER, mask);
  pixman_image_unref(mask);
}

void Add_Lib(benchmark::State& s) { LibPlain(s, S().screen720, S().opaque720, 2, 255, 0xFFFFFF, 0); }
void Add_Pixman(benchmark::State& s) { Pix(s, S().screen720, S().opaque720, PIXMAN_OP_ADD, nullptr); }

void Multiply_Lib(benchmark::State& s) { LibPlain(s, S().screen720, S().opaque720, 4, 0, 0xFFFFFF, 0); }
void Multiply_Pixman(benchmark::State& s) { Pix(s, S().screen720, S().opaque720, PIXMAN_OP_MULTIPLY, nullptr); }

// Each channel scaled by its own level: pixman's source through a component-alpha solid mask.
void Tint_Lib(benchmark::State& s) { LibPlain(s, S().screen720, S().opaque720, 0, 255, 0x8040FF, 0); }
void Tint_Pixman(benchmark::State& s) {
  pixman_image_t* mask = Solid(0x8080, 0x4040, 0xFFFF, 0xFFFF);
  pixman_image_set_component_alpha(mask, 1);
  Pix(s, S().screen720, S().opaque720, PIXMAN_OP_SRC, mask);
  pixman_image_unref(mask);
}

void Stretch_Lib(benchmark::State& s) {
  State(0, 255, 0xFFFFFF, 640, 480);
  const MEMIMG_RECT r = {0, 0, 640, 480};
  for (auto _ : s) MemImg_DrawExtend(&S().screen480.img, &S().small.img, &r, 0, nullptr);
  Done(s, 640 * 480);
}
void Stretch_Pixman(benchmark::State& s) {
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
  pixman_image_set_transform(S().small.pix, &t);
  pixman_image_set_filter(S().small.pix, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : s) pixman_image_composite32(PIXMAN_OP_SRC, S().small.pix, nullptr, S().screen480.pix, 0, 0, 0, 0, 0, 0, 640, 480);
  pixman_image_set_transform(S().small.pix, nullptr);
  Done(s, 640 * 480);
}

const char* const kCases[] = {"CopyScreen", "Tiles",    "Alpha480", "Alpha720", "AlphaRuns720",
                              "Fade",       "Add",      "Multiply", "Tint",     "Stretch"};

#define CASE(name)                                                       \
  BENCHMARK(name##_Lib)->Unit(benchmark::kMicrosecond)->UseRealTime();   \
  BENCHMARK(name##_Pixman)->Unit(benchmark::kMicrosecond)->UseRealTime()
CASE(CopyScreen);
CASE(Tiles);
CASE(Alpha480);
CASE(Alpha720);
CASE(AlphaRuns720);
CASE(Fade);
CASE(Add);
CASE(Multiply);
CASE(Tint);
CASE(Stretch);

// Console output as usual; each repetition's items per second kept for the ratios.
class SpeedReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) rates_[run.run_name.function_name].push_back(it->second.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    printf("\n%-14s %12s %12s   %s\n", "case", "lib Mpx/s", "pixman Mpx/s", "lib/pixman speed (min-max)");
    for (const char* name : kCases) {
      const std::vector<double>* lib = Find(std::string(name) + "_Lib");
      const std::vector<double>* pix = Find(std::string(name) + "_Pixman");
      if (!lib || !pix) continue;
      std::vector<double> r;
      for (size_t i = 0; i < std::min(lib->size(), pix->size()); ++i) r.push_back((*lib)[i] / (*pix)[i]);
      printf("%-14s %12.0f %12.0f   %5.2f (%4.2f-%4.2f)\n", name, Mean(*lib) / 1e6, Mean(*pix) / 1e6,
             Mean(*lib) / Mean(*pix), *std::min_element(r.begin(), r.end()), *std::max_element(r.begin(), r.end()));
    }
  }

 private:
  const std::vector<double>* Find(const std::string& name) const {
    auto it = rates_.find(name);
    return it == rates_.end() ? nullptr : &it->second;
  }
  static double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
  }
  std::map<std::string, std::vector<double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  S();
  SpeedReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
