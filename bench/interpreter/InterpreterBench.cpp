// One common event loops 10,000,000 times over
//   v1 = v1 + v2; v3 = v1 % 7; if v3 > 3 then v1 = v1 - 1
// with the loop command, compiled by the speed-up pass and plain; Lua 5.4 runs the same loop
// over a local table in the same process. Reported: commands (statements) per second, loop
// iterations per second, and the ratios against Lua.
#include <benchmark/benchmark.h>

#include <chrono>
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

struct Result {
  double seconds = 0;
  double statements = 0;
  int64_t v1 = 0;
};
Result g_compiled, g_plain, g_lua;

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

void RunInterpreter(benchmark::State& state, bool speedUp, Result& out) {
  SetUpGame(speedUp);
  int64_t commands = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    commands = RunEvent();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (out.seconds == 0 || seconds < out.seconds) out.seconds = seconds;
  }
  const int64_t v1 = Var_Running.variableSets[0][1];
  // Iterations whose condition held: v1 = 3 N - taken.
  const int64_t taken = int64_t{3} * kIterations - v1;
  out.statements = 4.0 * kIterations + static_cast<double>(taken);
  out.v1 = v1;
  state.counters["commands/s"] = benchmark::Counter(static_cast<double>(commands) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
  state.counters["statements/s"] = benchmark::Counter(out.statements * state.iterations(),
                                                      benchmark::Counter::kIsRate);
  state.counters["iterations/s"] = benchmark::Counter(double(kIterations) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
  Runtime_DestroyGlobals();
}

void BM_InterpreterCompiled(benchmark::State& state) { RunInterpreter(state, true, g_compiled); }
void BM_InterpreterPlain(benchmark::State& state) { RunInterpreter(state, false, g_plain); }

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

void BM_Lua(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, kLuaLoop) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
  int64_t v1 = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
    lua_pushinteger(L, kIterations);
    lua_call(L, 1, 1);
    v1 = lua_tointeger(L, -1);
    lua_pop(L, 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (g_lua.seconds == 0 || seconds < g_lua.seconds) g_lua.seconds = seconds;
  }
  const int64_t taken = int64_t{3} * kIterations - v1;
  g_lua.statements = 4.0 * kIterations + static_cast<double>(taken);
  g_lua.v1 = v1;
  state.counters["statements/s"] = benchmark::Counter(g_lua.statements * state.iterations(),
                                                      benchmark::Counter::kIsRate);
  state.counters["iterations/s"] = benchmark::Counter(double(kIterations) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
  luaL_unref(L, LUA_REGISTRYINDEX, chunk);
  lua_close(L);
}

BENCHMARK(BM_InterpreterCompiled)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InterpreterPlain)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Lua)->Unit(benchmark::kMillisecond)->Iterations(5);

void PrintRatio(const char* name, const Result& r) {
  if (r.seconds <= 0 || g_lua.seconds <= 0) return;
  std::printf("%-9s %7.1f M statements/s  %6.2f x Lua  (v1 = %lld%s)\n", name,
              r.statements / r.seconds / 1e6, g_lua.seconds / r.seconds,
              static_cast<long long>(r.v1), r.v1 == g_lua.v1 ? ", as Lua" : ", DIFFERS FROM LUA");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nBest run of each (same statement count; ratio = Lua time / our time):\n");
  if (g_lua.seconds > 0)
    std::printf("%-9s %7.1f M statements/s\n", "Lua 5.4", g_lua.statements / g_lua.seconds / 1e6);
  PrintRatio("compiled", g_compiled);
  PrintRatio("plain", g_plain);
  return 0;
}
