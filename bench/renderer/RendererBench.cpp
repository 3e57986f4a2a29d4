// `Game` on the demo game's village on each renderer (`--renderer software|d3d11|d3d9`), in a
// window on an X server of the bench's own (the bench runs itself again under the tests' Xvfb
// script), where the hardware back ends draw in the window's GL context on Mesa's llvmpipe, a
// rasterizer on the processor: "New game" at frame 50, then 600 frames paced at 60 a second on the
// map with its opening message. Per run: the processor time the process used over those frames
// (every thread: the rasterizer's own among them) as a share of one core, and the frames run and
// drawn per second (the frame loop skips a drawing when it falls behind). The renderers run in turn
// round after round; each run's report names the renderer that drew, so a fall back to software
// does not pass for a hardware run. Argument N > 0: N threads of this process spin beside each run
// (half the processors, then all), a busy machine, where what counts is the frame rate each
// renderer still holds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/BenchGameFrames.h"
#include "../common/BenchProcess.h"
#include "../common/BenchXvfb.h"
#include "../../tests/TempFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kNewGame = 50;      // "New game" is confirmed at this frame
constexpr int kMapFrom = 121;     // the village is up and its rate measured from here
constexpr int kPacedFrames = 600;

struct Renderer {
  const char* name;
  const char* option;
};
constexpr Renderer kRenderers[] = {{"software", "software"}, {"Direct3D 11", "d3d11"}, {"Direct3D 9", "d3d9"}};

struct Run {
  double cpuPercent = 0, framesPerSecond = 0, drawnPerSecond = 0;
};
// By load (spinning threads), then renderer.
std::map<int, std::map<std::string, std::vector<Run>>> g_runs;
fs::path g_folder;
bool g_onX = false;

// Spins `count` threads until it goes.
class Load {
 public:
  explicit Load(int count) {
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([this] {
        volatile unsigned long x = 0;
        while (!stop_.load(std::memory_order_relaxed)) x = x + 1;
      });
  }
  ~Load() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One run on a renderer; false (with what it said) when it did not run or drew on another.
bool RunOn(const Renderer& r, int load, Run* out) {
  const fs::path report = g_folder / "report.json", saves = g_folder / "saves";
  std::error_code ignored;
  fs::remove(report, ignored);
  fs::create_directories(saves, ignored);
  std::vector<std::string> env = {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "VZ_GAME_TIMING=frames",
                                  "VZ_LOCK_DIR=" + (g_folder / "locks").string()};
  for (const std::string& v : Bench_Environment())
    if (v.rfind("SDL_", 0) != 0 && v.rfind("VZ_GAME_TIMING=", 0) != 0 && v.rfind("VZ_LOCK_DIR=", 0) != 0)
      env.push_back(v);
  BenchRun run;
  {
    Load busy(load);
    run = Bench_RunProgram({(fs::path(VZ_BIN_DIR) / "Game").string(), "-f", (g_folder / "game").string(), "--renderer",
                            r.option, "--frames", std::to_string(kMapFrom + kPacedFrames), "--input",
                            (g_folder / "keys.txt").string(), "--save-path", saves.string(), "--report",
                            report.string()},
                           env, 2);
  }
  const std::vector<BenchGameFrame> frames = Bench_ParseGameFrames(run.output);
  const std::string json = ReadFile(report);
  if (!run.ok || frames.size() < static_cast<size_t>(kMapFrom + kPacedFrames) ||
      json.find(std::string("\"renderer\":\"") + r.option + "\"") == std::string::npos) {
    std::fprintf(stderr, "Game --renderer %s did not run on it:\n%s\n%s\n", r.option, json.c_str(), run.output.c_str());
    return false;
  }
  const BenchGameFrame &first = frames[kMapFrom - 1], &last = frames.back();
  const double seconds = static_cast<double>(last.atNs - first.atNs) / 1e9;
  long drawn = 0;
  for (size_t i = kMapFrom; i < frames.size(); ++i) drawn += frames[i].drew ? 1 : 0;
  out->cpuPercent = 100.0 * static_cast<double>(last.cpu - first.cpu) / 1e6 / seconds;
  out->framesPerSecond = static_cast<double>(frames.size() - kMapFrom) / seconds;
  out->drawnPerSecond = static_cast<double>(drawn) / seconds;
  return true;
}

void BM_VillageByRenderer(benchmark::State& state) {
  if (!g_onX) {
    state.SkipWithError("no X server of the bench's own (is Xvfb installed?)");
    return;
  }
  const int load = static_cast<int>(state.range(0));
  size_t round = 0;
  for (auto _ : state) {
    // Each renderer once a round, the order turning by one, so that none always follows another.
    for (size_t k = 0; k < std::size(kRenderers); ++k) {
      const Renderer& r = kRenderers[(k + round) % std::size(kRenderers)];
      Run run;
      if (!RunOn(r, load, &run)) {
        state.SkipWithError("a renderer did not run");
        return;
      }
      g_runs[load][r.name].push_back(run);
    }
    ++round;
  }
}
const int kCores = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
BENCHMARK(BM_VillageByRenderer)->Arg(0)->Arg(kCores / 2)->Arg(kCores)->Iterations(5)->Unit(benchmark::kSecond);

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void Print() {
  for (const auto& [load, byRenderer] : g_runs) {
    std::printf("\nGame on the demo's village, %d paced frames in a window (Xvfb, llvmpipe)%s:\n", kPacedFrames,
                load ? (", " + std::to_string(load) + " threads spinning beside it").c_str() : "");
    for (const Renderer& r : kRenderers) {
      auto it = byRenderer.find(r.name);
      if (it == byRenderer.end()) continue;
      std::vector<double> cpu, fps, drawn;
      for (const Run& run : it->second) {
        cpu.push_back(run.cpuPercent);
        fps.push_back(run.framesPerSecond);
        drawn.push_back(run.drawnPerSecond);
      }
      std::printf("  %-12s processor %5.1f %% of one core (%.1f-%.1f), %5.1f frames/s, %5.1f drawn/s (medians of %zu)\n",
                  r.name, Median(cpu), *std::min_element(cpu.begin(), cpu.end()),
                  *std::max_element(cpu.begin(), cpu.end()), Median(fps), Median(drawn), cpu.size());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_onX = Bench_OnOwnXServer(argc, argv, VZ_XVFB_SCRIPT, "VZ_RENDERER_BENCH_ON_X");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vztest::TempFolder folder("vz-renderer-bench");  // removed when the program ends
  g_folder = folder.path();
  std::error_code error;
  fs::copy(VZ_DEMO_DIR, g_folder / "game", fs::copy_options::recursive, error);
  if (error) {
    std::fprintf(stderr, "cannot copy the demo game %s: %s\n", VZ_DEMO_DIR, error.message().c_str());
    return 1;
  }
  std::ofstream(g_folder / "keys.txt") << kNewGame << "-" << kNewGame + 1 << " ok\n";
  fs::create_directories(g_folder / "locks", error);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Print();
  return 0;
}
