// Rich text per frame on the started library (software renderer, SDL's dummy video driver,
// 640 x 480, one core), beside the same glyph runs drawn with FreeType bitmaps in a pixman glyph
// cache composited OVER in the text's colours (the font benchmark's reference):
// - Typing: a 400-character message of mixed Japanese and ASCII, ten lines, typed at 8 units a
//   frame as the message window types it; each frame draws what the typing has reached.
// - Units: 100 texts of 200 characters (ten lines of twenty) whose runs change colour and size
//   every ten characters, all drawn each frame.
// - Choice layout: the layout pass of a choice text of 4,096 to 262,144 lines (lines a second).
// - Long texts: 100 string texts of 64 KiB each drawn every frame, as string pictures hold them:
//   one line of one letter, or lines of twenty letters; most of each lies off the screen. Drawn by
//   the renderer's walk and by the plain walk of every character it is held to.
// After the runs it prints microseconds a frame and the reference's time over ours (goal for the
// typing: at least 4; the plain walk for the long texts) with the spread over the repetitions
// (--benchmark_repetitions=N).
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../common/BenchFace.h"
#include "../common/BenchLibrary.h"
#include "../common/BenchRates.h"
#include "BasicData.h"
#include "Database.h"
#include "Globals.h"
#include "RoVirozeru.h"
#include "RoVirozeruState.h"
#include "SystemInfo.h"
#include "shell/App.h"
#include "presentation/GameFont.h"
#include "presentation/RichText.h"
#include "presentation/SystemState.h"

using namespace VuZor;

namespace {

constexpr int kW = 640, kH = 480, kLines = 10, kTexts = 100, kPerLine = 20;
constexpr int kTypingPerFrame = 8;  // 240 units a second over 30
const char* const kMessageLine[kLines] = {
    "今日は朝から雨が降っていたので Rain all day, so I read ",
    "窓の外では木々が風に揺れ The trees swayed in the wind ",
    "遠くの山は雲に隠れて The far hills hid in the clouds ",
    "昼になると雨は少し弱まり At noon the rain grew weaker",
    "近所の子供たちが傘を差して Children ran with umbrellas ",
    "公園へ走っていく声が聞こえた I heard them in the park ",
    "夕方には空が明るくなり The evening sky grew bright ",
    "西の空に美しい虹がかかった A rainbow in the west sky ",
    "私は急いで外に出て I hurried out to take a picture",
    "夜は友人と電話で話した At night I called a friend  ",
};
const char16_t kUnitText[] = u"山川空海風雨雪花鳥月ABCDEFGHIJ日本語の文字abcdefghij東西南北春夏秋冬KLMNOPQRST";
const uint32_t kColours[4] = {0xFFFFFF, 0xFF8080, 0x80FF80, 0x8080FF};
const int kSizes[2] = {24, 18};

std::string Utf8(char16_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | c >> 6);
    s += static_cast<char>(0x80 | (c & 63));
  } else {
    s += static_cast<char>(0xE0 | c >> 12);
    s += static_cast<char>(0x80 | (c >> 6 & 63));
    s += static_cast<char>(0x80 | (c & 63));
  }
  return s;
}
std::u16string Wide(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) out += static_cast<char16_t>(b), i += 1;
    else if (b < 0xE0) out += static_cast<char16_t>((b & 31) << 6 | (s[i + 1] & 63)), i += 2;
    else out += static_cast<char16_t>((b & 15) << 12 | (s[i + 1] & 63) << 6 | (s[i + 2] & 63)), i += 3;
  }
  return out;
}
// Control units as the value-code expansion writes them: colour (three digits), size (two).
std::string ColourUnit(int n) {
  return std::string{1, 6, 2, static_cast<char>(14), static_cast<char>(14), static_cast<char>(n + 14), 1};
}
std::string SizeUnit(int n) { return std::string{1, 5, 3, static_cast<char>(n / 64 + 14), static_cast<char>(n % 64 + 14), 1}; }

// One run of the units case: ten characters in one colour and size.
struct Run {
  std::u16string text;
  int colour, size;
};
std::vector<Run> UnitRuns(int t) {
  std::vector<Run> runs;
  const int length = static_cast<int>(sizeof(kUnitText) / 2 - 1);
  for (int k = 0; k < kLines * kPerLine / 10; ++k) {
    Run r;
    for (int i = 0; i < 10; ++i) r.text += kUnitText[(t * 7 + k * 10 + i) % length];
    r.colour = (t + k) % 4;
    r.size = kSizes[(t + k) % 2];
    runs.push_back(r);
  }
  return runs;
}
int PlaceX(int t) { return (t * 37) % 160; }
int PlaceY(int t) { return (t * 53) % 200; }

struct Library {
  std::string dir;
  bool started = false;
  Game_TextLayout message;
  std::vector<Game_TextLayout> texts;
  void Start() {
    if (started) return;
    started = true;
    dir = Bench_EnterScratchFolder("vz-richtext-bench");
    Graphics_SetVsyncWait(0);
    Bench_StartLibrary(kW, kH, 32);
    Graphics_SetDrawTarget(DRAW_SCREEN_BACK);
    Runtime_ConstructGlobals();
    App_ScreenWidth = kW, App_ScreenHeight = kH, App_ScreenScale = 1, App_TileSize = 32, App_FrameFactor = 1;
    BasicData.settingBytes.assign(35, 0);
    BasicData.settingBytes[17] = 1;  // Japanese
    if (Db_SystemDb.typeData.size() < 13) Db_SystemDb.typeData.resize(13);
    Game_DbTypeData& colours = Db_SystemDb.typeData[12];
    colours.itemKinds = {1000, 1001, 1002};
    colours.rows.assign(4, Game_DbDataRow());
    for (int i = 0; i < 4; ++i)
      colours.rows[static_cast<size_t>(i)].ints = {static_cast<int>(kColours[i] >> 16), static_cast<int>(kColours[i] >> 8 & 255),
                                                   static_cast<int>(kColours[i] & 255)};
    GameFont_SetupFallbacks();
    SystemState.baseFontSize = 24;
    Text_ConstructLayout(message);
    std::string text;
    for (int i = 0; i < kLines; ++i) text += std::string(kMessageLine[i]) + (i + 1 < kLines ? "\n" : "");
    message.sourceText = text;
    message.originX = 16, message.originY = 16;
    Text_DrawRich(message, false, 0.0, 1.0, 1.0);
    texts.resize(kTexts);
    for (int t = 0; t < kTexts; ++t) {
      Game_TextLayout& l = texts[static_cast<size_t>(t)];
      Text_ConstructLayout(l);
      l.showAll = 1;
      std::string s;
      int n = 0;
      for (const Run& r : UnitRuns(t)) {
        s += ColourUnit(r.colour) + SizeUnit(r.size);
        for (char16_t c : r.text) s += Utf8(c);
        if (++n % 2 == 0 && n < kLines * 2) s += "\n";
      }
      l.sourceText = s;
      l.originX = static_cast<float>(PlaceX(t)), l.originY = static_cast<float>(PlaceY(t));
      Text_DrawRich(l, false, 0.0, 1.0, 1.0);
    }
  }
  ~Library() {
    if (!started) return;
    System_End();
    Runtime_DestroyGlobals();
  }
};
Library& Lib() {
  static Library lib;
  lib.Start();
  return lib;
}

// 100 texts of 64 KiB shown in full at the places of the units case: one line of one letter, or
// lines of twenty letters.
std::vector<Game_TextLayout>& LongTexts(bool lines) {
  static std::vector<Game_TextLayout> texts[2];
  std::vector<Game_TextLayout>& made = texts[lines ? 1 : 0];
  if (!made.empty()) return made;
  Lib();
  made.resize(kTexts);
  for (int t = 0; t < kTexts; ++t) {
    std::string s;
    if (!lines) {
      s.assign(1 << 16, 't');
    } else {
      while (s.size() + 21 <= (1 << 16)) {
        for (int i = 0; i < 20; ++i) s += static_cast<char>('a' + (t + s.size() + i) % 26);
        s += '\n';
      }
    }
    Game_TextLayout& l = made[static_cast<size_t>(t)];
    Text_ConstructLayout(l);
    l.showAll = 1;
    l.sourceText = s;
    l.originX = static_cast<float>(PlaceX(t)), l.originY = static_cast<float>(PlaceY(t));
    Text_DrawRich(l, false, 0.0, 1.0, 1.0);
    l.typedCount = 1e7;
  }
  return made;
}

void DrawLongTexts(benchmark::State& s, bool lines, bool plain) {
  std::vector<Game_TextLayout>& texts = LongTexts(lines);
  Text_SetPlainWalk(plain);
  for (auto _ : s) {
    Graphics_ClearTargetAll();
    for (Game_TextLayout& l : texts) Text_DrawRich(l, true, 0.0, 1.0, 1.0);
  }
  Text_SetPlainWalk(false);
  s.SetItemsProcessed(s.iterations());
}
void LongLine_Lib(benchmark::State& s) { DrawLongTexts(s, false, false); }
void LongLine_Ref(benchmark::State& s) { DrawLongTexts(s, false, true); }
void ShortLines_Lib(benchmark::State& s) { DrawLongTexts(s, true, false); }
void ShortLines_Ref(benchmark::State& s) { DrawLongTexts(s, true, true); }
BENCHMARK(LongLine_Lib)->Unit(benchmark::kMillisecond);
BENCHMARK(LongLine_Ref)->Unit(benchmark::kMillisecond);
BENCHMARK(ShortLines_Lib)->Unit(benchmark::kMillisecond);
BENCHMARK(ShortLines_Ref)->Unit(benchmark::kMillisecond);

// The reference: FreeType bitmaps of every character at both sizes in a pixman glyph cache, drawn
// run by run with their advances onto a screen of the same kind.
struct Reference {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::vector<uint32_t> bits = std::vector<uint32_t>(size_t(kW) * kH, 0);
  pixman_image_t* screen = nullptr;
  pixman_image_t* fills[4] = {};
  pixman_glyph_cache_t* cache = nullptr;
  std::map<std::pair<char16_t, int>, int> advance;
  std::vector<pixman_glyph_t> glyphs;
  Reference() {
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, Bench_FacePath("IPAGothic").c_str(), 0, &face) != 0) std::abort();
    screen = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, bits.data(), kW * 4);
    for (int i = 0; i < 4; ++i) {
      pixman_color_t c = {static_cast<uint16_t>((kColours[i] >> 16) * 257), static_cast<uint16_t>((kColours[i] >> 8 & 255) * 257),
                          static_cast<uint16_t>((kColours[i] & 255) * 257), 0xFFFF};
      fills[i] = pixman_image_create_solid_fill(&c);
    }
    cache = pixman_glyph_cache_create();
    pixman_glyph_cache_freeze(cache);
    for (int size : kSizes) {
      FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
      for (int i = 0; i < kLines; ++i)
        for (char16_t c : Wide(kMessageLine[i])) Insert(c, size);
      for (char16_t c : std::u16string(kUnitText)) Insert(c, size);
    }
    pixman_glyph_cache_thaw(cache);
  }
  void Insert(char16_t c, int size) {
    if (advance.count({c, size})) return;
    FT_Load_Char(face, c, FT_LOAD_RENDER);
    const FT_GlyphSlot g = face->glyph;
    advance[{c, size}] = static_cast<int>(g->advance.x >> 6);
    const int w = std::max<int>(static_cast<int>(g->bitmap.width), 1), h = std::max<int>(static_cast<int>(g->bitmap.rows), 1);
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_a8, w, h, nullptr, 0);
    uint8_t* dst = reinterpret_cast<uint8_t*>(pixman_image_get_data(image));
    const int stride = pixman_image_get_stride(image);
    for (unsigned y = 0; y < g->bitmap.rows; ++y)
      std::memcpy(dst + y * stride, g->bitmap.buffer + y * g->bitmap.pitch, g->bitmap.width);
    pixman_glyph_cache_insert(cache, reinterpret_cast<void*>(uintptr_t(c)), reinterpret_cast<void*>(uintptr_t(size)),
                              -g->bitmap_left, g->bitmap_top, image);
    pixman_image_unref(image);
  }
  // One run at (x, baseline y); returns the pen after it.
  int DrawRun(const std::u16string& text, size_t count, int x, int y, int size, int colour) {
    glyphs.resize(count);
    for (size_t i = 0; i < count; ++i) {
      glyphs[i].x = x;
      glyphs[i].y = y;
      glyphs[i].glyph = pixman_glyph_cache_lookup(cache, reinterpret_cast<void*>(uintptr_t(text[i])),
                                                  reinterpret_cast<void*>(uintptr_t(size)));
      x += advance[{text[i], size}];
    }
    pixman_composite_glyphs(PIXMAN_OP_OVER, fills[colour], screen, PIXMAN_a8, 0, 0, 0, 0, 0, 0, kW, kH, cache,
                            static_cast<int>(count), glyphs.data());
    return x;
  }
};
Reference& Ref() {
  static Reference ref;
  return ref;
}

// The typing progress of frame f: 0 up to the whole message, then again.
int Typed(int64_t frame, int total) { return static_cast<int>((frame * kTypingPerFrame) % (total + kTypingPerFrame)); }

void Typing_Lib(benchmark::State& s) {
  Library& lib = Lib();
  int64_t frame = 0;
  for (auto _ : s) {
    lib.message.typedCount = Typed(frame++, 2 * 400);
    Graphics_ClearTargetAll();
    Text_DrawRich(lib.message, true, 0.0, 1.0, 1.0);
  }
  s.SetItemsProcessed(s.iterations());
}
void Typing_Ref(benchmark::State& s) {
  Reference& ref = Ref();
  std::vector<std::u16string> lines;
  for (const char* l : kMessageLine) lines.push_back(Wide(l));
  int64_t frame = 0;
  for (auto _ : s) {
    // Typing units: two for a Japanese character, one for ASCII, as the message window counts them.
    int units = Typed(frame++, 2 * 400);
    std::fill(ref.bits.begin(), ref.bits.end(), 0);
    for (int i = 0; i < kLines && units > 0; ++i) {
      size_t n = 0;
      while (n < lines[static_cast<size_t>(i)].size() && units > 0) units -= lines[static_cast<size_t>(i)][n++] < 0x80 ? 1 : 2;
      ref.DrawRun(lines[static_cast<size_t>(i)], n, 16, 16 + 24 * i + 24, 24, 0);
    }
  }
  s.SetItemsProcessed(s.iterations());
}
void Units_Lib(benchmark::State& s) {
  Library& lib = Lib();
  for (auto _ : s) {
    Graphics_ClearTargetAll();
    for (Game_TextLayout& l : lib.texts) Text_DrawRich(l, true, 0.0, 1.0, 1.0);
  }
  s.SetItemsProcessed(s.iterations());
}
void Units_Ref(benchmark::State& s) {
  Reference& ref = Ref();
  std::vector<std::vector<Run>> all;
  for (int t = 0; t < kTexts; ++t) all.push_back(UnitRuns(t));
  for (auto _ : s) {
    std::fill(ref.bits.begin(), ref.bits.end(), 0);
    for (int t = 0; t < kTexts; ++t) {
      int x = PlaceX(t), y = PlaceY(t);
      const std::vector<Run>& runs = all[static_cast<size_t>(t)];
      for (size_t k = 0; k < runs.size(); ++k) {
        const Run& r = runs[k];
        x = ref.DrawRun(r.text, r.text.size(), x, y + 24, r.size, r.colour);
        if (k % 2 == 1) x = PlaceX(t), y += 24;
      }
    }
  }
  s.SetItemsProcessed(s.iterations());
}

// The layout pass of a choice text of n lines of two characters, as the choice window lays out
// its text when it opens: the lines a second stay the same as n grows.
void ChoiceLayout(benchmark::State& s) {
  Lib();
  const int64_t n = s.range(0);
  std::string text;
  for (int64_t i = 0; i < n; ++i) text += i + 1 < n ? "AB\n" : "AB";
  SystemInfo.windowState[2] = 4;
  Game_TextLayout l;
  Text_ConstructLayout(l);
  l.choiceLines = 1;
  l.sourceText = text;
  for (auto _ : s) {
    l.laidOutText.clear();  // a new text each time
    Text_DrawRich(l, false, 0.0, 1.0, 1.0);
  }
  s.SetItemsProcessed(s.iterations() * n);
}
BENCHMARK(ChoiceLayout)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Unit(benchmark::kMillisecond);

BENCHMARK(Typing_Lib)->Unit(benchmark::kMicrosecond);
BENCHMARK(Typing_Ref)->Unit(benchmark::kMicrosecond);
BENCHMARK(Units_Lib)->Unit(benchmark::kMicrosecond);
BENCHMARK(Units_Ref)->Unit(benchmark::kMicrosecond);

void PrintSummary(const BenchRateReporter& r) {
  printf("\n%-10s %22s %22s   %s\n", "case", "ours us/frame", "reference us/frame", "reference time / ours (min-max)");
  for (const char* name : {"Typing", "Units", "LongLine", "ShortLines"}) {
    const std::vector<double>* a = r.Rates(std::string(name) + "_Lib");
    const std::vector<double>* b = r.Rates(std::string(name) + "_Ref");
    if (!a || !b) continue;
    const std::vector<double> ratio = BenchRateReporter::Ratios(*a, *b);
    const double goal = std::string(name) == "Typing" ? 4.0 : 1.0;
    printf("%-10s %22.1f %22.1f   %.2f (%.2f-%.2f)%s%.1f goal\n", name, 1e6 / BenchRateReporter::Mean(*a),
           1e6 / BenchRateReporter::Mean(*b), BenchRateReporter::Mean(ratio), BenchRateReporter::Min(ratio),
           BenchRateReporter::Max(ratio), BenchRateReporter::Mean(ratio) >= goal ? ", at the " : ", under the ", goal);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  BenchRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
