// The game frame on the demo game's village map, in this process on one core (software renderer,
// SDL's dummy video driver): the map's three tile layers, 60 characters, 20 pictures and an open
// message window, each frame updated and drawn (`Scene_UpdateFrame` with the draw flag set), at
// 640 x 480 and 1280 x 720. And `Game` itself as a process on the demo game: 600 paced frames,
// the standard deviation of the frame intervals and the processor time used, and the time from
// the launch to its first drawn frame.
// Goals: the 640 x 480 frame under 2 ms; jitter under 1 ms at 60 frames a second with under 10 %
// of one core; the first frame under 300 ms after the launch.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../common/BenchLibrary.h"
#include "../common/BenchProcess.h"
#include "../common/BenchRates.h"
#include "Globals.h"
#include "RoVirozeruScreen.h"
#include "StandIns_Shell.h"
#include "SystemInfo.h"
#include "ToolStart.h"
#include "VzRunGame.h"
#include "Windows/VzSystemWin.h"
#include "map/MapDrawing.h"
#include "presentation/GameFont.h"
#include "presentation/GraphicCache.h"
#include "presentation/Picture.h"
#include "presentation/SystemState.h"
#include "shell/AutoPlay.h"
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
  const int32_t graph = Gfx_Handle(Gfx_FindEntry(name), 0);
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

struct Paced {
  double jitterMs = 0, meanIntervalMs = 0, cpuPercent = 0, firstFrameMs = 0;
};
std::vector<Paced> g_paced;

double CpuSecondsOfChildren() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// `Game` on the demo game for 600 paced frames, headless.
void BM_GamePaced(benchmark::State& state) {
  const std::string game = (fs::path(VZ_BIN_DIR) / "Game").string();
  const std::string saves = Bench_EnterScratchFolder("vz-frame-bench");
  for (auto _ : state) {
    std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "VZ_GAME_TIMING=frames"};
    for (const std::string& v : Bench_Environment())
      if (v.rfind("SDL_", 0) != 0 && v.rfind("VZ_GAME_TIMING=", 0) != 0) env.push_back(v);
    const double cpuBefore = CpuSecondsOfChildren();
    const auto start = std::chrono::steady_clock::now();
    const BenchRun run =
        Bench_RunProgram({game, "-f", VZ_DEMO_DIR, "--frames", "600", "--save-path", saves}, env, 2);
    const auto end = std::chrono::steady_clock::now();
    const double cpu = CpuSecondsOfChildren() - cpuBefore;
    if (!run.ok) {
      state.SkipWithError("Game did not run");
      std::fprintf(stderr, "%s\n", run.output.c_str());
      return;
    }
    std::vector<long long> at;
    for (size_t p = run.output.find("Game: frame "); p != std::string::npos; p = run.output.find("Game: frame ", p + 1)) {
      const size_t ns = run.output.find(" at ", p);
      at.push_back(std::strtoll(run.output.c_str() + ns + 4, nullptr, 10));
    }
    Paced r;
    const long long startNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    if (!at.empty()) r.firstFrameMs = static_cast<double>(at.front() - startNs) / 1e6;
    // Intervals after the first second, when the frame counter has measured the rate.
    std::vector<double> intervals;
    for (size_t i = 61; i < at.size(); ++i) intervals.push_back(static_cast<double>(at[i] - at[i - 1]) / 1e6);
    double sum = 0, squares = 0;
    for (double v : intervals) sum += v;
    r.meanIntervalMs = intervals.empty() ? 0 : sum / static_cast<double>(intervals.size());
    for (double v : intervals) squares += (v - r.meanIntervalMs) * (v - r.meanIntervalMs);
    r.jitterMs = intervals.empty() ? 0 : std::sqrt(squares / static_cast<double>(intervals.size()));
    r.cpuPercent = 100.0 * cpu / std::chrono::duration<double>(end - start).count();
    g_paced.push_back(r);
    state.counters["jitter_ms"] = r.jitterMs;
    state.counters["interval_ms"] = r.meanIntervalMs;
    state.counters["cpu_percent"] = r.cpuPercent;
    state.counters["first_frame_ms"] = r.firstFrameMs;
  }
}
BENCHMARK(BM_GamePaced)->Iterations(1)->Unit(benchmark::kSecond);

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
  std::vector<double> jitter, cpu, first, interval;
  for (const Paced& p : g_paced) {
    jitter.push_back(p.jitterMs);
    cpu.push_back(p.cpuPercent);
    first.push_back(p.firstFrameMs);
    interval.push_back(p.meanIntervalMs);
  }
  Summary("Game, 600 paced frames: mean frame interval", interval, "ms");
  Summary("Game, 600 paced frames: jitter (goal under 1 ms)", jitter, "ms");
  Summary("Game, 600 paced frames: processor use (goal under 10 %)", cpu, "% of one core");
  Summary("Game: launch to the first drawn frame (goal under 300 ms)", first, "ms");
  Stop();
  return 0;
}
