// The library's tracked memory against glibc malloc/free: a mix of sizes from 16 bytes to 64 KiB
// with a few large blocks, and one of 16 bytes to 1 KiB, on one and four threads. Each iteration
// frees and allocates 4096 times in a table of 4096 blocks. Prints both and the speed ratio of
// each repetition pair with its spread.
#include <benchmark/benchmark.h>

#include "../common/BenchRates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "VzMemory.h"

namespace {

constexpr int kSlots = 4096;
constexpr int kOpsPerIteration = 4096;

// Per thread: the same sizes in the same order for both allocators. The mix: 16 B to 64 KiB with
// a few large blocks; the small mix: 16 B to 1 KiB only.
template <bool Small>
std::vector<size_t> Sizes(int thread) {
  std::mt19937 rng(1234 + thread);
  std::vector<size_t> sizes(1 << 16);
  const double top = Small ? 1024.0 : 65536.0;
  for (size_t& s : sizes) {
    if (!Small && rng() % 200 == 0) {
      s = (256u << 10) + rng() % (4u << 20);  // a few large blocks
    } else {
      double exponent = std::log2(16.0) + (std::log2(top) - std::log2(16.0)) * (rng() / double(rng.max()));
      s = static_cast<size_t>(std::exp2(exponent));
    }
  }
  return sizes;
}

void* HeapAlloc(size_t size) { return VuZor::Memory_Alloc(size, "HeapBench", __LINE__); }
void HeapFree(void* p) { VuZor::Memory_Free(p); }
void* LibcAlloc(size_t size) { return std::malloc(size); }
void LibcFree(void* p) { std::free(p); }

template <void* (*Alloc)(size_t), void (*Free)(void*), bool Small>
void Churn(benchmark::State& state) {
  std::vector<size_t> sizes = Sizes<Small>(state.thread_index());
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

void BM_LibraryHeap(benchmark::State& state) { Churn<HeapAlloc, HeapFree, false>(state); }
void BM_GlibcMalloc(benchmark::State& state) { Churn<LibcAlloc, LibcFree, false>(state); }
void BM_LibraryHeapSmall(benchmark::State& state) { Churn<HeapAlloc, HeapFree, true>(state); }
void BM_GlibcMallocSmall(benchmark::State& state) { Churn<LibcAlloc, LibcFree, true>(state); }

// A repetition runs a second at least, so that one stall of the machine (tens of milliseconds on a
// virtual machine) weighs little in it.
BENCHMARK(BM_LibraryHeap)->Threads(1)->Threads(4)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_GlibcMalloc)->Threads(1)->Threads(4)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_LibraryHeapSmall)->Threads(1)->Threads(4)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_GlibcMallocSmall)->Threads(1)->Threads(4)->UseRealTime()->MinTime(1.0);

// Each repetition of the library heap is paired with the same repetition of glibc's (run with
// --benchmark_enable_random_interleaving=true the pairs run side by side): the speed ratio of
// each pair, then their median and spread.
class RatioReporter : public BenchSampleReporter {
 public:
  void PrintRatios() const {
    // (small mix, threads) -> (library heap?) -> times per iteration, in run order
    std::map<std::pair<bool, int>, std::map<bool, std::vector<double>>> times;
    for (const Run& run : Samples()) {
      if (run.iterations <= 0) continue;
      const std::string name = run.benchmark_name();
      const bool small = name.find("Small") != std::string::npos;
      times[{small, run.threads}][name.find("LibraryHeap") != std::string::npos].push_back(run.GetAdjustedRealTime());
    }
    for (const auto& [key, pair] : times) {
      auto heap = pair.find(true), libc = pair.find(false);
      if (heap == pair.end() || libc == pair.end()) continue;
      const size_t n = std::min(heap->second.size(), libc->second.size());
      std::vector<double> speeds;
      double heapSum = 0, libcSum = 0;
      for (size_t i = 0; i < n; ++i) {
        speeds.push_back(libc->second[i] / heap->second[i]);
        heapSum += heap->second[i];
        libcSum += libc->second[i];
      }
      std::sort(speeds.begin(), speeds.end());
      // The median: one repetition that a stall of the machine hit does not move it.
      const double median = n % 2 ? speeds[n / 2] : (speeds[n / 2 - 1] + speeds[n / 2]) / 2;
      std::fprintf(Summary(),
                   "%s, threads %d: library heap %.0f, glibc malloc %.0f %s per iteration (mean of %zu); speed of "
                   "malloc's: median %.2f (%.2f-%.2f)\n",
                   key.first ? "16 B - 1 KiB" : "16 B - 64 KiB + large", key.second, heapSum / n, libcSum / n,
                   benchmark::GetTimeUnitString(benchmark::kNanosecond), n, median, speeds.front(), speeds.back());
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
