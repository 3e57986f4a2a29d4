// How long `Game` takes from its start to the end of its first message-pump pass, headless on the
// demo game: the time from just before the program is started to the moments it names (it prints
// them on the steady clock when VZ_GAME_TIMING is set): the first pump pass, and the first frame
// drawn, which comes after the start-up's eleven 16 ms pumping waits, and presented (at the start
// of the next frame, after its pacing wait); and the whole run of two frames. Goal: the first pump
// pass in under 100 ms; the first frame presented under 300 ms. The runs follow one another: the
// game's own frame benchmark gives the same moment for a launch after the machine has idled. It also gives the start-up's steps that
// `Game` names (when each was reached, and the page faults its main thread had taken by then):
// on a machine where a first touch of memory is dear, they show where the time went.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/BenchProcess.h"
#include "../../tests/TempFolder.h"

namespace fs = std::filesystem;

namespace {

struct Step {
  std::string name;
  double ms = 0;
  long faults = 0;  // the main thread's so far
};
struct Sample {
  double firstPumpMs = -1;
  double firstFrameMs = -1;
  double presentedMs = -1;
  double wholeRunMs = -1;
  std::vector<Step> steps;
};
std::vector<Sample> g_samples;
fs::path g_game;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One run of `Game -f FOLDER --frames 2`; false when it did not start or did not say when its
// first pump pass was done.
bool RunOnce(const fs::path& program, Sample* out) {
  std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "VZ_GAME_TIMING=1"};
  // The caller's own settings (other VZ_ and SDL_ ones among them) go through; only the three set
  // here are replaced.
  for (const std::string& v : Bench_Environment())
    if (v.rfind("SDL_VIDEODRIVER=", 0) != 0 && v.rfind("SDL_AUDIODRIVER=", 0) != 0 && v.rfind("VZ_GAME_TIMING=", 0) != 0)
      env.push_back(v);
  const int64_t start = NowNs();
  const BenchRun run = Bench_RunProgram({program.string(), "-f", g_game.string(), "--frames", "2"}, env, 2);
  const int64_t end = NowNs();
  auto moment = [&](const char* key) -> long long {
    const size_t at = run.output.find(key);
    return at == std::string::npos ? -1
                                   : std::strtoll(run.output.c_str() + at + std::char_traits<char>::length(key), nullptr, 10);
  };
  const long long firstPump = moment("first message-pump pass done at "), firstFrame = moment("first frame drawn at "),
                  presented = moment("first frame presented at ");
  if (!run.ok || firstPump < 0 || firstFrame < 0 || presented < 0) {
    std::fprintf(stderr, "Game did not run as expected:\n%s\n", run.output.c_str());
    return false;
  }
  out->firstPumpMs = static_cast<double>(firstPump - start) / 1e6;
  out->firstFrameMs = static_cast<double>(firstFrame - start) / 1e6;
  out->presentedMs = static_cast<double>(presented - start) / 1e6;
  out->wholeRunMs = static_cast<double>(end - start) / 1e6;
  // "Game: step NAME at NS ns faults THREAD of PROCESS"
  for (size_t at = run.output.find("Game: step "); at != std::string::npos; at = run.output.find("Game: step ", at + 1)) {
    char name[32];
    long long ns = 0;
    long faults = 0, all = 0;
    if (std::sscanf(run.output.c_str() + at, "Game: step %31s at %lld ns faults %ld of %ld", name, &ns, &faults, &all) == 4)
      out->steps.push_back({name, static_cast<double>(ns - start) / 1e6, faults});
  }
  return true;
}

void BM_GameFirstPumpPass(benchmark::State& state) {
  const fs::path program = fs::path(VZ_BIN_DIR) / "Game";
  for (auto _ : state) {
    Sample s;
    if (!RunOnce(program, &s)) {
      state.SkipWithError("Game did not report its first pump pass");
      break;
    }
    g_samples.push_back(s);
    state.SetIterationTime(s.firstPumpMs / 1000.0);
  }
}
BENCHMARK(BM_GameFirstPumpPass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void Summarise(const char* what, std::vector<double> v) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  std::printf("  %-32s median %6.1f ms  (min %6.1f, max %6.1f, %zu runs)\n", what, v[v.size() / 2], v.front(),
              v.back(), v.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // A copy of the demo game, so that the runs write their log beside the copy only.
  const vztest::TempFolder folder("vz-startup-bench");  // removed when the program ends
  g_game = folder / "game";
  std::error_code error;
  fs::copy(VZ_DEMO_DIR, g_game, fs::copy_options::recursive, error);
  if (error) {
    std::fprintf(stderr, "cannot copy the demo game %s: %s\n", VZ_DEMO_DIR, error.message().c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::vector<double> first, frame, presented, whole;
  for (const Sample& s : g_samples) {
    first.push_back(s.firstPumpMs);
    frame.push_back(s.firstFrameMs);
    presented.push_back(s.presentedMs);
    whole.push_back(s.wholeRunMs);
  }
  std::printf("\nGame on the demo game, headless (goals: first pump pass under 100 ms, first frame presented under "
              "300 ms):\n");
  Summarise("start to first pump pass done", first);
  Summarise("start to first frame drawn", frame);
  Summarise("start to first frame presented", presented);
  Summarise("whole run of two frames", whole);
  // The steps in the order of the first run, each with its medians over the runs.
  if (!g_samples.empty() && !g_samples.front().steps.empty()) {
    std::printf("  steps (median ms from the start / main thread's page faults so far):\n");
    for (const Step& step : g_samples.front().steps) {
      std::vector<double> ms, faults;
      for (const Sample& s : g_samples)
        for (const Step& t : s.steps)
          if (t.name == step.name) {
            ms.push_back(t.ms);
            faults.push_back(static_cast<double>(t.faults));
          }
      std::sort(ms.begin(), ms.end());
      std::sort(faults.begin(), faults.end());
      std::printf("    %-10s %6.1f ms  %6.0f faults\n", step.name.c_str(), ms[ms.size() / 2], faults[faults.size() / 2]);
    }
  }
  return 0;
}
