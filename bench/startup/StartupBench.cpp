// How long `Game` takes from its start to the end of its first message-pump pass, headless on the
// demo game: the time from just before the program is started to the moments it names (it prints
// them on the steady clock when VZ_GAME_TIMING is set): the first pump pass, and the first frame
// drawn, which comes after the start-up's eleven 16 ms pumping waits, and presented (at the start
// of the next frame, after its pacing wait); and the whole run of two frames. Goal: the first pump
// pass in under 100 ms; the first frame presented under 300 ms. The runs follow one another: the
// game's own frame benchmark gives the same moment for a launch after the machine has idled. It also gives the start-up's steps that
// `Game` names (when each was reached, and the page faults its main thread had taken by then):
// on a machine where a first touch of memory is dear, they show where the time went.
//
// Then the start-up on each renderer (`--renderer software|d3d11|d3d9`) to the first frame
// presented, in turn round after round, on an X server of the bench's own (the hardware back ends
// draw in a window's GL context, Mesa's llvmpipe here): the bench runs itself again under the tests'
// Xvfb script. Each run's report names the renderer that drew, so a fall back to software does not
// pass for a hardware start. The summary gives Direct3D 9's time over Direct3D 11's and each over
// the software renderer's, the median of the rounds' ratios with their 10th and 90th percentiles
// (more rounds: --benchmark_repetitions=N). Direct3D 9's start measures the vertical blank: a few
// test-play runs on it give that span from their log (from the device's last start-up line to the
// first of its capabilities), and the summary gives its share of Direct3D 9's start.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../common/BenchPaired.h"
#include "../common/BenchProcess.h"
#include "../common/BenchXvfb.h"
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

// One run of `Game -f FOLDER --frames 2` with the arguments given after them, headless or on the
// X server; false when it did not start or did not say when its first pump pass was done.
bool RunOnce(const fs::path& program, Sample* out, const std::vector<std::string>& more = {}, bool onX = false) {
  std::vector<std::string> env = {onX ? "SDL_VIDEODRIVER=x11" : "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                  "VZ_GAME_TIMING=1"};
  // The caller's own settings (other VZ_ and SDL_ ones among them) go through; only the three set
  // here are replaced.
  for (const std::string& v : Bench_Environment())
    if (v.rfind("SDL_VIDEODRIVER=", 0) != 0 && v.rfind("SDL_AUDIODRIVER=", 0) != 0 && v.rfind("VZ_GAME_TIMING=", 0) != 0)
      env.push_back(v);
  std::vector<std::string> args = {program.string(), "-f", g_game.string(), "--frames", "2"};
  args.insert(args.end(), more.begin(), more.end());
  const int64_t start = NowNs();
  const BenchRun run = Bench_RunProgram(args, env, 2);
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

void Summarise(const std::string& what, std::vector<double> v) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  std::printf("  %-36s median %6.1f ms  (min %6.1f, max %6.1f, %zu runs)\n", what.c_str(), v[v.size() / 2], v.front(),
              v.back(), v.size());
}

// The renderers on the X server, by their names in the summary and on the command line.
struct Renderer {
  const char* name;
  const char* option;
};
constexpr Renderer kRenderers[] = {{"software", "software"}, {"Direct3D 11", "d3d11"}, {"Direct3D 9", "d3d9"}};
BenchPaired g_renderers;
std::map<std::string, std::vector<Sample>> g_rendererSamples;
std::vector<double> g_measurementMs;
bool g_onX = false;  // run again under the X server of the bench's own
bool g_rendererFailed = false;

// A run on a renderer, its report read back: the renderer that drew, "" when the run failed.
std::string RunOnRenderer(const Renderer& r, Sample* out, const std::vector<std::string>& more = {}) {
  const fs::path report = g_game.parent_path() / "report.json";
  std::error_code ignored;
  fs::remove(report, ignored);
  std::vector<std::string> args = {"--renderer", r.option, "--report", report.string()};
  args.insert(args.end(), more.begin(), more.end());
  if (!RunOnce(fs::path(VZ_BIN_DIR) / "Game", out, args, true)) return "";
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  const std::string json = text.str(), key = "\"renderer\":\"";
  const size_t at = json.find(key);
  return at == std::string::npos ? "" : json.substr(at + key.size(), json.find('"', at + key.size()) - at - key.size());
}

void BM_GameFirstFrameByRenderer(benchmark::State& state) {
  if (!g_onX) {
    state.SkipWithError("no X server of the bench's own (is Xvfb installed?)");
    return;
  }
  if (g_renderers.Empty())
    for (const Renderer& r : kRenderers)
      g_renderers.AddTimed(r.name, [&r] {
        Sample s;
        const std::string drew = RunOnRenderer(r, &s);
        if (drew != r.option) {
          std::fprintf(stderr, "Game --renderer %s drew on \"%s\"\n", r.option, drew.c_str());
          g_rendererFailed = true;
          return 0.0;
        }
        g_rendererSamples[r.name].push_back(s);
        return s.presentedMs / 1000.0;
      });
  for (auto _ : state) {
    g_renderers.Round();
    if (g_rendererFailed) {
      state.SkipWithError("a renderer did not start");
      break;
    }
  }
}
BENCHMARK(BM_GameFirstFrameByRenderer)->Unit(benchmark::kMillisecond)->Iterations(10);

// The time from a line to the next in a log of "MS:text" lines, in ms; -1 without the line.
double LogSpanAfter(const std::string& log, const std::string& line) {
  const size_t at = log.find(line);
  if (at == std::string::npos) return -1;
  const size_t start = log.rfind('\n', at), next = log.find('\n', at);
  if (start == std::string::npos || next == std::string::npos) return -1;
  return std::strtod(log.c_str() + next + 1, nullptr) - std::strtod(log.c_str() + start + 1, nullptr);
}

// Direct3D 9's vertical-blank measurement comes between the device's last start-up line and the
// first line of its capabilities: test play writes the log that says when.
void BM_D3D9VBlankMeasurement(benchmark::State& state) {
  if (!g_onX) {
    state.SkipWithError("no X server of the bench's own (is Xvfb installed?)");
    return;
  }
  for (auto _ : state) {
    std::error_code ignored;
    fs::remove("Log.txt", ignored);
    Sample s;
    const std::string drew = RunOnRenderer(kRenderers[2], &s, {"Test_Of_Main"});
    std::ifstream in("Log.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const double ms = LogSpanAfter(text.str(), "グラフィックス API : DirectX 9");
    if (drew != "d3d9" || ms < 0) {
      state.SkipWithError("no Direct3D 9 start in the log");
      break;
    }
    g_measurementMs.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
}
BENCHMARK(BM_D3D9VBlankMeasurement)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void PrintRenderers() {
  if (g_renderers.Empty() || g_rendererSamples.size() < 3) return;
  std::printf("\nGame on the demo game, on an X server of its own (Xvfb, llvmpipe), each renderer to its first frame "
              "presented:\n");
  for (const Renderer& r : kRenderers) {
    std::vector<double> first, presented;
    for (const Sample& s : g_rendererSamples[r.name]) {
      first.push_back(s.firstPumpMs);
      presented.push_back(s.presentedMs);
    }
    Summarise(std::string(r.name) + ", first pump pass done", first);
    Summarise(std::string(r.name) + ", first frame presented", presented);
  }
  std::printf("The first frame presented, the first named's time over the second's (median, 10th-90th percentile of "
              "the rounds):\n");
  g_renderers.Print(stdout, "Direct3D 9 / Direct3D 11", "Direct3D 11", "Direct3D 9");
  g_renderers.Print(stdout, "Direct3D 9 / software", "software", "Direct3D 9");
  g_renderers.Print(stdout, "Direct3D 11 / software", "software", "Direct3D 11");
  if (g_measurementMs.empty()) return;
  std::vector<double> d9, gap;
  const std::vector<Sample>& a = g_rendererSamples["Direct3D 9"];
  const std::vector<Sample>& b = g_rendererSamples["Direct3D 11"];
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    d9.push_back(a[i].presentedMs);
    gap.push_back(a[i].presentedMs - b[i].presentedMs);
  }
  std::vector<double> m = g_measurementMs;
  std::sort(m.begin(), m.end());
  std::sort(d9.begin(), d9.end());
  std::sort(gap.begin(), gap.end());
  std::printf("Direct3D 9's vertical-blank measurement (test play's log): median %.0f ms (min %.0f, max %.0f, %zu "
              "runs), %.0f %% of its first frame presented (%.0f ms); Direct3D 9 - Direct3D 11 in a round: median %.0f "
              "ms\n",
              m[m.size() / 2], m.front(), m.back(), m.size(), 100.0 * m[m.size() / 2] / d9[d9.size() / 2],
              d9[d9.size() / 2], gap[gap.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  // Once more under an X server of its own, for the hardware renderers.
  g_onX = Bench_OnOwnXServer(argc, argv, VZ_XVFB_SCRIPT, "VZ_STARTUP_BENCH_ON_X");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // A copy of the demo game, so that the runs write their log beside the copy only; test play's
  // log goes to the folder the program starts in, this one.
  vztest::TempFolder folder("vz-startup-bench");  // removed when the program ends
  if (!folder.Enter()) {
    std::fprintf(stderr, "cannot enter %s\n", folder.string().c_str());
    return 1;
  }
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
  if (!g_samples.empty())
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
  PrintRenderers();
  return 0;
}
