// LZ + Huffman decoding of 64 MiB of mixed data against zlib's inflate of the same data, and
// opening and reading 10,000 small files through the archive layer against open/read on disk.
// Prints each pair's speed ratio: the median of the repetitions' ratios and their spread
// (--benchmark_repetitions=N --benchmark_enable_random_interleaving=true pairs them side by side).
#include <benchmark/benchmark.h>

#include "../common/BenchRates.h"
#include "../../tests/TempFolder.h"
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "TavoWriter.h"
#include "VzArchive_.h"
#include "VzBase.h"
#include "VzFile.h"

using namespace VuZor;
namespace fs = std::filesystem;

namespace {

// Text-like, image-like and random runs in turn, from the seed's generator.
std::vector<uint8_t> MixedData(size_t size, uint32_t seed = 1234) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v;
  v.reserve(size);
  const char* words[] = {"the ", "hero ", "walks ", "into ", "town ", "and ", "buys ", "a ", "potion. ", "\r\n"};
  while (v.size() < size) {
    size_t run = 4096 + rng() % 65536;
    switch (rng() % 3) {
      case 0:
        while (run-- && v.size() < size) {
          const char* w = words[rng() % 10];
          v.insert(v.end(), w, w + strlen(w));
        }
        break;
      case 1: {
        uint8_t r = uint8_t(rng()), g = uint8_t(rng()), b = uint8_t(rng());
        for (size_t i = 0; i < run; ++i) {
          if (rng() % 32 == 0) r = uint8_t(r + rng() % 5 - 2);
          v.push_back(r);
          v.push_back(g);
          v.push_back(b);
          v.push_back(255);
        }
        break;
      }
      default:
        for (size_t i = 0; i < run; ++i) v.push_back(uint8_t(rng()));
    }
  }
  v.resize(size);
  return v;
}

struct Packed {
  std::vector<uint8_t> data, lz, huffman, zlib;
};

const Packed& Data64() {
  static Packed p = [] {
    Packed p;
    p.data = MixedData(64u << 20);
    p.lz = tavo::EncodeLz(p.data.data(), p.data.size());
    p.huffman = tavo::EncodeHuffman(p.lz.data(), p.lz.size());
    uLongf len = compressBound(p.data.size());
    p.zlib.resize(len);
    compress2(p.zlib.data(), &len, p.data.data(), p.data.size(), Z_DEFAULT_COMPRESSION);
    p.zlib.resize(len);
    return p;
  }();
  return p;
}

void BM_LzHuffmanDecode(benchmark::State& state) {
  const Packed& p = Data64();
  std::vector<uint8_t> lz(p.lz.size()), out(p.data.size());
  for (auto _ : state) {
    if (Archive_DecodeHuffmanBounded(p.huffman.data(), p.huffman.size(), lz.data(), lz.size()) < 0 ||
        Archive_DecodeLzBounded(lz.data(), lz.size(), out.data(), out.size()) < 0)
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  if (out != p.data) state.SkipWithError("wrong output");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.data.size()));
  state.counters["ratio"] = double(p.huffman.size()) / double(p.data.size());
}
BENCHMARK(BM_LzHuffmanDecode)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State& state) {
  const Packed& p = Data64();
  std::vector<uint8_t> out(p.data.size());
  for (auto _ : state) {
    uLongf len = out.size();
    if (uncompress(out.data(), &len, p.zlib.data(), p.zlib.size()) != Z_OK) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.data.size()));
  state.counters["ratio"] = double(p.zlib.size()) / double(p.data.size());
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

// 10,000 small files in 100 folders, on disk in Files/ and packed (LZ, default key) in Packed.tavo.
struct SmallFiles {
  std::string root;
  std::vector<std::string> names;
  size_t bytes = 0;
};

vztest::TempFolder g_benchRoot;  // removed at exit when made

// The bytes of small file i: what Small() writes and packs.
std::vector<uint8_t> SmallFileBytes(std::mt19937& rng, int i) {
  const size_t size = 200 + rng() % 3000;
  // Each file its own content (a run of one kind: text, image or random bytes), so that no
  // decoder's branches can learn one file's tokens from the others'.
  std::vector<uint8_t> d = MixedData(size, uint32_t(rng()));
  d[0] = uint8_t(i);
  return d;
}

const SmallFiles& Small() {
  static SmallFiles s = [] {
    SmallFiles s;
    if (!g_benchRoot.Make("vzbench")) std::abort();
    s.root = g_benchRoot.string();
    std::mt19937 rng(5);
    std::vector<tavo::Node> nodes;
    for (int f = 0; f < 100; ++f) {
      std::string folder = "Folder" + std::to_string(f);
      fs::create_directories(s.root + "/Files/" + folder);
      std::vector<tavo::Node> files;
      for (int i = 0; i < 100; ++i) {
        std::string name = "file" + std::to_string(i) + ".dat";
        std::vector<uint8_t> d = SmallFileBytes(rng, i);
        std::ofstream(s.root + "/Files/" + folder + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
        s.bytes += d.size();
        files.push_back(tavo::File(name, d));
        s.names.push_back(folder + "/" + name);
      }
      nodes.push_back(tavo::Folder(folder, std::move(files)));
    }
    tavo::Options o;
    o.lz = true;
    tavo::WriteFile(s.root + "/Packed.tavo", nodes, o);
    return s;
  }();
  return s;
}

void BM_ArchiveSmallFiles(benchmark::State& state) {
  const SmallFiles& s = Small();
  Base_SetCharFormat(65001);
  File_SetArchiveExtension("tavo");
  Archive_InitDirLayer();
  std::u16string root(s.root.begin(), s.root.end());
  Archive_SetGameFolder(root.c_str());  // archives are looked for only below the game folder
  std::vector<std::u16string> paths;
  for (const std::string& n : s.names) {
    std::string p = s.root + "/Packed/" + n;
    paths.emplace_back(p.begin(), p.end());
  }
  static uint8_t buf[8192];
  for (auto _ : state) {
    for (const auto& p : paths) {
      uintptr_t h = File_StreamOpen(p.c_str(), 0, 1, 0);
      if (!h) {
        state.SkipWithError("open failed");
        break;
      }
      File_StreamRead(buf, 1, sizeof(buf), h);
      File_StreamClose(h);
    }
  }
  Archive_EndDirLayer();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes));
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_ArchiveSmallFiles)->Unit(benchmark::kMillisecond);

void BM_PosixSmallFiles(benchmark::State& state) {
  const SmallFiles& s = Small();
  std::vector<std::string> paths;
  for (const std::string& n : s.names) paths.push_back(s.root + "/Files/" + n);
  static uint8_t buf[8192];
  for (auto _ : state) {
    for (const auto& p : paths) {
      int fd = open(p.c_str(), O_RDONLY);
      if (fd < 0) {
        state.SkipWithError("open failed");
        break;
      }
      benchmark::DoNotOptimize(read(fd, buf, sizeof(buf)));
      close(fd);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes));
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_PosixSmallFiles)->Unit(benchmark::kMillisecond);

// The LZ blocks of the same 10,000 files decoded from memory: the decoder's share of the archive's
// pass, without the files' paths and reads.
void BM_LzDecodeTenThousandBlocks(benchmark::State& state) {
  struct Block {
    std::vector<uint8_t> lz;
    size_t size;
  };
  static const std::vector<Block> blocks = [] {
    std::vector<Block> b;
    std::mt19937 rng(5);
    for (int f = 0; f < 100; ++f)
      for (int i = 0; i < 100; ++i) {
        std::vector<uint8_t> d = SmallFileBytes(rng, i);
        b.push_back({tavo::EncodeLz(d.data(), d.size()), d.size()});
      }
    return b;
  }();
  static uint8_t out[8192];
  size_t bytes = 0;
  for (const Block& b : blocks) bytes += b.size;
  for (auto _ : state) {
    for (const Block& b : blocks)
      if (Archive_DecodeLzBounded(b.lz.data(), b.lz.size(), out, b.size) < 0) {
        state.SkipWithError("decode failed");
        break;
      }
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_LzDecodeTenThousandBlocks)->Unit(benchmark::kMillisecond);

}  // namespace

// Each pair's speed ratio (reference time / library time), with the display the flags choose: the
// i-th repetition of the library beside the i-th of the reference (run side by side with
// --benchmark_enable_random_interleaving=true), their median and spread, against the goal.
class RatioReporter : public BenchSampleReporter {
 public:
  void PrintRatios() const {
    std::fprintf(Summary(), "\nspeed ratio (reference time / library time; 1 or more = as fast or faster), goal 1.5\n");
    Print("LZ + Huffman decoding vs zlib inflate", "BM_LzHuffmanDecode", "BM_ZlibInflate");
    Print("10,000 small files: archive vs POSIX", "BM_ArchiveSmallFiles", "BM_PosixSmallFiles");
  }

 private:
  // The times of a benchmark's samples, in run order.
  std::vector<double> Times(const char* name) const {
    std::vector<double> t;
    for (const Run& run : Samples())
      if (run.run_name.function_name == name && run.iterations > 0) t.push_back(run.GetAdjustedRealTime());
    return t;
  }
  void Print(const char* what, const char* library, const char* reference) const {
    const std::vector<double> l = Times(library), r = Times(reference);
    const size_t n = std::min(l.size(), r.size());
    if (n == 0) return;
    std::vector<double> ratios;
    for (size_t i = 0; i < n; ++i) ratios.push_back(r[i] / l[i]);
    std::sort(ratios.begin(), ratios.end());
    const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    std::fprintf(Summary(), "  %-40s %5.2f (%.2f-%.2f over %zu)%s\n", what, median, ratios.front(), ratios.back(), n,
                 median >= 1.5 ? "" : ", under the goal");
  }
};

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  g_benchRoot.Remove();
  return 0;
}
