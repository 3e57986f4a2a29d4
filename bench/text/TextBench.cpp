// UTF-8 <-> UTF-16 and Shift-JIS -> UTF-8 over a few megabytes of Japanese text against glibc
// iconv, and Char_SPrintf against snprintf. After the runs it prints each pair's time ratio
// (library / reference; below 1 means the library is faster).
#include "VzChar.h"

#include <benchmark/benchmark.h>

#include "../common/BenchRates.h"
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace VuZor;

namespace {

// The same text in three encodings, so every conversion pair works on equal content. The UTF-16
// form ends with a 0 unit, which the conversions given a source length of -1 rely on to find the
// end.
struct Corpus {
  std::vector<char16_t> utf16;
  std::vector<char> utf8;
  std::vector<char> sjis;
};

// Deterministic text shaped like game dialogue: kana and kanji runs, ASCII words, punctuation and
// line breaks, every character representable in Shift-JIS.
const Corpus& GetCorpus() {
  // Built once, on the first call; later calls return the same object, so pointers into its
  // vectors stay valid for the whole run.
  static Corpus corpus = [] {
    Corpus c;
    const CODEPAGE_TABLE* t = Char_GetCodePageTable(CHAR_CODE_FORMAT_SHIFTJIS);
    std::vector<char16_t> kanji, kana;
    // The Shift-JIS range of the first-level kanji. It also spans codes that stand for no
    // character; their table entry is 0 and they are skipped, so no stray terminator gets into the
    // text.
    for (unsigned code = 0x889F; code <= 0x9872; ++code)
      if (t->Forward[code]) kanji.push_back(t->Forward[code]);
    // 83 hiragana and 86 katakana. The ranges stop at U+3093 and U+30F6 because the kana that
    // follow have no code in code page 932.
    for (char16_t u = 0x3041; u <= 0x3093; ++u) kana.push_back(u);
    for (char16_t u = 0x30A1; u <= 0x30F6; ++u) kana.push_back(u);
    // A linear congruential generator with a fixed seed, so each run measures the same text. The
    // unsigned product wraps modulo 2^32, and the low 8 bits are dropped because they repeat after
    // short periods.
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
      seed = seed * 1103515245 + 12345;
      return (seed >> 8) % n;
    };
    // The size is tested only between runs. A pass adds at most 6 characters and a CR LF, so the
    // text ends at 1500000 to 1500007 units before the terminator.
    while (c.utf16.size() < 1500000) {
      // Drawn once per run, not per character: 0-4 gives kana, 5-7 kanji, 8-9 lowercase ASCII, in
      // runs of 1 to 6.
      uint32_t kind = next(10);
      int run = 1 + next(6);
      for (int i = 0; i < run; ++i) {
        if (kind < 5) c.utf16.push_back(kana[next(kana.size())]);
        else if (kind < 8) c.utf16.push_back(kanji[next(kanji.size())]);
        else c.utf16.push_back(static_cast<char16_t>('a' + next(26)));
      }
      // 17 of 20 runs are followed directly by the next one.
      uint32_t p = next(20);
      if (p == 0) c.utf16.push_back(u'\r'), c.utf16.push_back(u'\n');
      else if (p == 1) c.utf16.push_back(u'\u3002');
      else if (p == 2) c.utf16.push_back(u' ');
    }
    c.utf16.push_back(0);
    // Each target is converted twice: with a null destination to learn the size, then into a
    // buffer of exactly that size.
    int n8 = Char_ConvertString(c.utf16.data(), -1, 1200, nullptr, 0x7fffffff, 65001);
    c.utf8.resize(n8);
    Char_ConvertString(c.utf16.data(), -1, 1200, c.utf8.data(), n8, 65001);
    int nj = Char_ConvertString(c.utf16.data(), -1, 1200, nullptr, 0x7fffffff, 932);
    c.sjis.resize(nj);
    Char_ConvertString(c.utf16.data(), -1, 1200, c.sjis.data(), nj, 932);
    return c;
  }();
  return corpus;
}

// The source must be terminated, since its length is passed as -1; srcBytes only sizes the buffer
// and the reported rate. Three times the source covers the growth here: ASCII doubles from UTF-8
// to UTF-16, and a two-byte unit becomes at most three bytes of UTF-8.
void LibConvert(benchmark::State& state, const void* src, size_t srcBytes, int from, int to) {
  std::vector<char> out(srcBytes * 3 + 16);
  for (auto _ : state) {
    int n = Char_ConvertString(src, -1, from, out.data(), out.size(), to);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(srcBytes));
}

void IconvConvert(benchmark::State& state, const void* src, size_t srcBytes, const char* from, const char* to) {
  std::vector<char> out(srcBytes * 3 + 16);
  // iconv_open takes the target encoding first, the reverse of this function's parameters.
  iconv_t cd = iconv_open(to, from);
  for (auto _ : state) {
    // Puts the reused descriptor back into its initial state, so each iteration starts alike.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // iconv advances both pointers and lowers both counts, so they are set anew each time;
    // otherwise the second iteration would find no input left.
    char* in = const_cast<char*>(static_cast<const char*>(src));
    size_t inLeft = srcBytes;
    char* o = out.data();
    size_t outLeft = out.size();
    size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    benchmark::DoNotOptimize(r);
  }
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(srcBytes));
}

void Utf8ToUtf16_Lib(benchmark::State& s) { LibConvert(s, GetCorpus().utf8.data(), GetCorpus().utf8.size(), 65001, 1200); }
// Naming the byte order keeps iconv from writing a byte order mark, which plain "UTF-16" would
// add.
void Utf8ToUtf16_Iconv(benchmark::State& s) { IconvConvert(s, GetCorpus().utf8.data(), GetCorpus().utf8.size(), "UTF-8", "UTF-16LE"); }
void Utf16ToUtf8_Lib(benchmark::State& s) { LibConvert(s, GetCorpus().utf16.data(), GetCorpus().utf16.size() * 2, 1200, 65001); }
void Utf16ToUtf8_Iconv(benchmark::State& s) { IconvConvert(s, GetCorpus().utf16.data(), GetCorpus().utf16.size() * 2, "UTF-16LE", "UTF-8"); }
void SjisToUtf8_Lib(benchmark::State& s) { LibConvert(s, GetCorpus().sjis.data(), GetCorpus().sjis.size(), 932, 65001); }
void SjisToUtf8_Iconv(benchmark::State& s) { IconvConvert(s, GetCorpus().sjis.data(), GetCorpus().sjis.size(), "CP932", "UTF-8"); }

BENCHMARK(Utf8ToUtf16_Lib)->Unit(benchmark::kMillisecond);
BENCHMARK(Utf8ToUtf16_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(Utf16ToUtf8_Lib)->Unit(benchmark::kMillisecond);
BENCHMARK(Utf16ToUtf8_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(SjisToUtf8_Lib)->Unit(benchmark::kMillisecond);
BENCHMARK(SjisToUtf8_Iconv)->Unit(benchmark::kMillisecond);

void PrintIntegers_Lib(benchmark::State& state) {
  char out[128];
  int i = 0;
  // The arguments change with each iteration, so the digits to format do too.
  for (auto _ : state) {
    benchmark::DoNotOptimize(Char_SPrintf(65001, 0, 65001, 1200, out, "%d %5x %lld|%-8u", i, i * 7, 1234567890123LL + i, i));
    ++i;
  }
}
void PrintIntegers_Snprintf(benchmark::State& state) {
  char out[128];
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(snprintf(out, sizeof(out), "%d %5x %lld|%-8u", i, i * 7, 1234567890123LL + i, i));
    ++i;
  }
}
void PrintStrings_Lib(benchmark::State& state) {
  char out[256];
  for (auto _ : state)
    benchmark::DoNotOptimize(Char_SPrintf(65001, 0, 65001, 1200, out, "%s: %-12s [%10s]", "Data/Map001.mps", "\xe6\x97\xa5\xe6\x9c\xac", "x"));
}
void PrintStrings_Snprintf(benchmark::State& state) {
  char out[256];
  for (auto _ : state)
    benchmark::DoNotOptimize(snprintf(out, sizeof(out), "%s: %-12s [%10s]", "Data/Map001.mps", "\xe6\x97\xa5\xe6\x9c\xac", "x"));
}
void PrintFloats_Lib(benchmark::State& state) {
  char out[256];
  double v = 3.14159;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Char_SPrintf(65001, 0, 65001, 1200, out, "%f %.3e %g", v, v * 1e5, v / 7));
    v += 0.001;
  }
}
void PrintFloats_Snprintf(benchmark::State& state) {
  char out[256];
  double v = 3.14159;
  for (auto _ : state) {
    benchmark::DoNotOptimize(snprintf(out, sizeof(out), "%f %.3e %g", v, v * 1e5, v / 7));
    v += 0.001;
  }
}

BENCHMARK(PrintIntegers_Lib);
BENCHMARK(PrintIntegers_Snprintf);
BENCHMARK(PrintStrings_Lib);
BENCHMARK(PrintStrings_Snprintf);
BENCHMARK(PrintFloats_Lib);
BENCHMARK(PrintFloats_Snprintf);

// The times kept for the ratios, with the display the flags choose.
class RatioReporter : public BenchSampleReporter {
 public:
  void PrintRatios() const {
    std::map<std::string, double> times;  // the mean of each benchmark's samples
    std::map<std::string, int> counts;
    for (const Run& run : Samples()) {
      // Repetitions share a run name and are summed here. Times are in each benchmark's own unit,
      // so both halves of a pair must be registered with the same one.
      times[run.run_name.str()] += run.GetAdjustedRealTime();
      ++counts[run.run_name.str()];
    }
    for (auto& [name, time] : times) time /= counts[name];
    std::fprintf(Summary(), "\nratio (library / reference; below 1 = library faster)\n");
    for (const auto& [name, time] : times) {
      // Pairs are found by name alone: "Utf8ToUtf16_Lib" gives the stem "Utf8ToUtf16", which is
      // looked up with each reference suffix. A benchmark whose partner did not run, for example
      // under a filter, prints no ratio.
      size_t cut = name.find("_Lib");
      if (cut == std::string::npos) continue;
      std::string stem = name.substr(0, cut);
      for (const char* ref : {"_Iconv", "_Snprintf"}) {
        auto it = times.find(stem + ref);
        if (it != times.end() && it->second > 0)
          std::fprintf(Summary(), "  %-16s %6.2f  (vs %s)\n", stem.c_str(), time / it->second, ref + 1);
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // This first use builds the corpus before any benchmark starts.
  std::fprintf(reporter.Summary(), "corpus: %zu UTF-16 units, %zu UTF-8 bytes, %zu Shift-JIS bytes\n", GetCorpus().utf16.size(),
         GetCorpus().utf8.size(), GetCorpus().sjis.size());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
