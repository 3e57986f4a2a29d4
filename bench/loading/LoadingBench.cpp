// Loading a game and running its first frame: a game of 100,000 blocks of four commands (a
// condition, its case, a variable operation, the end of the branch) in 10,000 common events of ten
// blocks each. Every event starts by itself on a condition (10,000 auto-start events); only the
// last one's condition holds, so the main runner looks through all of them and starts that one,
// which turns its condition off; ten run in parallel. Written with the game-data writers, loaded through the runtime's readers
// with the speed-up pass and the runners as vzrun loads it, and one frame run. Each run is a fresh process
// (this program started again on the game folder), so its time and its peak memory are its own.
// Goal: under 1.5 s and under 150 MB.
// And the databases alone, loaded with their name index in a fresh process each: a user database of
// 10,000 to 1,000,000 rows of one number, one of 1,000 to 10,000 empty types, and ones of 9 and 11
// types of 100 number items and 10,000 rows (36 and 44 MB files, the second as large as a game's
// builder makes); the memory each row, type or cell takes (peak resident memory less that of the
// same load of an empty database), against the file's four bytes a cell.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../tests/TempFolder.h"
#include "CommonEvent.h"
#include "CommonEventWriter.h"
#include "Database.h"
#include "DatabaseWriter.h"
#include "GameDatWriter.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "VzRunGame.h"
#include "../common/BenchProcess.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEvents = 10000;
constexpr int kBlocksPerEvent = 10;

struct Sample {
  double milliseconds = -1;
  double peakMegabytes = -1;
};
std::vector<Sample> g_samples;
fs::path g_game;

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Game_EventCommand Cmd(int indent, std::vector<int32_t> args) {
  Game_EventCommand c;
  c.args = std::move(args);
  c.indent = static_cast<uint8_t>(indent);
  return c;
}

// The game folder: basic data, the databases (100 normal variables), the common events.
void WriteGame(const fs::path& root) {
  WriteBytes(root / "Data/BasicData/Game.dat", gdw::MakeGameDat(gdw::DefaultGameDatContent()));
  std::vector<Game_DbTypeData> sys(24, gdw::NumberTypeData(1, 1));
  std::vector<Game_DbTypeDef> sysDefs(24, gdw::NumberTypeDef("sys", 1, 1));
  sys[14] = gdw::NumberTypeData(1, 100);
  sysDefs[14] = gdw::NumberTypeDef("Variables", 1, 100);
  WriteBytes(root / "Data/BasicData/SysDataBase.dat", gdw::MakeDatabaseDat(sys));
  WriteBytes(root / "Data/BasicData/SysDataBase.project", gdw::MakeDatabaseProject(sysDefs));
  WriteBytes(root / "Data/BasicData/DataBase.dat", gdw::MakeDatabaseDat({gdw::NumberTypeData(1, 3)}));
  WriteBytes(root / "Data/BasicData/DataBase.project", gdw::MakeDatabaseProject({gdw::NumberTypeDef("Goods", 1, 3)}));
  WriteBytes(root / "Data/BasicData/CDataBase.dat", gdw::MakeDatabaseDat({gdw::NumberTypeData(2, 5)}));
  WriteBytes(root / "Data/BasicData/CDataBase.project", gdw::MakeDatabaseProject({gdw::NumberTypeDef("Party", 2, 5)}));

  // Block k of event i on variable v = i + k (mod 100): if v > 5 then v += 1.
  std::vector<Game_CommonEvent> events(kEvents);
  for (int i = 0; i < kEvents; ++i) {
    Game_CommonEvent& e = events[static_cast<size_t>(i)];
    e.name = "Event" + std::to_string(i);
    const bool last = i == kEvents - 1;
    e.trigger = i % 1000 == 500 ? 0x03 : last ? 0x01 : 0x01;  // parallel or by itself (operator 0: >)
    e.conditionVariable = 2000000;  // v0 > -1 holds until the last event sets v0 to -1
    e.conditionValue = last ? -1 : 1000000;
    e.commands.clear();
    for (int k = 0; k < kBlocksPerEvent; ++k) {
      const int32_t v = 2000000 + (i + k) % 100;
      e.commands.push_back(Cmd(0, {111, 1, v, 5, 0x10}));
      e.commands.push_back(Cmd(0, {401, 1}));
      e.commands.push_back(Cmd(1, {121, v, v, 1, 0}));
      e.commands.push_back(Cmd(0, {499}));
    }
    if (last) e.commands.push_back(Cmd(0, {121, 2000000, -1, 0, 0}));
    e.commands.push_back(Cmd(0, {0}));
  }
  WriteBytes(root / "Data/BasicData/CommonEvent.dat", gdw::MakeCommonEventFile(events));
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The peak resident memory of this process so far, in KiB.
long PeakKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// The run in the fresh process: load and one frame; prints milliseconds and peak KiB.
int RunGame(const char* folder) {
  if (chdir(folder) != 0) return 2;
  const int64_t start = NowNs();
  Runtime_ConstructGlobals();
  Game_FolderPath = std::string(folder) + "/";
  Data_FolderPath = Game_FolderPath + Data_FolderName;
  std::string error;
  if (!VzRun_LoadGame(VzRun_Options{}, &error)) {
    std::fprintf(stderr, "the game did not load: %s\n", error.c_str());
    return 1;
  }
  VzRun_Frame();
  const int64_t end = NowNs();
  std::printf("%.3f %ld\n", double(end - start) / 1e6, PeakKilobytes());
  std::fflush(stdout);
  std::_Exit(0);  // what the run holds is measured, not how long it takes to free it
}

// The databases of a game: the system and changeable ones small, the user one of `types` types of
// `rows` rows of `items` numbers each (written as bytes: such records in memory take many times the
// file).
void WriteDatabases(const fs::path& root, int32_t types, int32_t items, int32_t rows) {
  std::vector<Game_DbTypeData> sys(24, gdw::NumberTypeData(1, 1));
  WriteBytes(root / "Data/BasicData/SysDataBase.dat", gdw::MakeDatabaseDat(sys));
  WriteBytes(root / "Data/BasicData/SysDataBase.project",
             gdw::MakeDatabaseProject(std::vector<Game_DbTypeDef>(24, gdw::NumberTypeDef("sys", 1, 1))));
  WriteBytes(root / "Data/BasicData/CDataBase.dat", gdw::MakeDatabaseDat({gdw::NumberTypeData(1, 1)}));
  WriteBytes(root / "Data/BasicData/CDataBase.project", gdw::MakeDatabaseProject({gdw::NumberTypeDef("c", 1, 1)}));
  std::vector<uint8_t> body{0xC2};
  gdw::PutInt32(body, types);
  for (int32_t t = 0; t < types; ++t) {
    gdw::PutInt32(body, rows > 0 ? items : 0);
    for (int32_t i = 0; rows > 0 && i < items; ++i) gdw::PutInt32(body, 1000 + i);
    gdw::PutInt32(body, rows);
    body.resize(body.size() + size_t{4} * static_cast<size_t>(items) * static_cast<size_t>(rows), 0);
  }
  body.push_back(0xC2);
  WriteBytes(root / "Data/BasicData/DataBase.dat", gdw::MakeDataFile(gdw::FileKind::Database, body));
  WriteBytes(root / "Data/BasicData/DataBase.project", gdw::MakeDatabaseProject({}));
}

// The run in the fresh process: the three databases and the name index; prints milliseconds and
// the peak KiB.
int LoadDatabases(const char* folder) {
  Runtime_ConstructGlobals();
  Game_FolderPath = std::string(folder) + "/";
  Data_FolderPath = Game_FolderPath + Data_FolderName;
  const int64_t start = NowNs();
  Db_LoadAll(false);
  Db_BuildNameIndex();
  const int64_t end = NowNs();
  std::printf("%.3f %ld\n", double(end - start) / 1e6, PeakKilobytes());
  std::fflush(stdout);
  std::_Exit(0);
}

bool RunOnce(Sample* out) {
  const BenchRun run =
      Bench_RunProgram({fs::read_symlink("/proc/self/exe").string(), "--run-game", g_game.string()}, Bench_Environment(), 1);
  double ms = 0;
  long kb = 0;
  if (!run.ok || std::sscanf(run.output.c_str(), "%lf %ld", &ms, &kb) != 2) return false;
  out->milliseconds = ms;
  out->peakMegabytes = double(kb) / 1024.0;
  return true;
}

void BM_LoadGameAndRunOneFrame(benchmark::State& state) {
  for (auto _ : state) {
    Sample s;
    if (!RunOnce(&s)) {
      state.SkipWithError("the game run failed");
      break;
    }
    g_samples.push_back(s);
    state.SetIterationTime(s.milliseconds / 1000.0);
  }
  if (!g_samples.empty()) state.counters["peak MB"] = g_samples.back().peakMegabytes;
}
BENCHMARK(BM_LoadGameAndRunOneFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// Database loads by what the user database holds: its types and rows.
struct DatabaseCase {
  const char* what;
  int32_t types, items, rows, entries;
};
const DatabaseCase kDatabaseCases[] = {
    {"empty", 0, 0, 0, 1},
    {"rows", 1, 1, 10000, 10000},     {"rows", 1, 1, 100000, 100000},    {"rows", 1, 1, 1000000, 1000000},
    {"types", 1000, 0, 0, 1000},      {"types", 3000, 0, 0, 3000},       {"types", 10000, 0, 0, 10000},
    {"cells", 9, 100, 10000, 9000000}, {"cells", 11, 100, 10000, 11000000},
};
std::vector<Sample> g_databaseSamples[sizeof kDatabaseCases / sizeof kDatabaseCases[0]];

void BM_LoadDatabases(benchmark::State& state) {
  const size_t index = static_cast<size_t>(state.range(0));
  const DatabaseCase& c = kDatabaseCases[index];
  const vztest::TempFolder folder("vz-database-bench");
  WriteDatabases(folder / "game", c.types, c.items, c.rows);
  for (auto _ : state) {
    const BenchRun run = Bench_RunProgram(
        {fs::read_symlink("/proc/self/exe").string(), "--load-databases", (folder / "game").string()}, Bench_Environment(), 1);
    double ms = 0;
    long kb = 0;
    if (!run.ok || std::sscanf(run.output.c_str(), "%lf %ld", &ms, &kb) != 2) {
      state.SkipWithError("the load failed");
      break;
    }
    g_databaseSamples[index].push_back({ms, double(kb) / 1024.0});
    state.SetIterationTime(ms / 1000.0);
  }
  state.SetLabel(std::string(c.what) + " " + std::to_string(c.entries));
}
BENCHMARK(BM_LoadDatabases)->DenseRange(0, sizeof kDatabaseCases / sizeof kDatabaseCases[0] - 1)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(5);

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Summarise(const char* what, std::vector<double> v, const char* unit) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  std::printf("  %-28s median %7.1f %s  (min %7.1f, max %7.1f, %zu runs)\n", what, v[v.size() / 2], unit, v.front(),
              v.back(), v.size());
}

}  // namespace

int main(int argc, char** argv) {
  // --write-game FOLDER writes the game alone (to profile a run with --run-game FOLDER).
  if (argc == 3 && std::strcmp(argv[1], "--run-game") == 0) return RunGame(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--load-databases") == 0) return LoadDatabases(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--write-game") == 0) {
    WriteGame(argv[2]);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const vztest::TempFolder folder("vz-loading-bench");  // removed when the program ends
  g_game = folder / "game";
  WriteGame(g_game);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::vector<double> times, memory;
  for (const Sample& s : g_samples) {
    times.push_back(s.milliseconds);
    memory.push_back(s.peakMegabytes);
  }
  std::printf("\n%d blocks of four commands in %d common events, load and one frame (goal: under 1.5 s and "
              "150 MB):\n",
              kEvents * kBlocksPerEvent, kEvents);
  Summarise("time", times, "ms");
  Summarise("peak resident memory", memory, "MB");
  std::printf("\nthe databases and their name index, medians (memory less the load of an empty user database):\n");
  std::vector<double> empty;
  for (const Sample& s : g_databaseSamples[0]) empty.push_back(s.peakMegabytes);
  const double base = Median(empty);
  for (size_t i = 1; i < sizeof kDatabaseCases / sizeof kDatabaseCases[0]; ++i) {
    const DatabaseCase& c = kDatabaseCases[i];
    std::vector<double> ms, mb;
    for (const Sample& s : g_databaseSamples[i]) ms.push_back(s.milliseconds), mb.push_back(s.peakMegabytes);
    if (ms.empty() || base < 0) continue;
    const double bytes = (Median(mb) - base) * 1048576.0 / c.entries;
    const auto [least, most] = std::minmax_element(mb.begin(), mb.end());
    std::printf("  %-6s %8d: %8.1f ms (%.1f-%.1f), %7.1f MB (%.1f-%.1f), %6.2f bytes each, %6.1f ns each\n", c.what,
                c.entries, Median(ms), *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()),
                Median(mb), *least, *most, bytes, Median(ms) * 1e6 / c.entries);
  }
  return 0;
}
