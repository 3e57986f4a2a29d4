// Text in the software renderer against FreeType with pixman's glyph compositing, single-threaded.
// Frame: 200 glyphs of Japanese text (ten lines of twenty) at size 24 onto a 640 x 480 32-bit
// screen, warm glyph cache, anti-aliased with and without an edge of one pixel; the reference keeps
// FreeType's glyph bitmaps (and stroked outlines for the edge) in a pixman glyph cache and
// composites them OVER in the text (and edge) colour. Cold: 2,000 kanji put into an emptied glyph
// cache against FreeType rendering them. After the runs it prints glyphs per second and the speed
// ratio library / reference with its spread over the repetitions (above 1: the library is faster).
// The library's fonts have thickness 4 (normal weight), as the reference renders the face unchanged.
#include <benchmark/benchmark.h>

#include "../common/BenchFace.h"
#include "../common/BenchRates.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBase.h"
#include "VzFontInternal.h"
#include "VzLog.h"
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include <pixman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace VuZor;

namespace {

constexpr int kWidth = 640, kHeight = 480, kSize = 24, kLines = 10, kPerLine = 20;
const char16_t kText[] =
    u"今日は朝から雨が降っていたので、私は家で本を読むことにした。窓の外では木々が風に揺れ、遠くの山は"
    u"雲に隠れて見えなかった。昼になると雨は少し弱まり、近所の子供たちが傘を差して公園へ走っていく声が"
    u"聞こえた。夕方には空が明るくなり、西の空に美しい虹がかかった。私は急いで外に出て、その光景を写真"
    u"に撮った。夜は友人と電話で話し、来週の旅行の計画を立てた。新しい町を歩き、地元の料理を食べ、古い"
    u"寺を訪ねるつもりだ。";
static_assert(sizeof(kText) / 2 - 1 >= kLines * kPerLine);

// The library's side: the font manager, a 640 x 480 software screen and the scratch images.
struct Library {
  std::vector<uint32_t> bits = std::vector<uint32_t>(size_t(kWidth) * kHeight, 0x00204060);
  MEMIMG screen{};
  int plain = -1, edge = -1;
  Library() {
    Log_SetLogDisabled(0);
    Base_SetWideCharFormat(1200);
    Base_SetCharFormat(65001);
    Graphics_SetScreenSizeRaw(kWidth, kHeight);
    GraphicsScreen.colorDepth = 32;
    MemImg_InitManager();
    MemImg_Create(&screen, kWidth, kHeight, kWidth * 4, 0, MEMIMG_COLOR_32, 0, 0, 0, bits.data());
    MemImg_Create(&GraphicsSoftScreens.fontColor, kWidth, kHeight, -1, 0, MEMIMG_COLOR_32, 0, 0, 0, nullptr);
    MemImg_Create(&GraphicsSoftScreens.fontAlpha, kWidth, kHeight, -1, 0, MEMIMG_COLOR_32, 0, 1, 0, nullptr);
    DrawState.softTarget = &screen;
    DrawState.brightness = 0xFFFFFF;
    DrawState.blendGraph = -1;
    const int area[4] = {0, 0, kWidth, kHeight};
    std::copy(area, area + 4, DrawState.drawArea);
    const MEMIMG_RECT rect = {0, 0, kWidth, kHeight};
    MemImg_SetDrawArea(&rect);
    Font_InitFontManager();
    plain = Font_Create(nullptr, u"ＭＳ ゴシック", kSize, 4, VZ_FONTTYPE_ANTIALIASING, 1, 0, 0, -1, 0);
    edge = Font_Create(nullptr, u"ＭＳ ゴシック", kSize, 4, VZ_FONTTYPE_ANTIALIASING_EDGE, 1, 1, 0, -1, 0);
    if (plain < 0 || edge < 0) std::abort();
  }
  void Frame(int font) {
    for (int line = 0; line < kLines; ++line)
      Font_DrawStringWide(10, 10 + 44 * line, kText + line * kPerLine, kPerLine, 0xFFFFFFFF, font, 0xFF000080, 0);
  }
};

Library& L() {
  static Library library;
  return library;
}

// The reference: FreeType bitmaps in a pixman glyph cache, composited onto the same kind of screen.
struct Reference {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::vector<uint32_t> bits = std::vector<uint32_t>(size_t(kWidth) * kHeight, 0x00204060);
  pixman_image_t* screen = nullptr;
  pixman_image_t* white = nullptr;
  pixman_image_t* navy = nullptr;
  pixman_glyph_cache_t* cache = nullptr;
  std::map<uint32_t, int> advance;
  Reference() {
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, Bench_FacePath("IPAGothic").c_str(), 0, &face) != 0) std::abort();
    FT_Set_Pixel_Sizes(face, 0, kSize);
    screen = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, bits.data(), kWidth * 4);
    pixman_color_t w = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, n = {0, 0, 0x8080, 0xFFFF};
    white = pixman_image_create_solid_fill(&w);
    navy = pixman_image_create_solid_fill(&n);
    cache = pixman_glyph_cache_create();
    FT_Stroker stroker;
    FT_Stroker_New(library, &stroker);
    FT_Stroker_Set(stroker, 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
    pixman_glyph_cache_freeze(cache);
    for (int i = 0; i < kLines * kPerLine; ++i) {
      const uint32_t c = kText[i];
      if (advance.count(c)) continue;
      FT_Load_Char(face, c, FT_LOAD_DEFAULT);
      advance[c] = int(face->glyph->advance.x >> 6);
      FT_Glyph glyph, outline;
      FT_Get_Glyph(face->glyph, &glyph);
      FT_Glyph_Copy(glyph, &outline);
      FT_Glyph_StrokeBorder(&outline, stroker, 0, 1);
      Insert(glyph, c, 0);
      Insert(outline, c, 1);
    }
    pixman_glyph_cache_thaw(cache);
    FT_Stroker_Done(stroker);
  }
  void Insert(FT_Glyph glyph, uint32_t code, int stroked) {
    FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1);
    FT_BitmapGlyph b = reinterpret_cast<FT_BitmapGlyph>(glyph);
    const int w = std::max<int>(b->bitmap.width, 1), h = std::max<int>(b->bitmap.rows, 1);
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_a8, w, h, nullptr, 0);
    uint8_t* dst = reinterpret_cast<uint8_t*>(pixman_image_get_data(image));
    const int stride = pixman_image_get_stride(image);
    for (unsigned y = 0; y < b->bitmap.rows; ++y)
      std::memcpy(dst + y * stride, b->bitmap.buffer + y * b->bitmap.pitch, b->bitmap.width);
    pixman_glyph_cache_insert(cache, reinterpret_cast<void*>(uintptr_t(code)), reinterpret_cast<void*>(uintptr_t(stroked)),
                              -b->left, b->top, image);
    pixman_image_unref(image);
    FT_Done_Glyph(glyph);
  }
  void Frame(bool edge) {
    pixman_glyph_t glyphs[kPerLine];
    for (int line = 0; line < kLines; ++line) {
      int x = 10;
      for (int i = 0; i < kPerLine; ++i) {
        const uint32_t c = kText[line * kPerLine + i];
        glyphs[i].x = x;
        glyphs[i].y = 10 + 44 * line + kSize;
        glyphs[i].glyph = nullptr;
        x += advance[c];
      }
      for (int pass = edge ? 1 : 0; pass >= 0; --pass) {
        for (int i = 0; i < kPerLine; ++i)
          glyphs[i].glyph = pixman_glyph_cache_lookup(cache, reinterpret_cast<void*>(uintptr_t(kText[line * kPerLine + i])),
                                                      reinterpret_cast<void*>(uintptr_t(pass)));
        pixman_composite_glyphs(PIXMAN_OP_OVER, pass ? navy : white, screen, PIXMAN_a8, 0, 0, 0, 0, 0, 0, kWidth,
                                kHeight, cache, kPerLine, glyphs);
      }
    }
  }
};

Reference& R() {
  static Reference reference;
  return reference;
}

// The 2,000 kanji: the first CJK ideographs the face has glyphs for.
const std::vector<uint32_t>& Kanji() {
  static std::vector<uint32_t> codes = [] {
    std::vector<uint32_t> v;
    for (uint32_t c = 0x4E00; v.size() < 2000 && c < 0x9FA0; ++c)
      if (FT_Get_Char_Index(R().face, c)) v.push_back(c);
    return v;
  }();
  return codes;
}

void Frame_Lib(benchmark::State& s) {
  L().Frame(L().plain);  // warm
  for (auto _ : s) L().Frame(L().plain);
  s.SetItemsProcessed(s.iterations() * kLines * kPerLine);
}
void Frame_Ref(benchmark::State& s) {
  for (auto _ : s) R().Frame(false);
  s.SetItemsProcessed(s.iterations() * kLines * kPerLine);
}
void FrameEdge_Lib(benchmark::State& s) {
  L().Frame(L().edge);
  for (auto _ : s) L().Frame(L().edge);
  s.SetItemsProcessed(s.iterations() * kLines * kPerLine);
}
void FrameEdge_Ref(benchmark::State& s) {
  for (auto _ : s) R().Frame(true);
  s.SetItemsProcessed(s.iterations() * kLines * kPerLine);
}

void Cold_Lib(benchmark::State& s) {
  L();
  Font_SetCacheCharCount(2024);
  static int font = Font_Create(nullptr, u"ＭＳ ゴシック", kSize, 4, VZ_FONTTYPE_ANTIALIASING, 1, 0, 0, -1, 0);
  FONT_RECORD* f = Font_GetRecord(font);
  const std::vector<uint32_t>& codes = Kanji();
  for (auto _ : s) {
    Font_ResetCache(f);
    Font_AddGlyphsToCache(int(codes.size()), codes.data(), nullptr, f, 1);
  }
  s.SetItemsProcessed(s.iterations() * int64_t(codes.size()));
}
void Cold_Ref(benchmark::State& s) {
  const std::vector<uint32_t>& codes = Kanji();
  for (auto _ : s)
    for (uint32_t c : codes) {
      FT_Load_Char(R().face, c, FT_LOAD_RENDER);
      benchmark::DoNotOptimize(R().face->glyph->bitmap.buffer);
    }
  s.SetItemsProcessed(s.iterations() * int64_t(codes.size()));
}

BENCHMARK(Frame_Lib);
BENCHMARK(Frame_Ref);
BENCHMARK(FrameEdge_Lib);
BENCHMARK(FrameEdge_Ref);
BENCHMARK(Cold_Lib);
BENCHMARK(Cold_Ref);

// Each case's rates and the library / reference ratio with its spread over the repetitions.
void PrintRatios(const BenchRateReporter& rep) {
  std::FILE* out = rep.Summary();
  std::fprintf(out, "\n%-10s %14s %14s   %s\n", "case", "library/s", "reference/s", "library/reference (min-max)");
  for (const char* name : {"Frame", "FrameEdge", "Cold"}) {
    const std::vector<double>* lib = rep.Rates(std::string(name) + "_Lib");
    const std::vector<double>* ref = rep.Rates(std::string(name) + "_Ref");
    if (!lib || !ref) continue;
    const std::vector<double> r = BenchRateReporter::Ratios(*lib, *ref);
    std::fprintf(out, "%-10s %14.0f %14.0f   %6.2f (%.2f-%.2f)\n", name, BenchRateReporter::Mean(*lib),
           BenchRateReporter::Mean(*ref), BenchRateReporter::Mean(*lib) / BenchRateReporter::Mean(*ref),
           BenchRateReporter::Min(r), BenchRateReporter::Max(r));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  BenchRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
