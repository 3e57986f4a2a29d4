// What a game's script fills, over growing counts, on the started library (software renderer, SDL's
// dummy video driver, 640 x 480, one core): n pictures shown one by one in descending numbers, and
// for reference in ascending ones (each appended); a range of n shown below n pictures; n delayed
// moves on one picture due in the same update; n erases parked far ahead (refused past the
// limit); n copies of a picture holding a queue of parked commands; n pictures of different
// images erased in one update beside n others; n different images cached and loaded again; n
// mask draws (the history folded as it grows), n draws of masks under as many names, a save's
// n pictures loaded, and a 64 KiB text shown on n pictures by one range command and, for
// reference, by n commands of one picture each (each text laid out on its own). Each reports items per second: a rate that stays flat as n grows is a linear
// cost, one that halves as n doubles a squared one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../common/BenchLibrary.h"
#include "DataReader.h"
#include "Globals.h"
#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruState.h"
#include "VeRiru.h"
#include "VzBaseImage.h"
#include "VzBaseImageFile.h"
#include "presentation/GameMask.h"
#include "presentation/Picture.h"

using namespace VuZor;

namespace {

struct Library {
  bool started = false;
  void Start() {
    if (started) return;
    started = true;
    Bench_EnterScratchFolder("vz-picture-list-bench");
    Graphics_SetVsyncWait(0);
    Bench_StartLibrary(640, 480, 32);
    Graphics_SetDrawTarget(DRAW_SCREEN_BACK);
    Runtime_ConstructGlobals();
    // A 16 x 8 mask: its left half open, its right half closed.
    BASEIMAGE mask{};
    if (BaseImage_MakeRGB8(16, 8, &mask) != 0) std::abort();
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) {
        const int v = x < 8 ? 0 : 255;
        BaseImage_SetPixelF(&mask, x, y, v, v, v, 255);
      }
    if (BaseImage_SavePNG(u"mask.png", &mask, 6) != 0) std::abort();
    if (BaseImage_SavePNG(u"abcdefghijklmnopqr.png", &mask, 6) != 0) std::abort();
    BaseImage_Release(&mask);
  }
  ~Library() {
    if (!started) return;
    PictureList_Clear(false);
    System_End();
    Runtime_DestroyGlobals();
  }
};
Library& Lib() {
  static Library lib;
  return lib;
}

// Square window pictures on first .. last, as the range command shows them: nothing to load.
void ShowSquares(int32_t first, int32_t last) {
  const int32_t size = 4, zero = 0, one = 1, full = 255, hundred = 100, keep = 0x646464;
  Picture_ShowRange(first, last, "<SQUARE>", size, size, zero, zero, one, full, zero, zero, hundred, hundred, zero,
                    zero, keep, zero, zero, true);
}

// n pictures shown one by one, downward (each in front of all the others) or, for reference,
// upward (each appended).
void ShowOneByOne(benchmark::State& s, bool downward) {
  Lib().Start();
  const int32_t n = static_cast<int32_t>(s.range(0));
  for (auto _ : s) {
    s.PauseTiming();
    PictureList_Clear(false);
    s.ResumeTiming();
    for (int32_t k = 1; k <= n; ++k) ShowSquares(downward ? n + 1 - k : k, downward ? n + 1 - k : k);
  }
  s.SetItemsProcessed(s.iterations() * n);
  PictureList_Clear(false);
}
void ShowDescending(benchmark::State& s) { ShowOneByOne(s, true); }
void ShowAscending(benchmark::State& s) { ShowOneByOne(s, false); }

void ShowRangeBelow(benchmark::State& s) {
  Lib().Start();
  const int32_t n = static_cast<int32_t>(s.range(0));
  for (auto _ : s) {
    s.PauseTiming();
    PictureList_Clear(false);
    ShowSquares(1, n);
    s.ResumeTiming();
    ShowSquares(-n, -1);
  }
  s.SetItemsProcessed(s.iterations() * n);
  PictureList_Clear(false);
}

void DelayedDueTogether(benchmark::State& s) {
  Lib().Start();
  const int32_t n = static_cast<int32_t>(s.range(0));
  for (auto _ : s) {
    s.PauseTiming();
    PictureList_Clear(false);
    ShowSquares(1, 1);
    Game_Picture& p = *PictureList_Find(1);
    for (int32_t x = 0; x < n; ++x)
      Picture_Move(p, x, 0, Picture_Keep, Picture_Keep, 15, 0, Picture_Keep, Picture_Keep, Picture_Keep,
                   Picture_KeepColour, 1, 0);
    PictureList_Update();  // every delay down to 0
    s.ResumeTiming();
    PictureList_Update();
    if (!p.delayCommands.empty()) std::abort();
  }
  s.SetItemsProcessed(s.iterations() * n);
  PictureList_Clear(false);
}

// n erases parked far ahead on one picture, as a script looping on a delay of 2^31 - 1 parks
// them: past the running list's limit each is refused at the same cost, and what waits stays
// bounded.
void ParkedFarAhead(benchmark::State& s) {
  Lib().Start();
  const int32_t n = static_cast<int32_t>(s.range(0));
  size_t waiting = 0;
  for (auto _ : s) {
    s.PauseTiming();
    PictureList_Clear(false);
    ShowSquares(1, 1);
    Game_Picture& p = *PictureList_Find(1);
    s.ResumeTiming();
    for (int32_t k = 0; k < n; ++k) Picture_Erase(p, 0, INT32_MAX, Picture_KeepColour);
    waiting = p.delayCommands.size();
  }
  s.SetItemsProcessed(s.iterations() * n);
  s.counters["waiting"] = static_cast<double>(waiting);
  PictureList_Clear(false);
}

// n pictures of n different images erased together beside n pictures of others: the update's
// sweep of the given-up images.
void ImagesGivenUp(benchmark::State& s) {
  Lib().Start();
  const int32_t n = static_cast<int32_t>(s.range(0));
  const std::string folder = "Picture/" + std::string(64, 'f') + "/";
  for (auto _ : s) {
    s.PauseTiming();
    PictureList_Clear(false);
    ShowSquares(1, n);
    ShowSquares(n + 1, 2 * n);
    for (Game_Picture& p : PictureList.pictures) p.fileName = folder + std::to_string(p.number) + ".png";
    for (int32_t k = 1; k <= n; ++k) Picture_Erase(*PictureList_Find(k), 0, 0, Picture_KeepColour);
    s.ResumeTiming();
    PictureList_Update();
  }
  s.SetItemsProcessed(s.iterations() * n);
  PictureList_Clear(false);
}

// n different images cached (one file under n spellings of its name, within the sprite limit),
// each then loaded again eight times: the cache's lookup by name and division counts.
void ImagesFoundAgain(benchmark::State& s) {
  Lib().Start();
  const int32_t n = static_cast<int32_t>(s.range(0));
  constexpr int32_t kPasses = 8;
  std::vector<std::string> names;
  for (int32_t i = 0; i < n; ++i) {
    std::string name = "abcdefghijklmnopqr.png";
    for (int b = 0; b < 18; ++b)
      if (i >> b & 1) name[static_cast<size_t>(b)] = static_cast<char>(name[static_cast<size_t>(b)] - 'a' + 'A');
    names.push_back(name);
  }
  Game_Picture p;
  for (auto _ : s) {
    s.PauseTiming();
    PictureList_Clear(true);
    for (const std::string& name : names)
      if (!Picture_LoadImage(p, 1, 1, name)) std::abort();
    s.ResumeTiming();
    for (int32_t pass = 0; pass < kPasses; ++pass)
      for (const std::string& name : names) Picture_LoadImage(p, 1, 1, name);
  }
  s.SetItemsProcessed(s.iterations() * n * kPasses);
  PictureList_Clear(true);
}

// n draws of one mask file under n spellings of its name (the folder is read ignoring case): each
// a new name, loaded, with the names kept bounded.
void MaskNames(benchmark::State& s) {
  Lib().Start();
  const int n = static_cast<int>(s.range(0));
  size_t kept = 0;
  for (auto _ : s) {
    s.PauseTiming();
    GameMask_ReleaseAll(ScreenMask);
    s.ResumeTiming();
    for (int i = 0; i < n; ++i) {
      std::string name = "abcdefghijklmnopqr.png";
      for (int b = 0; b < 18; ++b)
        if (i >> b & 1) name[static_cast<size_t>(b)] = static_cast<char>(name[static_cast<size_t>(b)] - 'a' + 'A');
      GameMask_Load(ScreenMask, 0, 0, 0, 0, name);
    }
    kept = ScreenMask.masksByName.size();
  }
  s.SetItemsProcessed(s.iterations() * n);
  s.counters["kept"] = static_cast<double>(kept);
}

void MaskDraws(benchmark::State& s) {
  Lib().Start();
  const int n = static_cast<int>(s.range(0));
  size_t longest = 0;
  for (auto _ : s) {
    s.PauseTiming();
    GameMask_Fill(ScreenMask, 1);
    s.ResumeTiming();
    for (int i = 0; i < n; ++i) {
      GameMask_Load(ScreenMask, (i * 37) % 660 - 10, (i * 53) % 500 - 10, i % 2, 0, "mask.png");
      if (ScreenMask.history.size() > longest) longest = ScreenMask.history.size();
    }
  }
  s.SetItemsProcessed(s.iterations() * n);
  s.counters["longest_history"] = static_cast<double>(longest);
}

// n copies (code 15) of a picture that holds a queue of s.range(1) parked erases, as a script
// looping on a delay of 2^31 - 1 parks them: past the running list's limit the copies come without
// the queue, at the cost of a copy without it.
void CopiesWithQueue(benchmark::State& s) {
  Lib().Start();
  const int32_t n = static_cast<int32_t>(s.range(0)), queue = static_cast<int32_t>(s.range(1));
  for (auto _ : s) {
    s.PauseTiming();
    PictureList_Clear(false);
    ShowSquares(1, 1);
    Game_Picture& p = *PictureList_Find(1);
    for (int32_t k = 0; k < queue; ++k) Picture_Erase(p, 0, INT32_MAX, Picture_KeepColour);
    s.ResumeTiming();
    Picture_RunEffectCommand(2, n + 1, 15, 1, 0, 0, 0);
    if (PictureList.pictures.size() != static_cast<size_t>(n) + 1) std::abort();
  }
  s.SetItemsProcessed(s.iterations() * n);
  PictureList_Clear(false);
}

// A save's list of n pictures showing one image, in the order a game leaves them, loaded into the
// running game with every picture made again from its image, without and with one filter each
// (a negative, made again on the load).
void LoadSaved(benchmark::State& s) {
  Lib().Start();
  const int32_t n = static_cast<int32_t>(s.range(0));
  PictureList_Clear(true);
  const int32_t one = 1, zero = 0, full = 255, hundred = 100, keep = 0x646464;
  Picture_ShowRange(one, n, "mask.png", one, one, zero, zero, one, full, zero, zero, hundred, hundred, zero, zero, keep,
                    zero, zero, false);
  // A save holds the filters as a list: none needs to be made before it.
  if (s.range(1) != 0)
    for (Game_Picture& p : PictureList.pictures) p.filters.push_back({3, 0, 0, 0, 0});
  // Written as a save writes it: a counting pass, then the bytes.
  Data_Save = Data_Buffer();
  Data_Save.measuring = true;
  PictureList_Save(PictureList);
  std::vector<uint8_t> bytes(static_cast<size_t>(Data_Save.cursor));
  Data_Save = Data_Buffer();
  Data_Save.bytes = bytes.data();
  Data_Save.size = static_cast<int32_t>(bytes.size());
  PictureList_Save(PictureList);
  size_t loaded = 0;
  for (auto _ : s) {
    s.PauseTiming();
    // The filter images are the pictures' own: given back before the next round's.
    for (Game_Picture& p : PictureList.pictures) Picture_ReleaseFilterImages(p);
    PictureList_Clear(true);
    Data_Save = Data_Buffer();
    Data_Save.bytes = bytes.data();
    Data_Save.size = static_cast<int32_t>(bytes.size());
    Data_Save.formatNumber = 140;
    Data_Save.utf8Flag = 1;
    Data_Save.isSave = true;
    s.ResumeTiming();
    if (!PictureList_Load(PictureList, true)) std::abort();
    loaded = PictureList.pictures.size();
  }
  Data_Save = Data_Buffer();
  s.SetItemsProcessed(s.iterations() * n);
  s.counters["loaded"] = static_cast<double>(loaded);
  for (Game_Picture& p : PictureList.pictures) Picture_ReleaseFilterImages(p);
  PictureList_Clear(true);
}

// A 64 KiB text shown on n pictures: by one range command (s.range(1) == 1), which lays it out once,
// or by n commands of one picture each, which lay it out n times.
void StringRange(benchmark::State& s) {
  Lib().Start();
  const int32_t n = static_cast<int32_t>(s.range(0));
  const bool range = s.range(1) != 0;
  const std::string text(size_t{1} << 16, 't');
  const int32_t zero = 0, one = 1, full = 255, hundred = 100, keep = 0x646464;
  for (auto _ : s) {
    s.PauseTiming();
    PictureList_Clear(false);
    s.ResumeTiming();
    if (range) {
      Picture_ShowStringRange(one, n, text, zero, zero, one, full, zero, zero, hundred, hundred, zero, zero, keep,
                              zero, zero);
    } else {
      for (int32_t k = 1; k <= n; ++k)
        Picture_ShowStringRange(k, k, text, zero, zero, one, full, zero, zero, hundred, hundred, zero, zero, keep,
                                zero, zero);
    }
    if (PictureList.pictures.size() != static_cast<size_t>(n)) std::abort();
  }
  s.SetItemsProcessed(s.iterations() * n);
  PictureList_Clear(false);
}

BENCHMARK(ShowDescending)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(160000)->Arg(320000)->Unit(
    benchmark::kMillisecond);
BENCHMARK(ShowAscending)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(160000)->Arg(320000)->Unit(
    benchmark::kMillisecond);
BENCHMARK(ShowRangeBelow)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(DelayedDueTogether)->Arg(25000)->Arg(50000)->Arg(100000)->Arg(200000)->Arg(400000)->Unit(
    benchmark::kMillisecond);
BENCHMARK(ParkedFarAhead)->Arg(250000)->Arg(500000)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(ImagesGivenUp)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(ImagesFoundAgain)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(15000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(MaskNames)->Arg(2500)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(CopiesWithQueue)
    ->Args({100, 50000})
    ->Args({200, 50000})
    ->Args({400, 50000})
    ->Args({800, 50000})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MaskDraws)->Arg(10000)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadSaved)
    ->Args({8192, 0})
    ->Args({16384, 0})
    ->Args({32765, 0})
    ->Args({4096, 1})
    ->Args({8192, 1})
    ->Args({32765, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(StringRange)->Args({100, 1})->Args({400, 1})->Args({100, 0})->Args({400, 0})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
