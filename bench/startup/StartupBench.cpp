// How long `Game` takes from its start to the end of its first message-pump pass, headless on the
// demo game: the time from just before the program is started to the moment it names (it prints
// that moment on the steady clock when VZ_GAME_TIMING is set), and the whole run of one frame.
// Goal: the first pump pass in under 150 ms.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Sample {
  double firstPumpMs = -1;
  double wholeRunMs = -1;
};
std::vector<Sample> g_samples;
fs::path g_game;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One run of `Game -f FOLDER --frames 1`; false when it did not start or did not say when its
// first pump pass was done.
bool RunOnce(const fs::path& program, Sample* out) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 0x1 /* O_WRONLY */, 0);
  std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "VZ_GAME_TIMING=1"};
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("SDL_", 0) != 0 && v.rfind("VZ_", 0) != 0) env.push_back(v);
  }
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string p = program.string(), folder = g_game.string();
  char* argv[] = {p.data(), const_cast<char*>("-f"), folder.data(), const_cast<char*>("--frames"),
                  const_cast<char*>("1"), nullptr};
  const int64_t start = NowNs();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, p.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return false;
  }
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const int64_t end = NowNs();
  const char* key = "first message-pump pass done at ";
  const size_t at = text.find(key);
  if (at == std::string::npos || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "Game did not run as expected:\n%s\n", text.c_str());
    return false;
  }
  const long long firstPump = std::strtoll(text.c_str() + at + std::char_traits<char>::length(key), nullptr, 10);
  out->firstPumpMs = static_cast<double>(firstPump - start) / 1e6;
  out->wholeRunMs = static_cast<double>(end - start) / 1e6;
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
  g_game = fs::temp_directory_path() / ("vz-startup-bench-" + std::to_string(getpid()));
  std::error_code error;
  fs::copy(VZ_DEMO_DIR, g_game, fs::copy_options::recursive, error);
  if (error) {
    std::fprintf(stderr, "cannot copy the demo game %s: %s\n", VZ_DEMO_DIR, error.message().c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(g_game, error);
  std::vector<double> first, whole;
  for (const Sample& s : g_samples) {
    first.push_back(s.firstPumpMs);
    whole.push_back(s.wholeRunMs);
  }
  std::printf("\nGame on the demo game, headless (goal: first pump pass under 150 ms):\n");
  Summarise("start to first pump pass done", first);
  Summarise("whole run of one frame", whole);
  return 0;
}
