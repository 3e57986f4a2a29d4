// The library's tracked memory against glibc malloc/free: a mix of sizes from 16 bytes to 64 KiB
// with a few large blocks, one and four threads. Prints both and their ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "VzMemory.h"

namespace {

constexpr int kSlots = 4096;
constexpr int kOpsPerIteration = 4096;

// Per thread: the same sizes in the same order for both allocators.
std::vector<size_t> Sizes(int thread) {
  std::mt19937 rng(1234 + thread);
  std::vector<size_t> sizes(1 << 16);
  for (size_t& s : sizes) {
    if (rng() % 200 == 0) {
      s = (256u << 10) + rng() % (4u << 20);  // a few large blocks
    } else {
      double exponent = std::log2(16.0) + (std::log2(65536.0) - std::log2(16.0)) * (rng() / double(rng.max()));
      s = static_cast<size_t>(std::exp2(exponent));
    }
  }
  return sizes;
}

void* HeapAlloc(size_t size) { return VuZor::Memory_Alloc(size, "HeapBench", __LINE__); }
void HeapFree(void* p) { VuZor::Memory_Free(p); }
void* LibcAlloc(size_t size) { return std::malloc(size); }
void LibcFree(void* p) { std::free(p); }

template <void* (*Alloc)(size_t), void (*Free)(void*)>
void Churn(benchmark::State& state) {
  std::vector<size_t> sizes = Sizes(state.thread_index());
  std::vector<void*> slots(kSlots, nullptr);
  size_t next = 0;
  // Untimed warm-up: both allocators touch their fresh pages once, then the loop measures churn.
  for (int i = 0; i < kSlots; ++i) {
    slots[i] = Alloc(sizes[next++]);
    static_cast<volatile char*>(slots[i])[0] = 1;
  }
  for (auto _ : state) {
    for (int op = 0; op < kOpsPerIteration; ++op) {
      size_t size = sizes[next++ & (sizes.size() - 1)];
      void*& slot = slots[(next * 2654435761u) % kSlots];
      if (slot) Free(slot);
      slot = Alloc(size);
      static_cast<volatile char*>(slot)[0] = 1;
    }
  }
  for (void*& slot : slots)
    if (slot) Free(slot);
  state.SetItemsProcessed(state.iterations() * kOpsPerIteration);
}

void BM_LibraryHeap(benchmark::State& state) { Churn<HeapAlloc, HeapFree>(state); }
void BM_GlibcMalloc(benchmark::State& state) { Churn<LibcAlloc, LibcFree>(state); }

BENCHMARK(BM_LibraryHeap)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_GlibcMalloc)->Threads(1)->Threads(4)->UseRealTime();

// Console output as usual, plus the time per run kept for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        times_[run.threads][run.benchmark_name().find("LibraryHeap") != std::string::npos] =
            run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    for (const auto& [threads, times] : times_) {
      auto heap = times.find(true), libc = times.find(false);
      if (heap == times.end() || libc == times.end()) continue;
      std::printf("threads %d: library heap %.3f, glibc malloc %.3f (%s per iteration), ratio heap/malloc %.2f\n",
                  threads, heap->second, libc->second, benchmark::GetTimeUnitString(benchmark::kNanosecond),
                  heap->second / libc->second);
    }
  }

 private:
  std::map<int, std::map<bool, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
