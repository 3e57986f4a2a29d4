// The error log under a game that reports 256 different errors every frame: each report is one
// append, so a frame costs the same at the tenth frame and at the sixtieth. The reference keeps
// the log in memory and replaces the whole file for every report, as the log did before (the same
// bound and turn-over), through the same file layer.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/BenchPaired.h"
#include "EscapedText.h"
#include "Globals.h"
#include "RuntimeSystem.h"

namespace {

constexpr int kErrorsPerFrame = 256;

// A report as the error report writes it: three lines and the dashed line, in one append.
std::string Report(int frame, int n) {
  return "DB operation: the data number is negative! => data -" + std::to_string(n) + "\r\nCommon event " +
         std::to_string(n) + " line " + std::to_string(frame) + "\r\n\r\n--------------------";
}

// The log as it was: the whole text kept and the file replaced for each report.
std::string g_kept;
void RewriteWholeLog(const char* line) {
  const std::string path = App_WritePath("Game_ErrorLog.txt");
  std::string bytes = line;
  bytes += "\r\n";
  if (static_cast<int64_t>(g_kept.size() + bytes.size()) > Util_ErrorLogLimit) {
    RtSys_ReplaceFile(App_WritePath("Game_ErrorLog_old.txt"), g_kept.data(), g_kept.size(), false);
    g_kept.clear();
  }
  g_kept += bytes;
  RtSys_ReplaceFile(path, g_kept.data(), g_kept.size(), false);
}

// A folder of its own, the game's folder while the benchmark runs.
struct Folder {
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vz-errorlog-XXXXXX").string();
    path = mkdtemp(pattern.data()) ? pattern : std::string();
    Game_FolderPath = path + "/";
    App_WriteFolderPath.clear();
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

// The thread's processor time, in the kernel's writes included: on a machine shared with builds the
// time spent waiting for a processor would hide what the writes cost.
double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// `frames` frames of 256 different reports into a fresh log; seconds of the thread's time.
double Frames(int frames, bool append) {
  Util_ClearErrorLog();
  g_kept.clear();
  RtSys_DeleteFile(App_WritePath("Game_ErrorLog_old.txt"));
  const double t0 = ThreadSeconds();
  for (int f = 0; f < frames; ++f)
    for (int n = 0; n < kErrorsPerFrame; ++n) {
      const std::string report = Report(f, n);
      if (append) Util_AppendErrorLog(report.c_str());
      else RewriteWholeLog(report.c_str());
    }
  return ThreadSeconds() - t0;
}

BenchPaired g_paired;

void ErrorLogPaired(benchmark::State& state) {
  static Folder folder;
  if (g_paired.Empty())
    for (int frames : {10, 60}) {
      const std::string n = std::to_string(frames);
      g_paired.AddTimed("append " + n, [frames] { return Frames(frames, true); });
      g_paired.AddTimed("rewrite " + n, [frames] { return Frames(frames, false); });
    }
  for (auto _ : state) g_paired.Round();
}

BENCHMARK(ErrorLogPaired)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (!g_paired.Empty()) {
    std::printf("\nspeed of appending against rewriting the whole log per report, median of the per-round ratios "
                "(10th-90th percentile):\n");
    g_paired.Print(stdout, "256 errors a frame, 10 frames", "append 10", "rewrite 10");
    g_paired.Print(stdout, "256 errors a frame, 60 frames", "append 60", "rewrite 60");
    // Linear: a frame at sixty frames costs what it costs at ten.
    std::printf("\ntime per frame at 60 frames over that at 10, median of the per-round ratios (10th-90th "
                "percentile):\n");
    for (const char* kind : {"append", "rewrite"}) {
      const std::vector<double> r = g_paired.Ratios(std::string(kind) + " 60", std::string(kind) + " 10");
      if (r.empty()) continue;
      std::printf("%-8s %.2f (%.2f-%.2f), %zu rounds\n", kind, r[r.size() / 2] / 6, r[r.size() / 10] / 6,
                  r[r.size() * 9 / 10] / 6, r.size());
    }
  }
  benchmark::Shutdown();
  return 0;
}
