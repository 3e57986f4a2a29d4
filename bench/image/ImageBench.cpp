// The format-converting blit on 1920 x 1080 images against pixman (pixman_image_composite32 with
// PIXMAN_OP_SRC) and SDL (SDL_ConvertPixels, or a surface blit where SDL has no pixel converter for
// the pair), each from the same source pixels into the same destination. After the runs it prints
// Mpixel/s of each and the speed ratios (the reference's time over the library's, above 1 when the
// library is faster) with their spread over the repetitions, sample by sample; XRGB8 -> ARGB8, a
// pure stream, also runs as glibc memcpy of the same bytes between the same buffers, the memory
// floor that no conversion can beat by much, and both are given against it; Xrgb8ToArgb8_Paired
// calls the three in turn, round after round, and gives the figure a single run holds to. Without
// --benchmark_repetitions it runs 5 repetitions, randomly interleaved, so that the samples compared
// are taken close together.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include "../common/BenchPaired.h"
#include "../common/BenchRates.h"
#include <pixman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "VzBaseImage.h"

using namespace VuZor;

namespace {

const int kW = 1920, kH = 1080;
const uint32_t kKey = 0x00FF00FF;

struct Buffers {
  std::vector<uint8_t> rgb24, xrgb, r565, pal, dst;
  uint32_t palette[256];
  Buffers() {
    std::mt19937 rng(7);
    auto fill = [&](std::vector<uint8_t>& v, size_t n) {
      v.resize(n);
      for (auto& b : v) b = static_cast<uint8_t>(rng());
    };
    fill(rgb24, size_t(kW) * 3 * kH);
    // Room for the paired runs' moves of both buffers within a 64-byte line.
    fill(xrgb, size_t(kW) * 4 * kH + 64);
    fill(r565, size_t(kW) * 2 * kH);
    fill(pal, size_t(kW) * kH);
    dst.resize(size_t(kW) * 4 * kH + 64);
    for (auto& p : palette) p = rng() | 0xFF000000u;
    // A tenth of the 24-bit pixels carry the key colour.
    for (size_t i = 0; i < rgb24.size(); i += 30) rgb24[i] = 0xFF, rgb24[i + 1] = 0x00, rgb24[i + 2] = 0xFF;
  }
};
Buffers& B() {
  static Buffers b;
  return b;
}

COLOR_FORMAT Fmt(int (*make)(COLOR_FORMAT*)) {
  COLOR_FORMAT f;
  make(&f);
  return f;
}

void Done(benchmark::State& s) { s.SetItemsProcessed(s.iterations() * int64_t{kW} * kH); }

// ---- The library ------------------------------------------------------------------------------------

void Lib(benchmark::State& s, const COLOR_FORMAT& src, const void* pixels, int pitch, const COLOR_FORMAT& dst, int key) {
  BASEIMAGE_RECT rect{0, 0, kW, kH};
  for (auto _ : s) {
    BaseImage_ConvertBlt(B().dst.data(), kW * 4, &dst, pixels, pitch, &src, nullptr, 0, nullptr, 0, 0, &rect, 0, key,
                         kKey, 0, 0, 0, 0, 0);
    benchmark::ClobberMemory();
  }
  Done(s);
}

COLOR_FORMAT PaletteFormat() {
  COLOR_FORMAT f;
  BaseImage_MakeColorFormatPAL8(&f, 1);
  for (int i = 0; i < 256; ++i) {
    uint32_t c = B().palette[i];
    f.Palette[i] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
                    static_cast<uint8_t>(c >> 24)};
  }
  return f;
}

void Rgb24ToArgb8_Lib(benchmark::State& s) {
  Lib(s, Fmt(BaseImage_MakeColorFormatFullColor), B().rgb24.data(), kW * 3, Fmt(BaseImage_MakeColorFormatARGB8), 0);
}
void Xrgb8ToArgb8_Lib(benchmark::State& s) {
  Lib(s, Fmt(BaseImage_MakeColorFormatXRGB8), B().xrgb.data(), kW * 4, Fmt(BaseImage_MakeColorFormatARGB8), 0);
}
void R5g6b5ToXrgb8_Lib(benchmark::State& s) {
  Lib(s, Fmt(BaseImage_MakeColorFormatR5G6B5), B().r565.data(), kW * 2, Fmt(BaseImage_MakeColorFormatXRGB8), 0);
}
void PaletteToArgb8_Lib(benchmark::State& s) {
  Lib(s, PaletteFormat(), B().pal.data(), kW, Fmt(BaseImage_MakeColorFormatARGB8), 0);
}
void KeyToAlpha_Lib(benchmark::State& s) {
  Lib(s, Fmt(BaseImage_MakeColorFormatFullColor), B().rgb24.data(), kW * 3, Fmt(BaseImage_MakeColorFormatARGB8), 1);
}

// ---- pixman -------------------------------------------------------------------------------------------

void Pixman(benchmark::State& s, pixman_format_code_t srcFormat, void* pixels, int pitch, pixman_format_code_t dstFormat,
            pixman_indexed_t* indexed = nullptr) {
  pixman_image_t* src = pixman_image_create_bits(srcFormat, kW, kH, static_cast<uint32_t*>(pixels), pitch);
  if (indexed) pixman_image_set_indexed(src, indexed);
  pixman_image_t* dst =
      pixman_image_create_bits(dstFormat, kW, kH, reinterpret_cast<uint32_t*>(B().dst.data()), kW * 4);
  for (auto _ : s) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  Done(s);
}

void Rgb24ToArgb8_Pixman(benchmark::State& s) { Pixman(s, PIXMAN_r8g8b8, B().rgb24.data(), kW * 3, PIXMAN_a8r8g8b8); }
void Xrgb8ToArgb8_Pixman(benchmark::State& s) { Pixman(s, PIXMAN_x8r8g8b8, B().xrgb.data(), kW * 4, PIXMAN_a8r8g8b8); }
void R5g6b5ToXrgb8_Pixman(benchmark::State& s) { Pixman(s, PIXMAN_r5g6b5, B().r565.data(), kW * 2, PIXMAN_x8r8g8b8); }
void PaletteToArgb8_Pixman(benchmark::State& s) {
  static pixman_indexed_t indexed;
  indexed.color = 1;
  for (int i = 0; i < 256; ++i) indexed.rgba[i] = B().palette[i];
  Pixman(s, PIXMAN_c8, B().pal.data(), kW, PIXMAN_a8r8g8b8, &indexed);
}
// pixman has no colour key: its plain conversion of the same pair is the reference.
void KeyToAlpha_Pixman(benchmark::State& s) { Pixman(s, PIXMAN_r8g8b8, B().rgb24.data(), kW * 3, PIXMAN_a8r8g8b8); }

// ---- The memory floor --------------------------------------------------------------------------------

// The paired runs' source and destination start this many bytes into their buffers.
size_t g_srcAt = 0, g_dstAt = 0;

void MemcpyOnce() {
  std::memcpy(B().dst.data() + g_dstAt, B().xrgb.data() + g_srcAt, size_t(kW) * 4 * kH);
  benchmark::ClobberMemory();
}
void Xrgb8ToArgb8_Memcpy(benchmark::State& s) {
  for (auto _ : s) MemcpyOnce();
  Done(s);
}

// The library, pixman and memcpy in turn, round after round, for ratios a busy machine moves little.
// Each round places the source and the destination anew, 16 bytes apart through a 64-byte line
// (the 16 placings a heap's blocks can take there), the same for all three: a stream's speed
// depends on where its lines split, and the figure must not rest on where this process's heap put
// the buffers. Each repetition sets its own medians as counters.
BenchPaired g_paired;
pixman_image_t *g_pixSrc[4] = {}, *g_pixDst[4] = {};
void Xrgb8ToArgb8_Paired(benchmark::State& s) {
  if (g_paired.Empty()) {
    for (size_t i = 0; i < 4; ++i) {
      g_pixSrc[i] = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH,
                                             reinterpret_cast<uint32_t*>(B().xrgb.data() + 16 * i), kW * 4);
      g_pixDst[i] = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH,
                                             reinterpret_cast<uint32_t*>(B().dst.data() + 16 * i), kW * 4);
    }
    g_paired.Add("library", [] {
      static const COLOR_FORMAT src = Fmt(BaseImage_MakeColorFormatXRGB8), dst = Fmt(BaseImage_MakeColorFormatARGB8);
      BASEIMAGE_RECT rect{0, 0, kW, kH};
      BaseImage_ConvertBlt(B().dst.data() + g_dstAt, kW * 4, &dst, B().xrgb.data() + g_srcAt, kW * 4, &src, nullptr, 0,
                           nullptr, 0, 0, &rect, 0, 0, kKey, 0, 0, 0, 0, 0);
      benchmark::ClobberMemory();
    });
    g_paired.Add("pixman", [] {
      pixman_image_composite32(PIXMAN_OP_SRC, g_pixSrc[g_srcAt / 16], nullptr, g_pixDst[g_dstAt / 16], 0, 0, 0, 0, 0, 0,
                               kW, kH);
      benchmark::ClobberMemory();
    });
    g_paired.Add("memcpy", MemcpyOnce);
  }
  const size_t first = g_paired.Rounds();
  for (auto _ : s) {
    const size_t round = g_paired.Rounds();
    g_srcAt = 16 * (round % 4);
    g_dstAt = 16 * (round / 4 % 4);
    g_paired.Round();
  }
  g_srcAt = g_dstAt = 0;
  s.counters["lib_x_pixman"] = g_paired.MedianSpeed("library", "pixman", first);
  s.counters["lib_x_memcpy"] = g_paired.MedianSpeed("library", "memcpy", first);
  s.counters["pixman_x_memcpy"] = g_paired.MedianSpeed("pixman", "memcpy", first);
  s.SetItemsProcessed(s.iterations() * 3 * int64_t{kW} * kH);
}

// ---- SDL ---------------------------------------------------------------------------------------------------

void Sdl(benchmark::State& s, uint32_t srcFormat, const void* pixels, int pitch, uint32_t dstFormat) {
  for (auto _ : s) {
    SDL_ConvertPixels(kW, kH, srcFormat, pixels, pitch, dstFormat, B().dst.data(), kW * 4);
    benchmark::ClobberMemory();
  }
  Done(s);
}

// SDL converts palette and colour-keyed images only through surfaces: one blit into an ARGB surface.
void SdlBlit(benchmark::State& s, SDL_Surface* src) {
  SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormatFrom(B().dst.data(), kW, kH, 32, kW * 4, SDL_PIXELFORMAT_ARGB8888);
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  for (auto _ : s) {
    SDL_BlitSurface(src, nullptr, dst, nullptr);
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(dst);
  SDL_FreeSurface(src);
  Done(s);
}

void Rgb24ToArgb8_SDL(benchmark::State& s) {
  Sdl(s, SDL_PIXELFORMAT_BGR24, B().rgb24.data(), kW * 3, SDL_PIXELFORMAT_ARGB8888);
}
void Xrgb8ToArgb8_SDL(benchmark::State& s) {
  Sdl(s, SDL_PIXELFORMAT_RGB888, B().xrgb.data(), kW * 4, SDL_PIXELFORMAT_ARGB8888);
}
void R5g6b5ToXrgb8_SDL(benchmark::State& s) {
  Sdl(s, SDL_PIXELFORMAT_RGB565, B().r565.data(), kW * 2, SDL_PIXELFORMAT_RGB888);
}
void PaletteToArgb8_SDL(benchmark::State& s) {
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(B().pal.data(), kW, kH, 8, kW, SDL_PIXELFORMAT_INDEX8);
  SDL_Color colors[256];
  for (int i = 0; i < 256; ++i) {
    uint32_t c = B().palette[i];
    colors[i] = {static_cast<Uint8>(c >> 16), static_cast<Uint8>(c >> 8), static_cast<Uint8>(c),
                 static_cast<Uint8>(c >> 24)};
  }
  SDL_SetPaletteColors(src->format->palette, colors, 0, 256);
  SdlBlit(s, src);
}
// SDL's colour-keyed blit skips key pixels where the library clears their alpha.
void KeyToAlpha_SDL(benchmark::State& s) {
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(B().rgb24.data(), kW, kH, 24, kW * 3, SDL_PIXELFORMAT_BGR24);
  SDL_SetColorKey(src, SDL_TRUE, SDL_MapRGB(src->format, 0xFF, 0x00, 0xFF));
  SdlBlit(s, src);
}

#define CASE(name)                                          \
  BENCHMARK(name##_Lib)->Unit(benchmark::kMillisecond);     \
  BENCHMARK(name##_Pixman)->Unit(benchmark::kMillisecond);  \
  BENCHMARK(name##_SDL)->Unit(benchmark::kMillisecond)

CASE(Rgb24ToArgb8);
CASE(Xrgb8ToArgb8);
CASE(R5g6b5ToXrgb8);
CASE(PaletteToArgb8);
CASE(KeyToAlpha);
BENCHMARK(Xrgb8ToArgb8_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(Xrgb8ToArgb8_Paired)->Unit(benchmark::kMillisecond);

// Each sample's time kept for the ratios, with the display the flags choose.
class RatioReporter : public BenchSampleReporter {
 public:
  void PrintRatios() const {
    std::FILE* out = Summary();
    std::fprintf(out, "\n%-16s %10s %10s %10s   %-24s %-24s\n", "1920x1080", "lib Mpx/s", "pixman", "SDL",
                 "speed x pixman (min-max)", "speed x SDL (min-max)");
    for (const char* name : {"Rgb24ToArgb8", "Xrgb8ToArgb8", "R5g6b5ToXrgb8", "PaletteToArgb8", "KeyToAlpha"}) {
      auto lib = Find(std::string(name) + "_Lib"), pix = Find(std::string(name) + "_Pixman"),
           sdl = Find(std::string(name) + "_SDL");
      if (lib.empty() || pix.empty() || sdl.empty()) continue;
      std::fprintf(out, "%-16s %10.0f %10.0f %10.0f   %-24s %-24s\n", name, Mpx(lib), Mpx(pix), Mpx(sdl),
                   Speed(lib, pix).c_str(), Speed(lib, sdl).c_str());
    }
    auto lib = Find("Xrgb8ToArgb8_Lib"), pix = Find("Xrgb8ToArgb8_Pixman"), floor = Find("Xrgb8ToArgb8_Memcpy");
    if (!lib.empty() && !pix.empty() && !floor.empty())
      std::fprintf(out, "Xrgb8ToArgb8 memory floor (memcpy) %.0f Mpx/s; speed x floor: library %s, pixman %s\n",
                   Mpx(floor), Speed(lib, floor).c_str(), Speed(pix, floor).c_str());
    // The figure a run gives reliably: the three called in turn, every placing of the buffers.
    const std::vector<double> libPix = Counter("Xrgb8ToArgb8_Paired", "lib_x_pixman");
    if (!libPix.empty()) {
      const double median = Median(libPix);
      std::fprintf(out, "\nXrgb8ToArgb8 in turn (Xrgb8ToArgb8_Paired), speed x pixman: %.3f (%.3f-%.3f over %zu repetitions, "
                   "each the median of its rounds); goal at least 1.0: %s\n",
                   median, Min(libPix), Max(libPix), libPix.size(), median >= 1.0 ? "met" : "NOT met");
      const std::vector<double> libFloor = Counter("Xrgb8ToArgb8_Paired", "lib_x_memcpy"),
                                pixFloor = Counter("Xrgb8ToArgb8_Paired", "pixman_x_memcpy");
      std::fprintf(out, "  the floor (memcpy of the same bytes): library %.3f x memcpy (%.3f-%.3f), pixman %.3f x memcpy "
                   "(%.3f-%.3f)\n",
                   Median(libFloor), Min(libFloor), Max(libFloor), Median(pixFloor), Min(pixFloor), Max(pixFloor));
    }
  }

 private:
  std::vector<double> Find(const std::string& name) const {
    std::vector<double> times;
    for (const Run& run : Samples())
      if (run.run_name.function_name == name) times.push_back(run.GetAdjustedRealTime());
    return times;
  }
  static double Mean(const std::vector<double>& v) { return BenchRateReporter::Mean(v); }
  static double Median(const std::vector<double>& v) { return BenchRateReporter::Median(v); }
  static double Min(const std::vector<double>& v) { return BenchRateReporter::Min(v); }
  static double Max(const std::vector<double>& v) { return BenchRateReporter::Max(v); }
  // Times are milliseconds per conversion of the whole image.
  static double Mpx(const std::vector<double>& v) { return double(kW) * kH / (Mean(v) * 1e3); }
  // The reference's time over ours: of the means, and the spread of the samples taken in turn.
  static std::string Speed(const std::vector<double>& ours, const std::vector<double>& ref) {
    std::vector<double> r;
    for (size_t i = 0; i < std::min(ours.size(), ref.size()); ++i) r.push_back(ref[i] / ours[i]);
    char text[64];
    snprintf(text, sizeof(text), "%5.2f (%4.2f-%4.2f)", Mean(ref) / Mean(ours), *std::min_element(r.begin(), r.end()),
             *std::max_element(r.begin(), r.end()));
    return text;
  }
};

}  // namespace

int main(int argc, char** argv) {
  BenchDefaultRepetitions(&argc, &argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  B();
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  for (pixman_image_t* image : g_pixSrc)
    if (image) pixman_image_unref(image);
  for (pixman_image_t* image : g_pixDst)
    if (image) pixman_image_unref(image);
  benchmark::Shutdown();
  return 0;
}
