// The game frame on the demo game's village map, in this process on one core (software renderer,
// SDL's dummy video driver): the map's three tile layers, 60 characters, 20 pictures and an open
// message window, each frame updated and drawn (`Scene_UpdateFrame` with the draw flag set), at
// 640 x 480 and 1280 x 720. And `Game` itself as a process on the demo game: 600 paced frames on
// the village map, the standard deviation of the frame intervals and the processor time used, and
// the time from the launch to its first presented frame. Beside each dummy-video run of Game, a
// bare loop sleeping to the same deadlines gives the frame jitter this machine allows. And the
// map's update of a frame with 2,000 to 32,000 events moving on one tile.
// Goals: the 640 x 480 frame under 2 ms; jitter under 1 ms at 60 frames a second with under 10 %
// of one core; the first frame under 300 ms after the launch.
#include <benchmark/benchmark.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../common/BenchGameFrames.h"
#include "../common/BenchLibrary.h"
#include "../common/BenchProcess.h"
#include "../common/BenchRates.h"
#include "Globals.h"
#include "RoVirozeru.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "SystemInfo.h"
#include "ToolStart.h"
#include "VzRunGame.h"
#include "Windows/VzSystemWin.h"
#include "map/MapDrawing.h"
#include "presentation/GameFont.h"
#include "presentation/GraphicCache.h"
#include "presentation/Picture.h"
#include "presentation/SystemState.h"
#include "shell/App.h"
#include "shell/AutoPlay.h"
#include "shell/FunctionKeys.h"
#include "shell/GameFrame.h"
#include "shell/Scene.h"

namespace fs = std::filesystem;

namespace {

std::unique_ptr<Game_Scene> g_scene;
int g_width = 0, g_height = 0;

void AddCharacters(int32_t total) {
  for (int32_t i = static_cast<int32_t>(CurrentMap.events.size()); i < total; ++i) {
    Game_MapEvent stored = MapEvent_Construct();
    stored.id = 1000 + i;
    stored.x = 2 + (i * 7) % std::max(1, CurrentMap.width - 4);
    stored.y = 2 + (i * 5) % std::max(1, CurrentMap.height - 4);
    stored.pages[0].graphicName = "CharaChip/Villager.png";
    CurrentMap.mapData.events.push_back(stored);
    CurrentMap.events.emplace_back();
    Event_Construct(CurrentMap.events.back(), CurrentMap.mapId, stored);
  }
}

void AddPictures(int32_t count) {
  const std::string name = "CharaChip/Hero.png";
  if (!Gfx_LoadGraphic(1, 1, 0, name)) std::abort();
  // A 96 x 128 cell of the 192 x 192 sheet, as a picture of that size shows it: at its own size
  // (a picture box of another size than its image would be a zoomed picture).
  const int32_t graph = VuZor::Graphics_DeriveGraph(0, 0, 96, 128, Gfx_Handle(Gfx_FindEntry(name), 0));
  if (graph == -1) std::abort();
  for (int32_t i = 0; i < count; ++i) {
    Game_Picture p;
    p.number = i + 1;
    p.graph = graph;
    p.cellGraphs = {graph};
    p.widthTo = p.widthFrom = p.imageWidth = 96;
    p.heightTo = p.heightFrom = p.imageHeight = 128;
    p.fresh = 0;
    p.opacityTo = p.opacityFrom = 200;
    p.xTo = p.xFrom = (i * 97) % (g_width - 96);
    p.yTo = p.yFrom = (i * 61) % (g_height - 128);
    p.framesLeft = p.framesTotal = 1 << 30;
    PictureList.pictures.push_back(std::move(p));
  }
  PictureList_RebuildIndex(PictureList);
}

// The scene, the game and the library ended.
void Stop() {
  if (!g_scene) return;
  Scene_Destroy(*g_scene);
  g_scene.reset();
  PictureList_Clear(false);
  Gfx_ReleaseGraphics();
  VzRun_End();
  VuZor::System_End();
}

// The demo game loaded, the library started at width x height and the scene built.
void Start(int width, int height) {
  if (g_scene && g_width == width && g_height == height) return;
  Stop();
  g_width = width;
  g_height = height;
  // Headless whatever the machine has: the frame is measured on the software renderer.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (!Tool_StartInGameFolder("frame_bench", VZ_DEMO_DIR, "")) std::abort();
  std::string error;
  if (!VzRun_LoadGame(VzRun_Options(), &error)) {
    std::fprintf(stderr, "frame_bench: %s\n", error.c_str());
    std::abort();
  }
  App_ScreenWidth = width;
  App_ScreenHeight = height;
  App_ScreenScale = 1;
  SysState_SetScreenDefaults();
  VuZor::Graphics_SetVsyncWait(0);
  Bench_StartLibrary(width, height, 32);
  VuZor::Graphics_SetDrawTarget(-2);
  GameFont_SetupFallbacks();
  Text_BuildIconList();
  if (!VzRun_SetupMap(1, -1, -1, &error)) std::abort();
  AddCharacters(60);
  AddPictures(20);
  SystemInfo.messagePendingText = "The village square at noon.\nA message window over the map.";
  g_scene = std::make_unique<Game_Scene>();
  Scene_Construct(*g_scene);
  Scene_LoadWindowSkins();
  g_scene->timing.drawFlag = 1;
  Scene_UpdateFrame(*g_scene);
  if (const char* shot = std::getenv("VZ_FRAME_BENCH_SHOT")) {
    // To look at what the benchmark draws.
    AutoPlay_WriteScreenPng(std::string(shot) + "-" + std::to_string(width) + ".png");
  }
}

std::vector<double> g_frameMs[2];

void BM_UpdateAndDraw(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  Start(width, height);
  const auto begin = std::chrono::steady_clock::now();
  int64_t frames = 0;
  for (auto _ : state) {
    g_scene->timing.drawFlag = 1;
    Scene_UpdateFrame(*g_scene);
    ++frames;
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  if (frames > 0) g_frameMs[width == 640 ? 0 : 1].push_back(ms / static_cast<double>(frames));
  state.counters["ms_per_frame"] = benchmark::Counter(ms / static_cast<double>(std::max<int64_t>(1, frames)));
}
BENCHMARK(BM_UpdateAndDraw)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);

// Map events crowded on one tile of the village map, each moving at random as often as it may: the
// map's update of its first 120 frames (no drawing) with 2,000 to 32,000 of them. Every step looks
// its event up; the events a second should stay the same as there are more.
void CrowdOneTile(int32_t n) {
  for (Game_Event& e : CurrentMap.events) Event_DestroyMembers(e);
  CurrentMap.events.clear();
  CurrentMap.mapData.events.clear();
  CurrentMap.events.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    Game_MapEvent stored = MapEvent_Construct();
    stored.id = 1000 + i;
    stored.x = CurrentMap.width / 2;
    stored.y = CurrentMap.height / 2;
    stored.pages[0].graphicName = "CharaChip/Villager.png";
    stored.pages[0].route.moveType = 2;
    stored.pages[0].route.moveSpeed = 6;
    stored.pages[0].route.moveFrequency = 0;  // a step whenever the last one is done
    CurrentMap.mapData.events.push_back(stored);
    CurrentMap.events.emplace_back();
    Event_Construct(CurrentMap.events.back(), CurrentMap.mapId, stored);
  }
}

void BM_CrowdedTile(benchmark::State& state) {
  Start(640, 480);
  const int32_t n = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    CrowdOneTile(n);
    const auto begin = std::chrono::steady_clock::now();
    for (int frame = 0; frame < 120; ++frame) CurrentMap_Update();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / 120);
  }
  state.SetItemsProcessed(state.iterations() * n);
  Stop();  // the next benchmark starts on the map as it was
}
BENCHMARK(BM_CrowdedTile)->Arg(2000)->Arg(8000)->Arg(32000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

struct Paced {
  double jitterMs = 0, meanIntervalMs = 0, cpuPercent = 0, firstFrameMs = 0;
  double offFrames = 0;  // intervals more than 1 ms off the 16.65 ms period: a machine's late wake-ups show here
  double maxIntervalMs = 0;  // the longest stall
  // Intervals under 8 ms: the slower pacing's (a frame counter below 54 after a stall) runs of
  // one long and two short frames.
  double shortFrames = 0;
  // A bare sleeping loop run beside Game: its jitter over the same frames, and how many of Game's
  // stalls (intervals over 25 ms outside the slower pacing) it met too.
  double besideJitterMs = 0, stalls = 0, stallsMachine = 0;
  // The processor use were every frame to cost what the median frame costs: a machine whose stalls
  // are counted as the running thread's time adds them to cpuPercent, not here.
  double medianCpuPercent = 0;
};
std::vector<Paced> g_paced[2];
std::vector<Paced> g_floor;  // the bare sleep loop beside each run of Game

constexpr double kPeriodMs = 16.65;

// Mean interval, jitter (standard deviation) and the intervals more than 1 ms off the period.
void IntervalStatistics(const std::vector<double>& intervals, Paced& r) {
  double sum = 0, squares = 0;
  for (double v : intervals) sum += v;
  r.meanIntervalMs = sum / static_cast<double>(intervals.size());
  for (double v : intervals) squares += (v - r.meanIntervalMs) * (v - r.meanIntervalMs);
  r.jitterMs = std::sqrt(squares / static_cast<double>(intervals.size()));
  r.offFrames = r.shortFrames = r.maxIntervalMs = 0;
  for (double v : intervals) {
    r.offFrames += std::fabs(v - kPeriodMs) > 1.0 ? 1 : 0;
    r.shortFrames += v < 8.0 ? 1 : 0;
    r.maxIntervalMs = std::max(r.maxIntervalMs, v);
  }
}

int64_t NowNs(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// What this machine allows: a thread doing nothing but sleep to absolute deadlines 16.65 ms apart
// (as Game's pacing does, with the same exact timer slack), its wake-ups taken as frame starts.
// Its jitter is the floor under Game's; its processor use is what waking alone costs here.
Paced MachineFloor(int periods) {
  Paced r;
  std::thread loop([&] {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::vector<double> intervals;
    const int64_t periodNs = 16650000;
    int64_t deadline = NowNs(CLOCK_MONOTONIC), last = 0;
    const int64_t cpu0 = NowNs(CLOCK_THREAD_CPUTIME_ID), wall0 = deadline;
    for (int i = 0; i <= periods; ++i) {
      deadline += periodNs;
      timespec at{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
      }
      const int64_t woke = NowNs(CLOCK_MONOTONIC);
      if (i > 0) intervals.push_back(static_cast<double>(woke - last) / 1e6);
      last = woke;
    }
    IntervalStatistics(intervals, r);
    r.cpuPercent = 100.0 * static_cast<double>(NowNs(CLOCK_THREAD_CPUTIME_ID) - cpu0) /
                   static_cast<double>(NowNs(CLOCK_MONOTONIC) - wall0);
  });
  loop.join();
  return r;
}

// The same bare loop running beside Game, its deadlines and wake-ups kept (steady clock, ns): a
// stall of Game's that the loop also met at that moment is the machine's, not Game's.
class FloorBeside {
 public:
  FloorBeside()
      : loop_([this] {
          prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
          int64_t deadline = NowNs(CLOCK_MONOTONIC);
          while (!stop_) {
            deadline += 16650000;
            timespec at{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            wakes_.push_back({deadline, NowNs(CLOCK_MONOTONIC)});
          }
        }) {}
  // Joins the loop; then the wake-ups can be read.
  void Stop() {
    stop_ = true;
    loop_.join();
  }
  // The loop's frame intervals between two moments.
  std::vector<double> IntervalsBetween(int64_t fromNs, int64_t toNs) const {
    std::vector<double> out;
    for (size_t i = 1; i < wakes_.size(); ++i)
      if (wakes_[i - 1].second >= fromNs && wakes_[i].second <= toNs)
        out.push_back(static_cast<double>(wakes_[i].second - wakes_[i - 1].second) / 1e6);
    return out;
  }
  // Whether the loop woke more than `lateNs` late for a deadline between two moments.
  bool LateBetween(int64_t fromNs, int64_t toNs, int64_t lateNs) const {
    for (const auto& [deadline, woke] : wakes_)
      if (deadline >= fromNs - 16650000 && deadline <= toNs && woke - deadline > lateNs) return true;
    return false;
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::pair<int64_t, int64_t>> wakes_;  // deadline, wake-up
  std::thread loop_;
};

constexpr int kMapFrom = 121;   // the new game started at frame 50 and the map is up, its rate measured
constexpr int kPacedFrames = 600;

// `Game` on the demo game: "New game" chosen on the title, then 600 paced frames on the village
// map, under SDL's dummy video driver (argument 0) or on the display that DISPLAY names (1, for
// example under xvfb-run). The frame intervals are taken between the paced frame starts (where
// the frame before is presented); the processor time is the process's own over those frames.
void BM_GamePaced(benchmark::State& state) {
  const bool display = state.range(0) == 1;
  if (display && !std::getenv("DISPLAY")) {
    state.SkipWithError("no DISPLAY (run under xvfb-run for the real-window figures)");
    return;
  }
  const std::string game = (fs::path(VZ_BIN_DIR) / "Game").string();
  const std::string saves = Bench_EnterScratchFolder("vz-frame-bench");
  const std::string keys = saves + "/keys.txt";
  if (FILE* f = std::fopen(keys.c_str(), "w")) {
    std::fputs("50-51 ok\n", f);  // "New game"
    std::fclose(f);
  }
  for (auto _ : state) {
    std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy", "VZ_GAME_TIMING=frames"};
    if (!display) env.push_back("SDL_VIDEODRIVER=dummy");
    for (const std::string& v : Bench_Environment())
      if (v.rfind("SDL_", 0) != 0 && v.rfind("VZ_GAME_TIMING=", 0) != 0) env.push_back(v);
    const auto start = std::chrono::steady_clock::now();
    FloorBeside beside;
    const BenchRun run = Bench_RunProgram({game, "-f", VZ_DEMO_DIR, "--frames", std::to_string(kMapFrom + kPacedFrames),
                                           "--input", keys, "--save-path", saves},
                                          env, 2);
    beside.Stop();
    const std::vector<BenchGameFrame> frames = Bench_ParseGameFrames(run.output);
    if (!run.ok || frames.size() < static_cast<size_t>(kMapFrom + kPacedFrames)) {
      state.SkipWithError("Game did not run");
      std::fprintf(stderr, "%s\n", run.output.c_str());
      return;
    }
    // A frame's start: its stamp less what followed the pacing.
    auto startNs = [&](size_t i) { return frames[i].atNs - (frames[i].update - frames[i].pace) * 1000; };
    Paced r;
    const long long launchNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    // Frame 1 is presented when pass 2 presents.
    r.firstFrameMs = static_cast<double>(frames[1].atNs - (frames[1].update - frames[1].present) * 1000 - launchNs) / 1e6;
    std::vector<double> intervals;
    const size_t first = kMapFrom - 1, last = frames.size() - 1;
    for (size_t i = first + 1; i <= last; ++i) intervals.push_back(static_cast<double>(startNs(i) - startNs(i - 1)) / 1e6);
    IntervalStatistics(intervals, r);
    // Game's stalls (intervals over 25 ms, not the slower pacing's long frames, which two short
    // ones follow) and those the loop beside it met too (woken over 5 ms late for a deadline
    // inside the stall).
    Paced besideStats;
    IntervalStatistics(beside.IntervalsBetween(startNs(first), startNs(last)), besideStats);
    r.besideJitterMs = besideStats.jitterMs;
    auto intervalMs = [&](size_t i) { return static_cast<double>(startNs(i) - startNs(i - 1)) / 1e6; };
    for (size_t i = first + 1; i <= last; ++i) {
      if (intervalMs(i) <= 25.0 || (i < last && intervalMs(i + 1) < 8.0)) continue;
      ++r.stalls;
      if (beside.LateBetween(startNs(i - 1), startNs(i), 5000000)) ++r.stallsMachine;
    }
    r.cpuPercent = 100.0 * static_cast<double>(frames[last].cpu - frames[first].cpu) * 1000 /
                   static_cast<double>(frames[last].atNs - frames[first].atNs);
    std::vector<long long> frameCpu;
    for (size_t i = first + 1; i <= last; ++i) frameCpu.push_back(frames[i].cpu - frames[i - 1].cpu);
    std::nth_element(frameCpu.begin(), frameCpu.begin() + static_cast<ptrdiff_t>(frameCpu.size() / 2), frameCpu.end());
    r.medianCpuPercent = 100.0 * static_cast<double>(frameCpu[frameCpu.size() / 2]) / 1000.0 / r.meanIntervalMs;
    g_paced[display ? 1 : 0].push_back(r);
    state.counters["jitter_ms"] = r.jitterMs;
    state.counters["interval_ms"] = r.meanIntervalMs;
    state.counters["cpu_percent"] = r.cpuPercent;
    state.counters["median_frame_cpu_percent"] = r.medianCpuPercent;
    state.counters["first_frame_ms"] = r.firstFrameMs;
    state.counters["off_frames"] = r.offFrames;
    state.counters["max_interval_ms"] = r.maxIntervalMs;
    state.counters["short_frames"] = r.shortFrames;
    state.counters["beside_jitter_ms"] = r.besideJitterMs;
    state.counters["stalls"] = r.stalls;
    state.counters["stalls_machine"] = r.stallsMachine;
    if (!display) {
      // The floor, right after Game on the same machine.
      const Paced floor = MachineFloor(kPacedFrames);
      g_floor.push_back(floor);
      state.counters["floor_jitter_ms"] = floor.jitterMs;
      state.counters["floor_off_frames"] = floor.offFrames;
      state.counters["floor_max_interval_ms"] = floor.maxIntervalMs;
    }
  }
}
BENCHMARK(BM_GamePaced)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

void Summary(const char* what, const std::vector<double>& v, const char* unit) {
  if (v.empty()) return;
  std::printf("%s: %.3f %s (%.3f-%.3f)\n", what, BenchRateReporter::Mean(v), unit, BenchRateReporter::Min(v),
              BenchRateReporter::Max(v));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Summary("update + draw, 640 x 480 (goal under 2 ms)", g_frameMs[0], "ms a frame");
  Summary("update + draw, 1280 x 720", g_frameMs[1], "ms a frame");
  for (int display = 0; display < 2; ++display) {
    std::vector<double> jitter, cpu, first, interval, off, medianCpu, longest, shortOnes, besideJitter, stalls,
        stallsMachine;
    for (const Paced& p : g_paced[display]) {
      besideJitter.push_back(p.besideJitterMs);
      stalls.push_back(p.stalls);
      stallsMachine.push_back(p.stallsMachine);
      longest.push_back(p.maxIntervalMs);
      shortOnes.push_back(p.shortFrames);
      medianCpu.push_back(p.medianCpuPercent);
      off.push_back(p.offFrames);
      jitter.push_back(p.jitterMs);
      cpu.push_back(p.cpuPercent);
      first.push_back(p.firstFrameMs);
      interval.push_back(p.meanIntervalMs);
    }
    const std::string where = display ? "Game on the display" : "Game, dummy video";
    Summary((where + ", 600 paced frames on the map: mean frame interval").c_str(), interval, "ms");
    Summary((where + ", 600 paced frames on the map: jitter (goal under 1 ms)").c_str(), jitter, "ms");
    Summary((where + ", 600 paced frames on the map: intervals more than 1 ms off 16.65 ms").c_str(), off, "of 600");
    Summary((where + ", 600 paced frames on the map: longest interval").c_str(), longest, "ms");
    Summary((where + ", 600 paced frames on the map: intervals under 8 ms (the slower pacing after a stall)").c_str(),
            shortOnes, "of 600");
    Summary((where + ", 600 paced frames on the map: a bare sleeping loop's jitter beside it").c_str(), besideJitter,
            "ms");
    Summary((where + ", 600 paced frames on the map: stalls (intervals over 25 ms, not the slower pacing's)").c_str(), stalls, "");
    Summary((where + ", 600 paced frames on the map: of those, met by the loop beside it too").c_str(), stallsMachine,
            "");
    Summary((where + ", 600 paced frames on the map: processor use (goal under 10 %)").c_str(), cpu, "% of one core");
    Summary((where + ", 600 paced frames on the map: processor use at the median frame's cost").c_str(), medianCpu,
            "% of one core");
    Summary((where + ": launch to the first presented frame (goal under 300 ms)").c_str(), first, "ms");
    // One slow start (a busy machine's late wake-ups) moves the mean: the median beside it.
    if (!first.empty())
      std::printf("%s: launch to the first presented frame, median of %zu: %.3f ms\n", where.c_str(), first.size(),
                  BenchRateReporter::Median(first));
    if (!display && !g_floor.empty()) {
      std::vector<double> fJitter, fInterval, fOff, fCpu, fLongest;
      for (const Paced& p : g_floor) {
        fLongest.push_back(p.maxIntervalMs);
        fJitter.push_back(p.jitterMs);
        fInterval.push_back(p.meanIntervalMs);
        fOff.push_back(p.offFrames);
        fCpu.push_back(p.cpuPercent);
      }
      const std::string floor = "machine floor, a bare loop sleeping to 600 deadlines 16.65 ms apart after each run";
      Summary((floor + ": mean interval").c_str(), fInterval, "ms");
      Summary((floor + ": jitter").c_str(), fJitter, "ms");
      Summary((floor + ": intervals more than 1 ms off 16.65 ms").c_str(), fOff, "of 600");
      Summary((floor + ": longest interval").c_str(), fLongest, "ms");
      Summary((floor + ": processor use").c_str(), fCpu, "% of one core");
    }
  }
  Stop();
  return 0;
}
