// Saving and loading a game state of about 200 KB and of about 5 MB: writing the file (building
// the body, scrambling, replacing the file), writing it durably, and reading it back with every
// check; beside them copying the same number of bytes and zlib's crc32 over them. The time per
// iteration is the time of one save or load.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BasicData.h"
#include "DatabaseWriter.h"
#include <fstream>
#include "Globals.h"
#include "SystemInfo.h"
#include "Variables.h"
#include "runtime/interpreter/SmallGame.h"
#include "shell/GameState.h"
#include "shell/Save.h"

namespace {

// Normal and spare variables give the size: 4 bytes each, two sets.
constexpr size_t kSmallVariables = 200 * 1024 / 8;
constexpr size_t kLargeVariables = 5 * 1024 * 1024 / 8;

struct World {
  std::string folder;
  size_t variables = 0;
  World() {
    char pattern[] = "/tmp/vz-save-bench-XXXXXX";
    folder = mkdtemp(pattern) ? std::string(pattern) + "/" : std::string("/tmp/");
    Runtime_ConstructGlobals();
    SystemInfo.sceneState = 1;
  }
  ~World() {
    Runtime_DestroyGlobals();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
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

void BM_Save(benchmark::State& state) {
  World& w = TheWorld();
  w.Use(Variables(state));
  Label(state, "save (copy, build, replace)");
  Game_State& st = SaveDataStore.states["Bench01.sav"];
  for (auto _ : state) {
    State_CopyFromRunning(st);
    if (!Save_WriteFile(false, "Bench01.sav", false)) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(w.folder + "Bench01.sav")));
}
BENCHMARK(BM_Save)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SaveDurable(benchmark::State& state) {
  World& w = TheWorld();
  w.Use(Variables(state));
  Label(state, "save to the disk (fsync)");
  for (auto _ : state)
    if (!Save_ToSlot(2, "Bench")) state.SkipWithError("save failed");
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

}  // namespace

BENCHMARK_MAIN();
