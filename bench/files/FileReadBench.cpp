// A game's reads with its folder 5, 25 and 65 folders deep (counted from the top of the file
// system): a text read by the string operation (code 122, 0x500) and a picture (a 64 x 64 BMP)
// loaded as the picture command loads one, its cache emptied after each load. Time per read on the
// runtime as it runs, and the system calls per read, counted in a run of this program started
// again and traced (ptrace) from here over 200 reads after a first one. After the runs it prints
// both for each depth, medians with the spread over the repetitions (--benchmark_repetitions=N).
// Goal: neither grows with the depth.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../../tests/ImageFiles.h"
#include "../../tests/TempFolder.h"
#include "CommonEventWriter.h"
#include "DatabaseWriter.h"
#include "GameDatWriter.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "ToolScreen.h"
#include "VzRunGame.h"
#include "VzSystemWin.h"
#include "interpreter/CommandHandlers.h"
#include "interpreter/Variables.h"
#include "presentation/Picture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDepths[] = {5, 25, 65};
constexpr int kCountedReads = 200;
// The marker a counted run gives around its reads: a system call no code of the runtime makes.
constexpr long kMarker = -0x5eed;

void WriteBytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  WriteBytes(p, std::string(bytes.begin(), bytes.end()));
}

// A game folder `depth` names deep in `top`: its basic data and databases (string variables), a
// text and a picture.
fs::path WriteGame(const fs::path& top, int depth) {
  fs::path game = top;
  for (int level = int(std::distance(top.begin(), top.end())) - 1; level < depth - 1; ++level) game /= "d";
  game /= "g";
  WriteBytes(game / "Data/BasicData/Game.dat", gdw::MakeGameDat(gdw::DefaultGameDatContent()));
  std::vector<Game_DbTypeData> sys(24, gdw::NumberTypeData(1, 1));
  std::vector<Game_DbTypeDef> sysDefs(24, gdw::NumberTypeDef("sys", 1, 1));
  sys[14] = gdw::NumberTypeData(1, 10);
  sysDefs[14] = gdw::NumberTypeDef("Variables", 1, 10);
  WriteBytes(game / "Data/BasicData/SysDataBase.dat", gdw::MakeDatabaseDat(sys));
  WriteBytes(game / "Data/BasicData/SysDataBase.project", gdw::MakeDatabaseProject(sysDefs));
  WriteBytes(game / "Data/BasicData/DataBase.dat", gdw::MakeDatabaseDat({gdw::NumberTypeData(1, 1)}));
  WriteBytes(game / "Data/BasicData/DataBase.project", gdw::MakeDatabaseProject({gdw::NumberTypeDef("a", 1, 1)}));
  WriteBytes(game / "Data/BasicData/CDataBase.dat", gdw::MakeDatabaseDat({gdw::NumberTypeData(1, 1)}));
  WriteBytes(game / "Data/BasicData/CDataBase.project", gdw::MakeDatabaseProject({gdw::NumberTypeDef("b", 1, 1)}));
  WriteBytes(game / "Data/BasicData/CommonEvent.dat", gdw::MakeCommonEventFile({}));
  WriteBytes(game / "Text/t.txt", std::string("a line of text\n", 15));
  std::vector<vztest::Rgba> pixels(64 * 64);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = {int(i % 251), int(i % 241), int(i % 239)};
  WriteBytes(game / "Data/Picture/p.bmp", vztest::BmpBytes(64, 64, pixels));
  return game;
}

// The runtime on the game, as a game runs it: the folder set, the data loaded, the screen started.
struct Reader {
  Game_CommandInterpreter runner;
  Game_EventCommand text;
  Game_Picture picture;
  bool ok = false;

  explicit Reader(const fs::path& game) {
    if (chdir(game.c_str()) != 0) return;
    Runtime_ConstructGlobals();
    RtSys_SetGameFolder(game.string() + "/");
    std::string error;
    if (!VzRun_LoadGame(VzRun_Options{}, &error) || !Tool_StartHeadlessScreen(64, 48)) {
      std::fprintf(stderr, "the game did not start: %s\n", error.c_str());
      return;
    }
    Interp_Construct(runner);
    runner.commonEventId = 0;
    text.args = {122, 3000001, 0x500, 0};
    text.strings = {"Text/t.txt"};
    ok = ReadText() && LoadPicture();
  }
  ~Reader() {
    if (!ok) return;
    VuZor::System_End();
    Runtime_DestroyGlobals();
  }
  bool ReadText() {
    runner.current = &text;
    Interp_CmdString(runner);
    return Var_ReadString(3000001, nullptr).compare(0, 6, "a line") == 0;
  }
  bool LoadPicture() {
    const bool loaded = Picture_LoadImage(picture, 1, 1, "Picture/p.bmp");
    Picture_QueueSweep("Picture/p.bmp", false, 0);
    Picture_SweepImageCache();
    return loaded;
  }
  bool Read(bool picture) { return picture ? LoadPicture() : ReadText(); }
};

fs::path g_top;
std::map<int, fs::path> g_games;

void BM_Read(benchmark::State& state, bool picture) {
  Reader reader(g_games[int(state.range(0))]);
  if (!reader.ok) {
    state.SkipWithError("the game did not start");
    return;
  }
  for (auto _ : state)
    if (!reader.Read(picture)) state.SkipWithError("the read failed");
}
void BM_ReadText(benchmark::State& state) { BM_Read(state, false); }
void BM_LoadPicture(benchmark::State& state) { BM_Read(state, true); }
BENCHMARK(BM_ReadText)->Arg(5)->Arg(25)->Arg(65)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadPicture)->Arg(5)->Arg(25)->Arg(65)->Unit(benchmark::kMicrosecond);

// The traced run: one read first (what is set up once), then the counted reads between markers.
int CountedRun(const char* folder, bool picture) {
  Reader reader(folder);
  if (!reader.ok) return 1;
  syscall(SYS_getpgid, kMarker);
  for (int i = 0; i < kCountedReads; ++i) reader.Read(picture);
  syscall(SYS_getpgid, kMarker);
  std::_Exit(0);
}

// The system calls of the counted reads in a run of this program on `game`, its main thread traced
// from here; -1 when it cannot be traced.
double SystemCallsPerRead(const fs::path& game, bool picture) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    execl(self.c_str(), self.c_str(), "--counted", picture ? "picture" : "text", game.c_str(), nullptr);
    std::_Exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);  // stopped at its start
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  long calls = 0;
  int markers = 0, deliver = 0;
  bool entering = true;
  while (ptrace(PTRACE_SYSCALL, child, nullptr, deliver) == 0 && waitpid(child, &status, 0) == child &&
         WIFSTOPPED(status)) {
    deliver = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      deliver = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);  // the run's own signal goes on to it
      continue;
    }
    if (entering) {
      struct user_regs_struct regs;
      ptrace(PTRACE_GETREGS, child, nullptr, &regs);
      if (long(regs.orig_rax) == SYS_getpgid && long(regs.rdi) == kMarker) {
        ++markers;
      } else if (markers == 1) {
        ++calls;
      }
    }
    entering = !entering;
  }
  waitpid(child, &status, WNOHANG);
  return markers >= 2 ? double(calls) / kCountedReads : -1;
}

// Keeps every run's time per read, by name, to print medians and spreads after.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::vector<double>> times;
};

void PrintSpread(const char* what, std::vector<double> v, const char* unit) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  std::printf("  %-26s median %9.2f %s  (min %9.2f, max %9.2f, %zu runs)\n", what, v[v.size() / 2], unit, v.front(),
              v.back(), v.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--counted") == 0)
    return CountedRun(argv[3], std::strcmp(argv[2], "picture") == 0);
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const vztest::TempFolder folder("vz-files-bench");  // removed when the program ends
  g_top = folder.path();
  for (int depth : kDepths) g_games[depth] = WriteGame(g_top, depth);
  const std::string locks = (g_top / "locks").string();
  setenv("VZ_LOCK_DIR", locks.c_str(), 1);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  std::printf("\nA read with the game folder at each depth (goal: the same at every depth):\n");
  for (const char* what : {"BM_ReadText", "BM_LoadPicture"})
    for (int depth : kDepths) {
      const std::string name = std::string(what) + "/" + std::to_string(depth);
      PrintSpread((name + " time").c_str(), collector.times[name], "us");
      const double calls = SystemCallsPerRead(g_games[depth], std::strcmp(what, "BM_LoadPicture") == 0);
      std::printf("  %-26s %9.1f system calls a read\n", name.c_str(), calls);
    }
  return 0;
}
