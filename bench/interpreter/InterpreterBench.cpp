// One common event loops 10,000,000 times over
//   v1 = v1 + v2; v3 = v1 % 7; if v3 > 3 then v1 = v1 - 1
// with the loop command, compiled by the speed-up pass and plain; Lua 5.4 runs the same loop
// over a local table in the same process, alternately with each path. Reported: commands and
// statements per second, and each path's ratio against Lua with its spread over the repetitions
// (--benchmark_repetitions).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CommonEvent.h"
#include "Database.h"
#include "Globals.h"
#include "SystemInfo.h"
#include "Variables.h"
#include "interpreter/CommandInterpreter.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

// VZ_BENCH_LOOPS shortens the loop for instruction counts under callgrind.
const int32_t kIterations = [] {
  const char* text = std::getenv("VZ_BENCH_LOOPS");
  const long n = text ? std::strtol(text, nullptr, 10) : 0;
  return n > 0 && n <= 100000000 ? static_cast<int32_t>(n) : 10000000;
}();
constexpr int32_t V(int32_t n) { return 2000000 + n; }

Game_EventCommand Cmd(int indent, std::vector<int32_t> args) {
  Game_EventCommand c;
  c.args = std::move(args);
  c.indent = static_cast<uint8_t>(indent);
  return c;
}

// The loop; statements per iteration counted as in Lua: loop step, two assignments, the
// condition, and the assignment when the condition holds.
std::vector<Game_EventCommand> LoopEvent() {
  return {
      Cmd(0, {179, V(10)}),
      Cmd(1, {121, V(1), V(1), V(2), 0}),           // v1 = v1 + v2
      Cmd(1, {121, V(3), V(1), 7, 4 << 12}),        // v3 = v1 % 7
      Cmd(1, {111, 1, V(3), 3, 0 | 0x10}),          // v3 > 3
      Cmd(1, {401, 1}),
      Cmd(2, {121, V(1), V(1), 1, 1 << 12}),        // v1 = v1 - 1
      Cmd(1, {499}),
      Cmd(0, {498}),
      Cmd(0, {-1}),
  };
}

void SetUpGame(bool speedUp) {
  Runtime_ConstructGlobals();
  Db_SystemDb.typeData.assign(24, Game_DbTypeData());
  Db_SystemDb.typeData[14].rows.resize(20);
  Db_LinkAll();
  CommonEvent_Table.assign(1, Game_CommonEvent());
  CommonEvent_Table[0].commands = LoopEvent();
  Var_Construct();
  if (speedUp) Interp_SpeedUpCommonEvents(Var_Running);
}

// Runs the event to its end, frame after frame as far as the command limit goes; returns the
// commands executed.
int64_t RunEvent() {
  std::vector<int32_t>& v = Var_Running.variableSets[0];
  v[1] = 0;
  v[2] = 3;
  v[3] = 0;
  v[10] = kIterations;
  Game_CommandInterpreter r;
  r.commonEventId = 0;
  r.commands = &CommonEvent_Table[0].commands;
  r.line = 0;
  int64_t commands = 0;
  while (r.commands) {
    SystemInfo.commandCounter = 0;
    Interp_ExecuteCommand(r);
    commands += SystemInfo.commandCounter;
    ++r.line;
  }
  return commands;
}

// Thread CPU time: the ratio stays the same when the machine is shared and the process waits
// for a core (both sides are timed alike; on a quiet machine it is the wall time).
double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

const char* kLuaLoop = R"(
local n = ...
local v = {0, 3, 0}
for i = 1, n do
  v[1] = v[1] + v[2]
  v[3] = v[1] % 7
  if v[3] > 3 then v[1] = v[1] - 1 end
end
return v[1]
)";

// The Lua side: the chunk compiled once, run with the loop count.
struct LuaLoop {
  lua_State* L = nullptr;
  int chunk = LUA_NOREF;
  std::string error;
  LuaLoop() {
    L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, kLuaLoop) != LUA_OK)
      error = lua_tostring(L, -1);
    else
      chunk = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  ~LuaLoop() { lua_close(L); }
  int64_t Run() {
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
    lua_pushinteger(L, kIterations);
    lua_call(L, 1, 1);
    const int64_t v1 = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return v1;
  }
};
LuaLoop& Lua() {
  static LuaLoop lua;
  return lua;
}

// Statements per run as Lua counts them: loop step, two assignments, the condition, and the
// assignment in the iterations whose condition held (v1 = 3 N - taken).
double Statements(int64_t v1) { return 4.0 * kIterations + static_cast<double>(int64_t{3} * kIterations - v1); }

// One path's figures: its ratio against Lua in each repetition (Lua run alternately with it, in the
// same iterations), its best rate, and the loop's result.
struct PathResult {
  std::vector<double> ratios;
  double bestSeconds = 0;
  int64_t v1 = 0;
  int64_t luaV1 = 0;
};
PathResult g_compiled, g_plain;
double g_luaBestSeconds = 0;

void RunInterpreter(benchmark::State& state, bool speedUp, PathResult& out) {
  LuaLoop& lua = Lua();
  if (!lua.error.empty()) {
    state.SkipWithError(lua.error.c_str());
    return;
  }
  SetUpGame(speedUp);
  int64_t commands = 0;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    double start = CpuSeconds();
    out.luaV1 = lua.Run();
    const double luaSeconds = CpuSeconds() - start;
    theirs += luaSeconds;
    if (g_luaBestSeconds == 0 || luaSeconds < g_luaBestSeconds) g_luaBestSeconds = luaSeconds;
    state.ResumeTiming();
    start = CpuSeconds();
    commands = RunEvent();
    const double seconds = CpuSeconds() - start;
    ours += seconds;
    if (out.bestSeconds == 0 || seconds < out.bestSeconds) out.bestSeconds = seconds;
  }
  out.v1 = Var_Running.variableSets[0][1];
  if (ours > 0) out.ratios.push_back(theirs / ours);
  const double statements = Statements(out.v1);
  state.counters["x Lua"] = ours > 0 ? theirs / ours : 0;
  state.counters["commands/s"] = benchmark::Counter(static_cast<double>(commands) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
  state.counters["statements/s"] = benchmark::Counter(statements * state.iterations(),
                                                      benchmark::Counter::kIsRate);
  Runtime_DestroyGlobals();
}

void BM_InterpreterCompiled(benchmark::State& state) { RunInterpreter(state, true, g_compiled); }
void BM_InterpreterPlain(benchmark::State& state) { RunInterpreter(state, false, g_plain); }

void BM_Lua(benchmark::State& state) {
  LuaLoop& lua = Lua();
  if (!lua.error.empty()) {
    state.SkipWithError(lua.error.c_str());
    return;
  }
  int64_t v1 = 0;
  for (auto _ : state) v1 = lua.Run();
  state.counters["statements/s"] = benchmark::Counter(Statements(v1) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}

BENCHMARK(BM_InterpreterCompiled)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InterpreterPlain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Lua)->Unit(benchmark::kMillisecond)->Iterations(5);

void PrintRatio(const char* name, PathResult& r) {
  if (r.ratios.empty()) return;
  std::vector<double> sorted = r.ratios;
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  std::printf("%-9s %7.1f M statements/s  %5.2f x Lua (min %.2f, max %.2f over %zu repetition%s)  (v1 = %lld%s)\n",
              name, Statements(r.v1) / r.bestSeconds / 1e6, median, sorted.front(), sorted.back(), n,
              n == 1 ? "" : "s", static_cast<long long>(r.v1),
              r.v1 == r.luaV1 ? ", as Lua" : ", DIFFERS FROM LUA");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nStatements per second of the best run; ratio = Lua's CPU time / ours, Lua run alternately\n"
              "with each path in the same iterations, median and spread over the repetitions:\n");
  if (g_luaBestSeconds > 0)
    std::printf("%-9s %7.1f M statements/s\n", "Lua 5.4", Statements(g_compiled.luaV1 ? g_compiled.luaV1 : g_plain.luaV1) / g_luaBestSeconds / 1e6);
  PrintRatio("compiled", g_compiled);
  PrintRatio("plain", g_plain);
  return 0;
}
