// Texts without codes through the value codes and the string operation, against a plain copy of
// the same bytes, for texts of 2, 4, 8 and 16 MiB in a string variable S0:
// - expand: the value-code expansion of "\s[0]";
// - assign: the string operation S1 = "\s[0]" (a literal source, expanded), stored;
// - refused: the string operation S3 += "\s[0]" where S3 holds so much that the result would be
//   one byte longer than a variable holds, refused (a loop of doublings past the bound runs this);
// - copy: the bytes of S0 copied into a new text, the reference.
// Kernels run in turn, round after round (BenchPaired); after the runs it prints each one's time
// over the copy's, median and 10th to 90th percentile over the rounds, and the copy's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../common/BenchPaired.h"
#include "EscapedText.h"
#include "Globals.h"
#include "SystemInfo.h"
#include "Variables.h"
#include "interpreter/CommandHandlers.h"
#include "interpreter/CommandInterpreter.h"
#include "presentation/TextCodes.h"
#include "runtime/interpreter/SmallGame.h"
#include "shell/App.h"

namespace {

constexpr int32_t S(int32_t n) { return 3000000 + n; }
const int kSizesMiB[] = {2, 4, 8, 16};
constexpr size_t kSizes = sizeof kSizesMiB / sizeof kSizesMiB[0];

struct World {
  World() {
    Runtime_ConstructGlobals();
    SystemInfo.sceneState = 1;
    vztest::BuildSmallGame(vztest::SmallGame());
  }
  ~World() { Runtime_DestroyGlobals(); }
};

// The string operation with one literal source.
bool RunString(int32_t dest, int32_t op, const std::string& source) {
  Game_CommandInterpreter runner;
  Game_EventCommand c;
  c.args = {122, dest, op, 0};
  c.strings = {source};
  runner.current = &c;
  return Interp_CmdString(runner);
}

// A text of `bytes` shaped like game text without codes: words, punctuation, line feeds.
std::string PlainText(size_t bytes) {
  static const char kWords[] = "the quick brown fox jumps over the lazy dog, and then it rests.\n";
  std::string t;
  t.reserve(bytes);
  while (t.size() < bytes) t.append(kWords, std::min(sizeof kWords - 1, bytes - t.size()));
  return t;
}

BenchPaired g_paired[kSizes];

void BM_TextWithoutCodes(benchmark::State& state) {
  static World world;
  const size_t index = static_cast<size_t>(state.range(0));
  const size_t bytes = static_cast<size_t>(kSizesMiB[index]) << 20;
  BenchPaired& p = g_paired[index];
  if (p.Empty()) {
    p.Add("copy", [] {
      const std::string* s0 = Var_FindStoredText(Var_Running, S(0));
      std::string copy(*s0);
      benchmark::DoNotOptimize(copy.data());
    });
    p.Add("expand", [] {
      std::string t = Text_ExpandValueCodes("\\s[0]", -1, 0, 0, 0, 0, nullptr, nullptr, 0);
      benchmark::DoNotOptimize(t.data());
    });
    p.Add("assign", [] { RunString(S(1), 0x000, "\\s[0]"); });
    p.Add("refused", [] { RunString(S(3), 0x100, "\\s[0]"); });
  }
  Var_WriteString(S(0), nullptr, PlainText(bytes));
  Var_WriteString(S(3), nullptr, PlainText(Var_MaxStringLength - bytes + 1));
  for (auto _ : state) p.Round();
}
BENCHMARK(BM_TextWithoutCodes)->DenseRange(0, kSizes - 1)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  App_TestPlay = 0;
  Util_SetErrorLogEnabled(false);  // every refusal is reported
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\ntime over a plain copy of the same bytes (median, 10th-90th percentile over the rounds)\n");
  for (size_t i = 0; i < kSizes; ++i) {
    for (const char* k : {"expand", "assign", "refused"}) {
      const std::vector<double> r = g_paired[i].Ratios(k, "copy");
      if (r.empty()) continue;
      std::printf("  %2d MiB %-8s %5.2f (%.2f-%.2f)\n", kSizesMiB[i], k, r[r.size() / 2], r[r.size() / 10],
                  r[r.size() * 9 / 10]);
    }
    const double copy = g_paired[i].MedianTime("copy");
    if (copy > 0) std::printf("  %2d MiB copy     %.2f ms, %.2f ms a MiB\n", kSizesMiB[i], copy * 1e3, copy * 1e3 / kSizesMiB[i]);
  }
  return 0;
}
