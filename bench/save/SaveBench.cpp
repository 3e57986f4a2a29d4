// Saving and loading a game state of about 200 KB and of about 5 MB: writing the file (copying the
// running game into the store, building the body, scrambling, writing a temporary file and renaming
// it over the old save: the path of every save-value flush), the same made durable (the save
// command's path: the file and its folder flushed to the disk), and reading it back with every
// check; beside them copying the same number of bytes and zlib's crc32 over them. The time per
// iteration is the time of one save or load (saves also back to back: see SaveOnce), in a new
// folder under TMPDIR (or /tmp);
// the summary names that folder's file system, prints wall and processor time with their spread
// over the repetitions and the ratios to the references.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../common/BenchRates.h"
#include "../../tests/TempFolder.h"

#include "BasicData.h"
#include "DatabaseWriter.h"
#include <fstream>
#include "Globals.h"
#include "SystemInfo.h"
#include "Variables.h"
#include "runtime/interpreter/SmallGame.h"
#include "shell/GameState.h"
#include "shell/Save.h"
#include "vzplat/TestHooks.h"

namespace {

// Normal and spare variables give the size: 4 bytes each, two sets.
constexpr size_t kSmallVariables = 200 * 1024 / 8;
constexpr size_t kLargeVariables = 5 * 1024 * 1024 / 8;

struct World {
  vztest::TempFolder temp{"vz-save-bench"};
  std::string folder;
  size_t variables = 0;
  World() {
    if (temp.empty()) std::abort();
    folder = temp.string() + "/";
    setenv("SDL_VIDEODRIVER", "dummy", 0);  // a load looks for the screen's transition image
    Runtime_ConstructGlobals();
    SystemInfo.sceneState = 1;
  }
  ~World() { Runtime_DestroyGlobals(); }
  // The running game with `n` variables in each of the two sets, saved once into `name`.
  void Use(size_t n) {
    if (variables == n) return;
    variables = n;
    Save_ConstructStore();
    vztest::SmallGame game;
    game.variables = n;
    game.rows = 10;
    game.changeableRows = 10;
    vztest::BuildSmallGame(game);
    App_WriteFolderPath = folder;
    Game_FolderPath = folder;
    // A load reads the changeable database's ".project" beside the game's data.
    Data_FolderPath = folder + "Data/";
    std::filesystem::create_directories(Data_FolderPath + "BasicData");
    const std::vector<uint8_t> project = gdw::MakeDatabaseProject({gdw::NumberTypeDef("Party", 2, 10, {})});
    std::ofstream(Data_FolderPath + "BasicData/CDataBase.project", std::ios::binary)
        .write(reinterpret_cast<const char*>(project.data()), static_cast<std::streamsize>(project.size()));
    for (size_t i = 0; i < n; ++i) Var_Running.variableSets[0][i] = static_cast<int32_t>(i * 2654435761u);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

size_t Variables(const benchmark::State& state) { return state.range(0) ? kLargeVariables : kSmallVariables; }

void Label(benchmark::State& state, const char* name) {
  state.SetLabel(std::string(name) + (state.range(0) ? " 5 MB" : " 200 KB"));
}

// The old save a save replaces is closed, and its blocks freed, by a helper thread of the file
// layer. One save at a time, as a game saves: that work of the last save is done, untimed, before
// the next one starts. Back to back: saves follow at once, as fast as the disk frees the blocks.
void SaveOnce(benchmark::State& state, bool apart) {
  Game_State& st = SaveDataStore.states["Bench01.sav"];
  State_CopyFromRunning(st);
  if (!Save_WriteFile(false, "Bench01.sav", false)) state.SkipWithError("save failed");
  if (apart) {
    state.PauseTiming();
    vzplat::File_FinishDeferredCloses();
    state.ResumeTiming();
  }
}

void BM_Save(benchmark::State& state) {
  World& w = TheWorld();
  w.Use(Variables(state));
  Label(state, "save, one at a time (copy, build, replace)");
  for (auto _ : state) SaveOnce(state, true);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(w.folder + "Bench01.sav")));
}
BENCHMARK(BM_Save)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SaveBackToBack(benchmark::State& state) {
  TheWorld().Use(Variables(state));
  Label(state, "saves back to back");
  for (auto _ : state) SaveOnce(state, false);
  vzplat::File_FinishDeferredCloses();  // after the timed loop
}
BENCHMARK(BM_SaveBackToBack)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_SaveDurable(benchmark::State& state) {
  World& w = TheWorld();
  w.Use(Variables(state));
  Label(state, "save to the disk (fsync)");
  for (auto _ : state) {
    if (!Save_ToSlot(2, "Bench")) state.SkipWithError("save failed");
    state.PauseTiming();
    vzplat::File_FinishDeferredCloses();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SaveDurable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
  World& w = TheWorld();
  w.Use(Variables(state));
  Label(state, "load into the store (read, descramble, every check)");
  State_CopyFromRunning(SaveDataStore.states["Bench03.sav"]);
  Save_WriteFile(false, "Bench03.sav", false);
  for (auto _ : state) {
    SaveDataStore.held["Bench03.sav"] = false;
    if (!Save_LoadFile(3, false, false, "Bench")) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

std::vector<uint8_t>& Bytes(const benchmark::State& state) {
  static std::vector<uint8_t> bytes[2];
  std::vector<uint8_t>& b = bytes[state.range(0)];
  if (b.empty()) {
    b.resize(Variables(state) * 8);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 31);
  }
  return b;
}

// The floor of a replace on this file system: the system calls a save's file takes and nothing
// else (a new file made beside the old one, the bytes written, closed, renamed over the old one held
// open, and the old one closed later, untimed), for a file of the same size.
void BM_ReplaceFloor(benchmark::State& state) {
  World& w = TheWorld();
  w.Use(Variables(state));
  Label(state, "the file system's replace alone");
  const std::vector<uint8_t>& bytes = Bytes(state);
  const std::string path = w.folder + "Floor.sav", temporary = path + ".tmp";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  for (auto _ : state) {
    const int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const int old = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0 || write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || close(file) != 0 ||
        rename(temporary.c_str(), path.c_str()) != 0)
      state.SkipWithError("replace failed");
    state.PauseTiming();
    if (old >= 0) close(old);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReplaceFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CopyReference(benchmark::State& state) {
  Label(state, "memcpy of the same bytes");
  const std::vector<uint8_t>& from = Bytes(state);
  std::vector<uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyReference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Crc32Reference(benchmark::State& state) {
  Label(state, "zlib crc32 of the same bytes");
  const std::vector<uint8_t>& from = Bytes(state);
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32(0L, from.data(), static_cast<uInt>(from.size())));
}
BENCHMARK(BM_Crc32Reference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

const char* FileSystemName(const std::string& folder) {
  struct statfs fs;
  if (statfs(folder.c_str(), &fs) != 0) return "unknown";
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53: return "ext2/3/4";
    case 0x01021994: return "tmpfs";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x794C7630: return "overlayfs";
    default: return "other";
  }
}

// Wall and processor milliseconds of each benchmark's repetitions: mean and spread, and the ratio
// of the mean wall times to the references'.
class SaveReporter : public BenchSampleReporter {
 public:
  void PrintSummary() const {
    struct Times {
      std::vector<double> wall, cpu;
    };
    std::map<std::string, Times> times;  // by function name and argument
    for (const Run& run : Samples()) {
      if (run.iterations <= 0) continue;
      Times& t = times[run.run_name.function_name + "/" + run.run_name.args];
      t.wall.push_back(run.GetAdjustedRealTime());
      t.cpu.push_back(run.GetAdjustedCPUTime());
    }
    auto mean = [](const std::vector<double>& v) {
      double sum = 0;
      for (double x : v) sum += x;
      return sum / static_cast<double>(v.size());
    };
    std::FILE* out = Summary();
    std::fprintf(out, "save folder: %s (%s)\n", TheWorld().folder.c_str(), FileSystemName(TheWorld().folder));
    const char* sizes[2] = {"200 KB", "5 MB"};
    const char* names[4][2] = {{"BM_Save", "save, one at a time (value flush's path)"},
                               {"BM_SaveBackToBack", "saves back to back (value flush's path)"},
                               {"BM_SaveDurable", "save to the disk (save command's path)"},
                               {"BM_Load", "load with every check"}};
    for (int arg = 0; arg < 2; ++arg) {
      const std::string a = std::to_string(arg);
      auto crc = times.find("BM_Crc32Reference/" + a);
      auto copy = times.find("BM_CopyReference/" + a);
      for (const auto& name : names) {
        auto it = times.find(std::string(name[0]) + "/" + a);
        if (it == times.end()) continue;
        const Times& t = it->second;
        const double wall = mean(t.wall);
        std::fprintf(out, "%s %s: %.3f ms wall (%.3f-%.3f), %.3f ms processor (%.3f-%.3f) over %zu", name[1], sizes[arg],
                     wall, *std::min_element(t.wall.begin(), t.wall.end()),
                     *std::max_element(t.wall.begin(), t.wall.end()), mean(t.cpu),
                     *std::min_element(t.cpu.begin(), t.cpu.end()), *std::max_element(t.cpu.begin(), t.cpu.end()),
                     t.wall.size());
        if (crc != times.end()) std::fprintf(out, "; %.1fx crc32", wall / mean(crc->second.wall));
        if (copy != times.end()) std::fprintf(out, ", %.0fx memcpy", wall / mean(copy->second.wall));
        std::fprintf(out, "\n");
      }
      // The value flush's goal is at most five times a crc32 of its bytes; its floor is the file
      // system's replace of a file of that size.
      auto floor = times.find("BM_ReplaceFloor/" + a);
      if (floor != times.end()) {
        const Times& t = floor->second;
        std::fprintf(out, "the file system's replace alone %s: %.3f ms wall (%.3f-%.3f)", sizes[arg], mean(t.wall),
                     *std::min_element(t.wall.begin(), t.wall.end()), *std::max_element(t.wall.begin(), t.wall.end()));
        if (crc != times.end()) {
          const double c = mean(crc->second.wall);
          std::fprintf(out, "; %.1fx crc32 (the value flush's goal: 5x)", mean(t.wall) / c);
        }
        std::fprintf(out, "\n");
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SaveReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
