// Reading and writing one variable by ID, for each range of the ID space: the time per
// iteration is the time of one access.
#include <benchmark/benchmark.h>

#include "Globals.h"
#include "SystemInfo.h"
#include "Variables.h"
#include "runtime/interpreter/SmallGame.h"

namespace {

// A small game: 100 normal and spare variables, 3 common events, databases of one type with 10
// rows each, map 3 with event 5 whose self variables exist.
struct World {
  World() {
    Runtime_ConstructGlobals();
    SystemInfo.sceneState = 1;
    vztest::SmallGame game;
    game.variables = 100;
    game.rows = 10;
    game.changeableRows = 10;
    game.mapEvents = {5};
    vztest::BuildSmallGame(game);
    Var_WriteInt(1000052, 1, nullptr);
  }
  ~World() { Runtime_DestroyGlobals(); }
};

World& TheWorld() {
  static World world;
  return world;
}

// The IDs of each range, by benchmark argument.
struct Range {
  const char* name;
  int32_t id;
};
const Range kRanges[] = {
    {"literal", 123},
    {"map self", 1000052},
    {"normal variable", 2000050},
    {"spare variable", 2100050},
    {"random", 8000099},
    {"system value", 9000009},
    {"map event value", 9100050},
    {"player value", 9180002},
    {"common self", 15000203},
    {"user database", 1000000500},
    {"changeable database", 1100000500},
    {"system database", 1300000500},
};

void BM_ReadInt(benchmark::State& state) {
  TheWorld();
  const Range& r = kRanges[state.range(0)];
  state.SetLabel(r.name);
  for (auto _ : state) benchmark::DoNotOptimize(Var_ReadInt(r.id, nullptr));
}
BENCHMARK(BM_ReadInt)->DenseRange(0, 11);

void BM_WriteInt(benchmark::State& state) {
  TheWorld();
  const Range& r = kRanges[state.range(0)];
  state.SetLabel(r.name);
  int32_t v = 0;
  for (auto _ : state) Var_WriteInt(r.id, ++v & 0xFF, nullptr);
}
// Literals and random numbers cannot be written.
BENCHMARK(BM_WriteInt)->Arg(1)->Arg(2)->Arg(3)->Arg(5)->Arg(6)->Arg(7)->Arg(8)->Arg(9)->Arg(10)->Arg(11);

const Range kStringRanges[] = {
    {"string variable", 3000010},
    {"common self text", 15000206},
    {"user database text", 1000000501},
    {"system string", 9900026},
};

void BM_ReadString(benchmark::State& state) {
  TheWorld();
  const Range& r = kStringRanges[state.range(0)];
  state.SetLabel(r.name);
  Var_WriteString(r.id, nullptr, "a short text");
  for (auto _ : state) benchmark::DoNotOptimize(Var_ReadString(r.id, nullptr));
}
BENCHMARK(BM_ReadString)->DenseRange(0, 3);

void BM_WriteString(benchmark::State& state) {
  TheWorld();
  const Range& r = kStringRanges[state.range(0)];
  state.SetLabel(r.name);
  const std::string text = "a short text";
  for (auto _ : state) Var_WriteString(r.id, nullptr, text);
}
BENCHMARK(BM_WriteString)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
